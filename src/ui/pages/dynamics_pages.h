#pragma once
// The Gate page (noise gates of InA-InD) and the Comp page (compressors of Out1-Out4): sliders,
// spinners and typed boxes, the transfer plots `ipGate` and `ipComp`, and the choice of the
// channel those plots (and the pages' large level meters) show.
//
// Every edit follows the channel-strip pattern: the handler returns at once while the screen is
// being filled, the model setter stores the record in the whole link group and sends one command
// for the edited channel, and the new value is shown on every member of the group. The
// compressor curve is redrawn through the 1 ms timer `tmCompDisp`, so a burst of edits draws once.

#include <array>
#include <vector>

#include "ui/window/growth_layout.h"
#include "ui/window/page_component.h"

class QLabel;
class QLineEdit;
class QSlider;
class QTimer;

namespace tessaly {

class LTransferPlot;
class LUpDown;

// Which channels the transfer plots show, as the main window reads them.
class DynamicsPlotState {
  public:
    virtual ~DynamicsPlotState() = default;
    virtual int GatePlotInput() const = 0;   // 0..3
    virtual int CompPlotOutput() const = 0;  // 4..7
};

class DynamicsPages : public PageComponent, public DynamicsPlotState {
    Q_OBJECT
  public:
    static constexpr int kCompDispIntervalMs = 1;

    enum GateField { kGateThreshold = 0, kGateAttack = 1, kGateRelease = 2, kGateHold = 3, kGateFields = 4 };
    enum CompField {
        kCompThreshold = 0,
        kCompAttack = 1,
        kCompRelease = 2,
        kCompRatio = 3,
        kCompKnee = 4,
        kCompFields = 5
    };

    explicit DynamicsPages(PageContext& context, QObject* parent = nullptr);

    void Build() override;
    // The gate page, then the compressor page.
    int BuildParts() const override { return 2; }
    void BuildPart(int part) override;
    bool OnHiddenPagesOnly() const override { return true; }
    bool HasControlsOn(int tag) const override { return tag == kGatePage || tag == kCompPage; }
    void Relayout(const WindowGrowth& growth) override;
    void CaptionsChanged() override;
    void RefreshInput(int ch) override;
    void RefreshOutput(int ch) override;

    int GatePlotInput() const override { return gatePlotInput_; }
    int CompPlotOutput() const override { return compPlotOutput_; }
    // The ratio position on output ch's spinner (0 = 1:1.0, the compressor never acts).
    int CompRatioPosition(int ch) const;
    int LastCompEdited() const { return lastCompEdited_; }

    // Draws the channel's curve from its controls' present positions and names the channel.
    void DrawGateCurve(int c);
    void DrawCompCurve(int c);

    // One field of the channel's record from a control position; stored and sent unless the
    // screen is being filled.
    void SetGateValue(int c, int which, int p);
    void SetCompValue(int c, int which, int p);
    // Shows a position on every member of c's link group, the handlers held off.
    void ShowLinkedGate(int c, int which, int p);
    void ShowLinkedComp(int c, int which, int p);

    // The spinner edit; a position outside the spinner's range does nothing.
    void udCompRatioOut1ChangingEx(int c, int which, int p);

    LTransferPlot* GatePlot() const { return ipGate_; }
    LTransferPlot* CompPlot() const { return ipComp_; }
    QTimer* CompDispTimer() const { return tmCompDisp_; }

  signals:
    // The transfer plot now shows this channel (drawn, not merely edited).
    void GatePlotInputChanged(int input);
    void CompPlotOutputChanged(int output);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    GrowthLayout growth_;
    struct GateStrip {
        std::array<QSlider*, kGateFields> slider{};
        std::array<QLineEdit*, kGateFields> box{};
        QLabel* name = nullptr;
    };
    struct CompStrip {
        std::array<QSlider*, 3> slider{};   // threshold, attack, release
        std::array<LUpDown*, 2> spinner{};  // ratio, knee
        std::array<QLineEdit*, kCompFields> box{};
        QLabel* name = nullptr;
    };

    // Lays one page's column captions (strip by strip, `columns` to a strip) into their room.
    static void FitColumnCaptions(const std::vector<QWidget*>& captions, int columns);
    void BuildGatePage();
    void BuildCompPage();
    void GateSliderChange(int c, int which, int p);
    void CompSliderChange(int c, int which, int p);
    void TypedEntry(QLineEdit* box);
    // Escape: the box shows its control's value again.
    void ShownBack(QLineEdit* box);
    void TypedGateThreshold(int c);
    void TypedGateTime(int c, int which);
    void TypedCompThreshold(int c);
    void TypedCompTime(int c, int which);
    void TypedCompRatio(int c);
    void TypedCompKnee(int c);
    void tmCompDispTimer();
    void StartCompDisp();

    int CompPosition(int c, int which) const;
    void SetCompPosition(int c, int which, int p);
    QString GateSliderText(int which, int p) const;
    QString CompSliderText(int which, int p) const;
    GateStrip& Gate(int c) { return gate_[static_cast<std::size_t>(c)]; }
    CompStrip& Comp(int c) { return comp_[static_cast<std::size_t>(c - 4)]; }
    const CompStrip& Comp(int c) const { return comp_[static_cast<std::size_t>(c - 4)]; }

    std::array<GateStrip, 4> gate_{};
    std::array<CompStrip, 4> comp_{};
    LTransferPlot* ipGate_ = nullptr;
    LTransferPlot* ipComp_ = nullptr;
    QLabel* lbGateName_ = nullptr;
    QLabel* lbCompName_ = nullptr;
    // The column captions of the four gate strips and of the four compressor strips.
    std::vector<QWidget*> gateCaptions_;
    std::vector<QWidget*> compCaptions_;
    QTimer* tmCompDisp_ = nullptr;

    int gatePlotInput_ = 0;
    int compPlotOutput_ = 4;
    int lastCompEdited_ = 4;
    bool inTypedEntry_ = false;
};

}  // namespace tessaly
