#pragma once
// The response editing of the four output pages and the overview plot of the Gain page.
//
// Each output page shows its output's response (`fftDrawOut1`..4) with the equaliser handles and
// the two crossover handles, the band editor `peqPeqOut`n, the crossover controls and a panel of
// sliders for the selected band. Bands are selected by their button, by a click into the editor or
// by grabbing a handle; handles are dragged with the mouse and the selected band follows the keys.
// Every accepted change goes through the model setters (stored in the link group, one coalescing
// command for the edited output); the curves are redrawn through three 1 ms one-shot timers, so a
// burst of slider steps or drag steps between two ticks redraws once.
//
// Overlays: each plot keeps copies of the other outputs' totals (slots 18..21, the overview's
// slots 4..7) and a stale mark per output; a copy is renewed when its plot is shown. An output
// whose settings changed through another member of its link group is reloaded from the model
// before its total is copied, and a copy is always made in the mode (magnitude or phase) of the
// plot that shows it.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "ui/page_component.h"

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
class LMyFFTDrawPhase;
class Plot;
class TMyPEQAllpass;
struct BandValues;

// Hands a band editor (`peqPeqOut`n) its language texts and lets it redraw them; the main window's
// language captions call it for each editor.
void SetBandEditorTexts(QWidget* editor, const QStringList& typeNames, const QString& bypassText);

class OutputPages : public PageComponent {
    Q_OBJECT
  public:
    static constexpr int kGainPage = 10;
    static constexpr int kNoBand = 15;  // editor row that stands for "no band selected"
    static constexpr int kNoHandle = -1;
    static constexpr int kLowCutHandle = 10;
    static constexpr int kHighCutHandle = 11;
    static constexpr int kCurveTimerIntervalMs = 1;
    // Q step 35 (Q 3.0): the highest a shelf or a Q-type low or high pass takes.
    static constexpr int kShelfQStepMax = 35;
    static constexpr int kShelfQStep = 10;  // Q 0.71, given to a band that becomes a shelf or pass

    explicit OutputPages(PageContext& context, QObject* parent = nullptr);
    ~OutputPages() override;

    void Build() override;
    void RefreshOutput(int ch) override;
    void AfterRefresh() override;
    void PageShown(int tag) override;
    void CurvesChanged(int ch) override;

    // --- Operations on output channel ch (4..7).
    // Places the selected band's sliders and writes their texts, the handlers held off.
    void ShowBandParams(int ch, bool enabled, double q, double gain, double frequency);
    void FocusBandKeys(int ch);
    // Selects band 0..6 and shows it; focusKeys as a click on its band button does.
    void SelectBand(int ch, int band, bool focusKeys);
    void DeselectAllBands();
    void SelectFirstBands();
    // The output's total changed: every plot's copy of it is stale.
    void MarkCurveChanged(int ch);
    // After an equaliser reset: every band back to the default image, stored, sent (append mode,
    // band 7 first) and shown.
    void SendAllBands(int ch);
    void RefreshOverlays(int ch);
    void RefreshOverview();
    // The Mag / Phase buttons.
    void SetPhaseMode(int ch, bool phase);
    // The curve redraws that wait for their 1 ms timers, done now.
    void RunPendingCurveTimers();

    // --- Read access for tests and benchmarks.
    Plot& OutputPlot(int ch) const;
    Plot& OverviewPlot() const;
    LMyFFTDrawPhase* Draw(int ch) const;
    LMyFFTDrawPhase* OverviewDraw() const { return overviewDraw_; }
    TMyPEQAllpass* Editor(int ch) const;
    int DraggedHandle() const { return draggedHandle_; }
    // The output whose controls a page button shows: a follower's page shows its leader's.
    int PageLeader(int tag) const;

  signals:
    // `vrbEqResetOut`n was clicked: the reset confirmation opens for ch, and SendAllBands follows
    // its OK.
    void eqResetRequested(int ch);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Output;
    struct BandEdit;       // a slider or key step of the selected band, waiting for tmEqCurve
    struct CrossoverEdit;  // a crossover change, waiting for tmHpLpCurve
    struct DragEdit;       // a band drag step, waiting for tmMouseEqCurve

    Output& Out(int ch) const;
    QWidget* MakePane(QGroupBox* group, const QString& name);
    void BuildOutputPage(int ch);
    void BuildOverview();

    // Plot mouse.
    void PlotMouseDown(int ch, Qt::MouseButton button, QPoint pos);
    void PlotMouseMove(int ch, QPoint pos);
    void PlotMouseUp(int ch);
    double FrequencyAt(const LMyFFTDrawPhase& draw, int x) const;
    void DragBand(int ch, int band, QPoint pos);
    void DragCrossover(int ch, bool lowCut, QPoint pos);

    // Band editing.
    void BandButtonClick(int ch, int band);
    void EqSliderChange(int ch, int which);
    void EqCurveTick();
    void MouseEqCurveTick();
    void EditorChange(int ch);
    bool BandKey(int ch, int key);
    BandValues EditorBand(int ch, int band) const;
    void StoreBand(int ch, int band);

    // Crossovers.
    int SlopeCode(int ch, bool lowCut) const;
    void CrossoverFreqChange(int ch, bool lowCut);
    void CrossoverSlopeChange(int ch, bool lowCut);
    void HpLpCurveTick();
    void StoreCrossover(int ch, bool lowCut, int slope);
    void SetCrossoverTextColour(int ch, bool lowCut, bool dragging);

    // Buttons of the plot strip.
    void EqBypassClick(int ch);
    void ShowBypassCaption(int ch, bool on);
    void OverlayToggle(int ch, int n, bool on);
    void OverviewToggle(int n, bool on);

    // Curves.
    void ComputeAll(int ch);
    void ShowDetail(int ch);
    void LoadFromModel(int ch);
    void EnsureCurrent(int ch);
    void CopyTotal(Plot& to, int slot, int ch);
    void RedrawTotal(int leader, int shownAs);

    std::array<std::unique_ptr<Output>, 4> outputs_;
    std::vector<std::pair<QGroupBox*, QWidget*>> panes_;
    LMyFFTDrawPhase* overviewDraw_ = nullptr;
    std::unique_ptr<FFTDrawTarget> overviewTarget_;
    std::unique_ptr<Plot> overviewPlot_;
    std::array<QPushButton*, 4> overviewShow_{};
    std::unique_ptr<Plot> scratch_;  // a total in the other mode, for a copy

    QTimer* tmEqCurve_ = nullptr;
    QTimer* tmHpLpCurve_ = nullptr;
    QTimer* tmMouseEqCurve_ = nullptr;
    std::unique_ptr<BandEdit> pendingBand_;
    std::unique_ptr<CrossoverEdit> pendingCrossover_;
    std::unique_ptr<DragEdit> pendingDrag_;

    int draggedHandle_ = kNoHandle;
    QPoint lastMove_{-1, -1};
    // Stale overlay copies: per plot (Out1..Out4, overview), one bit per output.
    std::array<unsigned, 5> stale_{};
    // Outputs whose model settings changed through another member of their link group, so that
    // their editor and curves must be reloaded before they are used.
    unsigned modelChanged_ = 0;
    int editingChannel_ = -1;       // the output whose own controls are storing a change
    bool dragWriting_ = false;      // a band drag is writing the editor
    bool writingBack_ = false;      // the change handler is correcting the editor it reacts to
    bool crossoverStored_ = false;  // the crossover slider's handler stored the change already
    bool sendingAllBands_ = false;
};

}  // namespace tessaly
