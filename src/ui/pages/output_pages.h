#pragma once
// The four output pages (OutputPage) and the overview plot of the Gain page, and what joins them:
// the copies of each output's total on the other plots, and the screen refresh, page switch and
// equaliser reset of the main window.
//
// Overlays: each plot keeps copies of the other outputs' totals (slots 18..21, the overview's
// slots 4..7) and a stale mark per output; a copy is renewed when its plot is shown. An output
// whose settings changed through another member of its link group is reloaded from the model
// before its total is copied, and a copy is always made in the mode (magnitude or phase) of the
// plot that shows it.

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

#include "curves/handle_drag.h"
#include "ui/pages/output_page.h"
#include "ui/window/page_component.h"

class QPushButton;

namespace tessaly {

class FFTDrawTarget;
class LMyFFTDrawPhase;
class LUnitControl;
class Plot;
class TMyPEQAllpass;

// Hands a band editor (`peqPeqOut`n) its language texts and lets it redraw them; the main window's
// language captions call it for each editor.
void SetBandEditorTexts(QWidget* editor, const QStringList& typeNames, const QString& bypassText);

class OutputPages : public PageComponent {
    Q_OBJECT
  public:
    static constexpr int kNoBand = OutputPage::kNoBand;
    static constexpr int kNoHandle = HandleDrag::kNoHandle;
    static constexpr int kLowCutHandle = HandleDrag::kLowCutHandle;
    static constexpr int kHighCutHandle = HandleDrag::kHighCutHandle;
    static constexpr int kShelfQStepMax = OutputPage::kShelfQStepMax;

    explicit OutputPages(PageContext& context, QObject* parent = nullptr);
    ~OutputPages() override;

    void Build() override;
    void RefreshOutput(int ch) override;
    void AfterRefresh() override;
    void PageShown(int tag) override;
    void CurvesChanged(int ch) override;
    void Relayout(const WindowGrowth& growth) override;
    void CaptionsChanged() override;

    // --- Operations on output channel ch (4..7).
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

    // --- What the output pages ask of the whole.
    // Runs a model edit made by output ch's own controls: the curve changes it reports for ch need
    // no reload, those for the other members of its link group do.
    void EditFrom(int ch, const std::function<void(LUnitControl&)>& edit);
    void OverlayToggle(int ch, int n, bool on);
    // Output ch's toggles on the overview and on the other output pages: shown while ch follows no
    // one; a hidden toggle is also switched off, its curve removed and its copy made anew when it
    // is shown again.
    void ShowOverlayToggles(int ch, bool visible);
    // The equaliser bypass of ch's link group changed in the model: every member's button follows.
    void EqBypassChanged(int ch);
    // The copies output ch's plot holds were made in the other mode.
    void PhaseModeChanged(int ch);

    // --- Read access for tests and benchmarks.
    Plot& OutputPlot(int ch) const;
    Plot& OverviewPlot() const;
    LMyFFTDrawPhase* Draw(int ch) const;
    LMyFFTDrawPhase* OverviewDraw() const { return overviewDraw_; }
    TMyPEQAllpass* Editor(int ch) const;
    // The handle held on the plot that holds one, else kNoHandle.
    int DraggedHandle() const;
    // The output whose controls a page button shows: a follower's page shows its leader's.
    int PageLeader(int tag) const;

  signals:
    // `vrbEqResetOut`n was clicked: the reset confirmation opens for ch, and SendAllBands follows
    // its OK.
    void eqResetRequested(int ch);

  private:
    OutputPage& Out(int ch) const;
    void BuildOverview();
    void LoadFromModel(int ch);
    void EnsureCurrent(int ch);
    void CopyTotal(Plot& to, int slot, int ch);

    std::array<OutputPage*, 4> outputs_{};
    LMyFFTDrawPhase* overviewDraw_ = nullptr;
    std::unique_ptr<FFTDrawTarget> overviewTarget_;
    std::unique_ptr<Plot> overviewPlot_;
    std::array<QPushButton*, 4> overviewShow_{};
    std::unique_ptr<Plot> scratch_;
    GrowthLayout growth_;  // the overview's  // a total in the other mode, for a copy

    // Stale overlay copies: per plot (Out1..Out4, overview), one bit per output.
    std::array<unsigned, 5> stale_{};
    // Outputs whose model settings changed through another member of their link group, so that
    // their editor and curves must be reloaded before they are used.
    unsigned modelChanged_ = 0;
    int editingChannel_ = -1;  // the output whose own controls are storing a change
};

}  // namespace tessaly
