/*
 * Builds the output pages and the overview page in Qt and keeps their controls, response plots and
 * the device model in step. Each output's band editor is the working copy of its bands: sliders,
 * keys and plot drags write into it, and curves are computed and model bands stored from what it
 * then holds. Model writes go out at once, while curve work for sliders and drags waits for three
 * single-shot timers. Changes from elsewhere are noted as bits and loaded when a page or a curve
 * copy needs them. Build must come first; a screen refresh runs RefreshOutput per output, then
 * AfterRefresh.
 */
#include "ui/output_pages.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "curves/fft_draw.h"
#include "curves/fft_plot_target.h"
#include "curves/plot.h"
#include "curves/response_passes.h"
#include "editors/peq_allpass.h"
#include "editors/value_helpers.h"
#include "protocol/codes.h"
#include "model/commands.h"
#include "model/unit_control.h"
#include "ui/localisation.h"

namespace tessaly {

namespace {

constexpr int kBandCount = Plot::kBands;
constexpr int kOutputCount = 4;
constexpr int kOverview = 4;  // index of the overview among the stale marks
// One bit per output, bit 0 for the first, as used in the stale marks.
constexpr unsigned kAllOutputs = 0xF;
// Indexes into eqSliders and eqTexts. The tables of names, captions and maxima in BuildOutputPage
// follow the same order, and so does the number handed to EqSliderChange.
constexpr int kFreqSlider = 0, kQSlider = 1, kGainSlider = 2;
// Indexes into the crossover arrays, both the controls and the pending edits; some callers write
// them as a plain 0 and 1.
constexpr int kLowCut = 0, kHighCut = 1;

// Frequencies the mouse can reach, and what lies beyond them.
constexpr double kMouseFreqLow = 19.6;
// Replaces a snapped frequency that falls below 19.6, so a grid value between 19.6 and 19.7 is
// still kept as it is.
constexpr double kMouseFreqLowest = 19.7;
constexpr double kMouseFreqHighest = 20160.0;
// In dB, applied on both sides of zero while a band handle is dragged.
constexpr double kMouseGainLimit = 12.0;
// Pointer positions far outside the plot still give a finite index.
constexpr int kMouseIndexSpan = 1000;

// Where the handle hover test runs on a 96 ppi screen, both x positions count one and a half times.
constexpr int kHoverDpi = 96;
constexpr double kHoverScale96Dpi = 1.5;

// The "BYPASS" caption: the classic light button face. The dark palette's button colour would
// vanish on the black plot.
constexpr Colour kCaptionColour = 0xc8c8c8;
constexpr int kCaptionFontSize = 60;
const char* const kCaptionFont = "Times New Roman";

// The order is part of the stored data: a slope code is the position here plus one, and code 0
// means bypassed. "BW -6" is code 1 and "LK -24" is code 10, so entries must not be reordered or
// inserted.
const char* const kSlopeNames[] = {"BW -6",  "BL -6",  "BW -12", "BL -12", "LK -12",
                                   "BW -18", "BL -18", "BW -24", "BL -24", "LK -24"};

// --- Geometry at the design size. Upper group 1096 x 284, lower group 1068 x 290 of which the
// right 172 pixels hold the output's gain strip.
constexpr QRect kChannelLabel{14, 4, 58, 20};
constexpr QRect kParamHint{76, 4, 338, 20};
constexpr QRect kShowChStrip{420, 2, 340, 24};
// Three toggles on an output page end at 4 + 2 * 112 + 104 = 332, inside the 340 pixel strip.
constexpr int kShowChPitch = 112;
constexpr QRect kShowChButton{4, 2, 104, 20};
constexpr QRect kEqBypassButton{776, 3, 77, 22};
constexpr QRect kEqResetButton{857, 3, 73, 22};
constexpr QRect kEqShowAllButton{934, 3, 104, 22};
constexpr QRect kOutputPlot{13, 27, 1070, 255};

constexpr QRect kOverviewLabel{80, 4, 90, 20};
constexpr QRect kOverviewShowStrip{174, 2, 898, 24};
constexpr QRect kOverviewPlot{19, 27, 1061, 255};

constexpr QRect kLowCutBox{8, 8, 208, 134};
constexpr QRect kHighCutBox{8, 148, 208, 134};
constexpr QRect kXTitle{10, 6, 112, 20};
constexpr QRect kXBypass{126, 6, 74, 20};
constexpr QRect kXSlider{10, 36, 116, 18};
constexpr QRect kXText{130, 34, 70, 22};
constexpr QRect kXSlopeLabel{10, 68, 190, 16};
constexpr QRect kXSlope{10, 86, 190, 24};

constexpr QRect kEqTitle{222, 8, 480, 18};
constexpr QRect kEditor{222, 14, 480, 272};

constexpr int kParamLeft = 710;
constexpr int kParamWidth = 174;
constexpr QRect kParamTitle{kParamLeft, 8, kParamWidth, 18};
constexpr int kBandButtonTop = 32;
constexpr int kBandButtonSize = 24;
// With seven bands the row of buttons ends at 6 * 25 + 24 = 174, which is exactly kParamWidth.
constexpr int kBandButtonPitch = 25;
constexpr int kParamRowTop = 68;
// The three rows start at 68, 118 and 168. The last slider lies 24 below its row and is 18 high,
// so it ends at 210, above the mode buttons at 232.
constexpr int kParamRowPitch = 50;
constexpr int kParamCaptionWidth = 78;
constexpr int kParamTextLeft = kParamLeft + 80;
constexpr int kParamTextWidth = kParamWidth - 80;
constexpr QRect kModeGain{kParamLeft, 232, 80, 24};
constexpr QRect kModePhase{kParamLeft + 88, 232, 86, 24};

// The rules select on the dynamic property "role" that the Make functions below set. A rule that
// depends on a property changed later, such as "dragging", takes effect only after the widget is
// polished again.
const char* const kStyle = R"(
QFrame[role="box"] { background: #1c1f24; border: 1px solid #3c424b; border-radius: 4px; }
QLabel { background: transparent; border: none; }
QLabel[role="title"] { color: #9cff3c; font: bold 13px; }
QLabel[role="caption"] { color: #b8c0ca; font: 12px; }
QLabel[role="hint"] { color: #8f98a5; font: 12px; }
QLabel[role="channel"] { font: bold 15px; }
QLabel[role="columns"] { color: #b8c0ca; font: bold 12px; }
QLineEdit[role="value"] { background: #0b0d10; color: #e8edf2; border: 1px solid #3a4049;
    border-radius: 2px; font: bold 12px 'DejaVu Sans Mono'; selection-background-color: #3d6b1e; }
QLineEdit[role="value"][dragging="true"] { color: #3cff3c; border-color: #3cff3c; }
QLineEdit[role="value"]:focus { border-color: #9cff3c; }
QLineEdit[role="value"]:disabled { color: #5d646e; }
QPushButton[role="action"] { background: #30353d; color: #d8dde4; border: 1px solid #4c535e;
    border-radius: 3px; font: bold 10px; padding: 0px 2px; }
QPushButton[role="action"]:hover { border-color: #7a838f; }
QPushButton[role="action"]:pressed { background: #22262c; }
QPushButton[role="action"]:checked { background: #8a1f18; color: #ffe1dc; border-color: #ff7a6e; }
QPushButton[role="xbypass"] { background: #30353d; color: #d8dde4; border: 1px solid #4c535e;
    border-radius: 3px; font: bold 11px; }
QPushButton[role="xbypass"]:checked { background: #7a5a10; color: #ffe7a8; border-color: #ffc23c; }
QComboBox[role="slope"] { background: #0b0d10; color: #e8edf2; border: 1px solid #3a4049;
    border-radius: 2px; padding: 1px 6px; font: bold 12px; }
QComboBox[role="slope"]:disabled { color: #6a707a; }
QComboBox[role="slope"] QAbstractItemView { background: #15171b; color: #e8edf2;
    selection-background-color: #3d6b1e; }
QRadioButton[role="mode"] { color: silver; font: bold 13px; spacing: 6px; }
QRadioButton[role="mode"]:checked { color: yellow; }
QRadioButton[role="mode"]::indicator { width: 10px; height: 10px; border-radius: 6px;
    border: 1px solid #6b737f; background: #0b0d10; }
QRadioButton[role="mode"]::indicator:checked { background: yellow; border-color: #fff39a; }
QSlider[role="param"]::groove:horizontal { height: 4px; background: #0b0d10; border: 1px solid #3a4049;
    border-radius: 2px; }
QSlider[role="param"]::sub-page:horizontal { background: #4f8a22; border-radius: 2px; }
QSlider[role="param"]::sub-page:horizontal:disabled { background: #2a2e35; }
QSlider[role="param"]::handle:horizontal { width: 10px; margin: -6px 0; background: #c8ced6;
    border: 1px solid #101215; border-radius: 2px; }
QSlider[role="param"]::handle:horizontal:disabled { background: #4a505a; }
)";

// Outputs follow the inputs in the channel numbering, so channel kInputs gives "1". The suffix
// ends up in object names as well as in visible texts.
QString Sfx(int ch) {
    return QString::number(ch - kInputs + 1);
}

// Colour holds red in the lowest byte and blue in the third, the reverse of the usual #rrggbb:
// 0xff0000 comes out as pure blue.
QColor ToQColor(Colour c) {
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

// An output's curve colour for text on a dark ground: the dark ones (Out4's blue) are lifted.
QColor TextColour(int ch) {
    const QColor c = ToQColor(CurveColour(ch));
    // Weighted brightness on a 0 to 255 scale. Pure blue gives 0.114 * 255 = 29, below 60, and is
    // lifted.
    if (0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue() >= 60) return c;
    // Moves a component two fifths... of the way to white, in whole numbers: 0 becomes 510 / 5 =
    // 102 and 255 stays 255, so pure blue turns into (102, 102, 255).
    auto lift = [](int v) { return (v * 3 + 255 * 2) / 5; };
    return QColor(lift(c.red()), lift(c.green()), lift(c.blue()));
}

// Types 1 to 4 share the restricted Q range that EditorChange and EqSliderChange enforce. Type 0,
// which the equaliser reset writes, and types above 4 keep a free Q.
bool ShelfOrPass(int type) {
    return type >= 1 && type <= 4;
}

// The frequency texts of the band sliders and of the crossovers while they are edited.
QString FrequencyText(double hz) {
    // The unit is chosen before rounding: 2500 gives "2.50KHz" and 440 gives " 440.0Hz" with a
    // leading space, while 999.99 still reads " 1000.0Hz".
    return hz >= 1000.0 ? QString::asprintf("%4.2f", hz * 0.001) + "KHz"
                        : QString::asprintf(" %4.1f", hz) + "Hz";
}
// The crossover frequency texts written by the screen refresh.
QString RefreshFrequencyText(double hz) {
    return hz >= 1000.0 ? QString::asprintf("%4.2f", hz * 0.001) + "KHz"
                        : QString::asprintf("%4.1f", hz) + "Hz";
}
// A position counts 0.1 dB steps from the bottom of the slider, with kBandGainZero as 0 dB. 35
// steps above it reads "+3.5dB", 35 below reads "-3.5dB", and the centre itself reads "+0.0dB".
QString GainPositionText(int position) {
    const double db = (position - kBandGainZero) * 0.1;
    return (position >= kBandGainZero ? QString::asprintf("+%3.1f", db) : QString::asprintf("%4.1f", db)) +
           "dB";
}
QString QStepText(int step) {
    // The clamp keeps the lookup inside kQTable for a step that is out of range.
    return QString::asprintf("%3.2f", kQTable[static_cast<std::size_t>(std::clamp(step, 0, kQStepMax))]);
}

// A mouse frequency on the 1/30-octave grid, within what the unit takes.
double SnapFrequency(double hz) {
    // A logarithmic grid has no index for zero, negative or non-finite input, so these go straight
    // to the lowest frequency.
    if (!std::isfinite(hz) || hz <= 0.0) return kMouseFreqLowest;
    // The span is much wider than the valid grid on purpose: the limits in Hz below decide the
    // result, and the clamp just keeps the conversion back to a frequency finite.
    const int index = std::clamp(FreqToIndex(hz), -kMouseIndexSpan, kMouseIndexSpan);
    double f = IndexToFreq(index);
    if (f < kMouseFreqLow) f = kMouseFreqLowest;
    if (f > kMouseFreqHighest) f = kMouseFreqHighest;
    return f;
}

// Unlike SnapFrequency this limits the index itself, so the result fits the frequency sliders and
// the band's stored frequency field.
int FreqIndexOf(double hz) {
    return std::clamp(FreqToIndex(hz), 0, kFreqIndexMax);
}

// Returns the pointer with its own type, so that a new widget can be named, tagged and assigned in
// one expression. The parent given to the widget's constructor owns it, not the caller.
template <class W>
W* Named(W* w, const QString& name, int tag) {
    w->setObjectName(name);
    w->setProperty("Tag", tag);
    return w;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, int tag, const QString& text, const QRect& r,
                  const char* role, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = Named(new QLabel(text, parent), name, tag);
    l->setProperty("role", role);
    l->setAlignment(align);
    l->setGeometry(r);
    return l;
}

QLineEdit* MakeValueBox(QWidget* parent, const QString& name, int tag, const QRect& r) {
    auto* e = Named(new QLineEdit(parent), name, tag);
    e->setProperty("role", "value");
    // Read-only, because the program writes these texts. Keys that act on the selected band arrive
    // through eventFilter and not through typing.
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    e->setGeometry(r);
    return e;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, int tag, const QString& text, const QRect& r,
                        const char* role, bool checkable) {
    auto* b = Named(new QPushButton(text, parent), name, tag);
    b->setProperty("role", role);
    b->setCheckable(checkable);
    // Clicking a button leaves the keyboard focus where it was, so the arrow keys go on working on
    // the selected band.
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(r);
    return b;
}

QSlider* MakeSlider(QWidget* parent, const QString& name, int tag, int max, const QRect& r) {
    auto* s = Named(new QSlider(Qt::Horizontal, parent), name, tag);
    s->setProperty("role", "param");
    // The range starts at 0 because the sliders carry grid positions, not physical values.
    // setValue limits to this range, which BandKey relies on at both ends.
    s->setRange(0, max);
    s->setFocusPolicy(Qt::NoFocus);
    s->setGeometry(r);
    return s;
}

// A power-style toggle for an overlay curve: a lamp and the output's name in its curve colour.
QPushButton* MakeOverlayToggle(QWidget* parent, const QString& name, int tag, int output, const QRect& r) {
    auto* b = MakeButton(parent, name, tag, "Out" + Sfx(output), r, "overlay", true);
    const QString c = TextColour(output).name();
    // The role "overlay" has no rule in kStyle, so the whole look is set here. arg puts the curve
    // colour in at both places marked %1.
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: #17191d; color: #7d8590; border: 1px solid #3c424b;"
                       " border-radius: 10px; font: bold 11px; text-align: left; padding-left: 24px; }"
                       "QPushButton:hover { border-color: #6d7580; }"
                       "QPushButton:checked { color: %1; border-color: %1; background: #101215; }")
            .arg(c));
    // The lamp: dark while off, lit in the curve colour while on.
    auto* lamp = new QLabel(b);
    lamp->setGeometry(8, r.height() / 2 - 4, 8, 8);
    // Without this a click that lands on the lamp would go to the label and not toggle the button.
    lamp->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto paintLamp = [lamp, c](bool on) {
        lamp->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px; border: 1px solid #000;")
                                .arg(on ? c : QStringLiteral("#2a2e35")));
    };
    // toggled is sent only on a change, so the initial dark state has to be painted by hand.
    paintLamp(false);
    QObject::connect(b, &QPushButton::toggled, lamp, paintLamp);
    return b;
}

// The column titles above the band editor: the words of its caption ("SID_EQ_PARAM_TITLE"), each
// centred over its column, so that they line up in any language and font.
class EqColumnTitle : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    // Draws the caption itself instead of letting QLabel do it. It works in the label's current
    // width, so the columns move with the geometry.
    void paintEvent(QPaintEvent*) override {
        const QStringList words =
            text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        // Width of a normal column once the fixed margins are taken off. At the design width of
        // 480, u is 412 / 5 = 82, the columns start at 12, 40, 130, 220, 310 and 406, and the last
        // one ends at 474.
        const int u = (width() - 68) / 5;
        const std::array<int, 6> left = {12, 40, 48 + u, 56 + 2 * u, 64 + 3 * u, 78 + 4 * u};
        const std::array<int, 6> span = {20, u, u, u, u + 8, u - 14};
        // A translation that does not split into exactly six words cannot be matched to the
        // columns and is drawn as ordinary left-aligned text.
        if (words.size() != static_cast<qsizetype>(left.size())) {
            p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
            return;
        }
        for (std::size_t i = 0; i < left.size(); ++i) {
            // A word wider than its column stays centred on it.
            const QRect cell(left[i] - 40, 0, span[i] + 80, height());
            p.drawText(cell, Qt::AlignHCenter | Qt::AlignVCenter, words[static_cast<qsizetype>(i)]);
        }
    }
};

}  // namespace

// Takes a plain QWidget and does nothing if it is not a band editor. Names beyond kTypeCount are
// ignored, and a shorter list leaves the remaining types as they were.
void SetBandEditorTexts(QWidget* editor, const QStringList& typeNames, const QString& bypassText) {
    auto* e = qobject_cast<TMyPEQAllpass*>(editor);
    if (!e) return;
    for (int i = 0; i < typeNames.size() && i < TMyPEQAllpass::kTypeCount; ++i)
        e->SetEqTypeString(i, typeNames[i]);
    e->SetBypassString(bypassText);
    // Comes last, once the type names and the bypass text are all in place.
    e->ChangeLanguage();
}

// ---------------------------------------------------------------------------------------------
// State

struct OutputPages::Output {
    // The controls of one crossover filter. The widgets belong to their Qt parents, so these
    // pointers must not be deleted here.
    struct Crossover {
        QLabel* title = nullptr;
        QSlider* freq = nullptr;
        QLineEdit* text = nullptr;
        QComboBox* slope = nullptr;
        QPushButton* bypass = nullptr;
    };
    LMyFFTDrawPhase* draw = nullptr;
    // The target refers to draw and the plot refers to the target. Members are destroyed in
    // reverse order, so target has to stay declared before plot.
    std::unique_ptr<FFTDrawTarget> target;
    std::unique_ptr<Plot> plot;
    TMyPEQAllpass* editor = nullptr;
    QButtonGroup* bandGroup = nullptr;
    // Same order as the button ids in bandGroup: index b is band b, labelled b + 1.
    std::array<QPushButton*, kBandCount> bandButtons{};
    std::array<QSlider*, 3> eqSliders{};  // frequency, Q, gain
    std::array<QLineEdit*, 3> eqTexts{};
    std::array<Crossover, 2> crossover{};  // low cut, high cut
    QRadioButton* showGain = nullptr;
    QRadioButton* showPhase = nullptr;
    QPushButton* eqBypass = nullptr;
    QPushButton* eqReset = nullptr;
    QPushButton* eqShowAll = nullptr;
    std::array<QPushButton*, kOutputCount> overlays{};  // vrbShow<n>Out<k>; none for the output itself
    QLabel* channelLabel = nullptr;
    QLabel* paramLabel = nullptr;
    // The Q step a band held as a peak or all-pass before it became a shelf or pass, so that
    // turning it back restores that Q rather than the shelf's.
    std::array<std::optional<int>, kBandCount> peakQ{};
    int detail = -1;  // slot whose parameters and fill the plot shows: a band, 10, 11, or none
};

// Slider changes waiting for EqCurveTick, one item per output. The optional fields tell a moved
// slider from an untouched one, so that a tick rewrites just the values that changed.
struct OutputPages::BandEdit {
    struct Item {
        std::optional<double> frequency;
        std::optional<int> qStep;
        std::optional<double> gain;
    };
    std::array<Item, kOutputCount> items{};
};

// Crossover changes waiting for HpLpCurveTick, separate for each output and filter, so that moving
// one filter soon after another loses neither curve.
struct OutputPages::CrossoverEdit {
    struct Item {
        bool pending = false;
        double frequency = 0.0;
        int slope = 0;
    };
    std::array<std::array<Item, 2>, kOutputCount> items{};
};

// The latest band drag waiting for MouseEqCurveTick. There is a single slot: a newer pointer
// position overwrites the older one, and just the last is drawn.
struct OutputPages::DragEdit {
    bool pending = false;
    int ch = 0;
    int band = 0;
    BandValues values;
};

OutputPages::OutputPages(PageContext& context, QObject* parent)
    : PageComponent(context, parent),
      pendingBand_(std::make_unique<BandEdit>()),
      pendingCrossover_(std::make_unique<CrossoverEdit>()),
      pendingDrag_(std::make_unique<DragEdit>()) {
    for (auto& o : outputs_) o = std::make_unique<Output>();
    // A plot without a drawing target. CopyTotal uses it to work out a total in a mode other than
    // the one the output's own plot is in.
    scratch_ = std::make_unique<Plot>();
    // Single-shot timers that the handlers start again on each change. Starting a running QTimer
    // begins its interval anew, so the slot runs once the changes have paused for
    // kCurveTimerIntervalMs.
    auto makeTimer = [this](const char* name, void (OutputPages::*tick)()) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setSingleShot(true);
        t->setInterval(kCurveTimerIntervalMs);
        connect(t, &QTimer::timeout, this, tick);
        return t;
    };
    tmEqCurve_ = makeTimer("tmEqCurve", &OutputPages::EqCurveTick);
    tmHpLpCurve_ = makeTimer("tmHpLpCurve", &OutputPages::HpLpCurveTick);
    tmMouseEqCurve_ = makeTimer("tmMouseEqCurve", &OutputPages::MouseEqCurveTick);
}

// Defined here because the unique_ptr members need the complete types of the nested structs, which
// exist only in this source file.
OutputPages::~OutputPages() = default;

OutputPages::Output& OutputPages::Out(int ch) const {
    // Takes a channel number and not an output index. An input channel wraps to a huge index, so
    // at() throws for it as it does for one past the last output.
    return *outputs_.at(static_cast<std::size_t>(ch - kInputs));
}
Plot& OutputPages::OutputPlot(int ch) const {
    // Valid only once BuildOutputPage has created this output's plot.
    return *Out(ch).plot;
}
Plot& OutputPages::OverviewPlot() const {
    return *overviewPlot_;
}
LMyFFTDrawPhase* OutputPages::Draw(int ch) const {
    return Out(ch).draw;
}
TMyPEQAllpass* OutputPages::Editor(int ch) const {
    return Out(ch).editor;
}

// Linked outputs share the page of their leader, the output that holds the link mask. If Out1 has
// mask 0b0011, a request for Out2 finds bit 1 there and returns Out1. An unlinked output and a tag
// that is no output return themselves.
int OutputPages::PageLeader(int tag) const {
    if (!IsOutput(tag)) return tag;
    const LUnitControl& m = ctx_.Model();
    if (m.linkMask(tag) != 0) return tag;
    for (int l = kInputs; l < kChannels; ++l)
        if (m.linkMask(l) & (1 << (tag - kInputs))) return l;
    return tag;
}

// ---------------------------------------------------------------------------------------------
// Building

void OutputPages::Build() {
    for (int ch = kInputs; ch < kChannels; ++ch) BuildOutputPage(ch);
    BuildOverview();
}

// A transparent layer over a page group that holds this component's controls and their style
// sheet, so that the style reaches none of the other controls in the group. It keeps the group's
// size when the window's layout resizes the group.
QWidget* OutputPages::MakePane(QGroupBox* group, const QString& name) {
    auto* pane = new QWidget(group);
    pane->setObjectName(name);
    pane->setGeometry(0, 0, group->width(), group->height());
    pane->setStyleSheet(kStyle);
    // The group's other controls (another component's) stay reachable above the pane.
    pane->lower();
    // The pane is no part of a layout, so it learns of a new group size through eventFilter, which
    // looks the group up in panes_.
    group->installEventFilter(this);
    panes_.push_back({group, pane});
    return pane;
}

void OutputPages::BuildOutputPage(int ch) {
    Output& o = Out(ch);
    const QString sfx = Sfx(ch);
    QGroupBox* upper = ctx_.UpperGroup(ch);
    QGroupBox* lower = ctx_.LowerGroup(ch);
    if (!upper || !lower) return;

    // Upper group: the plot strip and the plot.
    auto* top = MakePane(upper, "plFftOut" + sfx);
    o.channelLabel = MakeLabel(top, "lbFftChannelOut" + sfx, ch, "Out" + sfx, kChannelLabel, "channel");
    o.channelLabel->setStyleSheet(QStringLiteral("color: %1;").arg(TextColour(ch).name()));
    o.paramLabel = MakeLabel(top, "lbFftParamOut" + sfx, ch, GetSidText("SID_PARAM_KEY"), kParamHint, "hint");
    // Stays hidden until SelectBand or a finished band drag shows it.
    o.paramLabel->hide();
    auto* strip = Named(new QWidget(top), "rzgFftShowChOut" + sfx, ch);
    strip->setGeometry(kShowChStrip);
    // n counts outputs and slot counts placed buttons, so skipping the page's own output leaves no
    // gap. On Out2 the toggles for outputs 1, 3 and 4 sit at x = 4, 116 and 228.
    for (int n = 0, slot = 0; n < kOutputCount; ++n) {
        if (n == ch - kInputs) continue;
        QPushButton* b = MakeOverlayToggle(strip, QStringLiteral("vrbShow%1Out%2").arg(n + 1).arg(sfx), ch,
                                           kInputs + n, kShowChButton.translated(slot++ * kShowChPitch, 0));
        o.overlays[static_cast<std::size_t>(n)] = b;
        connect(b, &QPushButton::toggled, this, [this, ch, n](bool on) { OverlayToggle(ch, n, on); });
    }
    o.eqBypass = MakeButton(top, "vrbEqBypassOut" + sfx, ch, GetSidText("SID_BYPASS_EQ"), kEqBypassButton,
                            "action", true);
    o.eqReset = MakeButton(top, "vrbEqResetOut" + sfx, ch, GetSidText("SID_RESET_EQ"), kEqResetButton,
                           "action", false);
    o.eqShowAll = MakeButton(top, "vrbEqShowAllOut" + sfx, ch, GetSidText("SID_SHOW_ALL_EQ"),
                             kEqShowAllButton, "action", true);
    // Connected to clicked and not toggled, because LoadFromModel and EqBypassClick call
    // setChecked on this button and must not set off another command.
    connect(o.eqBypass, &QPushButton::clicked, this, [this, ch] { EqBypassClick(ch); });
    // The click changes no band. It only emits the request, and SendAllBands does the writing when
    // it is called.
    connect(o.eqReset, &QPushButton::clicked, this, [this, ch] { emit eqResetRequested(ch); });
    connect(o.eqShowAll, &QPushButton::clicked, this, [this, ch](bool on) {
        Out(ch).draw->SetParameterDisplay(on);
        Out(ch).draw->update();
    });

    o.draw = Named(new LMyFFTDrawPhase(top), "fftDrawOut" + sfx, ch);
    o.draw->setGeometry(kOutputPlot);
    ApplyResponsePlotSettings(*o.draw);
    ApplyPhaseAxis(*o.draw, false);
    o.target = std::make_unique<FFTDrawTarget>(*o.draw);
    o.plot = std::make_unique<Plot>(o.target.get());
    // The axis, the plot and the checked radio button below must all start in magnitude mode.
    // SetPhaseMode returns early when the plot already has the wanted mode and would not bring a
    // mismatch into line.
    o.plot->SetPhaseMode(false);
    connect(o.draw, &LMyFFTDrawPhase::mouseDown, this,
            [this, ch](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint pos) {
                PlotMouseDown(ch, button, pos);
            });
    connect(o.draw, &LMyFFTDrawPhase::mouseMove, this,
            [this, ch](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint pos) { PlotMouseMove(ch, pos); });
    connect(o.draw, &LMyFFTDrawPhase::mouseUp, this,
            [this, ch](Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { PlotMouseUp(ch); });

    // Lower group: crossovers, band editor, selected band. The right end stays free.
    auto* pane = MakePane(lower, "plParamEqOut" + sfx);

    for (int which : {kLowCut, kHighCut}) {
        const bool low = which == kLowCut;
        const QString kind = low ? "LowCut" : "HighCut";
        auto* box = new QFrame(pane);
        box->setObjectName("rzg" + kind + "Out" + sfx);
        box->setProperty("role", "box");
        box->setGeometry(low ? kLowCutBox : kHighCutBox);
        Output::Crossover& x = o.crossover[static_cast<std::size_t>(which)];
        x.title = MakeLabel(box, "lb" + kind + "FreqOut" + sfx, ch, GetSidText(low ? "SID_HPF" : "SID_LPF"),
                            kXTitle, "title");
        x.bypass = MakeButton(box, "rzb" + kind + "BypassOut" + sfx, ch, GetSidText("SID_HLP_BYPASS"),
                              kXBypass, "xbypass", true);
        x.freq = MakeSlider(box, "is" + kind + "FreqOut" + sfx, ch, kFreqIndexMax, kXSlider);
        x.text = MakeValueBox(box, "cvd" + kind + "FreqOut" + sfx, ch, kXText);
        x.text->setFocusPolicy(Qt::NoFocus);
        MakeLabel(box, "lb" + kind + "SlopOut" + sfx, ch, GetSidText("SID_HLP_SLOP"), kXSlopeLabel,
                  "caption");
        x.slope = Named(new QComboBox(box), "rzc" + kind + "SlopOut" + sfx, ch);
        x.slope->setProperty("role", "slope");
        x.slope->setFocusPolicy(Qt::NoFocus);
        // Filled before the signal is connected: adding the first name moves the current index
        // from -1 to 0, which would otherwise run CrossoverSlopeChange during building.
        for (const char* name : kSlopeNames) x.slope->addItem(QString::fromLatin1(name));
        x.slope->setGeometry(kXSlope);
        // The filter swallows wheel events over the box, see eventFilter.
        x.slope->installEventFilter(this);
        connect(x.freq, &QSlider::valueChanged, this, [this, ch, low] { CrossoverFreqChange(ch, low); });
        connect(x.slope, &QComboBox::currentIndexChanged, this,
                [this, ch, low] { CrossoverSlopeChange(ch, low); });
        // Shares the slope handler because SlopeCode folds the bypass button and the list into one
        // code.
        connect(x.bypass, &QPushButton::clicked, this, [this, ch, low] { CrossoverSlopeChange(ch, low); });
    }

    auto* title = new EqColumnTitle(GetSidText("SID_EQ_PARAM_TITLE"), pane);
    Named(title, "lbEqOut" + sfx, ch);
    title->setProperty("role", "columns");
    title->setGeometry(kEqTitle);
    o.editor = Named(new TMyPEQAllpass(pane), "peqPeqOut" + sfx, ch);
    o.editor->SetChannelNumber(kBandCount);
    o.editor->SetTitleVisable(false);
    o.editor->SetTopBottomSpace(15);
    o.editor->SetEditBackColor(Qt::white);
    o.editor->SetBypassBackColor(QColor(0xc0, 0xc0, 0xc0));
    o.editor->SetLabelColor(QColor(0xd8, 0xdd, 0xe4));
    o.editor->setGeometry(kEditor);
    o.editor->SetNowIndex(kNoBand);
    // The index ends at -1, which the handlers read as no band selected.
    o.editor->SetNowIndex(-1);
    connect(o.editor, &TMyPEQAllpass::changed, this, [this, ch] { EditorChange(ch); });
    connect(o.editor, &TMyPEQAllpass::editMouseDown, this, [this, ch] {
        const int b = Out(ch).editor->GetNowIndex();
        // Passes false for the focus so that the clicked editor field keeps it and can be typed
        // in.
        if (b >= 0 && b < kBandCount) SelectBand(ch, b, false);
    });
    // Reports wheel turns over the type field as handled and changes nothing itself.
    connect(o.editor, &TMyPEQAllpass::peqTypeMouseWheel, this,
            [](Qt::KeyboardModifiers, int, QPoint, bool* handled) { *handled = true; });

    MakeLabel(pane, "lbEqParamOut" + sfx, ch, GetSidText("SID_EQ_PARAM"), kParamTitle, "title");
    o.bandGroup = new QButtonGroup(pane);
    o.bandGroup->setExclusive(true);
    for (int b = 0; b < kBandCount; ++b) {
        const QRect r(kParamLeft + b * kBandButtonPitch, kBandButtonTop, kBandButtonSize, kBandButtonSize);
        QPushButton* button = MakeButton(pane, QStringLiteral("rzbEq%1Out%2").arg(b + 1).arg(sfx), ch,
                                         QString::number(b + 1), r, "band", true);
        const QString c = ToQColor(HandleColour(b)).name();
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: #15171b; color: %1; border: 1px solid #3c424b;"
                           " border-radius: 3px; font: bold 13px; }"
                           "QPushButton:hover { border-color: %1; }"
                           "QPushButton:checked { background: #343a44; border: 2px solid %1; }")
                .arg(c));
        o.bandGroup->addButton(button, b);
        o.bandButtons[static_cast<std::size_t>(b)] = button;
        connect(button, &QPushButton::clicked, this, [this, ch, b] { BandButtonClick(ch, b); });
    }
    const std::array<const char*, 3> names = {"Freq", "Bw", "Gain"};
    const std::array<const char*, 3> keys = {"SID_EQ_FREQ", "SID_EQ_BW", "SID_EQ_GAIN"};
    // The gain slider runs from 0 to twice kBandGainZero, which puts 0 dB in the middle.
    const std::array<int, 3> maxima = {kFreqIndexMax, kQStepMax, 2 * kBandGainZero};
    for (int i = 0; i < 3; ++i) {
        const int y = kParamRowTop + i * kParamRowPitch;
        const QString n = QString::fromLatin1(names[static_cast<std::size_t>(i)]);
        MakeLabel(pane, "lbEq" + n + "Out" + sfx, ch, GetSidText(keys[static_cast<std::size_t>(i)]),
                  QRect(kParamLeft, y, kParamCaptionWidth, 20), "caption");
        QLineEdit* text =
            MakeValueBox(pane, "cvdEq" + n + "Out" + sfx, ch, QRect(kParamTextLeft, y, kParamTextWidth, 20));
        QSlider* s = MakeSlider(pane, "isEq" + n + "Out" + sfx, ch, maxima[static_cast<std::size_t>(i)],
                                QRect(kParamLeft, y + 24, kParamWidth, 18));
        o.eqTexts[static_cast<std::size_t>(i)] = text;
        o.eqSliders[static_cast<std::size_t>(i)] = s;
        // valueChanged also fires when the program sets a slider. Code that only displays values
        // therefore holds an UpdatingScreenGuard, which EqSliderChange checks.
        connect(s, &QSlider::valueChanged, this, [this, ch, i] { EqSliderChange(ch, i); });
    }
    // The frequency text takes the keys of the selected band; the others only show.
    o.eqTexts[kFreqSlider]->setFocusPolicy(Qt::StrongFocus);
    o.eqTexts[kFreqSlider]->installEventFilter(this);
    o.eqTexts[kQSlider]->setFocusPolicy(Qt::NoFocus);
    o.eqTexts[kGainSlider]->setFocusPolicy(Qt::NoFocus);

    o.showGain = Named(new QRadioButton(QStringLiteral("Mag"), pane), "rbShowGainOut" + sfx, ch);
    o.showPhase = Named(new QRadioButton(QStringLiteral("Phase"), pane), "rbShowPhaseOut" + sfx, ch);
    for (QRadioButton* r : {o.showGain, o.showPhase}) {
        r->setProperty("role", "mode");
        // Keeps the arrow keys for the selected band; a focused radio button would use them to
        // switch the mode.
        r->setFocusPolicy(Qt::NoFocus);
    }
    o.showGain->setGeometry(kModeGain);
    o.showPhase->setGeometry(kModePhase);
    o.showGain->setChecked(true);
    connect(o.showGain, &QRadioButton::clicked, this, [this, ch] { SetPhaseMode(ch, false); });
    connect(o.showPhase, &QRadioButton::clicked, this, [this, ch] { SetPhaseMode(ch, true); });

    // Needs the sliders and texts made above. The panel starts disabled with neutral values until
    // a band is selected.
    ShowBandParams(ch, false, kQTable[0], 0.0, kMouseFreqLowest);
}

void OutputPages::BuildOverview() {
    QGroupBox* upper = ctx_.UpperGroup(kGainPage);
    if (!upper) return;
    auto* top = MakePane(upper, "plFftGain");
    MakeLabel(top, "lbFftGainOut", kGainPage, GetSidText("SID_OUT"), kOverviewLabel, "title");
    auto* strip = Named(new QWidget(top), "rzgFftShowChOut", kGainPage);
    strip->setGeometry(kOverviewShowStrip);
    for (int n = 0; n < kOutputCount; ++n) {
        QPushButton* b = MakeOverlayToggle(strip, QStringLiteral("vrbShow%1Gain").arg(n + 1), kInputs + n,
                                           kInputs + n, kShowChButton.translated(n * kShowChPitch, 0));
        // Checked before the connection to OverviewToggle is made, as the overview plot does not
        // exist yet. The lamp was connected inside MakeOverlayToggle and lights up here.
        b->setChecked(true);
        overviewShow_[static_cast<std::size_t>(n)] = b;
        connect(b, &QPushButton::toggled, this, [this, n](bool on) { OverviewToggle(n, on); });
    }
    overviewDraw_ = Named(new LMyFFTDrawPhase(top), "fftDrawGainOut", kGainPage);
    overviewDraw_->setGeometry(kOverviewPlot);
    ApplyResponsePlotSettings(*overviewDraw_);
    ApplyPhaseAxis(*overviewDraw_, false);
    overviewTarget_ = std::make_unique<FFTDrawTarget>(*overviewDraw_);
    overviewPlot_ = std::make_unique<Plot>(overviewTarget_.get());
    overviewPlot_->SetPhaseMode(false);
}

// ---------------------------------------------------------------------------------------------
// Screen refresh and page switch

void OutputPages::RefreshOutput(int ch) {
    // Expects the first output to be refreshed before the others, since the clean-up below covers
    // every output at once.
    if (ch == kInputs) {
        // Before the first output is filled: no band is selected, and every copy on the overview
        // is renewed.
        DeselectAllBands();
        stale_[kOverview] = kAllOutputs;
        RefreshOverview();
    }
    Output& o = Out(ch);
    o.editor->SetNowIndex(0);
    LoadFromModel(ch);
    // The other plots hold copies of this output's total. The marks make them fetch it again when
    // they are next shown.
    MarkCurveChanged(ch);
    // Each output finds its own bit in the mask: the third output reads bit 2.
    ShowBypassCaption(ch, (ctx_.Model().eqBypassMask(ch) >> (ch - kInputs)) & 1);
}

void OutputPages::AfterRefresh() {
    // The totals of all outputs have to be ready before any overlay is copied from them.
    for (int ch = kInputs; ch < kChannels; ++ch) ComputeAll(ch);
    SelectFirstBands();
    // Only the visible page is brought up to date. The others keep their stale marks and catch up
    // in PageShown.
    const int page = ctx_.CurrentPage();
    if (page == kGainPage)
        RefreshOverview();
    else if (IsOutput(page))
        RefreshOverlays(PageLeader(page));
}

// Copies the model into the controls. The guard makes the control handlers return early, so
// nothing is stored or sent back. No curve is computed here: callers run ComputeAll afterwards, or
// AfterRefresh does it for all outputs.
void OutputPages::LoadFromModel(int ch) {
    UpdatingScreenGuard guard(ctx_);
    Output& o = Out(ch);
    const LUnitControl& m = ctx_.Model();
    const Crossover x = m.crossover(ch);
    for (int which : {kLowCut, kHighCut}) {
        Output::Crossover& c = o.crossover[static_cast<std::size_t>(which)];
        const int index = which == kLowCut ? x.hpfFreq : x.lpfFreq;
        const int slope = which == kLowCut ? x.hpfSlope : x.lpfSlope;
        c.freq->setValue(index);
        c.text->setText(RefreshFrequencyText(CrossoverFrequency(index)));
        // Code 0 only checks the bypass button and leaves the list alone, so releasing bypass
        // brings back the slope shown before. Code 10 selects list index 9.
        if (slope != 0) {
            c.slope->setCurrentIndex(slope - 1);
            c.bypass->setChecked(false);
        } else {
            c.bypass->setChecked(true);
        }
    }
    for (int b = 0; b < kBandCount; ++b) {
        const BandValues v = BandFromModel(m, ch, b);
        // The Q argument is the step held in the model, not the Q value that BandValues carries.
        o.editor->SetEqParamValue(b, v.frequency, m.band(ch, b).q, v.gain, v.type, v.bypass);
        // A Q remembered from earlier editing does not belong to the freshly loaded band.
        o.peakQ[static_cast<std::size_t>(b)].reset();
    }
    o.eqBypass->setChecked((m.eqBypassMask(ch) >> (ch - kInputs)) & 1);
    // The controls now match the model, so EnsureCurrent need not load this output again.
    modelChanged_ &= ~(1u << (ch - kInputs));
}

// tag is the page asked for, while the controls shown belong to its leader. The leader is loaded
// first if it is out of date, then takes the number and colour of the requested output.
void OutputPages::PageShown(int tag) {
    if (tag == kGainPage) {
        RefreshOverview();
        return;
    }
    if (!IsOutput(tag)) return;
    const int leader = PageLeader(tag);
    EnsureCurrent(leader);
    RedrawTotal(leader, tag);
    Output& l = Out(leader);
    l.channelLabel->setText("Out" + Sfx(tag));
    l.channelLabel->setStyleSheet(QStringLiteral("color: %1;").arg(TextColour(tag).name()));
    RefreshOverlays(leader);
}

// The total again, in the colour of the output the page is shown for. The overlays shown are put
// back after it, so that they stay underneath.
void OutputPages::RedrawTotal(int leader, int shownAs) {
    Output& o = Out(leader);
    // Takes the old curve away first, since its colour may be that of another output in the link
    // group.
    o.plot->RemoveSlotCurve(Plot::kTotalSlot);
    o.plot->DrawSlotCurve(Plot::kTotalSlot, CurveColour(shownAs));
    for (int n = 0; n < kOutputCount; ++n) {
        QPushButton* b = o.overlays[static_cast<std::size_t>(n)];
        if (!b || !b->isChecked()) continue;
        o.plot->RemoveSlotCurve(Plot::kFirstOverlaySlot + n);
        o.plot->DrawSlotCurve(Plot::kFirstOverlaySlot + n, CurveColour(kInputs + n));
    }
    o.draw->UpdateCurvePage();
}

void OutputPages::CurvesChanged(int ch) {
    if (!IsOutput(ch)) return;
    MarkCurveChanged(ch);
    // A change made from this page is already in its controls, and loading it again would disturb
    // the edit in progress. Other outputs changed by it are marked and loaded later by
    // EnsureCurrent.
    if (ch != editingChannel_) modelChanged_ |= 1u << (ch - kInputs);
}

void OutputPages::MarkCurveChanged(int ch) {
    if (!IsOutput(ch)) return;
    // stale_[k] belongs to plot k, the overview being the last, and bit n says that its copy of
    // output n is out of date. Marking an output sets its bit for every plot.
    for (unsigned& marks : stale_) marks |= 1u << (ch - kInputs);
}

// Catches up with a model change noted by CurvesChanged, and costs nothing when there was none.
// The order matters: ComputeAll reads the bands from the editor, so LoadFromModel must fill it
// first.
void OutputPages::EnsureCurrent(int ch) {
    const unsigned bit = 1u << (ch - kInputs);
    if (!(modelChanged_ & bit)) return;
    LoadFromModel(ch);
    ComputeAll(ch);
    ShowDetail(ch);
    Out(ch).draw->UpdateCurvePage();
}

// ---------------------------------------------------------------------------------------------
// Overlays

// A copy of output ch's total in the mode of the plot it goes to.
void OutputPages::CopyTotal(Plot& to, int slot, int ch) {
    // The source output may have a model change still waiting; without this an old total would be
    // copied.
    EnsureCurrent(ch);
    const Plot& from = OutputPlot(ch);
    // In the same mode the finished curve can be taken over. Otherwise, for example when a phase
    // plot overlays an output whose own page shows magnitude, the total is computed again in
    // scratch_, and the source plot keeps its mode.
    if (from.PhaseMode() == to.PhaseMode()) {
        to.SetCurve(slot, from.Curve(Plot::kTotalSlot));
        return;
    }
    std::vector<BandValues> bands;
    for (int b = 0; b < kBandCount; ++b) bands.push_back(EditorBand(ch, b));
    scratch_->SetPhaseMode(to.PhaseMode());
    ComputeOutputCurves(*scratch_, bands, ctx_.Model().crossover(ch), ch);
    to.SetCurve(slot, scratch_->Curve(Plot::kTotalSlot));
}

void OutputPages::RefreshOverlays(int ch) {
    Output& o = Out(ch);
    unsigned& marks = stale_[static_cast<std::size_t>(ch - kInputs)];
    for (int n = 0; n < kOutputCount; ++n) {
        QPushButton* b = o.overlays[static_cast<std::size_t>(n)];
        if (!b || !(marks & (1u << n))) continue;
        // The mark goes even if the overlay is switched off, because the copy is fetched anyway.
        // OverlayToggle then only has to draw it.
        marks &= ~(1u << n);
        CopyTotal(*o.plot, Plot::kFirstOverlaySlot + n, kInputs + n);
        if (b->isChecked()) o.plot->DrawSlotCurve(Plot::kFirstOverlaySlot + n, CurveColour(kInputs + n));
    }
    o.draw->UpdateCurvePage();
}

void OutputPages::RefreshOverview() {
    if (!overviewPlot_) return;
    for (int n = 0; n < kOutputCount; ++n) {
        const bool marked = stale_[kOverview] & (1u << n);
        // All totals are copied, marked or not. The marks decide only which of the shown curves
        // are drawn again.
        CopyTotal(*overviewPlot_, kInputs + n, kInputs + n);
        if (marked && overviewShow_[static_cast<std::size_t>(n)]->isChecked())
            overviewPlot_->DrawSlotCurve(kInputs + n, CurveColour(kInputs + n));
    }
    stale_[kOverview] = 0;
    overviewDraw_->UpdateCurvePage();
}

void OutputPages::OverlayToggle(int ch, int n, bool on) {
    Output& o = Out(ch);
    const int slot = Plot::kFirstOverlaySlot + n;
    if (on) {
        unsigned& marks = stale_[static_cast<std::size_t>(ch - kInputs)];
        // A copy that is still current is drawn straight from its slot; only a marked one is
        // fetched first.
        if (marks & (1u << n)) {
            marks &= ~(1u << n);
            CopyTotal(*o.plot, slot, kInputs + n);
        }
        o.plot->DrawSlotCurve(slot, CurveColour(kInputs + n));
    } else {
        o.plot->RemoveSlotCurve(slot);
    }
    o.draw->UpdateCurvePage();
}

void OutputPages::OverviewToggle(int n, bool on) {
    if (!overviewPlot_) return;
    const int slot = kInputs + n;
    if (on) {
        if (stale_[kOverview] & (1u << n)) {
            stale_[kOverview] &= ~(1u << n);
            CopyTotal(*overviewPlot_, slot, kInputs + n);
        }
        overviewPlot_->DrawSlotCurve(slot, CurveColour(kInputs + n));
    } else {
        overviewPlot_->RemoveSlotCurve(slot);
    }
    overviewDraw_->UpdateCurvePage();
}

// ---------------------------------------------------------------------------------------------
// Band selection and the selected band's panel

void OutputPages::ShowBandParams(int ch, bool enabled, double q, double gain, double frequency) {
    // Setting the sliders would otherwise run EqSliderChange and queue the shown values as user
    // edits.
    UpdatingScreenGuard guard(ctx_);
    Output& o = Out(ch);
    // The gain and Q texts below are made from these limited positions and so agree with the
    // sliders. The frequency text shows the value passed in, even where it lies between two slider
    // positions.
    const int position = std::clamp(GainToIndex(gain), 0, 2 * kBandGainZero);
    const int qStep = std::clamp(QToIndex(q), 0, kQStepMax);
    o.eqSliders[kFreqSlider]->setValue(FreqIndexOf(frequency));
    o.eqSliders[kGainSlider]->setValue(position);
    o.eqSliders[kQSlider]->setValue(qStep);
    // A focused control that is disabled hands its focus on to the next one, which could be a
    // field of the band editor; leaving that field later would commit it.
    if (!enabled && o.eqTexts[kFreqSlider]->hasFocus()) o.eqTexts[kFreqSlider]->clearFocus();
    // Disabled sliders also switch off the keys, as BandKey checks isEnabled before it moves one.
    for (int i = 0; i < 3; ++i) {
        o.eqSliders[static_cast<std::size_t>(i)]->setEnabled(enabled);
        o.eqTexts[static_cast<std::size_t>(i)]->setEnabled(enabled);
    }
    o.eqTexts[kFreqSlider]->setText(FrequencyText(frequency));
    o.eqTexts[kGainSlider]->setText(GainPositionText(position));
    o.eqTexts[kQSlider]->setText(QStepText(qStep));
}

// Puts the focus on the frequency text, the one box whose key presses eventFilter passes to
// BandKey. The panel must be enabled first, since a disabled widget cannot take the focus.
void OutputPages::FocusBandKeys(int ch) {
    Out(ch).eqTexts[kFreqSlider]->setFocus(Qt::OtherFocusReason);
}

void OutputPages::BandButtonClick(int ch, int band) {
    SelectBand(ch, band, true);
}

// Makes b the current band in the button row, the editor, the panel and the plot, which have to
// agree because later edits take their band from the editor's index. It displays values and stores
// nothing. focusKeys decides whether the arrow keys move to this band.
void OutputPages::SelectBand(int ch, int b, bool focusKeys) {
    Output& o = Out(ch);
    o.bandButtons[static_cast<std::size_t>(b)]->setChecked(true);
    const BandValues v = EditorBand(ch, b);
    o.editor->SetNowIndex(b);
    ShowBandParams(ch, true, v.q, v.gain, v.frequency);
    o.plot->DrawBandHandle(b, v.gain, Plot::kBandHandle);
    o.plot->ShowBandDetail(v.type, b, v.gain, v.q, true);
    o.detail = b;
    o.plot->DrawTotal(ch);
    o.draw->UpdateCurvePage();
    o.paramLabel->show();
    if (focusKeys) FocusBandKeys(ch);
}

namespace {
void ReleaseBandButtons(QButtonGroup* group) {
    // An exclusive group keeps its checked button down; it lets go only while not exclusive.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}
}  // namespace

void OutputPages::DeselectAllBands() {
    // Undoes a selection on every output, including detail, so that a later ShowDetail does not
    // bring the old band's fill back.
    for (int ch = kInputs; ch < kChannels; ++ch) {
        Output& o = Out(ch);
        ReleaseBandButtons(o.bandGroup);
        ShowBandParams(ch, false, kQTable[0], 0.0, kMouseFreqLowest);
        o.editor->SetNowIndex(kNoBand);
        o.editor->SetNowIndex(-1);
        o.plot->ShowBandDetail(0, 0, 0.0, 0.0, false);
        o.detail = -1;
        o.plot->DrawTotal(ch);
        o.draw->UpdateCurvePage();
    }
}

void OutputPages::SelectFirstBands() {
    // Takes the same steps as SelectBand for band 0, but on every output and without showing the
    // key hint or moving the focus, since most of these pages are not visible.
    for (int ch = kInputs; ch < kChannels; ++ch) {
        Output& o = Out(ch);
        o.bandButtons[0]->setChecked(true);
        const BandValues v = EditorBand(ch, 0);
        o.editor->SetNowIndex(0);
        ShowBandParams(ch, true, v.q, v.gain, v.frequency);
        o.plot->DrawBandHandle(0, v.gain, Plot::kBandHandle);
        o.plot->ShowBandDetail(v.type, 0, v.gain, v.q, true);
        o.detail = 0;
        o.plot->DrawTotal(ch);
        o.draw->UpdateCurvePage();
    }
}

// Reads the editor and not the model, so the result includes an edit that is not stored yet. q is
// the Q value here; the step comes from GetQStep or QToIndex.
BandValues OutputPages::EditorBand(int ch, int b) const {
    const TMyPEQAllpass& e = *Out(ch).editor;
    BandValues v;
    v.frequency = e.GetFreqValue(b);
    v.gain = e.GetGainValue(b);
    v.q = e.GetQValue(b);
    v.type = e.GetTypeValue(b);
    v.bypass = e.GetBypassValue(b);
    return v;
}

// The editor's band b into the model and to the unit.
void OutputPages::StoreBand(int ch, int b) {
    Output& o = Out(ch);
    const BandValues v = EditorBand(ch, b);
    PeqBand band;
    // The editor works in Hz, dB and Q, the model in grid positions. Each is limited to its range
    // before the narrowing cast.
    band.freq = static_cast<std::uint16_t>(FreqIndexOf(v.frequency));
    band.gain = static_cast<std::uint16_t>(std::clamp(GainToIndex(v.gain), 0, 2 * kBandGainZero));
    band.q = static_cast<std::uint8_t>(std::clamp(QToIndex(v.q), 0, kQStepMax));
    band.type = static_cast<std::uint8_t>(v.type);
    // A band stored as a peak or all-pass has its own Q again, so the remembered one has served
    // its purpose.
    if (!ShelfOrPass(v.type)) o.peakQ[static_cast<std::size_t>(b)].reset();
    // Lets CurvesChanged tell this write from one made elsewhere. It must be back at -1
    // afterwards, or later outside changes to this output would not be marked for loading.
    editingChannel_ = ch;
    ctx_.Model().SetPeqBand(ch, b, band, v.bypass);
    editingChannel_ = -1;
}

// ---------------------------------------------------------------------------------------------
// Band editor and sliders

void OutputPages::EditorChange(int ch) {
    // Each flag marks writes whose sender stores the band itself: a plot drag, the Q correction
    // below and the equaliser reset. Handling them here would store and send the band a second
    // time.
    if (dragWriting_ || writingBack_ || sendingAllBands_) return;
    Output& o = Out(ch);
    TMyPEQAllpass& e = *o.editor;
    const int b = e.GetNowIndex();
    if (b < 0 || b >= kBandCount) return;

    // Q follows the type. While the screen is filled the editor shows what the model holds as it
    // is, so nothing is corrected then.
    if (!ctx_.UpdatingScreen()) {
        // Still the band before this edit, because StoreBand runs further down. Comparing its type
        // with the editor's shows whether the type has just changed.
        const PeqBand held = ctx_.Model().band(ch, b);
        const int type = e.GetTypeValue(b);
        const int qStep = e.GetQStep(b);
        int wanted = qStep;
        auto& peakQ = o.peakQ[static_cast<std::size_t>(b)];
        // A new shelf or pass type starts at kShelfQStep, and an unchanged one has its Q limited
        // to kShelfQStepMax. Only the step from a peak or all-pass saves the old Q, so going
        // through several shelf types keeps it. A peak at step 40 turned into type 1 and then type
        // 2 still remembers 40.
        if (ShelfOrPass(type) && type != held.type) {
            if (!ShelfOrPass(held.type)) peakQ = held.q;
            wanted = kShelfQStep;
        } else if (ShelfOrPass(type)) {
            wanted = std::min(qStep, kShelfQStepMax);
        } else if (type != held.type) {
            // Leaving a shelf or pass restores the remembered step, or keeps the model's when none
            // was saved. A change between peak and all-pass keeps the held Q.
            wanted = ShelfOrPass(held.type) && peakQ ? *peakQ : held.q;
        }
        if (wanted != qStep) {
            writingBack_ = true;
            e.SetQValue(b, wanted);
            writingBack_ = false;
        }
    }
    if (ctx_.UpdatingScreen()) return;

    // Read after the correction, so that the curve, the stored band and the panel all use the
    // corrected Q.
    const BandValues v = EditorBand(ch, b);
    o.bandButtons[static_cast<std::size_t>(b)]->setChecked(true);
    e.SetNowIndex(b);
    ComputeBand(*o.plot, b, v);
    o.plot->ShowBandDetail(v.type, b, v.gain, v.q, true);
    o.detail = b;
    o.plot->DrawTotal(ch);
    o.draw->UpdateCurvePage();
    StoreBand(ch, b);
    // Brings the panel in line with the editor. Its guard stops the sliders from starting a new
    // edit.
    ShowBandParams(ch, true, v.q, v.gain, v.frequency);
}

// Shows the new text at once but only queues the value. The editor, the curve and the model follow
// in EqCurveTick, so a quick slide does not store each position in between.
void OutputPages::EqSliderChange(int ch, int which) {
    if (ctx_.UpdatingScreen()) return;
    Output& o = Out(ch);
    const int b = o.editor->GetNowIndex();
    if (b < 0 || b >= kBandCount) return;
    QSlider* s = o.eqSliders[static_cast<std::size_t>(which)];
    const int v = s->value();
    BandEdit::Item& pending = pendingBand_->items[static_cast<std::size_t>(ch - kInputs)];
    switch (which) {
        case kFreqSlider: {
            const double f = IndexToFreq(v);
            o.eqTexts[kFreqSlider]->setText(FrequencyText(f));
            pending.frequency = f;
            break;
        }
        case kQSlider:
            // Returns without queuing, because the nested call made by setValue has already queued
            // the limited step.
            if (ShelfOrPass(o.editor->GetTypeValue(b)) && v > kShelfQStepMax) {
                s->setValue(kShelfQStepMax);  // runs this handler again with the limit
                return;
            }
            o.eqTexts[kQSlider]->setText(QStepText(v));
            pending.qStep = v;
            break;
        default:
            o.eqTexts[kGainSlider]->setText(GainPositionText(v));
            // Back from slider position to dB: 25 steps below kBandGainZero gives -2.5.
            pending.gain = (v - kBandGainZero) / 10.0;
            break;
    }
    tmEqCurve_->start();
}

// Every field that changed since the last tick, not only the last one, reaches the editor.
void OutputPages::EqCurveTick() {
    // The tick may also be run early by RunPendingCurveTimers, and must not fire a second time for
    // the same edits.
    tmEqCurve_->stop();
    for (int ch = kInputs; ch < kChannels; ++ch) {
        // Takes the item and empties it in one go. With no band selected the edit is dropped,
        // since there is no band to write it to.
        BandEdit::Item item = std::exchange(pendingBand_->items[static_cast<std::size_t>(ch - kInputs)], {});
        TMyPEQAllpass& e = *Out(ch).editor;
        const int b = e.GetNowIndex();
        if (b < 0 || b >= kBandCount) continue;
        // Writing to the editor raises its changed signal, and EditorChange then draws and stores
        // the band.
        if (item.frequency) e.SetFreqValue(b, *item.frequency);
        if (item.qStep) e.SetQValue(b, *item.qStep);
        if (item.gain) e.SetGainValue(b, *item.gain);
    }
}

// Turns a key into one slider step for the selected band; the slider's own handler does the rest.
// Returns true for its keys even when the panel is disabled, so that they do not fall through to
// the text box, and false for any other key.
bool OutputPages::BandKey(int ch, int key) {
    Output& o = Out(ch);
    int which = 0, step = 0;
    switch (key) {
        case Qt::Key_Left:
            which = kFreqSlider, step = -1;
            break;
        case Qt::Key_Right:
            which = kFreqSlider, step = 1;
            break;
        // Equal and Underscore share their keys with plus and minus on common layouts, so Shift
        // does not matter.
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
    QSlider* s = o.eqSliders[static_cast<std::size_t>(which)];
    // setValue stops at the ends of the range. A step at the limit changes nothing and sends no
    // signal.
    if (s->isEnabled()) s->setValue(s->value() + step);
    return true;
}

bool OutputPages::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // The event is not consumed: the group still handles its own resize.
        for (const auto& [group, pane] : panes_)
            if (group == watched) pane->resize(group->size());
    }
    // Keeps a turn of the wheel over a slope list from changing the filter by accident.
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched)) return true;
    if (event->type() == QEvent::KeyPress) {
        // The result of BandKey is the filter's answer: true ends the event here, false lets the
        // text box have the key.
        for (int ch = kInputs; ch < kChannels; ++ch)
            if (watched == Out(ch).eqTexts[kFreqSlider])
                return BandKey(ch, static_cast<QKeyEvent*>(event)->key());
    }
    return PageComponent::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Plot mouse

double OutputPages::FrequencyAt(const LMyFFTDrawPhase& draw, int x) const {
    return draw.GridFrequency(draw.PlotX(x));
}

// Starts a drag if the left button hits a handle. Handle numbers below kBandCount are bands, which
// also become selected; the two crossover handles are only remembered. Any other press leaves no
// handle in hand, so moves just update the cursor.
void OutputPages::PlotMouseDown(int ch, Qt::MouseButton button, QPoint pos) {
    draggedHandle_ = kNoHandle;
    if (button != Qt::LeftButton) return;
    Output& o = Out(ch);
    const int h = o.draw->HitTest(pos);
    if (h >= 0 && h < kBandCount) {
        o.bandButtons[static_cast<std::size_t>(h)]->setChecked(true);
        BandButtonClick(ch, h);
    } else if (h != kLowCutHandle && h != kHighCutHandle) {
        return;
    }
    draggedHandle_ = h;
}

void OutputPages::PlotMouseMove(int ch, QPoint pos) {
    // A repeated event at the same position would store and send the same values again.
    if (pos == lastMove_) return;
    lastMove_ = pos;
    Output& o = Out(ch);
    if (draggedHandle_ == kNoHandle) {
        const double xScale = o.draw->logicalDpiX() == kHoverDpi ? kHoverScale96Dpi : 1.0;
        o.draw->setCursor(o.draw->HitTest(pos, xScale) >= 0 ? Qt::CrossCursor : Qt::ArrowCursor);
        return;
    }
    // kNoHandle was dealt with above, so a number that is not a band is one of the two crossovers.
    if (draggedHandle_ < kBandCount)
        DragBand(ch, draggedHandle_, pos);
    else
        DragCrossover(ch, draggedHandle_ == kLowCutHandle, pos);
}

void OutputPages::PlotMouseUp(int ch) {
    // Clears both texts without asking which filter was dragged, as an unchanged one returns at
    // once. Nothing has to be stored here because each move has done so.
    SetCrossoverTextColour(ch, true, false);
    SetCrossoverTextColour(ch, false, false);
    draggedHandle_ = kNoHandle;
}

// Moves a band with the pointer. The editor, the model and the unit get each new position at once,
// while the curve and the panel wait for MouseEqCurveTick.
void OutputPages::DragBand(int ch, int b, QPoint pos) {
    Output& o = Out(ch);
    TMyPEQAllpass& e = *o.editor;
    const LMyFFTDrawPhase& draw = *o.draw;
    const double f = SnapFrequency(FrequencyAt(draw, pos.x()));
    const QRect area = draw.PlotArea();
    // The negated gain under the pointer, not truncated; 0.1 dB steps towards zero.
    double u =
        static_cast<double>(pos.y() - area.top()) / area.height() * (draw.YMax() - draw.YMin()) + draw.YMin();
    u = std::clamp(u, -kMouseGainLimit, kMouseGainLimit);
    // Works in tenths of a dB and cuts off the rest: u = -3.47 gives trunc(34.7) = 34 and a gain
    // of 3.4 dB, while u = 3.47 gives -3.4 dB.
    const double gain = std::trunc(-10.0 * u) * 0.1;

    // The drag stores and sends the band itself; the editor's change events for these writes
    // would send it once more.
    dragWriting_ = true;
    e.SetFreqValue(b, f);
    e.SetGainValue(b, gain);
    dragWriting_ = false;
    o.bandButtons[static_cast<std::size_t>(b)]->setChecked(true);
    e.SetNowIndex(b);
    StoreBand(ch, b);

    DragEdit& d = *pendingDrag_;
    d.pending = true;
    d.ch = ch;
    d.band = b;
    // Read back from the editor because the curve also needs the type, Q and bypass, which the
    // drag does not change.
    d.values = EditorBand(ch, b);
    tmMouseEqCurve_->start();
}

// Draws the last dragged position. ShowBandParams must come before FocusBandKeys, since it enables
// the text box that is to take the focus.
void OutputPages::MouseEqCurveTick() {
    tmMouseEqCurve_->stop();
    DragEdit& d = *pendingDrag_;
    if (!d.pending) return;
    d.pending = false;
    Output& o = Out(d.ch);
    const BandValues& v = d.values;
    ShowBandParams(d.ch, true, v.q, v.gain, v.frequency);
    FocusBandKeys(d.ch);
    ComputeBand(*o.plot, d.band, v);
    o.plot->ShowBandDetail(v.type, d.band, v.gain, v.q, true);
    o.detail = d.band;
    o.plot->DrawTotal(d.ch);
    o.paramLabel->show();
    o.draw->UpdateCurvePage();
}

// Moves a crossover by setting its slider, so that dragging and sliding share one path through
// CrossoverFreqChange. The filter keeps its slope code, including 0 while it is bypassed.
void OutputPages::DragCrossover(int ch, bool lowCut, QPoint pos) {
    Output& o = Out(ch);
    Output::Crossover& x = o.crossover[lowCut ? kLowCut : kHighCut];
    const double f = SnapFrequency(FrequencyAt(*o.draw, pos.x()));
    if (lowCut) x.text->setText(FrequencyText(f));
    const int index = FreqIndexOf(f);
    // A new position runs the slider's handler, which stores and sends the crossover itself.
    crossoverStored_ = false;
    if (x.freq->value() != index) x.freq->setValue(index);
    const int slope = SlopeCode(ch, lowCut);
    SetCrossoverTextColour(ch, lowCut, true);
    CrossoverEdit::Item& p = pendingCrossover_->items[static_cast<std::size_t>(ch - kInputs)][lowCut ? 0 : 1];
    // Uses the slider's position and not the pointer's frequency, so the curve matches the index
    // that is stored.
    p = {true, CrossoverFrequency(x.freq->value()), slope};
    tmHpLpCurve_->start();
    // With an unchanged index the slider sends no signal and its handler does not run, so the
    // crossover is stored here.
    if (!crossoverStored_) StoreCrossover(ch, lowCut, slope);
    const int b = o.editor->GetNowIndex();
    if (b >= 0 && b < kBandCount) {
        // A crossover in hand and a selected band exclude each other. With index -1 the band
        // handlers ignore slider and editor changes.
        o.editor->SetNowIndex(-1);
        ReleaseBandButtons(o.bandGroup);
    }
}

void OutputPages::SetCrossoverTextColour(int ch, bool lowCut, bool dragging) {
    QLineEdit* t = Out(ch).crossover[lowCut ? kLowCut : kHighCut].text;
    // Restyling is not needed for each move of a drag, only when the state really changes.
    if (t->property("dragging").toBool() == dragging) return;
    t->setProperty("dragging", dragging);
    // Qt looks at property selectors when it polishes a widget, so the new property value shows
    // only after this pair of calls.
    t->style()->unpolish(t);
    t->style()->polish(t);
}

// ---------------------------------------------------------------------------------------------
// Crossover controls

int OutputPages::SlopeCode(int ch, bool lowCut) const {
    // Bypass wins over the list and gives 0. Otherwise "BW -24" at index 7 gives code 8, the
    // reverse of what LoadFromModel does.
    const Output::Crossover& x = Out(ch).crossover[lowCut ? kLowCut : kHighCut];
    return x.bypass->isChecked() ? 0 : x.slope->currentIndex() + 1;
}

// Takes the frequency from the slider, so the slider must be set before the call. crossoverStored_
// tells DragCrossover that the slider's handler has already stored this position.
void OutputPages::StoreCrossover(int ch, bool lowCut, int slope) {
    const int index = Out(ch).crossover[lowCut ? kLowCut : kHighCut].freq->value();
    editingChannel_ = ch;
    if (lowCut)
        ctx_.Model().SetHighPass(ch, static_cast<std::uint16_t>(index), static_cast<std::uint8_t>(slope));
    else
        ctx_.Model().SetLowPass(ch, static_cast<std::uint16_t>(index), static_cast<std::uint8_t>(slope));
    editingChannel_ = -1;
    crossoverStored_ = true;
}

// Stores the new frequency at once and leaves the curve to HpLpCurveTick. Also runs when a drag on
// the plot moves the slider.
void OutputPages::CrossoverFreqChange(int ch, bool lowCut) {
    if (ctx_.UpdatingScreen()) return;
    Output::Crossover& x = Out(ch).crossover[lowCut ? kLowCut : kHighCut];
    const double f = CrossoverFrequency(x.freq->value());
    x.text->setText(FrequencyText(f));
    const int slope = SlopeCode(ch, lowCut);
    pendingCrossover_->items[static_cast<std::size_t>(ch - kInputs)][lowCut ? 0 : 1] = {true, f, slope};
    tmHpLpCurve_->start();
    StoreCrossover(ch, lowCut, slope);
}

// Serves the slope list and the bypass button. These are single choices and not a stream of
// values, so the curve is drawn directly without the timer.
void OutputPages::CrossoverSlopeChange(int ch, bool lowCut) {
    if (ctx_.UpdatingScreen()) return;
    Output& o = Out(ch);
    const int slope = SlopeCode(ch, lowCut);
    const int slot = lowCut ? Plot::kLowCutSlot : Plot::kHighCutSlot;
    ComputeCrossover(*o.plot, lowCut, slope,
                     CrossoverFrequency(o.crossover[lowCut ? kLowCut : kHighCut].freq->value()));
    o.plot->ShowBandDetail(5, slot, 0.0, 0.0, true);
    o.detail = slot;
    o.plot->DrawTotal(ch);
    o.draw->UpdateCurvePage();
    StoreCrossover(ch, lowCut, slope);
}

void OutputPages::HpLpCurveTick() {
    tmHpLpCurve_->stop();
    for (int ch = kInputs; ch < kChannels; ++ch) {
        for (int which : {kLowCut, kHighCut}) {
            CrossoverEdit::Item& p =
                pendingCrossover_
                    ->items[static_cast<std::size_t>(ch - kInputs)][static_cast<std::size_t>(which)];
            // One timer serves both filters of every output; the flag picks out those that changed
            // since the last tick.
            if (!p.pending) continue;
            p.pending = false;
            Output& o = Out(ch);
            const bool low = which == kLowCut;
            const int slot = low ? Plot::kLowCutSlot : Plot::kHighCutSlot;
            ComputeCrossover(*o.plot, low, p.slope, p.frequency);
            o.plot->ShowBandDetail(5, slot, 0.0, 0.0, true);
            o.detail = slot;
            o.plot->DrawTotal(ch);
            o.draw->UpdateCurvePage();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Plot strip buttons and the response mode

void OutputPages::EqBypassClick(int ch) {
    Output& o = Out(ch);
    LUnitControl& m = ctx_.Model();
    // The new state is the opposite of the model's bit. The button has already flipped itself on
    // the click, so it is set explicitly below.
    const bool on = !((m.eqBypassMask(ch) >> (ch - kInputs)) & 1);
    if (ctx_.UpdatingScreen()) {
        // During a screen refresh the click is refused, and the button goes back to what the model
        // holds.
        o.eqBypass->setChecked(!on);
        return;
    }
    // The bit goes with the link group. The unit keeps this bit for the output named only, so
    // each member is told, the clicked one first.
    std::uint16_t mask = m.image.U16(layout::kEqBypassMask);
    const int group = m.LinkGroup(ch);
    std::vector<int> members{ch};
    for (int k = 0; k < kOutputCount; ++k) {
        if (!(group & (1 << k))) continue;
        // With outputs 1 and 2 linked, group is 0b0011. Switching on from an empty mask gives
        // 0b0011 and one command for each of the two; outputs outside the group keep their bits.
        mask = static_cast<std::uint16_t>(on ? mask | (1u << k) : mask & ~(1u << k));
        Out(kInputs + k).eqBypass->setChecked(on);
        if (kInputs + k != ch) members.push_back(kInputs + k);
    }
    m.image.SetU16(layout::kEqBypassMask, mask);
    ShowBypassCaption(ch, on);
    for (int k : members)
        ctx_.SendCommand(CM_MCS_CMD(ctx_.DeviceId(), code::kEqBypass, static_cast<std::uint8_t>(k),
                                    static_cast<std::uint8_t>(on)),
                         false);
}

void OutputPages::ShowBypassCaption(int ch, bool on) {
    LMyFFTDrawPhase& d = *Out(ch).draw;
    // The position follows the plot's current size: at the design size of 1070 x 255 the caption
    // starts at (356, 63).
    d.DrawTextA(d.width() / 3, d.height() / 4, kCaptionFontSize, kCaptionColour,
                QString::fromLatin1(kCaptionFont), on ? QStringLiteral("BYPASS") : QString());
    d.UpdateCurvePage();
}

// Switches an output's plot between magnitude and phase. The curves hold values of one mode only,
// so they are all computed again, and the axis, the detail and the overlays follow.
void OutputPages::SetPhaseMode(int ch, bool phase) {
    Output& o = Out(ch);
    o.showGain->setChecked(!phase);
    o.showPhase->setChecked(phase);
    if (o.plot->PhaseMode() == phase) return;
    o.plot->SetPhaseMode(phase);
    ComputeAll(ch);
    ApplyPhaseAxis(*o.draw, phase);
    ShowDetail(ch);
    o.draw->UpdateCurvePage();
    o.draw->update();
    MarkCurveChanged(ch);
    // The copies this plot holds were made in the other mode.
    stale_[static_cast<std::size_t>(ch - kInputs)] = kAllOutputs;
    RefreshOverlays(ch);
}

// Computes the bands, crossovers and total of one output. The bands come from the editor but the
// crossover comes from the model, so the editor must be loaded before this is called.
void OutputPages::ComputeAll(int ch) {
    std::vector<BandValues> bands;
    for (int b = 0; b < kBandCount; ++b) bands.push_back(EditorBand(ch, b));
    ComputeOutputCurves(OutputPlot(ch), bands, ctx_.Model().crossover(ch), ch);
}

// Puts the detail back after the curves were computed anew, with values as they are now. The plot
// itself is not asked what it showed; o.detail records that at each place that changes it.
void OutputPages::ShowDetail(int ch) {
    Output& o = Out(ch);
    if (o.detail >= 0 && o.detail < kBandCount) {
        const BandValues v = EditorBand(ch, o.detail);
        o.plot->ShowBandDetail(v.type, o.detail, v.gain, v.q, true);
    } else if (o.detail == Plot::kLowCutSlot || o.detail == Plot::kHighCutSlot) {
        o.plot->ShowBandDetail(5, o.detail, 0.0, 0.0, true);
    } else {
        o.plot->ShowBandDetail(0, 0, 0.0, 0.0, false);
    }
}

// Carries out waiting edits now instead of at the end of the interval. An inactive timer means
// nothing is waiting, because each place that queues an edit also starts its timer.
void OutputPages::RunPendingCurveTimers() {
    if (tmEqCurve_->isActive()) EqCurveTick();
    if (tmHpLpCurve_->isActive()) HpLpCurveTick();
    if (tmMouseEqCurve_->isActive()) MouseEqCurveTick();
}

// ---------------------------------------------------------------------------------------------
// Equaliser reset

void OutputPages::SendAllBands(int ch) {
    Output& o = Out(ch);
    o.editor->SetNowIndex(0);
    const PresetImage defaults = PresetImage::Default();
    // Read before the loop, because the guard inside it makes UpdatingScreen true for its scope.
    const bool send = !ctx_.UpdatingScreen();
    // The editor writes below must not reach EditorChange, which would correct, store and send
    // each band again.
    sendingAllBands_ = true;
    for (int b = kBandCount - 1; b >= 0; --b) {
        PeqBand band = defaults.Band(ch, b);
        // Only gain, Q step and type are set here. The frequency stays the one the default preset
        // has for this band.
        band.gain = kBandGainZero;
        band.q = 25;
        band.type = 0;
        {
            // Stored in the model (the link group) here; sent below in append mode, so that the
            // seven bands are not merged into one queued frame.
            UpdatingScreenGuard quiet(ctx_);
            editingChannel_ = ch;
            ctx_.Model().SetPeqBand(ch, b, band, false);
            editingChannel_ = -1;
        }
        if (send)
            ctx_.SendCommand(CM_MCS_PEQ(ctx_.DeviceId(), static_cast<std::uint8_t>(ch),
                                        static_cast<std::uint8_t>(b), band, false),
                             true);
        o.editor->SetEqParamValue(b, IndexToFreq(band.freq), band.q, 0.0, 0, false);
        o.peakQ[static_cast<std::size_t>(b)].reset();
        // Updates the curve of this band only. The total is drawn once, by SelectBand after the
        // loop.
        ComputeBand(*o.plot, b, EditorBand(ch, b));
    }
    sendingAllBands_ = false;
    SelectBand(ch, 0, false);
}

}  // namespace tessaly
