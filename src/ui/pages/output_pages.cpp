/*
 * Runs the output pages as one set and keeps the copies of their total curves current, both the
 * overlays on each other's plots and those on the overview. Two sets of bit marks, one bit per
 * output, drive this: modelChanged_ says that a page must reload from the model, stale_ says which
 * copies each plot must renew. A change only sets marks; the work is done when a page is shown,
 * refreshed or an overlay is switched on. CopyTotal joins the two, since it brings the source page
 * up to date before it takes the curve. Build has to run before any refresh, as it creates the
 * plots.
 */
#include "ui/pages/output_pages.h"

#include <QGroupBox>
#include <QPushButton>
#include <vector>

#include "curves/plot.h"
#include "curves/response_passes.h"
#include "curves/response_plot.h"
#include "curves/response_plot_target.h"
#include "editors/peq_allpass.h"
#include "model/unit_control.h"
#include "ui/text/localisation.h"
#include "ui/window/control_factory.h"

namespace tessaly {

namespace {

constexpr int kOverview = 4;  // index of the overview among the stale marks
constexpr unsigned kAllOutputs = 0xF;

constexpr QRect kOverviewLabel{80, 4, 90, 20};
constexpr QRect kOverviewShowStrip{174, 2, 898, 24};
constexpr QRect kOverviewPlot{19, 27, 1061, 255};

// One bit per output, counted from 0, the same numbering as 1u << n in the loops: the third output
// has the bit 0x4.
unsigned Bit(int ch) {
    return 1u << SidePos(ch);
}

}  // namespace

// Does nothing when the widget is null or not a band editor. Names beyond kTypeCount are ignored,
// and with a shorter list the remaining types keep their texts.
void SetBandEditorTexts(QWidget* editor, const QStringList& typeNames, const QString& bypassText) {
    auto* e = qobject_cast<TMyPEQAllpass*>(editor);
    if (!e) return;
    for (int i = 0; i < typeNames.size() && i < TMyPEQAllpass::kTypeCount; ++i)
        e->SetEqTypeString(i, typeNames[i]);
    e->SetBypassString(bypassText);
    e->ChangeLanguage();
}

// The scratch plot has no drawing target; CopyTotal uses it only to calculate.
OutputPages::OutputPages(PageContext& context, QObject* parent)
    : PageComponent(context, parent), scratch_(std::make_unique<Plot>()) {
    for (int ch = kInputs; ch < kChannels; ++ch)
        outputs_[static_cast<std::size_t>(SidePos(ch))] = new OutputPage(ch, context, *this);
}

OutputPages::~OutputPages() = default;

// Expects an output channel. Any other makes at() throw, since a channel below kInputs wraps to a
// huge index.
OutputPage& OutputPages::Out(int ch) const {
    return *outputs_.at(static_cast<std::size_t>(ch - kInputs));
}
Plot& OutputPages::OutputPlot(int ch) const {
    return Out(ch).CurvePlot();
}
Plot& OutputPages::OverviewPlot() const {
    return *overviewPlot_;
}
LMyFFTDrawPhase* OutputPages::Draw(int ch) const {
    return Out(ch).Draw();
}
TMyPEQAllpass* OutputPages::Editor(int ch) const {
    return Out(ch).Editor();
}

// Returns the first handle found held on any page, or kNoHandle if there is none.
int OutputPages::DraggedHandle() const {
    for (const OutputPage* o : outputs_)
        if (o->Drag().Held() != kNoHandle) return o->Drag().Held();
    return kNoHandle;
}

// Linked outputs share the page of their group's leader; a tag that is no output is returned
// unchanged.
int OutputPages::PageLeader(int tag) const {
    return IsOutput(tag) ? ctx_.Model().GroupLeader(tag) : tag;
}

void OutputPages::ShowBandParams(int ch, bool enabled, double q, double gain, double frequency) {
    Out(ch).ShowBandParams(enabled, q, gain, frequency);
}
void OutputPages::FocusBandKeys(int ch) {
    Out(ch).FocusBandKeys();
}
void OutputPages::SelectBand(int ch, int band, bool focusKeys) {
    Out(ch).SelectBand(band, focusKeys);
}
void OutputPages::DeselectAllBands() {
    for (OutputPage* o : outputs_) o->DeselectBands();
}
void OutputPages::SelectFirstBands() {
    for (OutputPage* o : outputs_) o->SelectFirstBand();
}
void OutputPages::SetPhaseMode(int ch, bool phase) {
    Out(ch).SetPhaseMode(phase);
}
void OutputPages::RunPendingCurveTimers() {
    for (OutputPage* o : outputs_) o->RunPendingCurveTimers();
}
void OutputPages::SendAllBands(int ch) {
    Out(ch).ResetBands();
}

// ---------------------------------------------------------------------------------------------
// Building

void OutputPages::Build() {
    for (int ch = kInputs; ch < kChannels; ++ch) {
        QGroupBox* upper = ctx_.UpperGroup(ch);
        QGroupBox* lower = ctx_.LowerGroup(ch);
        if (upper && lower) Out(ch).Build(upper, lower);
    }
    BuildOverview();
}

void OutputPages::BuildOverview() {
    QGroupBox* upper = ctx_.UpperGroup(kGainPage);
    // Without this group overviewPlot_ stays empty, which RefreshOverview and OverlayToggle check
    // for.
    if (!upper) return;
    QWidget* top = MakeOutputPane(upper, "plFftGain");
    MakeLabel(top, "lbFftGainOut", kGainPage, GetSidText("SID_OUT"), kOverviewLabel, "title");
    auto* strip = Named(new QWidget(top), "rzgFftShowChOut", kGainPage);
    strip->setGeometry(kOverviewShowStrip);
    growth_.Add(strip, {kHalf, kNone, kAll});
    for (int n = 0; n < kOutputs; ++n) {
        QPushButton* b =
            MakeOverlayToggle(strip, QStringLiteral("vrbShow%1Gain").arg(n + 1), kInputs + n, kInputs + n,
                              kOverlayToggle.translated(n * kOverlayTogglePitch, 0));
        // Checked before the connection below is made, so OverlayToggle is not called while the
        // plot does not exist yet. The lamp still lights, because MakeOverlayToggle has already
        // connected it.
        b->setChecked(true);
        overviewShow_[static_cast<std::size_t>(n)] = b;
        connect(b, &QPushButton::toggled, this, [this, n](bool on) { OverlayToggle(kGainPage, n, on); });
    }
    overviewDraw_ = Named(new LMyFFTDrawPhase(top), "fftDrawGainOut", kGainPage);
    overviewDraw_->setGeometry(kOverviewPlot);
    growth_.Add(overviewDraw_, kGrowBoth);
    ApplyResponsePlotSettings(*overviewDraw_);
    ApplyPhaseAxis(*overviewDraw_, false);
    overviewTarget_ = std::make_unique<FFTDrawTarget>(*overviewDraw_);
    overviewPlot_ = std::make_unique<Plot>(overviewTarget_.get());
    overviewPlot_->SetPhaseMode(false);
}

// ---------------------------------------------------------------------------------------------
// Screen refresh and page switch

void OutputPages::RefreshOutput(int ch) {
    if (ch == kInputs) {
        // Before the first output is filled: no band is selected, and every copy on the overview
        // is renewed.
        DeselectAllBands();
        // The marks have to be set before RefreshOverview, which redraws only marked curves.
        stale_[kOverview] = kAllOutputs;
        RefreshOverview();
    }
    Out(ch).Refresh();
    // The page now holds the model's values, so it needs no reload, but the copies of its curve on
    // other plots are out of date.
    modelChanged_ &= ~Bit(ch);
    MarkCurveChanged(ch);
}

// Computes all pages first, then renews the copies only on the page in view. The other plots keep
// their marks until they are shown.
void OutputPages::AfterRefresh() {
    for (OutputPage* o : outputs_) o->ComputeAll();
    SelectFirstBands();
    const int page = ctx_.CurrentPage();
    if (page == kGainPage)
        RefreshOverview();
    else if (IsOutput(page))
        RefreshOverlays(PageLeader(page));
}

void OutputPages::LoadFromModel(int ch) {
    Out(ch).LoadFromModel();
    modelChanged_ &= ~Bit(ch);
}

void OutputPages::PageShown(int tag) {
    if (tag == kGainPage) {
        RefreshOverview();
        return;
    }
    if (!IsOutput(tag)) return;
    const int leader = PageLeader(tag);
    // The leader's page stands in for all the outputs linked to it, so it is brought up to date
    // first and then shown under the tag that was asked for.
    EnsureCurrent(leader);
    Out(leader).RedrawTotal(tag);
    Out(leader).ShowAs(tag);
    RefreshOverlays(leader);
}

void OutputPages::CurvesChanged(int ch) {
    if (!IsOutput(ch)) return;
    MarkCurveChanged(ch);
    // A page that is making the edit already shows the new values, so only the copies of its curve
    // are marked; a reload would overwrite the controls in use.
    if (ch != editingChannel_) modelChanged_ |= Bit(ch);
}

// While edit runs, CurvesChanged can tell the editing page from the others. Calls must not nest,
// as the inner one would set the channel back to -1 too early.
void OutputPages::EditFrom(int ch, const std::function<void(LUnitControl&)>& edit) {
    editingChannel_ = ch;
    edit(ctx_.Model());
    editingChannel_ = -1;
}

void OutputPages::MarkCurveChanged(int ch) {
    if (!IsOutput(ch)) return;
    for (unsigned& marks : stale_) marks |= Bit(ch);
}

void OutputPages::EnsureCurrent(int ch) {
    // LoadFromModel clears the bit, so repeated calls cost nothing until the model changes again.
    if (!(modelChanged_ & Bit(ch))) return;
    LoadFromModel(ch);
    OutputPage& o = Out(ch);
    o.ComputeAll();
    o.ShowDetail();
    o.Draw()->UpdateCurvePage();
}

void OutputPages::EqBypassChanged(int ch) {
    const LUnitControl& m = ctx_.Model();
    const int group = m.LinkGroup(ch);
    // Bit k of both masks stands for output k: with group 0b0101 the buttons of the first and
    // third outputs are set.
    for (int k = 0; k < kOutputs; ++k)
        if (group & (1 << k)) Out(kInputs + k).ShowEqBypassButton((m.eqBypassMask(ch) >> k) & 1);
}

void OutputPages::PhaseModeChanged(int ch) {
    MarkCurveChanged(ch);
    // The overlays on this plot were copied in the old mode, so all of them are due again, while
    // the line above marks this output's curve on the other plots.
    stale_[static_cast<std::size_t>(SidePos(ch))] = kAllOutputs;
    RefreshOverlays(ch);
}

// ---------------------------------------------------------------------------------------------
// Overlays

// A copy of output ch's total in the mode of the plot it goes to.
void OutputPages::CopyTotal(Plot& to, int slot, int ch) {
    // Must come first: both the curve and the editor's bands below are read from the page.
    EnsureCurrent(ch);
    const Plot& from = OutputPlot(ch);
    if (from.PhaseMode() == to.PhaseMode()) {
        to.SetCurve(slot, from.Curve(Plot::kTotalSlot));
        return;
    }
    // The source plot holds its total in the other mode, so it is worked out again from the page's
    // bands and the model's crossover. This goes through scratch_ to leave the source plot as it
    // is.
    std::vector<BandValues> bands;
    for (int b = 0; b < OutputPage::kBands; ++b) bands.push_back(Out(ch).EditorBand(b));
    scratch_->SetPhaseMode(to.PhaseMode());
    ComputeOutputCurves(*scratch_, bands, ctx_.Model().crossover(ch), ch);
    to.SetCurve(slot, scratch_->Curve(Plot::kTotalSlot));
}

void OutputPages::RefreshOverlays(int ch) {
    OutputPage& o = Out(ch);
    unsigned& marks = stale_[static_cast<std::size_t>(SidePos(ch))];
    for (int n = 0; n < kOutputs; ++n) {
        QPushButton* b = o.OverlayToggle(n);
        if (!b || !(marks & (1u << n))) continue;
        // The mark is cleared even when the overlay is off, because the copy is renewed either
        // way; switching it on later only has to draw it.
        marks &= ~(1u << n);
        CopyTotal(o.CurvePlot(), Plot::kFirstOverlaySlot + n, kInputs + n);
        if (b->isChecked())
            o.CurvePlot().DrawSlotCurve(Plot::kFirstOverlaySlot + n, CurveColour(kInputs + n));
    }
    o.Draw()->UpdateCurvePage();
}

void OutputPages::RefreshOverview() {
    if (!overviewPlot_) return;
    for (int n = 0; n < kOutputs; ++n) {
        // Every total is copied, marked or not; the mark and the toggle only decide whether it is
        // drawn again.
        const bool marked = stale_[kOverview] & (1u << n);
        CopyTotal(*overviewPlot_, kInputs + n, kInputs + n);
        if (marked && overviewShow_[static_cast<std::size_t>(n)]->isChecked())
            overviewPlot_->DrawSlotCurve(kInputs + n, CurveColour(kInputs + n));
    }
    stale_[kOverview] = 0;
    overviewDraw_->UpdateCurvePage();
}

// Overlay n on output ch's plot, or on the overview for kGainPage.
void OutputPages::OverlayToggle(int ch, int n, bool on) {
    const bool overview = ch == kGainPage;
    if (overview && !overviewPlot_) return;
    Plot& plot = overview ? *overviewPlot_ : OutputPlot(ch);
    // The overview numbers its slots by channel, whereas an output's plot keeps its overlays in a
    // range of their own.
    const int slot = overview ? kInputs + n : Plot::kFirstOverlaySlot + n;
    if (on) {
        unsigned& marks = stale_[overview ? kOverview : static_cast<std::size_t>(SidePos(ch))];
        // Copies only if the curve has changed since the last copy; otherwise the one in the slot
        // is drawn.
        if (marks & (1u << n)) {
            marks &= ~(1u << n);
            CopyTotal(plot, slot, kInputs + n);
        }
        plot.DrawSlotCurve(slot, CurveColour(kInputs + n));
    } else {
        plot.RemoveSlotCurve(slot);
    }
    (overview ? overviewDraw_ : Draw(ch))->UpdateCurvePage();
}

void OutputPages::Relayout(const WindowGrowth& growth) {
    growth_.Apply(growth);
    for (OutputPage* o : outputs_) o->Relayout(growth);
}

void OutputPages::CaptionsChanged() {
    for (OutputPage* o : outputs_) o->FitCaptions();
}

void OutputPages::ShowOverlayToggles(int ch, bool visible) {
    if (!IsOutput(ch)) return;
    const auto n = static_cast<std::size_t>(SidePos(ch));
    // An output's toggles are the one on the overview and one on each other output's page. Entries
    // can be null where a page was not built.
    std::vector<QPushButton*> toggles{overviewShow_[n]};
    for (int k = kInputs; k < kChannels; ++k)
        if (k != ch) toggles.push_back(Out(k).OverlayToggle(static_cast<int>(n)));
    for (QPushButton* b : toggles) {
        if (!b) continue;
        b->setVisible(visible);
        // Unchecking sends toggled if the button was on, which removes the curve through
        // OverlayToggle. Showing the toggles again does not switch them back on.
        if (!visible) b->setChecked(false);
    }
    if (!visible) MarkCurveChanged(ch);
}

}  // namespace tessaly
