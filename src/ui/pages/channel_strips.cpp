/*
 * Builds the gain, mute, phase, source and delay controls of the channels and keeps them in step
 * with the model. An output's gain, mute and phase exist twice, on the Gain page and on its own
 * page, and both sets hang on one strip record per channel. A user's change enters through a
 * handler, which copies it to the twin control, stores it in the model and then shows it on the
 * other members of the link group. A refresh runs the other way, from model to widgets, and relies
 * on the screen-updating guard to keep the slider handlers from storing what they are shown. Build
 * must come before the rest, and the delay texts are complete only when the unit refresh follows
 * the output refreshes.
 */
#include "ui/pages/channel_strips.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "curves/colour_qt.h"
#include "curves/colours.h"
#include "model/unit_control.h"
#include "model/unit_text.h"
#include "model/value_encoding.h"
#include "ui/pages/field_habits.h"
#include "ui/pages/strip_rules.h"
#include "ui/pages/strip_widgets.h"
#include "ui/pages/value_entry.h"
#include "ui/text/localisation.h"
#include "ui/window/application.h"
#include "ui/window/control_factory.h"
#include "ui/window/control_tips.h"

namespace tessaly {

namespace {

// Gain page: two groups of four strips in the lower group.
constexpr QRect kGainInputGroup{8, 6, 522, 278};
constexpr QRect kGainOutputGroup{538, 6, 522, 278};
constexpr int kGainStripLeft = 8;
// Four strips stand at 8, 136, 264 and 392; the last ends at 392 + 122 = 514, inside the group's
// 522. A wider strip or pitch needs a wider group.
constexpr int kGainStripPitch = 128;
constexpr QRect kGainStrip{0, 26, 122, 246};  // left from the slot
constexpr QRect kGainStripLabel{4, 4, 114, 20};
// The user's name shares the label's row, right of the code, which then stands at the left.
constexpr QRect kGainStripName{42, 4, 76, 20};
constexpr int kNameLargestPx = 12;
constexpr int kNameSmallestPx = 9;
constexpr QRect kSourceA{6, 4, 52, 20};
constexpr QRect kSourceB{60, 4, 58, 20};
constexpr QRect kGainStripFader{6, 28, 78, 140};  // a meter fits at x 92..106, y 34..166
constexpr QRect kGainStripText{11, 172, 100, 22};
constexpr QRect kGainStripMute{11, 198, 100, 22};
constexpr QRect kGainStripPhase{11, 222, 100, 20};

// Output pages: one group at the right end of the lower group; the rest stays free.
constexpr int kOutGroupWidth = 164;
constexpr int kOutGroupMargin = 8;
constexpr QRect kOutName{8, 4, 60, 20};
constexpr QRect kOutGainLabel{70, 4, 86, 20};
constexpr QRect kOutFader{4, 28, 78, 158};  // a meter and its scale fit at x 88..160, y 28..172
constexpr QRect kOutText{12, 192, 140, 22};
constexpr QRect kOutMute{12, 220, 140, 24};
constexpr QRect kOutPhase{12, 248, 140, 24};

// Delay page, lower group.
constexpr QRect kUnitGroup{8, 6, 172, 278};
constexpr QRect kUnitLabel{6, 8, 160, 20};
constexpr int kUnitButtonTop = 44;
// The three buttons start at 44, 100 and 156, and the last ends at 196, well inside the group's
// 278.
constexpr int kUnitButtonPitch = 56;
constexpr QRect kUnitButton{26, 0, 120, 40};
constexpr QRect kDelayGroup{188, 6, 872, 278};
constexpr int kDelayStripLeft = 8;
// The strips stand at 8, 224, 440 and 656, so the last ends at 656 + 208 = 864 of the group's 872.
constexpr int kDelayStripPitch = 216;
constexpr QRect kDelayStrip{0, 26, 208, 246};
constexpr QRect kDelayStripLabel{4, 4, 200, 20};
constexpr QRect kDelayStripFader{44, 28, 120, 178};
constexpr QRect kDelayStripText{29, 212, 150, 26};

// Delay page, upper group: the panel holds one row per output.
constexpr QRect kDelayTitle{20, 6, 1055, 20};
constexpr QRect kDelayPanel{20, 30, 1055, 234};
constexpr int kDelayLineWidth = 1005;
constexpr int kDelayLineHeight = 52;
// The fourth line starts at 8 + 3 * 55 = 173 and ends at 225, inside the panel's height of 234.
// The names and markers use the same pitch, so a row stays together when it changes.
constexpr int kDelayRowPitch = 55;
constexpr int kDelayMarkerTop = 19;
constexpr int kDelayLineTop = 8;
constexpr int kDelayNameTop = 24;
constexpr int kDelayTimeWidth = 70;

constexpr int kGroupTitleHeight = 20;  // room for the tall lines of the Chinese fallback font

// The rules select by dynamic properties (strips, strip, role) as well as by class. Qt evaluates
// such selectors when it polishes a widget, so a property changed later has no visible effect
// until the widget is polished again.
const char* const kStyle = R"(
QGroupBox[strips="true"] { background: #1c1f24; border: 1px solid #3c424b; border-radius: 4px; }
QFrame[strip="true"] { background: #262a31; border: 1px solid #353b44; border-radius: 3px; }
QLabel { color: #d8dde4; background: transparent; border: none; }
QLabel[role="title"] { color: #9cff3c; font: bold 13px; }
QLabel[role="channel"] { color: #ffffff; font: bold 13px; }
QLabel[role="caption"] { color: #b8c0ca; font: 12px; }
QLabel[role="username"] { color: #e8d27a; }
QLineEdit { background: #0b0d10; color: #9cff3c; border: 1px solid #3a4049; border-radius: 2px;
            font: bold 12px 'DejaVu Sans Mono'; selection-background-color: #3d6b1e; }
QLineEdit:focus { border-color: #9cff3c; }
QLineEdit[readOnly="true"] { color: #c6ff8a; }
QPushButton { background: #30353d; color: #d8dde4; border: 1px solid #4c535e; border-radius: 3px;
              font: bold 11px; padding: 0px; }
QPushButton:hover { border-color: #7a838f; }
QPushButton:pressed { background: #22262c; }
QPushButton[role="mute"]:checked { background: #b3261e; color: #ffffff; border-color: #ff7a6e; }
QPushButton[role="phase"]:checked { background: #2f5a12; color: #d4ff9e; border-color: #9cff3c; }
QPushButton[role="unit"] { font: bold 14px; }
QPushButton[role="unit"]:checked { background: #2f5a12; color: #d4ff9e; border-color: #9cff3c; }
QRadioButton { color: #d8dde4; font: bold 11px; spacing: 3px; }
QRadioButton:checked { color: #9cff3c; }
QRadioButton::indicator { width: 10px; height: 10px; border-radius: 6px; border: 1px solid #6b737f;
                          background: #0b0d10; }
QRadioButton::indicator:checked { background: #9cff3c; border-color: #c6ff8a; }
)";

const char* const kDelayPanelStyle = R"(
QFrame#plFftDelayOut { background: #000000; border: 1px solid #3c424b; }
QLabel { background: transparent; border: none; }
QLabel[role="name"] { font: bold 12px; }
QLabel[role="time"] { color: #e8edf2; font: 11px; }
QLabel#lbFftDelayOut { color: #9cff3c; font: bold 13px; }
)";

// The Tag is the channel number on strip controls and the unit number on the unit buttons. A
// missing or non-numeric Tag gives -1, which the callers' range checks turn away.
int TagOf(const QObject* o) {
    bool ok = false;
    const int tag = o->property("Tag").toInt(&ok);
    return ok ? tag : -1;
}

QString InputSuffix(int ch) {
    return QString(QChar('A' + ch));
}
// Outputs are channels 4 to 7 and are named from 1: channel 4 gives "1", channel 7 gives "4".
QString OutputSuffix(int ch) {
    return QString::number(ch - kInputs + 1);
}
QString Suffix(int ch) {
    return IsOutput(ch) ? OutputSuffix(ch) : InputSuffix(ch);
}
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QString PhaseCaption(bool down) {
    // The key is a view, which need not end in a zero character, so its length is passed on with
    // it.
    const std::string_view key = PolarityKey(down ? 1 : 0);
    return GetSidText(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
}

QColor CurveQColor(int ch) {
    return ColourToQColor(CurveColour(ch));
}

// The curve colour for text on black: the dark ones (Out4's blue) are lifted toward white.
QString TextColour(int ch) {
    const QColor c = CurveQColor(ch);
    // The weights give the perceived brightness. Pure blue (0, 0, 255) comes to about 29, below
    // 60, so each part is mixed with two fifths... of white's share: 0 becomes 510 / 5 = 102 and
    // 255 stays 255, which gives (102, 102, 255). Brighter colours pass unchanged.
    if (0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue() >= 60) return c.name();
    auto lift = [](int v) { return (v * 3 + 255 * 2) / 5; };
    return QColor(lift(c.red()), lift(c.green()), lift(c.blue())).name();
}

// The largest font from 12 down to 9 pixels in which the label's text fits its width; eight wide
// characters fit at the smallest.
void FitNameFont(QLabel* label) {
    // The loop leaves f at the first size that fits, with two pixels to spare. If none fits, f
    // ends at the smallest size and the text is cut off by the label.
    QFont f = label->font();
    for (int px = kNameLargestPx; px >= kNameSmallestPx; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).horizontalAdvance(label->text()) <= label->contentsRect().width() - 2) break;
    }
    // This takes effect because the "username" rule of the style sheet names no font; a font given
    // there would win over setFont.
    label->setFont(f);
}

QGroupBox* MakeGroup(QWidget* parent, const QString& name, const QRect& r) {
    auto* g = Named(new QGroupBox(parent), name, kNoTag);
    // Set before the style sheet, so that the strips rule already matches when the sheet is first
    // applied.
    g->setProperty("strips", true);
    g->setStyleSheet(kStyle);
    g->setGeometry(r);
    return g;
}

QFrame* MakeStripFrame(QWidget* parent, const QString& name, const QRect& r) {
    auto* f = Named(new QFrame(parent), name, kNoTag);
    f->setProperty("strip", true);
    f->setGeometry(r);
    return f;
}

StripFader* MakeGainFader(QWidget* parent, const QString& name, int ch, const QRect& r) {
    auto* s = Named(new StripFader(parent), name, ch);
    s->setRange(kGainSliderMin, kGainSliderMax);
    s->setPageStep(kStripPageStep);
    s->setValue(0);
    // The marks are slider positions: ten steps make a decibel from +12 at 120 down to -20 at
    // -200, and the last 80 steps cover the 40 dB down to -60 at -280. The mark at -240 carries no
    // label.
    s->SetMarks({{120, "+12"},
                 {60, "+6"},
                 {0, "0"},
                 {-60, "-6"},
                 {-120, "-12"},
                 {-200, "-20"},
                 {-240, ""},
                 {-280, "-60"}},
                28);
    s->setGeometry(r);
    return s;
}

// A typed gain moves the fader, whose handler makes the one edit.
void AttachGainEntry(QLineEdit* box, StripFader* fader) {
    const NumberGrid& grid = ChannelGainGrid();
    // The entry counts its steps from zero, so adding kGainSliderMin puts step 0 at the bottom of
    // the fader. The setValue call then runs the fader's handler like a drag does.
    ValueEntry::Attach(
        box, grid,
        [&grid] {
            return std::optional(std::pair{grid.lo, grid.hi});
        },
        [fader](int step) { fader->setValue(step + kGainSliderMin); });
}

// The factory program: what Ctrl with a double-click returns a fader to.
const PresetImage& Factory() {
    // Built at the first call and kept until the program ends, so the double-click lambdas read
    // one finished image instead of building the defaults each time.
    static const PresetImage image = PresetImage::Default();
    return image;
}

void AttachGainHabits(StripFader* fader, QLineEdit* box, int ch) {
    SliderHabits::Attach(fader,
                         [ch] {
                             // Inputs and outputs keep the gain at different offsets within their
                             // channel block. The stored number counts from the bottom of the
                             // fader, hence the shift by kGainSliderMin on the way out.
                             const std::size_t at =
                                 layout::ChannelAt(ch) + (IsOutput(ch) ? layout::kOutGain : layout::kInGain);
                             return std::optional<int>(Factory().U16(at) + kGainSliderMin);
                         },
                         {box});
}

}  // namespace

ChannelStrips::ChannelStrips(PageContext& context, std::function<bool()> digitalInputOption)
    : PageComponent(context), digitalInputOption_(std::move(digitalInputOption)) {}

ChannelStrips::~ChannelStrips() = default;

// Creates the widgets at neutral values (0 dB, no delay, milliseconds) without reading the model,
// so a refresh has to follow before they show its settings. A page whose group is absent is
// skipped and its pointers stay null, which is why the handlers test them.
void ChannelStrips::Build() {
    BuildGainPage();
    for (int ch = kInputs; ch < kChannels; ++ch) BuildOutputPage(ch);
    BuildDelayPage();
}

// ---- construction ----

void ChannelStrips::BuildGainPage() {
    QGroupBox* lower = ctx_.LowerGroup(kGainPage);
    if (!lower) return;
    QGroupBox* inputs = MakeGroup(lower, "rzgGainInput", kGainInputGroup);
    QGroupBox* outputs = MakeGroup(lower, "rzgGainOutput", kGainOutputGroup);
    const QRect title(12, 4, 300, kGroupTitleHeight);
    MakeLabel(inputs, "lbGainInput", kNoTag, GetSidText("SID_IN"), title, "title");
    MakeLabel(outputs, "lbGainOutput", kNoTag, GetSidText("SID_OUT"), title, "title");
    for (int ch = 0; ch < kChannels; ++ch) BuildGainStrip(IsOutput(ch) ? outputs : inputs, ch, SidePos(ch));
}

void ChannelStrips::BuildGainStrip(QWidget* group, int ch, int slot) {
    Strip& st = strips_[static_cast<std::size_t>(ch)];
    const bool out = IsOutput(ch);
    const QString side = out ? "Out" : "In";
    const QString sfx = Suffix(ch);
    QFrame* frame = MakeStripFrame(group, "plGainBackup" + side + sfx,
                                   kGainStrip.translated(kGainStripLeft + slot * kGainStripPitch, 0));

    st.label = MakeLabel(frame, "lbGainBackup" + side + sfx, kNoTag, side + sfx, kGainStripLabel, "channel",
                         Qt::AlignCenter);
    st.label->setProperty("Tag", ch);
    st.nameGain = MakeLabel(frame, "lbGainChName" + side + sfx, kNoTag, QString(), kGainStripName, "username",
                            Qt::AlignRight | Qt::AlignVCenter);
    st.nameGain->hide();
    if (!out) {
        // Both in the strip's own frame, so each input's pair is exclusive by itself.
        st.sourceA = Named(new QRadioButton("In" + sfx, frame), "rzrSwitchAIn" + sfx, ch);
        st.sourceB = Named(new QRadioButton("DIn" + sfx, frame), "rzrSwitchBIn" + sfx, ch);
        st.sourceA->setGeometry(kSourceA);
        st.sourceB->setGeometry(kSourceB);
        st.sourceA->setChecked(true);
        for (QRadioButton* r : {st.sourceA, st.sourceB}) {
            r->setFocusPolicy(Qt::TabFocus);
            // Nothing in this class shows the pair again. InputSourceControls hands the buttons
            // out together with the label whose row they take, and ShowChannelName looks at
            // sourceA's hidden state before it uses that row for the name.
            r->hide();
        }
        connect(st.sourceA, &QRadioButton::clicked, this, [this, r = st.sourceA] { SourceClick(r, 0); });
        connect(st.sourceB, &QRadioButton::clicked, this, [this, r = st.sourceB] { SourceClick(r, 1); });
    }

    st.gainBackup = MakeGainFader(frame, "isGainBackup" + side + sfx, ch, kGainStripFader);
    st.gainBackup->SetAccent(out ? CurveQColor(ch) : QColor(0x9c, 0xff, 0x3c));
    st.gainBackupText =
        MakeValueBox(frame, "cvdGainBackup" + side + sfx, ch, "+0.0dB", kGainStripText, /*readOnly=*/true);
    st.muteBackup = MakeButton(frame, "rzbMuteBackup" + side + sfx, ch, GetSidText("SID_MUTE"),
                               kGainStripMute, "mute", true, Qt::TabFocus);
    st.phaseBackup = MakeButton(frame, "rzbPhaseBackup" + side + sfx, ch, PhaseCaption(false),
                                kGainStripPhase, "phase", true, Qt::TabFocus);

    AttachGainEntry(st.gainBackupText, st.gainBackup);
    AttachGainHabits(st.gainBackup, st.gainBackupText, ch);
    // setValue emits valueChanged, so code that moves a fader without meaning an edit must hold
    // the guard. The buttons below are connected to clicked, which setChecked does not emit, so
    // showing a state on them never comes back as an edit.
    connect(st.gainBackup, &QSlider::valueChanged, this, [this, s = st.gainBackup] { GainBackupChange(s); });
    connect(st.muteBackup, &QPushButton::clicked, this, [this, b = st.muteBackup] { MuteClick(b); });
    connect(st.phaseBackup, &QPushButton::clicked, this, [this, b = st.phaseBackup] { PhaseClick(b); });
}

void ChannelStrips::BuildOutputPage(int ch) {
    QGroupBox* lower = ctx_.LowerGroup(ch);
    if (!lower) return;
    Strip& st = strips_[static_cast<std::size_t>(ch)];
    const QString sfx = OutputSuffix(ch);
    // Worked out once, from the width the lower group has at build: a group 1068 wide, for
    // example, puts the left edge at 1068 - 164 - 8 = 896. The group is not registered in growth_,
    // so Relayout does not move it.
    const QRect area(lower->width() - kOutGroupWidth - kOutGroupMargin, kGainInputGroup.top(), kOutGroupWidth,
                     kGainInputGroup.height());
    QGroupBox* group = MakeGroup(lower, "rzgGainOut" + sfx, area);
    st.nameOut = MakeLabel(group, "lbGainNameOut" + sfx, kNoTag, "Out" + sfx, kOutName, "title");
    // The label's own sheet wins over the group's for the colour alone; the bold title font still
    // comes from the group's rule.
    st.nameOut->setStyleSheet(QString("color: %1;").arg(TextColour(ch)));
    st.gainCaptionOut = MakeLabel(group, "lbGainOut" + sfx, kNoTag, GetSidText("SID_GAIN"), kOutGainLabel,
                                  "caption", Qt::AlignRight | Qt::AlignVCenter);
    // Takes the same rectangle as the gain caption. ShowChannelName keeps exactly one of the two
    // visible, so they must be switched together.
    st.userNameOut = MakeLabel(group, "lbChNameOut" + sfx, kNoTag, QString(), kOutGainLabel, "username",
                               Qt::AlignRight | Qt::AlignVCenter);
    st.userNameOut->hide();

    st.gainOut = MakeGainFader(group, "isGainOut" + sfx, ch, kOutFader);
    st.gainOut->SetAccent(CurveQColor(ch));
    st.gainOutText = MakeValueBox(group, "cvdGainOut" + sfx, ch, "+0.0dB", kOutText, /*readOnly=*/true);
    st.muteOut = MakeButton(group, "rzbMuteOut" + sfx, ch, GetSidText("SID_MUTE"), kOutMute, "mute", true,
                            Qt::TabFocus);
    st.phaseOut = MakeButton(group, "rzbPhaseOut" + sfx, ch, PhaseCaption(false), kOutPhase, "phase", true,
                             Qt::TabFocus);

    AttachGainEntry(st.gainOutText, st.gainOut);
    AttachGainHabits(st.gainOut, st.gainOutText, ch);
    connect(st.gainOut, &QSlider::valueChanged, this, [this, s = st.gainOut] { GainOutChange(s); });
    connect(st.muteOut, &QPushButton::clicked, this, [this, b = st.muteOut] { MuteClick(b); });
    connect(st.phaseOut, &QPushButton::clicked, this, [this, b = st.phaseOut] { PhaseClick(b); });
}

void ChannelStrips::BuildDelayPage() {
    if (QGroupBox* upper = ctx_.UpperGroup(kDelayPage)) {
        auto* title =
            MakeLabel(upper, "lbFftDelayOut", kNoTag, GetSidText("SID_OUT_DELAY"), kDelayTitle, "title");
        growth_.Add(title, kGrowWidth);
        // The title stands in the upper group, outside the panel, so the sheet with its
        // #lbFftDelayOut rule has to be set on it separately.
        title->setStyleSheet(kDelayPanelStyle);
        auto* panel = new QFrame(upper);
        panel->setObjectName("plFftDelayOut");
        panel->setStyleSheet(kDelayPanelStyle);
        panel->setGeometry(kDelayPanel);
        growth_.Add(panel, kGrowBoth);
        for (int ch = kInputs; ch < kChannels; ++ch) BuildDelayGraphic(panel, ch);
    }

    QGroupBox* lower = ctx_.LowerGroup(kDelayPage);
    if (!lower) return;
    QGroupBox* units = MakeGroup(lower, "rzgUint", kUnitGroup);
    MakeLabel(units, "lbDelayUnit", kNoTag, GetSidText("SID_DELAY_UNIT"), kUnitLabel, "title",
              Qt::AlignCenter);
    unitGroup_ = new QButtonGroup(this);
    unitGroup_->setExclusive(true);
    // The position in this array is the unit number: it becomes the button's Tag, is passed to
    // FormatDelayText and is stored in the model. Reordering the keys would put the wrong caption
    // on a stored unit.
    static const char* const kUnitKeys[] = {"SID_UNIT_MS", "SID_UNIT_M", "SID_UNIT_FT"};
    for (int u = 0; u < 3; ++u) {
        QPushButton* b = MakeButton(units, QString("rzbUnit%1").arg(u), u, GetSidText(kUnitKeys[u]),
                                    kUnitButton.translated(0, kUnitButtonTop + u * kUnitButtonPitch), "unit",
                                    true, Qt::TabFocus);
        unitGroup_->addButton(b);
        unitButtons_[static_cast<std::size_t>(u)] = b;
        connect(b, &QPushButton::clicked, this, [this, b] { UnitClick(b); });
    }
    unitButtons_[0]->setChecked(true);

    QGroupBox* delays = MakeGroup(lower, "rzgDelayOutput", kDelayGroup);
    MakeLabel(delays, "lbDelayOutput", kNoTag, GetSidText("SID_OUT"), QRect(12, 4, 300, kGroupTitleHeight),
              "title");
    std::vector<StripFader::Mark> marks;
    // The slider counts samples, 44.1 to the millisecond, so the marks for 100 and 600 ms fall at
    // 4410 and 26460.
    for (int ms = 0; ms <= 600; ms += 100) marks.push_back({static_cast<int>(ms * 44.1), {}});
    for (int ch = kInputs; ch < kChannels; ++ch) {
        Strip& st = strips_[static_cast<std::size_t>(ch)];
        const QString sfx = OutputSuffix(ch);
        QFrame* frame =
            MakeStripFrame(delays, "plDelayOut" + sfx,
                           kDelayStrip.translated(kDelayStripLeft + SidePos(ch) * kDelayStripPitch, 0));
        auto* name = MakeLabel(frame, "lbDelayChOut" + sfx, kNoTag, "Out" + sfx, kDelayStripLabel, "channel",
                               Qt::AlignCenter);
        name->setProperty("Tag", ch);
        st.delay = Named(new StripFader(frame), "isDelayOut" + sfx, ch);
        st.delay->setRange(0, kDelayMaxSamples);
        st.delay->setPageStep(kStripPageStep);
        st.delay->SetMarks(marks, 0);
        st.delay->SetAccent(CurveQColor(ch));
        st.delay->setGeometry(kDelayStripFader);
        st.delayText =
            MakeValueBox(frame, "cvdDelayOut" + sfx, ch, "0.00ms", kDelayStripText, /*readOnly=*/false);
        // The gain boxes are served by ValueEntry, but this text depends on the chosen unit, so
        // Enter, Escape and loss of focus are handled in eventFilter and DelayBoxApply.
        st.delayText->installEventFilter(this);
        SliderHabits::Attach(
            st.delay,
            [ch] { return std::optional<int>(Factory().U16(layout::ChannelAt(ch) + layout::kOutDelay)); },
            {st.delayText});
        connect(st.delay, &QSlider::valueChanged, this, [this, s = st.delay] { DelayChange(s); });
    }
}

void ChannelStrips::BuildDelayGraphic(QWidget* panel, int ch) {
    Strip& st = strips_[static_cast<std::size_t>(ch)];
    const QString sfx = OutputSuffix(ch);
    const int row = SidePos(ch) * kDelayRowPitch;
    auto* name = Named(new QLabel("Out" + sfx, panel), "lbDelayShowOut" + sfx, ch);
    name->setProperty("role", "name");
    name->setStyleSheet(QString("color: %1;").arg(TextColour(ch)));
    name->setGeometry(2, kDelayNameTop + row, kDelayLineLeft - 2, 20);

    st.line = Named(new StripDelayLine(panel), "lbDelayLineOut" + sfx, ch);
    st.line->setGeometry(kDelayLineLeft, kDelayLineTop + row, kDelayLineWidth, kDelayLineHeight);
    st.line->setFont(DashFont(kDelayDashWidth));
    st.line->setStyleSheet(QString("color: %1;").arg(TextColour(ch)));
    st.line->SetHandlers([this](StripDelayLine* l, QMouseEvent* e) { DelayLineMouseDown(l, e); },
                         [this](StripDelayLine* l, QMouseEvent* e) { DelayLineMouseMove(l, e); },
                         [this](StripDelayLine* l, QMouseEvent* e) { DelayLineMouseUp(l, e); });

    // Drawn over the line and letting the mouse through to it, which takes the drag.
    st.marker = Named(new QLabel(panel), "imDelayOut" + sfx, ch);
    st.marker->setPixmap(DelayMarkerPicture(ch));
    st.marker->setGeometry(kDelayLineLeft, kDelayMarkerTop + row, kDelayMarkerSize, kDelayMarkerSize);
    st.marker->setAttribute(Qt::WA_TransparentForMouseEvents);

    st.timeLabel = Named(new QLabel("0.00ms", panel), "lbFftDelayTimeOut" + sfx, ch);
    st.timeLabel->setProperty("role", "time");
    st.timeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    st.timeLabel->setGeometry(kDelayLineLeft + kDelayMarkerSize, kDelayMarkerTop + row + kDelayMarkerSize / 4,
                              kDelayTimeWidth, 16);
    // Each row moves down by its share of the growth, the lines grow with the panel.
    const GrowthTerm down{SidePos(ch) + 1, 4, false, true};
    growth_.Add(name, {kNone, down});
    growth_.Add(st.line, {kNone, down, kAll});
    // The time label is left out of growth_ on purpose of order: Relayout ends by calling
    // PlaceDelayMarker, which sets the label beside the marker once that has its final place.
    growth_.Add(st.marker, {kNone, down});
}

// ---- handlers ----

ChannelStrips::Strip* ChannelStrips::StripOf(QObject* control) {
    // Leads from the widget that sent a signal back to its channel. A widget without a valid
    // channel Tag gives null, and the handlers then leave without touching the model.
    const int ch = TagOf(control);
    return ch >= 0 && ch < kChannels ? &strips_[static_cast<std::size_t>(ch)] : nullptr;
}

void ChannelStrips::ShowGainTexts(int ch, int position) {
    // Both boxes are tested because inputs have no output page and therefore no gainOutText.
    Strip& st = strips_[static_cast<std::size_t>(ch)];
    const QString text = Q(FormatGainText(position));
    if (st.gainBackupText) st.gainBackupText->setText(text);
    if (st.gainOutText) st.gainOutText->setText(text);
}

// One model update and one command per position change: the other page's slider follows with the
// guard held instead of running its own edit, which would send the same command a second time.
void ChannelStrips::GainBackupChange(QSlider* slider) {
    if (ctx_.UpdatingScreen()) return;
    Strip* st = StripOf(slider);
    if (!st) return;
    const int ch = TagOf(slider);
    const int p = slider->value();
    if (IsOutput(ch)) {
        // An output's fader edits only when both pages were built: without the twin the change is
        // dropped here, before the model is reached.
        if (!st->gainOut) return;
        UpdatingScreenGuard guard(ctx_);
        st->gainOut->setValue(p);
    }
    ShowGainTexts(ch, p);
    // The model's gain is unsigned and counts from the bottom of the fader: the lowest position
    // stores 0 and position 0 stores -kGainSliderMin. The refresh adds the same constant back.
    ctx_.Model().SetGain(ch, static_cast<std::uint16_t>(p - kGainSliderMin));
    ShowLinkedGain(ch, p);
}

void ChannelStrips::GainOutChange(QSlider* slider) {
    if (ctx_.UpdatingScreen()) return;
    Strip* st = StripOf(slider);
    const int ch = TagOf(slider);
    if (!st || !IsOutput(ch) || !st->gainBackup) return;
    const int p = slider->value();
    {
        // The inner block ends the guard before the model is called, so it covers just the move of
        // the twin fader. ShowLinkedGain takes a guard of its own for the rest of the group.
        UpdatingScreenGuard guard(ctx_);
        st->gainBackup->setValue(p);
    }
    ShowGainTexts(ch, p);
    ctx_.Model().SetGain(ch, static_cast<std::uint16_t>(p - kGainSliderMin));
    ShowLinkedGain(ch, p);
}

void ChannelStrips::MuteClick(QPushButton* button) {
    if (ctx_.UpdatingScreen()) return;
    Strip* st = StripOf(button);
    if (!st) return;
    const int ch = TagOf(button);
    const bool down = button->isChecked();
    if (IsOutput(ch)) {
        // The handler serves the buttons of both pages, so the twin is whichever of the two was
        // not clicked. Its setChecked emits no clicked signal and cannot start a second edit.
        QPushButton* other = button == st->muteOut ? st->muteBackup : st->muteOut;
        if (!other) return;
        other->setChecked(down);
    }
    ctx_.Model().SetMute(ch, down);
    ShowLinkedMute(ch, down);
}

void ChannelStrips::PhaseClick(QPushButton* button) {
    if (ctx_.UpdatingScreen()) return;
    Strip* st = StripOf(button);
    if (!st) return;
    const int ch = TagOf(button);
    const bool down = button->isChecked();
    QPushButton* other = nullptr;
    // For an input, other stays null and only the clicked button gets the new caption.
    if (IsOutput(ch)) {
        other = button == st->phaseOut ? st->phaseBackup : st->phaseOut;
        if (!other) return;
        other->setChecked(down);
    }
    button->setText(PhaseCaption(down));
    if (other) other->setText(button->text());
    ctx_.Model().SetPolarity(ch, down ? 1 : 0);
    ShowLinkedPhase(ch, down);
}

void ChannelStrips::MoveMarker(int ch, int markerLeft) {
    Strip& st = strips_[static_cast<std::size_t>(ch)];
    // The marker and the time label must exist; the callers check them first. Only the horizontal
    // place changes, since the row's height position belongs to Relayout.
    st.marker->move(markerLeft, st.marker->y());
    st.timeLabel->move(markerLeft + st.marker->width(), st.marker->y() + st.marker->height() / 4);
}

void ChannelStrips::DelayChange(QSlider* slider) {
    if (ctx_.UpdatingScreen()) return;
    Strip* st = StripOf(slider);
    const int ch = TagOf(slider);
    // A delay edit needs the row in the upper group as well as the strip below. If either was not
    // built, the slider moves but nothing is stored.
    if (!st || !IsOutput(ch) || !st->line || !st->marker || !st->timeLabel || !st->delayText) return;
    const int s = slider->value();
    const int x = DelayMarkerLeft(st->line->width(), s);
    MoveMarker(ch, x);
    const QString text = Q(FormatDelayText(s, ctx_.Model().delayUnit()));
    st->delayText->setText(text);
    st->timeLabel->setText(text);
    ctx_.Model().SetDelay(ch, static_cast<std::uint16_t>(s));
    // Also brings the dashes of the line up to date, which the steps above do not touch, for the
    // outputs named in the link group.
    ShowLinkedDelay(ch, s, x);
}

void ChannelStrips::DelayBoxApply(QLineEdit* box) {
    if (ctx_.UpdatingScreen()) return;
    Strip* st = StripOf(box);
    if (!st || !st->delay) return;
    const int unit = ctx_.Model().delayUnit();
    const QString shown = Q(FormatDelayText(st->delay->value(), unit));
    // Re-reading the text on show would lose a sample each time (9.977 ms reads back as 439), so
    // leaving the box or pressing Enter without a change keeps the delay.
    const QString typed = box->text();
    if (typed == shown) {
        CancelField(box, shown);
        return;
    }
    // In milliseconds the delay takes the nearest sample of any usual spelling and refuses a number
    // outside the fader's range; metres and feet keep their own reading.
    DelayEntry entry = ParseDelayText(typed.toStdString(), unit);
    if (unit == 0) {
        const TypedStep step = ReadFieldStep(box, DelayGrid(), st->delay->minimum(), st->delay->maximum());
        // The refused text stays in the box so that it can be corrected. When the focus leaves,
        // eventFilter finds the refusal and puts the current delay back.
        if (step.outcome == TypedStep::Outcome::OutOfRange) return;
        // The step index is used directly as a number of samples, because the delay fader starts
        // at 0.
        if (step.outcome != TypedStep::Outcome::NotANumber)
            entry = {DelayEntry::Outcome::Accepted, step.index};
        else if (entry.outcome == DelayEntry::Outcome::Accepted)
            entry.outcome = DelayEntry::Outcome::Rejected;  // no number of milliseconds: nothing changes
    }
    if (entry.outcome == DelayEntry::Outcome::NotANumber) {
        TessalyApplication::ShowErrorBox(Q(NotANumberMessage(typed.toStdString())));
        return;
    }
    box->clear();
    if (entry.outcome == DelayEntry::Outcome::Accepted) st->delay->setValue(entry.samples);
    // The handler run by setValue writes this text too, but setValue emits nothing when the delay
    // is unchanged, and a rejected entry does not reach it. Without this line the box just cleared
    // would then stay empty, for example after 10 is typed over 10.00ms.
    box->setText(Q(FormatDelayText(st->delay->value(), unit)));
    box->end(false);
}

bool ChannelStrips::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box) return false;
    if (event->type() == QEvent::FocusOut) {
        // Focus that goes to another window or a menu comes back to the box, so the entry is not
        // finished yet.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            DelayBoxApply(box);
            // A refused number is not left behind in a box the user has left.
            const Strip* st = StripOf(box);
            if (st && st->delay && !FieldRefusal(box).isEmpty())
                CancelField(box, Q(FormatDelayText(st->delay->value(), ctx_.Model().delayUnit())));
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The event is not consumed, so the line edit still does its own work for the Enter key.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) DelayBoxApply(box);
        if (key == Qt::Key_Escape) {
            if (const Strip* st = StripOf(box); st && st->delay) {
                CancelField(box, Q(FormatDelayText(st->delay->value(), ctx_.Model().delayUnit())));
                // Escape is used up here, so it does not travel on to the box or to the widgets
                // around it.
                return true;
            }
        }
    }
    return false;
}

// Runs also while the screen is filled: the refresh clicks the model's unit to rewrite the texts.
void ChannelStrips::UnitClick(QPushButton* button) {
    const int unit = TagOf(button);
    if (unit < 0 || unit > 2) return;
    for (int ch = kInputs; ch < kChannels; ++ch) {
        Strip& st = strips_[static_cast<std::size_t>(ch)];
        // Leaves the whole method, not just this output: if one output lacks its controls, the
        // unit is not stored either.
        if (!st.delay || !st.delayText || !st.timeLabel) return;
        const QString text = Q(FormatDelayText(st.delay->value(), unit));
        st.delayText->setText(text);
        st.timeLabel->setText(text);
    }
    // During a refresh the unit comes from the model, so only the texts are rewritten; storing is
    // kept for a real click.
    if (!ctx_.UpdatingScreen()) ctx_.Model().SetDelayUnit(static_cast<std::uint16_t>(unit));
}

void ChannelStrips::DelayLineMouseDown(StripDelayLine* line, QMouseEvent* e) {
    if (ctx_.UpdatingScreen() || e->button() != Qt::LeftButton) return;
    Strip* st = StripOf(line);
    if (!st || !st->marker) return;
    const QPoint at = e->position().toPoint();
    // One flag serves all the lines. That is enough because Qt sends the moves and the release to
    // the widget that took the press, so two lines are not dragged at once.
    if (InDelayMarkerZone(at.x(), at.y(), st->marker->x(), line->height())) delayDragging_ = true;
}

void ChannelStrips::DelayLineMouseMove(StripDelayLine* line, QMouseEvent* e) {
    if (ctx_.UpdatingScreen()) return;
    Strip* st = StripOf(line);
    if (!st || !st->marker || !st->delay) return;
    const QPoint at = e->position().toPoint();
    // Without a drag the move only sets the cursor, which shows where a press would take hold of
    // the marker.
    if (!delayDragging_) {
        const bool over = InDelayMarkerZone(at.x(), at.y(), st->marker->x(), line->height());
        line->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return;
    }
    const int travel = DelayDragTravel(at.x(), line->width());
    st->delay->setValue(DelayDragSamples(travel, line->width()));
    // Must follow setValue, whose handler writes the dashes as well, from the marker's place for
    // the new sample value. This last text follows the mouse travel itself.
    line->setText(QString::fromStdString(DelayDashes(travel)));
}

void ChannelStrips::DelayLineMouseUp(StripDelayLine*, QMouseEvent*) {
    // The release of whichever button ends the drag, even though only the left one starts it.
    delayDragging_ = false;
}

void ChannelStrips::SourceClick(QRadioButton* button, int source) {
    if (ctx_.UpdatingScreen()) return;
    const int ch = TagOf(button);
    if (!IsInput(ch)) return;
    // Source 0 belongs to sourceA and 1 to sourceB, matching RefreshInput, which checks sourceA
    // when the stored value is 0.
    ctx_.Model().SetInputSource(ch, static_cast<std::uint16_t>(source));
}

// ---- linked display ----

void ChannelStrips::ShowLinkedGain(int ch, int position) {
    if (ch < 0 || ch >= kChannels) return;
    UpdatingScreenGuard guard(ctx_);
    const int group = ctx_.Model().LinkGroup(ch);
    // The bits of the group number the channels within their own side, so the side's first channel
    // is added. For output 5 with group 3 (bits 0 and 1), the loop writes channels 4 and 5. These
    // ShowLinked methods change widgets only; the model was updated by the caller.
    const int base = IsOutput(ch) ? kInputs : 0;
    for (int k = 0; k < kInputs; ++k) {
        if (!(group & (1 << k))) continue;
        Strip& st = strips_[static_cast<std::size_t>(base + k)];
        ShowGainTexts(base + k, position);
        if (st.gainBackup) st.gainBackup->setValue(position);
        if (st.gainOut) st.gainOut->setValue(position);
    }
}

void ChannelStrips::ShowLinkedMute(int ch, bool down) {
    if (ch < 0 || ch >= kChannels) return;
    UpdatingScreenGuard guard(ctx_);
    const int group = ctx_.Model().LinkGroup(ch);
    const int base = IsOutput(ch) ? kInputs : 0;
    for (int k = 0; k < kInputs; ++k) {
        if (!(group & (1 << k))) continue;
        Strip& st = strips_[static_cast<std::size_t>(base + k)];
        // An input has no muteOut, so the second pointer may be null.
        for (QPushButton* b : {st.muteBackup, st.muteOut})
            if (b) b->setChecked(down);
    }
}

void ChannelStrips::ShowLinkedPhase(int ch, bool down) {
    if (ch < 0 || ch >= kChannels) return;
    UpdatingScreenGuard guard(ctx_);
    const QString caption = PhaseCaption(down);
    const int group = ctx_.Model().LinkGroup(ch);
    const int base = IsOutput(ch) ? kInputs : 0;
    for (int k = 0; k < kInputs; ++k) {
        if (!(group & (1 << k))) continue;
        Strip& st = strips_[static_cast<std::size_t>(base + k)];
        for (QPushButton* b : {st.phaseBackup, st.phaseOut}) {
            if (!b) continue;
            b->setChecked(down);
            b->setText(caption);
        }
    }
}

void ChannelStrips::ShowLinkedDelay(int ch, int samples, int markerLeft) {
    if (!IsOutput(ch)) return;
    UpdatingScreenGuard guard(ctx_);
    const QString text = Q(FormatDelayText(samples, ctx_.Model().delayUnit()));
    const int group = ctx_.Model().LinkGroup(ch);
    for (int k = 0; k < kOutputs; ++k) {
        if (!(group & (1 << k))) continue;
        const int member = kInputs + k;
        Strip& st = strips_[static_cast<std::size_t>(member)];
        if (!st.marker || !st.timeLabel || !st.line || !st.delayText || !st.delay) continue;
        PlaceDelayMarker(member);
        // The place worked out on the edited line is used for each member. This holds because the
        // lines get the same left edge and width at build and grow by the same rule; a line of its
        // own width would need its own calculation.
        MoveMarker(member, markerLeft);
        st.line->setText(Q(DelayDashes(markerLeft - kDelayLineLeft)));
        st.delayText->setText(text);
        st.timeLabel->setText(text);
        // The guard taken above makes DelayChange return at once, so a follower's slider does not
        // store or send the delay again.
        st.delay->setValue(samples);
    }
}

void ChannelStrips::PlaceDelayMarker(int ch) {
    if (!IsOutput(ch)) return;
    Strip& st = strips_[static_cast<std::size_t>(ch)];
    if (!st.marker || !st.timeLabel || !st.line) return;
    // The marker itself is not moved: its present x is the input, and the time label and the
    // dashes are derived from it. Callers must therefore move the marker first. The x is in panel
    // coordinates, so kDelayLineLeft is taken off to get the travel along the line.
    const int x = st.marker->x();
    st.timeLabel->move(x + st.marker->width(), st.marker->y() + st.marker->height() / 4);
    st.line->setText(Q(DelayDashes(x - kDelayLineLeft)));
}

void ChannelStrips::Relayout(const WindowGrowth& growth) {
    // Has to come first, because DelayMarkerLeft below needs the new widths of the lines and the
    // move keeps the new y of the markers.
    growth_.Apply(growth);
    // The markers stand where their sliders say on the resized lines, whatever the size.
    for (int ch = kInputs; ch < kChannels; ++ch) {
        Strip& st = strips_[static_cast<std::size_t>(ch)];
        if (!st.delay || !st.line || !st.marker) continue;
        st.marker->move(DelayMarkerLeft(st.line->width(), st.delay->value()), st.marker->y());
        PlaceDelayMarker(ch);
    }
}

// A follower's page shows its leader's strip, named as the follower.
void ChannelStrips::PageShown(int tag) {
    if (!IsOutput(tag)) return;
    const int leader = ctx_.Model().GroupLeader(tag);
    if (!IsOutput(leader)) return;
    // Written at each showing, so a leader gets its own name back when its own page is opened
    // after a follower's. The colour set at build is left alone and stays the leader's.
    if (QLabel* name = strips_[static_cast<std::size_t>(leader)].nameOut)
        name->setText("Out" + OutputSuffix(tag));
}

// ---- controls other pages use ----

QWidget* ChannelStrips::GainPageSlider(int ch) const {
    if (ch < 0 || ch >= kChannels) return nullptr;
    return strips_[static_cast<std::size_t>(ch)].gainBackup;
}

QWidget* ChannelStrips::OutputPageGainSlider(int ch) const {
    if (!IsOutput(ch)) return nullptr;
    return strips_[static_cast<std::size_t>(ch)].gainOut;
}

StripControls::InputSource ChannelStrips::InputSourceControls(int input) const {
    // An empty result holds null pointers, and so does the result for an input whose Gain page
    // strip was not built.
    if (!IsInput(input)) return {};
    const Strip& st = strips_[static_cast<std::size_t>(input)];
    return {st.label, st.sourceA, st.sourceB};
}

// ---- refresh from the model ----

void ChannelStrips::ShowChannelName(int ch, const QString& name) {
    if (ch < 0 || ch >= kChannels) return;
    Strip& st = strips_[static_cast<std::size_t>(ch)];
    const QString shown = name.trimmed();
    const QString code = (IsOutput(ch) ? "Out" : "In") + Suffix(ch);
    // A name that merely repeats the channel code does not count: " Out1 " on the first output
    // trims to "Out1", and the strip shows the code alone, centred, instead of the same word
    // twice.
    const bool named = !shown.isEmpty() && shown != code;
    // For ch itself the name passed in is used rather than the model's, so the tips agree with the
    // labels set here. The other channels' names are read from the model when asked for.
    auto nameOf = [this, ch, shown](int c) {
        return c == ch ? shown
                       : FromUnitText(ctx_.Model().name(c)).left(static_cast<int>(layout::kChannelNameLen));
    };
    if (st.label && st.nameGain) {
        // The source buttons of a digital input take the label's row.
        const bool row = !st.sourceA || st.sourceA->isHidden();
        st.nameGain->setText(shown);
        FitNameFont(st.nameGain);
        // The row test uses isHidden, which reports an explicit hide(). isVisible would also be
        // false while the Gain page is not on screen, and the name would then be laid out wrongly.
        st.nameGain->setVisible(named && row);
        st.label->setAlignment(named && row ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        // -1 gives QLabel its default indent back.
        st.label->setIndent(named && row ? 4 : -1);
        if (QWidget* frame = st.label->parentWidget()) frame->setToolTip(ChannelTitle(ch, nameOf));
        ApplyControlTips(st.label->parentWidget(), nameOf);
    }
    if (st.userNameOut && st.gainCaptionOut) {
        st.userNameOut->setText(shown);
        FitNameFont(st.userNameOut);
        st.userNameOut->setVisible(named);
        st.gainCaptionOut->setVisible(!named);
        if (QWidget* group = st.userNameOut->parentWidget()) {
            group->setToolTip(ChannelTitle(ch, nameOf));
            ApplyControlTips(group, nameOf);
        }
    }
    if (st.delay) ApplyControlTips(st.delay->parentWidget(), nameOf);
    if (IsOutput(ch))
        if (QAbstractButton* page = ctx_.PageButton(ch)) page->setToolTip(PageButtonTip(page, ch, nameOf));
}

bool ChannelStrips::DigitalInputOption() const {
    // A function given to the constructor takes precedence; without one, the page context decides.
    if (digitalInputOption_) return digitalInputOption_();
    return ctx_.DigitalInputOption() != 0;
}

void ChannelStrips::RefreshInput(int ch) {
    // The caller must hold the screen-updating guard. Without it, setValue below would run
    // GainBackupChange, and showing the model would be stored and sent as an edit.
    if (!IsInput(ch)) return;
    Strip& st = strips_[static_cast<std::size_t>(ch)];
    const LUnitControl& model = ctx_.Model();
    ShowChannelName(ch, FromUnitText(model.name(ch)).left(static_cast<int>(layout::kChannelNameLen)));
    // Without the digital option the source buttons keep their state, whatever source the image
    // holds.
    if (DigitalInputOption() && st.sourceA && st.sourceB) {
        const bool analogue = model.image.U16(layout::InputAt(ch) + layout::kInSource) == 0;
        (analogue ? st.sourceA : st.sourceB)->setChecked(true);
    }
    if (st.gainBackup) {
        st.gainBackup->setValue(model.gain(ch) + kGainSliderMin);
        // The text is taken from the fader and not from the model, because setValue limits the
        // position to the fader's range. Text and fader agree even if the image holds a gain
        // beyond it.
        ShowGainTexts(ch, st.gainBackup->value());
    }
    if (st.phaseBackup) {
        const bool down = model.polarity(ch) != 0;
        st.phaseBackup->setChecked(down);
        st.phaseBackup->setText(PhaseCaption(down));
    }
    if (st.muteBackup) st.muteBackup->setChecked(model.muted(ch) != 0);
}

void ChannelStrips::RefreshOutput(int ch) {
    // As with the inputs, the caller must hold the guard, here for the delay slider as well as for
    // both gain faders.
    if (!IsOutput(ch)) return;
    Strip& st = strips_[static_cast<std::size_t>(ch)];
    const LUnitControl& model = ctx_.Model();
    ShowChannelName(ch, FromUnitText(model.name(ch)).left(static_cast<int>(layout::kChannelNameLen)));

    const int position = model.gain(ch) + kGainSliderMin;
    for (QSlider* s : {static_cast<QSlider*>(st.gainOut), static_cast<QSlider*>(st.gainBackup)})
        if (s) s->setValue(position);
    if (st.gainOut) ShowGainTexts(ch, st.gainOut->value());

    const bool inverted = model.polarity(ch) != 0;
    for (QPushButton* b : {st.phaseOut, st.phaseBackup}) {
        if (!b) continue;
        b->setChecked(inverted);
        b->setText(PhaseCaption(inverted));
    }

    if (st.delay && st.line && st.marker) {
        // Only the slider and the marker are set here. The delay texts, the time label's place and
        // the dashes come from RefreshUnit, which must therefore run after the outputs are
        // refreshed.
        st.delay->setValue(model.delay(ch));
        st.marker->move(DelayMarkerLeft(st.line->width(), st.delay->value()), st.marker->y());
    }

    const bool muted = model.muted(ch) != 0;
    for (QPushButton* b : {st.muteOut, st.muteBackup})
        if (b) b->setChecked(muted);
}

void ChannelStrips::RefreshUnit() {
    // The handler is called rather than the button clicked: a disabled window (during a transfer)
    // ignores clicks, and the texts must follow the model all the same.
    // A unit the editor does not know (an image from elsewhere) is shown in ms, the start unit;
    // leaving the texts alone would keep the previous unit's texts under the new delays.
    int unit = ctx_.Model().delayUnit();
    if (unit < 0 || unit > 2) unit = static_cast<int>(DelayUnit::Ms);
    if (QPushButton* b = unitButtons_[static_cast<std::size_t>(unit)]) {
        b->setChecked(true);
        // Under the caller's guard this rewrites the texts and stores nothing, so an unknown unit
        // stays as it is in the model while milliseconds are shown.
        UnitClick(b);
    }
    // The markers already stand where RefreshOutput put them; this brings the time labels and
    // dashes after them. Input channels return at the first test.
    for (int ch = 0; ch < kChannels; ++ch) PlaceDelayMarker(ch);
}

}  // namespace tessaly
