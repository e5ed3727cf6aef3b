/*
 * Keeps one output's band editor, sliders, crossover controls and response plot in step with the
 * shared model, whichever of them the user touches. Slider and key steps are collected in a
 * pending edit, written to the editor by a timer tick, and from there pass through the editor's
 * change handler, which corrects Q, redraws and stores. Drags on the plot store each step
 * themselves and leave the redraw to a timer, while crossover frequency changes store at once and
 * draw later. Writing to a control can run its change handler, so code that fills controls holds
 * an UpdatingScreenGuard, on which those handlers return early. The editor must hold a band's new
 * values before StoreBand or the drawing methods run, because they read the band back from it.
 */
#include "ui/pages/output_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "curves/handle_drag.h"
#include "curves/plot.h"
#include "curves/response_passes.h"
#include "curves/response_plot.h"
#include "curves/response_plot_target.h"
#include "editors/peq_allpass.h"
#include "model/unit_control.h"
#include "model/value_encoding.h"
#include "model/value_grid.h"
#include "ui/pages/output_pages.h"
#include "ui/text/localisation.h"
#include "ui/window/control_factory.h"
#include "ui/window/page_component.h"

namespace tessaly {

namespace {

// The "BYPASS" caption: a light grey that stands out on the black plot, where the dark palette's
// button colour would vanish.
constexpr Colour kCaptionColour = 0xc8c8c8;
constexpr int kCaptionFontSize = 60;
const char* const kCaptionFont = "Times New Roman";
// ShowBandDetail's display kind for a crossover.
constexpr int kCrossoverDetail = 5;

// Types 1 to 4 are bound by the shelf Q limit; 0 and anything above 4 keep the full Q range.
bool ShelfOrPass(int type) {
    return type >= 1 && type <= 4;
}

// The frequency texts of the band sliders and of the crossovers while they are edited.
QString FrequencyText(double hz) {
    // 2500 gives "2.50KHz" and 440 gives " 440.0Hz", with a leading space below 1000.
    return hz >= 1000.0 ? QString::asprintf("%4.2f", hz * 0.001) + "KHz"
                        : QString::asprintf(" %4.1f", hz) + "Hz";
}
// The crossover frequency texts written by the screen refresh.
QString RefreshFrequencyText(double hz) {
    // Differs from FrequencyText below 1000 alone: 440 gives "440.0Hz" without the leading space.
    return hz >= 1000.0 ? QString::asprintf("%4.2f", hz * 0.001) + "KHz"
                        : QString::asprintf("%4.1f", hz) + "Hz";
}
QString GainPositionText(int position) {
    // A position counts tenths of a dB from kBandGainZero: 15 steps above it reads "+1.5dB", 15
    // below "-1.5dB", and the zero position itself "+0.0dB".
    const double db = (position - kBandGainZero) * 0.1;
    return (position >= kBandGainZero ? QString::asprintf("+%3.1f", db) : QString::asprintf("%4.1f", db)) +
           "dB";
}
QString QStepText(int step) {
    // The clamp comes before the cast, since a negative step would turn into a huge std::size_t
    // and index far outside the table.
    return QString::asprintf("%3.2f", kQTable[static_cast<std::size_t>(std::clamp(step, 0, kQStepMax))]);
}

// The result fits both the frequency sliders and the model's index field, whatever frequency comes
// in.
int FreqIndexOf(double hz) {
    return std::clamp(FreqToIndex(hz), 0, kFreqIndexMax);
}

void ReleaseBandButtons(QButtonGroup* group) {
    // An exclusive group keeps its checked button down; it lets go only while not exclusive.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    // Exclusivity has to return, or checking one band button would no longer release the one
    // before it.
    group->setExclusive(true);
}

}  // namespace

// Creates the timers alone; the control pointers stay null until Build has run, so the other
// methods must wait for it. The page belongs to its owner through the QObject parent, and the
// timers belong to the page.
OutputPage::OutputPage(int ch, PageContext& context, OutputPages& owner)
    : QObject(&owner), ch_(ch), ctx_(context), owner_(owner) {
    auto makeTimer = [this](const char* name, void (OutputPage::*tick)()) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setSingleShot(true);
        t->setInterval(kCurveTimerIntervalMs);
        connect(t, &QTimer::timeout, this, tick);
        return t;
    };
    tmEqCurve_ = makeTimer("tmEqCurve", &OutputPage::BandCurveTick);
    tmHpLpCurve_ = makeTimer("tmHpLpCurve", &OutputPage::CrossoverCurveTick);
    tmMouseEqCurve_ = makeTimer("tmMouseEqCurve", &OutputPage::DragCurveTick);
}

// Defined here because the unique_ptr members need the complete Plot and FFTDrawTarget types to
// delete them, and the header merely forward-declares both.
OutputPage::~OutputPage() = default;

// ---------------------------------------------------------------------------------------------
// Screen refresh

void OutputPage::Refresh() {
    editor_->SetNowIndex(0);
    LoadFromModel();
    // LoadFromModel sets just the bypass button; this call also brings the caption on the plot
    // into line.
    ShowEqBypass((ctx_.Model().eqBypassMask(ch_) >> SidePos(ch_)) & 1);
}

void OutputPage::LoadFromModel() {
    // Held for the whole load, so that the handlers set off by these writes do not store the
    // model's own values again as edits.
    UpdatingScreenGuard guard(ctx_);
    const LUnitControl& m = ctx_.Model();
    const Crossover x = m.crossover(ch_);
    for (bool low : {true, false}) {
        CrossoverControls& c = Xover(low);
        const int index = low ? x.hpfFreq : x.lpfFreq;
        const int slope = low ? x.hpfSlope : x.lpfSlope;
        c.freq->setValue(index);
        c.text->setText(RefreshFrequencyText(CrossoverFrequency(index)));
        // Slope code 0 means bypassed and codes from 1 are the list entries shifted by one, so
        // code 3 selects entry 2. For code 0 the list keeps its former entry, which is what
        // returns when the bypass is released.
        if (slope != 0) {
            c.slope->setCurrentIndex(slope - 1);
            c.bypass->setChecked(false);
        } else {
            c.bypass->setChecked(true);
        }
    }
    for (int b = 0; b < kBands; ++b) {
        const BandValues v = BandFromModel(m, ch_, b);
        // Q goes in as the model's step, while the other values come decoded from BandFromModel.
        editor_->SetEqParamValue(b, v.frequency, m.band(ch_, b).q, v.gain, v.type, v.bypass);
        // The remembered Q belonged to the band's former content and must not be restored into the
        // loaded one.
        peakQ_[static_cast<std::size_t>(b)].reset();
    }
    eqBypass_->setChecked((m.eqBypassMask(ch_) >> SidePos(ch_)) & 1);
}

// ---------------------------------------------------------------------------------------------
// Band selection and the selected band's panel

void OutputPage::ShowBandParams(bool enabled, double q, double gain, double frequency) {
    // Moving the sliders here must not enter BandSliderChange, which would queue the shown values
    // as a new edit.
    UpdatingScreenGuard guard(ctx_);
    const int position = std::clamp(GainToIndex(gain), 0, 2 * kBandGainZero);
    const int qStep = std::clamp(QToIndex(q), 0, kQStepMax);
    bandSliders_[kFreqSlider]->setValue(FreqIndexOf(frequency));
    bandSliders_[kGainSlider]->setValue(position);
    bandSliders_[kQSlider]->setValue(qStep);
    // A focused control that is disabled hands its focus on to the next one, which could be a
    // field of the band editor; leaving that field later would commit it.
    if (!enabled && bandTexts_[kFreqSlider]->hasFocus()) bandTexts_[kFreqSlider]->clearFocus();
    for (std::size_t i = 0; i < 3; ++i) {
        bandSliders_[i]->setEnabled(enabled);
        bandTexts_[i]->setEnabled(enabled);
    }
    // The frequency text shows the value as passed in, whereas the gain and Q texts come from the
    // clamped slider positions and so agree with the sliders.
    bandTexts_[kFreqSlider]->setText(FrequencyText(frequency));
    bandTexts_[kGainSlider]->setText(GainPositionText(position));
    bandTexts_[kQSlider]->setText(QStepText(qStep));
}

void OutputPage::FocusBandKeys() {
    // The event filter takes the band keys from this field. Qt ignores setFocus on a disabled
    // widget, so the panel has to be enabled first.
    bandTexts_[kFreqSlider]->setFocus(Qt::OtherFocusReason);
}

// The band's handle, its parameters and fill, and the total.
void OutputPage::ShowSelected(int b, const BandValues& v) {
    // Does not recompute the band's own curve: a caller that changed the band runs ComputeBand
    // beforehand. The slot kept in detail_ lets ShowDetail bring the same fill back after a change
    // of mode.
    plot_->DrawBandHandle(b, v.gain, Plot::kBandHandle);
    plot_->ShowBandDetail(v.type, b, v.gain, v.q, true);
    detail_ = b;
    plot_->DrawTotal(ch_);
    draw_->UpdateCurvePage();
}

// Changes the view and not the model: the values shown are those the editor already holds for the
// band.
void OutputPage::SelectBand(int b, bool focusKeys) {
    bandButtons_[static_cast<std::size_t>(b)]->setChecked(true);
    const BandValues v = EditorBand(b);
    editor_->SetNowIndex(b);
    ShowBandParams(true, v.q, v.gain, v.frequency);
    ShowSelected(b, v);
    paramLabel_->show();
    if (focusKeys) FocusBandKeys();
}

void OutputPage::EndBandSelection() {
    ReleaseBandButtons(bandGroup_);
    ShowBandParams(false, kQTable[0], 0.0, kLowestBandFrequency);
    // The editor keeps its current row through -1 (which only removes the highlight); the row
    // that stands for "none" goes first, so that no row is edited and a later selection of the
    // same band highlights it again.
    editor_->SetNowIndex(kNoBand);
    editor_->SetNowIndex(-1);
}

void OutputPage::DeselectBands() {
    // EndBandSelection leaves the plot's fill alone, so it is cleared here and detail_ is set to
    // none.
    EndBandSelection();
    plot_->ShowBandDetail(0, 0, 0.0, 0.0, false);
    detail_ = -1;
    plot_->DrawTotal(ch_);
    draw_->UpdateCurvePage();
}

void OutputPage::SelectFirstBand() {
    bandButtons_[0]->setChecked(true);
    const BandValues v = EditorBand(0);
    editor_->SetNowIndex(0);
    ShowBandParams(true, v.q, v.gain, v.frequency);
    ShowSelected(0, v);
}

// Gives Q as a value and not as a step; StoreBand turns it back with QToIndex.
BandValues OutputPage::EditorBand(int b) const {
    BandValues v;
    v.frequency = editor_->GetFreqValue(b);
    v.gain = editor_->GetGainValue(b);
    v.q = editor_->GetQValue(b);
    v.type = editor_->GetTypeValue(b);
    v.bypass = editor_->GetBypassValue(b);
    return v;
}

// The editor's band b into the model and to the unit.
void OutputPage::StoreBand(int b) {
    const BandValues v = EditorBand(b);
    PeqBand band;
    // Each value is clamped before it is narrowed, because a negative index would wrap to a large
    // unsigned one.
    band.freq = static_cast<std::uint16_t>(FreqIndexOf(v.frequency));
    band.gain = static_cast<std::uint16_t>(std::clamp(GainToIndex(v.gain), 0, 2 * kBandGainZero));
    band.q = static_cast<std::uint8_t>(std::clamp(QToIndex(v.q), 0, kQStepMax));
    band.type = static_cast<std::uint8_t>(v.type);
    // Once the band is neither shelf nor pass, the remembered Q has done its work. EditorChange
    // reads it before it calls this method, so the order of the two matters.
    if (!ShelfOrPass(v.type)) peakQ_[static_cast<std::size_t>(b)].reset();
    // The lambda refers to local variables, so EditFrom has to run it before this method returns.
    owner_.EditFrom(ch_, [&](LUnitControl& m) { m.SetPeqBand(ch_, b, band, v.bypass); });
}

// ---------------------------------------------------------------------------------------------
// Band editor, sliders and keys

void OutputPage::EditorChange() {
    // A drag stores and sends the band itself; the editor's change events for its writes would
    // send it once more.
    if (drag_->Held() != HandleDrag::kNoHandle) return;
    const int b = editor_->GetNowIndex();
    // Covers both marks for no selection, -1 and kNoBand.
    if (b < 0 || b >= kBands) return;

    // Q follows the type. While the screen is filled the editor shows what the model holds as it
    // is, so nothing is corrected then.
    if (ctx_.UpdatingScreen()) return;
    // The model still holds the band as it was before this change, since StoreBand comes last;
    // comparing the types therefore shows whether the type is what changed.
    const PeqBand held = ctx_.Model().band(ch_, b);
    const int type = editor_->GetTypeValue(b);
    const int qStep = editor_->GetQStep(b);
    int wanted = qStep;
    auto& peakQ = peakQ_[static_cast<std::size_t>(b)];
    // A type 0 band at Q step 20 that becomes type 1 remembers 20 and gets step 10. Going on to
    // type 2 sets 10 again but keeps the remembered 20, and a return to type 0 restores 20.
    if (ShelfOrPass(type) && type != held.type) {
        if (!ShelfOrPass(held.type)) peakQ = held.q;
        wanted = kShelfQStep;
    } else if (ShelfOrPass(type)) {
        // With the type unchanged, a Q step of 50 on a shelf or pass is cut to 35 and a lower one
        // stays.
        wanted = std::min(qStep, kShelfQStepMax);
    } else if (type != held.type) {
        // Nothing is remembered for a band that was loaded as a shelf or pass; it keeps its
        // present step. So does a band that changes between two types outside 1 to 4.
        wanted = ShelfOrPass(held.type) && peakQ ? *peakQ : held.q;
    }
    if (wanted != qStep) {
        // The correction's own change event has nothing left to do.
        UpdatingScreenGuard quiet(ctx_);
        editor_->SetQValue(b, wanted);
    }

    // Read after the correction, so that the curve, the model and the panel get the corrected Q.
    const BandValues v = EditorBand(b);
    bandButtons_[static_cast<std::size_t>(b)]->setChecked(true);
    editor_->SetNowIndex(b);
    // The band's curve must be new before ShowSelected draws the total.
    ComputeBand(*plot_, b, v);
    ShowSelected(b, v);
    StoreBand(b);
    ShowBandParams(true, v.q, v.gain, v.frequency);
}

void OutputPage::BandSliderChange(int which) {
    // Sliders moved by a refresh or by ShowBandParams end here, so what follows is a user's step
    // or the limit set below.
    if (ctx_.UpdatingScreen()) return;
    const int b = editor_->GetNowIndex();
    if (b < 0 || b >= kBands) return;
    QSlider* s = bandSliders_[static_cast<std::size_t>(which)];
    const int v = s->value();
    switch (which) {
        case kFreqSlider: {
            const double f = IndexToFreq(v);
            bandTexts_[kFreqSlider]->setText(FrequencyText(f));
            pendingBand_.frequency = f;
            break;
        }
        case kQSlider:
            if (ShelfOrPass(editor_->GetTypeValue(b)) && v > kShelfQStepMax) {
                // A step of 40 becomes 35; the nested run writes the text, queues the edit and
                // starts the timer, so this run has nothing to add.
                s->setValue(kShelfQStepMax);  // runs this handler again with the limit
                return;
            }
            bandTexts_[kQSlider]->setText(QStepText(v));
            pendingBand_.qStep = v;
            break;
        default:
            bandTexts_[kGainSlider]->setText(GainPositionText(v));
            // The inverse of GainPositionText: 25 steps above kBandGainZero give 2.5 dB.
            pendingBand_.gain = (v - kBandGainZero) / 10.0;
            break;
    }
    // Starting a running timer restarts it, so a burst of steps ends in one tick. Nothing is
    // stored until then.
    tmEqCurve_->start();
}

// Every field that changed since the last tick, not only the last one, reaches the editor.
void OutputPage::BandCurveTick() {
    // RunPendingCurveTimers also calls this directly, while the timer is still running; without
    // the stop the tick would come a second time.
    tmEqCurve_->stop();
    // Taken out as a whole first, because EditorChange sets the sliders back to the editor's
    // values after each write below. With frequency and Q both pending, the first write resets the
    // Q slider, and the new Q survives just in this copy. An edit left without a selected band is
    // dropped.
    const BandEdit item = std::exchange(pendingBand_, {});
    const int b = editor_->GetNowIndex();
    if (b < 0 || b >= kBands) return;
    if (item.frequency) editor_->SetFreqValue(b, *item.frequency);
    if (item.qStep) editor_->SetQValue(b, *item.qStep);
    if (item.gain) editor_->SetGainValue(b, *item.gain);
}

bool OutputPage::BandKey(int key) {
    int which = 0, step = 0;
    switch (key) {
        case Qt::Key_Left:
            which = kFreqSlider, step = -1;
            break;
        case Qt::Key_Right:
            which = kFreqSlider, step = 1;
            break;
        // Plus and equals share a key on common layouts, as do minus and underscore, so the step
        // works with or without Shift.
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            which = kQSlider, step = 1;
            break;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            which = kQSlider, step = -1;
            break;
        case Qt::Key_Up:
            which = kGainSlider, step = 1;
            break;
        case Qt::Key_Down:
            which = kGainSlider, step = -1;
            break;
        default:
            return false;
    }
    QSlider* s = bandSliders_[static_cast<std::size_t>(which)];
    // QSlider keeps the value within its range, so a step past the end changes nothing and sets
    // off no handler.
    if (s->isEnabled()) s->setValue(s->value() + step);
    // The key counts as handled even while the slider is disabled, which keeps it from the text
    // field.
    return true;
}

bool OutputPage::eventFilter(QObject* watched, QEvent* event) {
    // Swallows the wheel over a filtered combo box, so that scrolling cannot change its selection.
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched)) return true;
    // Keys that BandKey does not know yield false and go on to the field as usual.
    if (event->type() == QEvent::KeyPress && watched == bandTexts_[kFreqSlider])
        return BandKey(static_cast<QKeyEvent*>(event)->key());
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Dragging on the plot

// The band editor's fields take the new values at once, but show them with the redraw the timer
// runs: the step's whole panel then reaches the screen in one paint, together with the curve.
void OutputPage::DragBand(int b, double frequency, double gain) {
    // Painting is held before the writes, or the fields would show their new values ahead of the
    // curve.
    HoldBandFields(b, true);
    editor_->SetFreqValue(b, frequency);
    editor_->SetGainValue(b, gain);
    bandButtons_[static_cast<std::size_t>(b)]->setChecked(true);
    editor_->SetNowIndex(b);
    // EditorChange returns while a handle is held, so this is where a drag step gets stored. It
    // must follow the editor writes, from which StoreBand reads the band.
    StoreBand(b);
    pendingDragBand_ = b;
    tmMouseEqCurve_->start();
}

void OutputPage::DragCurveTick() {
    tmMouseEqCurve_->stop();
    const std::optional<int> b = std::exchange(pendingDragBand_, std::nullopt);
    // A tick without a waiting drag step must not touch the panel or the focus.
    if (!b) return;
    // Switching updates back on makes Qt repaint the fields, which then show the latest values of
    // the drag.
    HoldBandFields(*b, false);
    const BandValues v = EditorBand(*b);
    ShowBandParams(true, v.q, v.gain, v.frequency);
    // Comes after ShowBandParams, which enables the field that takes the focus.
    FocusBandKeys();
    ComputeBand(*plot_, *b, v);
    ShowSelected(*b, v);
    paramLabel_->show();
}

void OutputPage::HoldBandFields(int b, bool hold) {
    for (QWidget* field :
         {static_cast<QWidget*>(editor_->FreqEdit(b)), static_cast<QWidget*>(editor_->GainEdit(b))})
        if (field) field->setUpdatesEnabled(!hold);
}

void OutputPage::DragCrossover(bool lowCut, double frequency) {
    CrossoverControls& x = Xover(lowCut);
    if (lowCut) x.text->setText(FrequencyText(frequency));
    const int index = FreqIndexOf(frequency);
    // A new position runs the slider's handler, which stores and sends the crossover itself.
    const bool moved = x.freq->value() != index;
    if (moved) x.freq->setValue(index);
    const int slope = SlopeCode(lowCut);
    SetCrossoverTextColour(lowCut, true);
    // The frequency is read back from the slider, so the curve is drawn at the slider's step and
    // not at the pointer's exact position.
    pendingCrossover_[lowCut ? 0 : 1] = {true, CrossoverFrequency(x.freq->value()), slope};
    tmHpLpCurve_->start();
    if (!moved) StoreCrossover(lowCut, slope);
    // Grabbing a crossover ends the band selection, so that the keys no longer edit a band.
    const int b = editor_->GetNowIndex();
    // EndBandSelection is enough here, as the crossover tick replaces the band's fill with that of
    // the crossover.
    if (b >= 0 && b < kBands) EndBandSelection();
}

void OutputPage::DragRelease() {
    // Both sides are reset because the release does not say which was dragged; the one that was
    // not returns early.
    SetCrossoverTextColour(true, false);
    SetCrossoverTextColour(false, false);
}

void OutputPage::SetCrossoverTextColour(bool lowCut, bool dragging) {
    QLineEdit* t = Xover(lowCut).text;
    if (t->property("dragging").toBool() == dragging) return;
    t->setProperty("dragging", dragging);
    // Qt does not evaluate style sheet rules anew when a property changes, so the field has to be
    // polished again to take the new colour.
    t->style()->unpolish(t);
    t->style()->polish(t);
}

// ---------------------------------------------------------------------------------------------
// Crossover controls

int OutputPage::SlopeCode(bool lowCut) {
    const CrossoverControls& x = Xover(lowCut);
    // The reverse of LoadFromModel's mapping: list entry 2 gives code 3, and a pressed bypass
    // gives 0 whatever the list shows.
    return x.bypass->isChecked() ? 0 : x.slope->currentIndex() + 1;
}

void OutputPage::StoreCrossover(bool lowCut, int slope) {
    // The frequency index comes from the slider, which must already stand at its new position when
    // this is called.
    const auto index = static_cast<std::uint16_t>(Xover(lowCut).freq->value());
    const auto code = static_cast<std::uint8_t>(slope);
    owner_.EditFrom(ch_, [&](LUnitControl& m) {
        if (lowCut)
            m.SetHighPass(ch_, index, code);
        else
            m.SetLowPass(ch_, index, code);
    });
}

void OutputPage::CrossoverFreqChange(bool lowCut) {
    if (ctx_.UpdatingScreen()) return;
    CrossoverControls& x = Xover(lowCut);
    const double f = CrossoverFrequency(x.freq->value());
    x.text->setText(FrequencyText(f));
    const int slope = SlopeCode(lowCut);
    // The slope is kept with the frequency, and each side has its own slot, so a change of one
    // side does not replace a waiting change of the other.
    pendingCrossover_[lowCut ? 0 : 1] = {true, f, slope};
    tmHpLpCurve_->start();
    // Storing does not wait for the timer; just the drawing does.
    StoreCrossover(lowCut, slope);
}

void OutputPage::CrossoverSlopeChange(bool lowCut) {
    if (ctx_.UpdatingScreen()) return;
    const int slope = SlopeCode(lowCut);
    // A slope or bypass change is a single step and not a burst, so it is drawn at once without
    // the timer.
    ShowCrossover(lowCut, slope, CrossoverFrequency(Xover(lowCut).freq->value()));
    StoreCrossover(lowCut, slope);
}

void OutputPage::ShowCrossover(bool lowCut, int slope, double frequency) {
    const int slot = lowCut ? Plot::kLowCutSlot : Plot::kHighCutSlot;
    ComputeCrossover(*plot_, lowCut, slope, frequency);
    plot_->ShowBandDetail(kCrossoverDetail, slot, 0.0, 0.0, true);
    detail_ = slot;
    plot_->DrawTotal(ch_);
    draw_->UpdateCurvePage();
}

void OutputPage::CrossoverCurveTick() {
    tmHpLpCurve_->stop();
    // With both sides waiting, the high cut is drawn last and its slot stays in detail_.
    for (bool low : {true, false}) {
        CrossoverEdit& p = pendingCrossover_[low ? 0 : 1];
        if (!p.pending) continue;
        p.pending = false;
        ShowCrossover(low, p.slope, p.frequency);
    }
}

// ---------------------------------------------------------------------------------------------
// Plot strip buttons and the response mode

void OutputPage::EqBypassClick() {
    // The new state is the opposite of the model's bit for this output, not the state the button
    // took on with the click.
    const bool on = !((ctx_.Model().eqBypassMask(ch_) >> SidePos(ch_)) & 1);
    if (ctx_.UpdatingScreen()) {
        // During a screen refresh the click is refused, and !on puts the button back to what the
        // model holds.
        eqBypass_->setChecked(!on);
        return;
    }
    ctx_.Model().SetEqBypass(ch_, on);
    owner_.EqBypassChanged(ch_);
    ShowEqBypass(on);
}

void OutputPage::ShowEqBypassButton(bool on) {
    eqBypass_->setChecked(on);
}

void OutputPage::ShowEqBypass(bool on) {
    ShowEqBypassButton(on);
    // The position follows the plot's present size: 900 by 400 gives 300 and 100.
    draw_->DrawTextA(draw_->width() / 3, draw_->height() / 4, kCaptionFontSize, kCaptionColour,
                     QString::fromLatin1(kCaptionFont), on ? QStringLiteral("BYPASS") : QString());
    draw_->UpdateCurvePage();
}

void OutputPage::SetPhaseMode(bool phase) {
    // Set before the early return, so that the two buttons agree with the mode even when it does
    // not change.
    showGain_->setChecked(!phase);
    showPhase_->setChecked(phase);
    if (plot_->PhaseMode() == phase) return;
    plot_->SetPhaseMode(phase);
    // Runs after the plot has its new mode, since all curves have to be made again for it.
    ComputeAll();
    ApplyPhaseAxis(*draw_, phase);
    ShowDetail();
    draw_->UpdateCurvePage();
    draw_->update();
    owner_.PhaseModeChanged(ch_);
}

void OutputPage::ComputeAll() {
    std::vector<BandValues> bands;
    for (int b = 0; b < kBands; ++b) bands.push_back(EditorBand(b));
    // Bands come from the editor and crossovers from the model. A slider step still waiting in
    // pendingBand_ is not included until its tick has run.
    ComputeOutputCurves(*plot_, bands, ctx_.Model().crossover(ch_), ch_);
}

void OutputPage::ShowDetail() {
    // Values 0 to 6 are bands, the two crossover slots lie above them, and any other value, such
    // as -1, clears the fill.
    if (detail_ >= 0 && detail_ < kBands) {
        const BandValues v = EditorBand(detail_);
        plot_->ShowBandDetail(v.type, detail_, v.gain, v.q, true);
    } else if (detail_ == Plot::kLowCutSlot || detail_ == Plot::kHighCutSlot) {
        plot_->ShowBandDetail(kCrossoverDetail, detail_, 0.0, 0.0, true);
    } else {
        plot_->ShowBandDetail(0, 0, 0.0, 0.0, false);
    }
}

void OutputPage::RedrawTotal(int shownAs) {
    plot_->RemoveSlotCurve(Plot::kTotalSlot);
    plot_->DrawSlotCurve(Plot::kTotalSlot, CurveColour(shownAs));
    for (int n = 0; n < kOutputs; ++n) {
        QPushButton* b = overlays_[static_cast<std::size_t>(n)];
        // The entry for the page's own output is null, and an unchecked toggle has no curve to
        // redraw.
        if (!b || !b->isChecked()) continue;
        plot_->RemoveSlotCurve(Plot::kFirstOverlaySlot + n);
        // Output channels are numbered after the inputs, so output n takes the colour of channel
        // kInputs + n.
        plot_->DrawSlotCurve(Plot::kFirstOverlaySlot + n, CurveColour(kInputs + n));
    }
    draw_->UpdateCurvePage();
}

void OutputPage::ShowAs(int shownAs) {
    // shownAs is a channel number that counts the inputs first: kInputs gives "Out1" and kInputs +
    // 2 gives "Out3".
    channelLabel_->setText("Out" + QString::number(shownAs - kInputs + 1));
    channelLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(OutputTextColour(shownAs)));
}

void OutputPage::RunPendingCurveTimers() {
    // Brings waiting edits forward for a caller that cannot wait for the event loop. The band tick
    // goes first, as it passes its edit through the editor, which stores and draws it.
    if (tmEqCurve_->isActive()) BandCurveTick();
    if (tmHpLpCurve_->isActive()) CrossoverCurveTick();
    if (tmMouseEqCurve_->isActive()) DragCurveTick();
}

// ---------------------------------------------------------------------------------------------
// Equaliser reset

void OutputPage::ResetBands() {
    editor_->SetNowIndex(0);
    // The model is reset first, because the loop below fills the editor from it.
    owner_.EditFrom(ch_, [&](LUnitControl& m) { m.ResetPeqBands(ch_); });
    {
        // The model holds the bands already; the editor's change events for these writes must
        // not store and send them once more.
        UpdatingScreenGuard quiet(ctx_);
        const LUnitControl& m = ctx_.Model();
        for (int b = kBands - 1; b >= 0; --b) {
            const BandValues v = BandFromModel(m, ch_, b);
            editor_->SetEqParamValue(b, v.frequency, m.band(ch_, b).q, v.gain, v.type, v.bypass);
            peakQ_[static_cast<std::size_t>(b)].reset();
            // EditorChange returns early under the guard, so each band's curve has to be computed
            // here.
            ComputeBand(*plot_, b, EditorBand(b));
        }
    }
    // Outside the guarded block, with all bands computed, so the total is drawn once for the whole
    // reset.
    SelectBand(0, false);
}

}  // namespace tessaly
