#pragma once
// One output page: the output's response plot (`fftDrawOut`k) with its band and crossover handles,
// the band editor `peqPeqOut`k, the crossover controls, the panel of sliders for the selected band
// and the buttons of the plot strip.
//
// Bands are selected by their button, by a click into the editor or by grabbing a handle; the
// selected band follows the keys. Every accepted change goes through the model setters (stored in
// the link group, one coalescing command for the edited output). The curves are redrawn by three
// 1 ms one-shot timers, so that a burst of slider steps or drag steps between two ticks redraws
// once. The copies of other outputs' totals on this plot belong to OutputPages.

#include <QObject>
#include <QRect>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "ui/window/growth_layout.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;

namespace tessaly {

class FFTDrawTarget;
class HandleDrag;
class LMyFFTDrawPhase;
class OutputPages;
class PageContext;
class Plot;
class TMyPEQAllpass;
struct BandValues;

// Where the overlay toggles sit in their strip: the first, and the distance to the next.
inline constexpr QRect kOverlayToggle{4, 2, 104, 20};
inline constexpr int kOverlayTogglePitch = 112;

// A transparent layer over a page group that holds the output pages' controls and their style
// sheet, so that the style reaches none of the other components' controls in the group; it keeps
// the group's size and lies below those controls.
QWidget* MakeOutputPane(QGroupBox* group, const QString& name);
// A power-style toggle for an overlay curve: a lamp and the output's name in its curve colour.
QPushButton* MakeOverlayToggle(QWidget* parent, const QString& name, int tag, int output, const QRect& r);
// An output's curve colour as a style sheet colour for text on the dark ground.
QString OutputTextColour(int ch);

// The band editor's column titles (its caption "SID_EQ_PARAM_TITLE" in a strip `width` wide):
// each word and the x its column centres it on, so that the titles line up in any language.
struct ColumnWord {
    QString word;
    int centre;
};
std::vector<ColumnWord> EqColumnWords(const QString& caption, int width);

class OutputPage : public QObject {
    Q_OBJECT
  public:
    static constexpr int kBands = 7;
    static constexpr int kNoBand = 15;  // editor row that stands for "no band selected"
    static constexpr int kCurveTimerIntervalMs = 1;
    // Q step 35 (Q 3.0): the highest a shelf or a Q-type low or high pass takes.
    static constexpr int kShelfQStepMax = 35;
    static constexpr int kShelfQStep = 10;  // Q 0.71, given to a band that becomes a shelf or pass

    OutputPage(int ch, PageContext& context, OutputPages& owner);
    ~OutputPage() override;

    // Creates the controls in the page's upper (plot) and lower (controls) group.
    void Build(QGroupBox* upper, QGroupBox* lower);
    // Lays the captions of the present language into their room.
    void FitCaptions();
    // The screen refresh's part: every control from the model, sending nothing.
    void Refresh();
    // The editor and crossover controls from the model, when the model changed behind them.
    void LoadFromModel();

    void ShowBandParams(bool enabled, double q, double gain, double frequency);
    void FocusBandKeys();
    void SelectBand(int band, bool focusKeys);
    // No band selected: band buttons up, the panel disabled, no editor row highlighted.
    void EndBandSelection();
    void DeselectBands();
    void SelectFirstBand();
    // After an equaliser reset: every band back to the default image, stored, sent and shown.
    void ResetBands();
    void SetPhaseMode(bool phase);
    void RunPendingCurveTimers();

    // The curves: every pass from the editor, the selected slot's fill, the total again in the
    // colour of the output the page is shown as (the overlays stay underneath).
    void ComputeAll();
    void ShowDetail();
    void RedrawTotal(int shownAs);
    void ShowAs(int shownAs);
    void Relayout(const WindowGrowth& growth) { growth_.Apply(growth); }
    // The bypass button, and on this plot the "BYPASS" caption.
    void ShowEqBypass(bool on);
    void ShowEqBypassButton(bool on);

    int Channel() const { return ch_; }
    BandValues EditorBand(int band) const;
    Plot& CurvePlot() const { return *plot_; }
    LMyFFTDrawPhase* Draw() const { return draw_; }
    TMyPEQAllpass* Editor() const { return editor_; }
    const HandleDrag& Drag() const { return *drag_; }
    // The overlay toggle of output n (0..3); null for the page's own output.
    QPushButton* OverlayToggle(int n) const { return overlays_[static_cast<std::size_t>(n)]; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static constexpr int kFreqSlider = 0, kQSlider = 1, kGainSlider = 2;
    static constexpr double kLowestBandFrequency = 19.7;  // what the panel shows while no band is selected

    GrowthLayout growth_;
    struct CrossoverControls {
        QSlider* freq = nullptr;
        QLineEdit* text = nullptr;
        QComboBox* slope = nullptr;
        QPushButton* bypass = nullptr;
    };
    // A slider or key step of the selected band, waiting for tmEqCurve.
    struct BandEdit {
        std::optional<double> frequency;
        std::optional<int> qStep;
        std::optional<double> gain;
    };
    // A crossover change, waiting for tmHpLpCurve.
    struct CrossoverEdit {
        bool pending = false;
        double frequency = 0.0;
        int slope = 0;
    };

    void BuildPlotStrip(QWidget* pane);
    void BuildCrossovers(QWidget* pane);
    void BuildEditor(QWidget* pane);
    void BuildBandPanel(QWidget* pane);

    void BandSliderChange(int which);
    void BandCurveTick();
    void DragCurveTick();
    void EditorChange();
    bool BandKey(int key);
    void StoreBand(int band);
    void ShowSelected(int band, const BandValues& v);

    CrossoverControls& Xover(bool lowCut) { return crossover_[lowCut ? 0 : 1]; }
    int SlopeCode(bool lowCut);
    void CrossoverFreqChange(bool lowCut);
    void CrossoverSlopeChange(bool lowCut);
    void CrossoverCurveTick();
    void ShowCrossover(bool lowCut, int slope, double frequency);
    void StoreCrossover(bool lowCut, int slope);
    void SetCrossoverTextColour(bool lowCut, bool dragging);

    void DragBand(int band, double frequency, double gain);
    // The band's frequency and gain fields in the band editor keep their picture while hold is on;
    // off, they paint what they hold.
    void HoldBandFields(int band, bool hold);
    void DragCrossover(bool lowCut, double frequency);
    void DragRelease();
    void EqBypassClick();

    const int ch_;
    PageContext& ctx_;
    OutputPages& owner_;

    LMyFFTDrawPhase* draw_ = nullptr;
    std::unique_ptr<FFTDrawTarget> target_;
    std::unique_ptr<Plot> plot_;
    HandleDrag* drag_ = nullptr;
    TMyPEQAllpass* editor_ = nullptr;
    QButtonGroup* bandGroup_ = nullptr;
    std::array<QPushButton*, kBands> bandButtons_{};
    std::array<QSlider*, 3> bandSliders_{};  // frequency, Q, gain
    std::array<QLineEdit*, 3> bandTexts_{};
    std::array<CrossoverControls, 2> crossover_{};  // low cut, high cut
    QRadioButton* showGain_ = nullptr;
    QRadioButton* showPhase_ = nullptr;
    QPushButton* eqBypass_ = nullptr;
    std::array<QPushButton*, 4> overlays_{};
    QLabel* channelLabel_ = nullptr;
    QLabel* paramLabel_ = nullptr;
    // Captions fitted each on its own, and the band panel's captions, fitted together.
    std::vector<QWidget*> captions_;
    std::vector<QWidget*> bandCaptions_;

    // The Q step a band held as a peak or all-pass before it became a shelf or pass, so that
    // turning it back restores that Q rather than the shelf's.
    std::array<std::optional<int>, kBands> peakQ_{};
    int detail_ = -1;  // slot whose parameters and fill the plot shows: a band, 10, 11, or none

    QTimer* tmEqCurve_ = nullptr;
    QTimer* tmHpLpCurve_ = nullptr;
    QTimer* tmMouseEqCurve_ = nullptr;
    BandEdit pendingBand_;
    std::array<CrossoverEdit, 2> pendingCrossover_{};
    std::optional<int> pendingDragBand_;
};

}  // namespace tessaly
