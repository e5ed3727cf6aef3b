/*
 * Polls the unit for levels and shows them as bars and limiter lamps on the Gate, Comp, Gain and
 * output pages. Build creates the widgets and the timer and has to run before polling is started
 * or stopped or a reply is shown. Each timer tick queues one level request, and ShowLevels spreads
 * the reply over the meters of each channel. The large Gate and Comp meters follow the channel
 * that DynamicsPages currently plots. Meters beside gain sliders start hidden and are placed by
 * PlaceStripMeters, which reads the sliders' geometry after a refresh.
 */
#include "ui/pages/level_meters.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>

#include "curves/level_meter.h"
#include "model/commands.h"
#include "ui/pages/dynamics_pages.h"
#include "ui/window/control_factory.h"

namespace tessaly {

namespace {

// Pages and channels share this number: channel 4 is Out 1, and its page is 4 as well, so one
// offset serves both lookups.
constexpr int kFirstOutputPage = 4;

// Meter panels of the Gate and Comp pages, inside their upper groups.
constexpr int kPanelTop = 22;
constexpr int kPanelHeight = 247;
constexpr int kLargePanelLeft = 810;
constexpr int kLargePanelWidth = 58;
// The large panel ends at 810 + 58 = 868, so the small ones start 3 px further on; a pitch of 53
// with a width of 50 keeps the same 3 px between them.
constexpr int kSmallPanelLeft = 871;
constexpr int kSmallPanelPitch = 53;
constexpr int kSmallPanelWidth = 50;
constexpr int kHeadTop = 6;
constexpr int kHeadHeight = 18;
constexpr int kBarWidth = 18;
constexpr int kLargeBarLeft = 6;
constexpr int kSmallBarLeft = (kSmallPanelWidth - kBarWidth) / 2;
constexpr int kInputBarTop = 32;
constexpr int kInputBarHeight = 208;
// Output bars start lower to leave room for the limiter lamp, which ends at 30 + 22 = 52. Both
// kinds of bar end at the same height: 32 + 208 = 240 and 55 + 185 = 240. Change a top and its
// height together.
constexpr int kOutputBarTop = 55;
constexpr int kOutputBarHeight = 185;
constexpr int kLampTop = 30;
constexpr int kLampHeight = 22;
constexpr int kScaleLeft = 27;
constexpr int kScaleWidth = 30;
constexpr int kScaleHeight = 14;

// Beside the gain sliders (offsets from the slider's right edge and top): the strips leave
// 14 x 132 free 8 px right of a Gain page fader, 72 x 144 right of an output page fader.
constexpr int kStripMeterGap = 8;
constexpr int kStripMeterInset = 6;
constexpr int kStripMeterWidth = 14;
constexpr int kStripLampHeight = 12;
constexpr int kStripLampGap = 4;
constexpr int kOutputPanelGap = 6;
constexpr int kOutputPanelWidth = 70;
constexpr int kOutputPanelHeight = 144;
constexpr int kOutputPanelPad = 5;
constexpr int kOutputPanelBar = 14;

struct ScaleMark {
    const char* text;
    int top;
};
// Nine marks about 23 px apart, one for each ninth of the 208 px input bar. The tops are set by
// hand, so they have to be changed along with the bar's top or height.
constexpr ScaleMark kGateScale[] = {{"Clip", 36}, {"+12", 59},  {"+5", 82},   {"+0", 105}, {"-5", 129},
                                    {"-10", 152}, {"-20", 175}, {"-30", 198}, {"-50", 222}};
// The first mark belongs to the lamp above the bar and the other eight to the output bar, which is
// why this list is as long as the input scale although the bar has fewer segments.
constexpr ScaleMark kCompScale[] = {{"Limit", 35}, {"Clip", 58}, {"+12", 81},  {"+5", 105}, {"+0", 128},
                                    {"-5", 151},   {"-10", 175}, {"-30", 198}, {"-50", 222}};
// Labels from the top segment down. BuildOutputPanels indexes this list up to kOutputLevelSteps,
// so it needs at least that many entries.
constexpr const char* kOutputPageScale[] = {"Clip", "+12dB", "+5dB",  "+0dB",
                                            "-5dB", "-10dB", "-20dB", "-50dB"};

// Set on the panel and inherited by the labels inside it, so a label gets its colour just from its
// role property.
const char* const kPanelStyle =
    "QFrame[role=\"meterPanel\"] { background: #0a0b0d; border: 1px solid #2d333b; border-radius: 3px; }"
    "QLabel { background: transparent; border: none; color: #8f99a5; font-size: 10px; }"
    "QLabel[role=\"meterHead\"] { color: #e8edf2; font-size: 11px; font-weight: bold; }"
    "QLabel[role=\"clip\"] { color: #ff6b6b; }"
    "QLabel[role=\"limit\"] { color: #ffa346; }";

QString Letter(int i) {
    return QString(QChar('A' + i));
}
QString Digit(int o) {
    return QString::number(o + 1);
}

// The zone sizes add up to 9 for an input and 8 for an output, matching the number of scale texts
// for each kind of bar. Change zones, step count and scale together.
LProgressBar* MakeMeter(QWidget* parent, const QString& name, int tag, bool input, QRect geometry) {
    auto* m = Named(new LProgressBar(parent), name, tag);
    if (input) {
        m->SetZones(1, 2, 6);
        m->SetMax(kInputLevelSteps);
    } else {
        m->SetZones(1, 3, 4);
        m->SetMax(kOutputLevelSteps);
    }
    m->setGeometry(geometry);
    return m;
}

// A lamp is a meter with a single step: position 0 is off and 1 is on. This lets ShowLevels and
// ResetMeters drive lamps and bars through the same call.
LProgressBar* MakeLamp(QWidget* parent, const QString& name, int tag, QRect geometry) {
    auto* m = Named(new LProgressBar(parent), name, tag);
    m->SetZones(0, 1, 0);
    m->SetSecondColor(kLimitLampOff);
    m->SetLSecondColor(kLimitLampOn);
    m->SetMax(1);
    m->setGeometry(geometry);
    return m;
}

QFrame* MakePanel(QWidget* parent, const QString& name, QRect geometry) {
    auto* f = Named(new QFrame(parent), name, kNoTag);
    f->setProperty("role", "meterPanel");
    f->setStyleSheet(kPanelStyle);
    f->setGeometry(geometry);
    return f;
}

// Compares text, so renaming a mark in a scale table also drops its warning colour. Null leaves
// the label in the panel's plain grey.
const char* RoleOf(const char* mark) {
    const QLatin1String t(mark);
    if (t == QLatin1String("Clip")) return "clip";
    if (t == QLatin1String("Limit")) return "limit";
    return nullptr;
}

// The meters take the panels' growth: eight ninths of it in length, the rest above them.
constexpr GrowthRule kPanelGrowth{kNone, kNone, kNone, kAll};
constexpr GrowthRule kSmallPanelGrowth{kAll, kNone, kNone, kAll};
// If a panel grows by 90 px, the bar starts 10 px lower and becomes 80 px longer, so its lower end
// keeps its distance from the panel's bottom edge.
constexpr GrowthRule kBarGrowth{kNone, {1, 9}, kNone, {8, 9}};
// The lamp takes the ninth that the bar gives up at its top. It grows 10 px when the panel grows
// 90 px, and the gap of 3 px between lamp and bar stays.
constexpr GrowthRule kLampGrowth{kNone, kNone, kNone, {1, 9}};

// Named prefix + 1..9 from the top; the k-th moves down by k ninths of the growth.
void AddScale(QWidget* panel, const QString& prefix, const ScaleMark* marks, std::size_t count,
              GrowthLayout& growth) {
    // With 90 px of growth the first mark moves 10 px and the ninth 90 px, which spreads the
    // labels along with the stretched bar. The rule counts in ninths, so a table longer than nine
    // would push its last marks beyond the panel's growth.
    for (std::size_t i = 0; i < count; ++i)
        growth.Add(
            MakeLabel(panel, prefix + QString::number(i + 1), kNoTag, QString::fromLatin1(marks[i].text),
                      {kScaleLeft, marks[i].top, kScaleWidth, kScaleHeight}, RoleOf(marks[i].text)),
            GrowthRule{kNone, {static_cast<int>(i) + 1, 9}});
}

}  // namespace

// The heading signals are connected here, before Build has made the labels, so both heading slots
// check for null. `strips` may be null too; the meters are then made in the fallback groups and
// never placed.
LevelMeters::LevelMeters(PageContext& context, DynamicsPages& dynamics, const StripControls* strips,
                         QObject* parent)
    : PageComponent(context, parent), dynamics_(dynamics), strips_(strips) {
    connect(&dynamics_, &DynamicsPages::GatePlotInputChanged, this, &LevelMeters::ShowGateHeading);
    connect(&dynamics_, &DynamicsPages::CompPlotOutputChanged, this, &LevelMeters::ShowCompHeading);
}

// The timer is only prepared here; RestartLevelPolling starts it once the unit is online.
void LevelMeters::Build() {
    tmInLevelDet_ = new QTimer(ctx_.Window());
    tmInLevelDet_->setObjectName("tmInLevelDet");
    tmInLevelDet_->setInterval(kPollIntervalMs);
    connect(tmInLevelDet_, &QTimer::timeout, this, &LevelMeters::tmInLevelDetTimer);
    BuildGatePanels();
    BuildCompPanels();
    BuildGainMeters();
    BuildOutputPanels();
}

void LevelMeters::BuildGatePanels() {
    QGroupBox* upper = ctx_.UpperGroup(kGatePage);
    QFrame* large =
        MakePanel(upper, "plLevelGateIn", {kLargePanelLeft, kPanelTop, kLargePanelWidth, kPanelHeight});
    // The starting text matches the plot's initial channel, input 0. Later changes arrive through
    // ShowGateHeading.
    gateHeading_ = MakeLabel(large, "lbHeadGateIn", kNoTag, "In A",
                             {0, kHeadTop, kLargePanelWidth, kHeadHeight}, "meterHead", Qt::AlignCenter);
    // Tag -1 because this meter has no fixed channel; the small meters carry their channel number,
    // 0 to 3 for inputs and 4 to 7 for outputs.
    levelGateLarge_ = MakeMeter(large, "pbLevelGateIn", -1, true,
                                {kLargeBarLeft, kInputBarTop, kBarWidth, kInputBarHeight});
    AddScale(large, "lbScaleGateIn", kGateScale, std::size(kGateScale), growth_);
    growth_.Add(large, kPanelGrowth);
    growth_.Add(levelGateLarge_, kBarGrowth);
    for (int i = 0; i < 4; ++i) {
        const QString x = Letter(i);
        QFrame* p =
            MakePanel(upper, "plLevelGateIn" + x,
                      {kSmallPanelLeft + kSmallPanelPitch * i, kPanelTop, kSmallPanelWidth, kPanelHeight});
        MakeLabel(p, "lbLevelGateIn" + x, kNoTag, "In" + x, {0, kHeadTop, kSmallPanelWidth, kHeadHeight},
                  "meterHead", Qt::AlignCenter);
        levelGateIn_[static_cast<std::size_t>(i)] = MakeMeter(
            p, "pbLevelGateIn" + x, i, true, {kSmallBarLeft, kInputBarTop, kBarWidth, kInputBarHeight});
        growth_.Add(p, kSmallPanelGrowth);
        growth_.Add(levelGateIn_[static_cast<std::size_t>(i)], kBarGrowth);
    }
}

void LevelMeters::BuildCompPanels() {
    QGroupBox* upper = ctx_.UpperGroup(kCompPage);
    QFrame* large =
        MakePanel(upper, "plLevelCompOut", {kLargePanelLeft, kPanelTop, kLargePanelWidth, kPanelHeight});
    // Matches the compressor plot's initial channel 4, which is shown as Out 1.
    compHeading_ = MakeLabel(large, "lbHeadCompOut", kNoTag, "Out 1",
                             {0, kHeadTop, kLargePanelWidth, kHeadHeight}, "meterHead", Qt::AlignCenter);
    limitCompLarge_ =
        MakeLamp(large, "pbLimitCompOut", -1, {kLargeBarLeft, kLampTop, kBarWidth, kLampHeight});
    levelCompLarge_ = MakeMeter(large, "pbLevelCompOut", -1, false,
                                {kLargeBarLeft, kOutputBarTop, kBarWidth, kOutputBarHeight});
    AddScale(large, "lbScaleCompOut", kCompScale, std::size(kCompScale), growth_);
    growth_.Add(large, kPanelGrowth);
    growth_.Add(limitCompLarge_, kLampGrowth);
    growth_.Add(levelCompLarge_, kBarGrowth);
    for (int o = 0; o < 4; ++o) {
        const QString k = Digit(o);
        QFrame* p =
            MakePanel(upper, "plLevelCompOut" + k,
                      {kSmallPanelLeft + kSmallPanelPitch * o, kPanelTop, kSmallPanelWidth, kPanelHeight});
        MakeLabel(p, "lbLevelCompOut" + k, kNoTag, "Out" + k, {0, kHeadTop, kSmallPanelWidth, kHeadHeight},
                  "meterHead", Qt::AlignCenter);
        limitCompOut_[static_cast<std::size_t>(o)] =
            MakeLamp(p, "pbLimitCompOut" + k, 4 + o, {kSmallBarLeft, kLampTop, kBarWidth, kLampHeight});
        levelCompOut_[static_cast<std::size_t>(o)] =
            MakeMeter(p, "pbLevelCompOut" + k, 4 + o, false,
                      {kSmallBarLeft, kOutputBarTop, kBarWidth, kOutputBarHeight});
        growth_.Add(p, kSmallPanelGrowth);
        growth_.Add(limitCompOut_[static_cast<std::size_t>(o)], kLampGrowth);
        growth_.Add(levelCompOut_[static_cast<std::size_t>(o)], kBarGrowth);
    }
}

// Sharing the slider's parent also means both use the same coordinates, so the slider's geometry
// can be used directly for placing. The fallback serves when there are no strips, no such slider
// or a slider without a parent.
QWidget* LevelMeters::BesideSlider(QWidget* slider, QWidget* fallback) const {
    // Made where they stay: moving a styled widget to another parent styles it all over again.
    return slider && slider->parentWidget() ? slider->parentWidget() : fallback;
}

void LevelMeters::BuildGainMeters() {
    QGroupBox* lower = ctx_.LowerGroup(kGainPage);
    // Hidden until placed beside their gain sliders (PlaceStripMeters).
    for (int i = 0; i < 4; ++i) {
        QWidget* parent = BesideSlider(strips_ ? strips_->GainPageSlider(i) : nullptr, lower);
        // The height of 150 is provisional; PlaceStripMeters replaces it with one taken from the
        // slider.
        auto* m = MakeMeter(parent, "pbLevelBackupIn" + Letter(i), i, true, {0, 0, kStripMeterWidth, 150});
        m->hide();
        levelBackupIn_[static_cast<std::size_t>(i)] = m;
    }
    for (int o = 0; o < 4; ++o) {
        QWidget* parent =
            BesideSlider(strips_ ? strips_->GainPageSlider(kFirstOutputPage + o) : nullptr, lower);
        auto* lamp = MakeLamp(parent, "pbLimitBackupOut" + Digit(o), 4 + o,
                              {0, 0, kStripMeterWidth, kStripLampHeight});
        auto* m =
            MakeMeter(parent, "pbLevelBackupOut" + Digit(o), 4 + o, false, {0, 0, kStripMeterWidth, 150});
        lamp->hide();
        m->hide();
        limitBackupOut_[static_cast<std::size_t>(o)] = lamp;
        levelBackupOut_[static_cast<std::size_t>(o)] = m;
    }
}

void LevelMeters::BuildOutputPanels() {
    for (int o = 0; o < 4; ++o) {
        const QString k = Digit(o);
        QWidget* parent =
            BesideSlider(strips_ ? strips_->OutputPageGainSlider(kFirstOutputPage + o) : nullptr,
                         ctx_.LowerGroup(kFirstOutputPage + o));
        QFrame* p = MakePanel(parent, "plLevelOut" + k, {0, 0, kOutputPanelWidth, kOutputPanelHeight});
        // Lamp, bar and labels are made without a geometry. PlaceStripMeters sets it, because the
        // label positions depend on the bar's segments, which are known only when the bar has its
        // size.
        limitOut_[static_cast<std::size_t>(o)] = MakeLamp(p, "pbLimitOut" + k, 4 + o, {});
        levelOut_[static_cast<std::size_t>(o)] = MakeMeter(p, "pbLevelOut" + k, 4 + o, false, {});
        outputLimitTexts_[static_cast<std::size_t>(o)] =
            MakeLabel(p, "lbLimitOut" + k, kNoTag, "Limit", {}, "limit");
        for (int s = 0; s < kOutputLevelSteps; ++s)
            outputScaleTexts_[static_cast<std::size_t>(o)][static_cast<std::size_t>(s)] =
                MakeLabel(p, QStringLiteral("lbScaleOut%1_%2").arg(k).arg(s), kNoTag,
                          QString::fromLatin1(kOutputPageScale[s]), {}, s == 0 ? "clip" : nullptr);
        p->hide();
        outputPanels_[static_cast<std::size_t>(o)] = p;
    }
}

// Moves just the Gate and Comp panels, the ones registered with growth_. Meters beside sliders are
// handled in AfterRefresh.
void LevelMeters::Relayout(const WindowGrowth& growth) {
    growth_.Apply(growth);
}

void LevelMeters::AfterRefresh() {
    PlaceStripMeters();
}

void LevelMeters::PlaceStripMeters() {
    if (!strips_) return;
    // The geometry is relative to the slider's top right corner. For a slider at x 10 and 20 px
    // wide, right() is 29, so a gap of 8 puts the meter at x 38. Changing the parent hides a
    // widget in Qt, so show() has to come after setParent().
    auto besides = [](QWidget* meter, QWidget* slider, QRect geometry) {
        if (meter->parentWidget() != slider->parentWidget()) meter->setParent(slider->parentWidget());
        meter->setGeometry(geometry.translated(slider->geometry().right() + 1, slider->y()));
        meter->show();
        meter->raise();
    };
    for (int i = 0; i < 4; ++i) {
        if (QWidget* s = strips_->GainPageSlider(i))
            besides(levelBackupIn_[static_cast<std::size_t>(i)], s,
                    {kStripMeterGap, kStripMeterInset, kStripMeterWidth, s->height() - 2 * kStripMeterInset});
    }
    for (int o = 0; o < 4; ++o) {
        const auto k = static_cast<std::size_t>(o);
        if (QWidget* s = strips_->GainPageSlider(kFirstOutputPage + o)) {
            // 6 + 12 + 4 = 22 px below the slider's top. For a slider 144 px high the bar is then
            // 144 - 6 - 22 = 116 px, ending 6 px above the slider's lower end like the input bars.
            const int barTop = kStripMeterInset + kStripLampHeight + kStripLampGap;
            besides(limitBackupOut_[k], s,
                    {kStripMeterGap, kStripMeterInset, kStripMeterWidth, kStripLampHeight});
            besides(levelBackupOut_[k], s,
                    {kStripMeterGap, barTop, kStripMeterWidth, s->height() - kStripMeterInset - barTop});
        }
        QWidget* panel = outputPanels_[k];
        QWidget* s = strips_->OutputPageGainSlider(kFirstOutputPage + o);
        // Without a slider there is nothing to align to, so the panel is left as it is, hidden if
        // it was never placed.
        if (!s) continue;
        besides(panel, s, {kOutputPanelGap, 0, kOutputPanelWidth, kOutputPanelHeight});
        // Lamp on top, bar below, each scale label centred on its segment.
        limitOut_[k]->setGeometry(kOutputPanelPad, kOutputPanelPad, kOutputPanelBar, kOutputPanelBar);
        LProgressBar* bar = levelOut_[k];
        // 5 + 14 + 4 = 23, which leaves the bar 144 - 23 - 5 = 116 px. The bar needs this geometry
        // before SegmentRect is asked for the label positions below.
        const int barTop = kOutputPanelPad + kOutputPanelBar + kStripLampGap;
        bar->setGeometry(kOutputPanelPad, barTop, kOutputPanelBar,
                         kOutputPanelHeight - barTop - kOutputPanelPad);
        const int textLeft = 2 * kOutputPanelPad + kOutputPanelBar;
        const int textWidth = kOutputPanelWidth - textLeft - 2;
        outputLimitTexts_[k]->setGeometry(textLeft, kOutputPanelPad + kOutputPanelBar / 2 - kScaleHeight / 2,
                                          textWidth, kScaleHeight);
        for (int seg = 0; seg < kOutputLevelSteps; ++seg) {
            // SegmentRect answers in the bar's own coordinates, while the labels are children of
            // the panel, hence the shift by the bar's position.
            const QRect r = bar->SegmentRect(seg).translated(bar->pos());
            outputScaleTexts_[k][static_cast<std::size_t>(seg)]->setGeometry(
                textLeft, r.center().y() - kScaleHeight / 2, textWidth, kScaleHeight);
        }
    }
}

// --- polling ---

void LevelMeters::RestartLevelPolling() {
    // Starting a running timer restarts its interval, so repeated calls do not add ticks. Offline,
    // nothing is started.
    if (ctx_.Online()) tmInLevelDet_->start();
}

void LevelMeters::StopLevelPolling() {
    tmInLevelDet_->stop();
    ResetMeters();
    // Makes the next level reply set the input source controls again, once.
    levelRefresh_ = true;
}

void LevelMeters::tmInLevelDetTimer() {
    if (!ctx_.Online()) {
        // The timer ends itself when the connection is gone. The meters are not cleared here;
        // StopLevelPolling does that.
        tmInLevelDet_->stop();
        return;
    }
    // Coalescing: a request still waiting in the queue is replaced, so a slow link never builds a
    // backlog of level requests.
    ctx_.SendCommand(CM_MCS_CMD(ctx_.DeviceId(), code::kLevels), false);
}

// --- level reply ---

void LevelMeters::ShowLevels(const std::vector<std::uint8_t>& payload) {
    // Every byte is read (and bounds-checked) before any meter changes.
    std::array<std::uint32_t, 8> value{};
    // Three bytes per channel, so channel 7 uses bytes 21 to 23. A payload that is too short makes
    // at() throw std::out_of_range, which the caller has to expect.
    for (std::size_t c = 0; c < value.size(); ++c)
        value[c] = LevelValue(payload.at(3 * c), payload.at(3 * c + 1), payload.at(3 * c + 2));
    // Bit 0 stands for channel 4: flags of 0x05 mark channels 4 and 6, that is Out 1 and Out 3.
    const std::uint8_t flags = payload.at(kLimiterFlagsAt);
    const int gateCh = dynamics_.GatePlotInput();
    const int compCh = dynamics_.CompPlotOutput();

    for (int c = 0; c < 8; ++c) {
        const bool input = c < 4;
        // Computed once per channel and given to each of its meters, so the pages cannot disagree
        // about a level.
        const int n = LevelCount(LevelDb(value[static_cast<std::size_t>(c)]), input);
        if (input) {
            levelBackupIn_[static_cast<std::size_t>(c)]->SetPosition(n);
            levelGateIn_[static_cast<std::size_t>(c)]->SetPosition(n);
            if (c == gateCh) levelGateLarge_->SetPosition(n);
            continue;
        }
        const auto k = static_cast<std::size_t>(c - 4);
        levelCompOut_[k]->SetPosition(n);
        levelBackupOut_[k]->SetPosition(n);
        levelOut_[k]->SetPosition(n);
        // A compressor at 1:1.0 never acts, whatever the unit reports.
        const int lamp = ((flags >> (c - 4)) & 1) && dynamics_.CompRatioPosition(c) != 0 ? 1 : 0;
        limitCompOut_[k]->SetPosition(lamp);
        limitBackupOut_[k]->SetPosition(lamp);
        limitOut_[k]->SetPosition(lamp);
        if (c == compCh) {
            limitCompLarge_->SetPosition(lamp);
            levelCompLarge_->SetPosition(n);
        }
    }
    // Cleared before the call, so the controls are set by the first reply after a stop and not on
    // each poll.
    if (levelRefresh_) {
        levelRefresh_ = false;
        ShowInputSourceControls();
    }
}

void LevelMeters::ShowGateHeading(int input) {
    if (gateHeading_) gateHeading_->setText("In " + Letter(input));
}

void LevelMeters::ShowCompHeading(int output) {
    // Takes a channel number from 4 to 7: 6 becomes index 2 and is shown as "Out 3".
    if (compHeading_) compHeading_->setText("Out " + Digit(output - kFirstOutputPage));
}

// With the digital option the analogue and digital controls are both shown in place of the label;
// without it the label stands alone. Each of the three pointers may be null and is checked
// separately.
void LevelMeters::ShowInputSourceControls() {
    if (!strips_) return;
    const bool digital = ctx_.DigitalInputOption() != 0;
    for (int i = 0; i < 4; ++i) {
        const StripControls::InputSource source = strips_->InputSourceControls(i);
        QWidget* label = source.label;
        QWidget* a = source.analogue;
        QWidget* b = source.digital;
        if (digital) {
            if (label) {
                label->hide();
                // Parks the label above its parent's top edge and behind its siblings; the other
                // branch undoes both with y 4 and raise().
                label->move(label->x(), -20);
                label->lower();
            }
            if (a) a->show();
            if (b) b->show();
        } else {
            if (a) a->hide();
            if (b) b->hide();
            if (label) {
                label->move(label->x(), 4);
                label->show();
                label->raise();
            }
        }
    }
}

// Sets bars and lamps to zero without checking for null, so Build must have run. A new meter
// filled by ShowLevels has to be added here as well, or it keeps its last reading after polling
// stops.
void LevelMeters::ResetMeters() {
    for (std::size_t i = 0; i < 4; ++i) {
        levelBackupIn_[i]->SetPosition(0);
        levelGateIn_[i]->SetPosition(0);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        levelOut_[k]->SetPosition(0);
        levelBackupOut_[k]->SetPosition(0);
        levelCompOut_[k]->SetPosition(0);
        limitOut_[k]->SetPosition(0);
        limitBackupOut_[k]->SetPosition(0);
        limitCompOut_[k]->SetPosition(0);
    }
    levelGateLarge_->SetPosition(0);
    levelCompLarge_->SetPosition(0);
    limitCompLarge_->SetPosition(0);
}

}  // namespace tessaly
