/*
 * Builds and runs the page of one output: the response plot with its drag handles, the two
 * crossover boxes, the band editor and the panel of the selected band. Build has to run before the
 * other methods, as it creates the controls they use. A band edit from the sliders or keys waits
 * in a pending record until a one-shot timer writes it to the band editor, whose change event
 * computes and draws the curve and stores the band in the model. Drags on the plot and crossover
 * frequency changes are stored at once and leave just the drawing to a timer. Filling the controls
 * from the model runs under a guard that makes their handlers return early, so values read from
 * the model are not sent back as edits.
 */
#include "ui/output_page.h"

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
#include <utility>
#include <vector>

#include "curves/fft_draw.h"
#include "curves/fft_plot_target.h"
#include "curves/handle_drag.h"
#include "curves/plot.h"
#include "curves/response_passes.h"
#include "editors/peq_allpass.h"
#include "editors/value_helpers.h"
#include "model/unit_control.h"
#include "model/value_encoding.h"
#include "ui/control_factory.h"
#include "ui/localisation.h"
#include "ui/output_pages.h"
#include "ui/page_component.h"

namespace tessaly {

namespace {

// These index bandSliders_ and bandTexts_ alike, and the name, key and range tables in
// BuildBandPanel are laid out in the same order. Renumbering one means reordering those tables
// too.
constexpr int kFreqSlider = 0, kQSlider = 1, kGainSlider = 2;
constexpr double kLowestBandFrequency = 19.7;  // what the panel shows while no band is selected

// The "BYPASS" caption: a light grey that stands out on the black plot, where the dark palette's
// button colour would vanish.
constexpr Colour kCaptionColour = 0xc8c8c8;
constexpr int kCaptionFontSize = 60;
const char* const kCaptionFont = "Times New Roman";
// ShowBandDetail's display kind for a crossover.
constexpr int kCrossoverDetail = 5;

// --- Geometry at the design size. Upper group 1096 x 284, lower group 1068 x 290 of which the
// right 172 pixels hold the output's gain strip.
constexpr QRect kChannelLabel{14, 4, 58, 20};
constexpr QRect kParamHint{76, 4, 338, 20};
constexpr QRect kShowChStrip{420, 2, 340, 24};
constexpr QRect kEqBypassButton{776, 3, 77, 22};
constexpr QRect kEqResetButton{857, 3, 73, 22};
constexpr QRect kEqShowAllButton{934, 3, 104, 22};
constexpr QRect kOutputPlot{13, 27, 1070, 255};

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

// The panel starts 8 pixels right of the editor, which ends at 222 + 480 = 702, and ends at 710 +
// 174 = 884, short of the gain strip that begins at 1068 - 172 = 896.
constexpr int kParamLeft = 710;
constexpr int kParamWidth = 174;
constexpr QRect kParamTitle{kParamLeft, 8, kParamWidth, 18};
constexpr int kBandButtonTop = 32;
constexpr int kBandButtonSize = 24;
// Buttons of 24 pixels at a pitch of 25 leave one pixel between them. The panel's 174 pixels hold
// at most seven: 6 * 25 + 24 = 174.
constexpr int kBandButtonPitch = 25;
constexpr int kParamRowTop = 68;
// Each row is a caption line with a slider 24 pixels below its top. The third row starts at 68 + 2
// * 50 = 168 and its slider ends at 168 + 24 + 18 = 210, clear of the mode buttons at 232.
constexpr int kParamRowPitch = 50;
constexpr int kParamCaptionWidth = 78;
constexpr int kParamTextLeft = kParamLeft + 80;
constexpr int kParamTextWidth = kParamWidth - 80;
constexpr QRect kModeGain{kParamLeft, 232, 80, 24};
constexpr QRect kModePhase{kParamLeft + 88, 232, 86, 24};

// The rules select on the dynamic "role" property, so a control without a matching role keeps the
// look it inherits. Qt evaluates such selectors when a widget is polished; a property that changes
// later, such as "dragging", needs a fresh polish to show.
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

// Channels count the inputs first, so kInputs gives "1" and kInputs + 3 gives "4". The result ends
// the object names of the page's controls and the "Out" captions.
QString Sfx(int ch) {
    return QString::number(ch - kInputs + 1);
}

// Types 1 to 4 are the ones whose Q is held to kShelfQStepMax; type 0 and anything above 4 may use
// the full Q range.
bool ShelfOrPass(int type) {
    return type >= 1 && type <= 4;
}

// The frequency texts of the band sliders and of the crossovers while they are edited.
QString FrequencyText(double hz) {
    // 1250 Hz gives "1.25KHz" and 19.7 Hz gives " 19.7Hz"; the space before the Hz form is part of
    // the text.
    return hz >= 1000.0 ? QString::asprintf("%4.2f", hz * 0.001) + "KHz"
                        : QString::asprintf(" %4.1f", hz) + "Hz";
}
// The crossover frequency texts written by the screen refresh.
QString RefreshFrequencyText(double hz) {
    // Same switch at 1000 Hz as above but without the extra leading space: 19.7 Hz gives "19.7Hz".
    return hz >= 1000.0 ? QString::asprintf("%4.2f", hz * 0.001) + "KHz"
                        : QString::asprintf("%4.1f", hz) + "Hz";
}
// One slider step is 0.1 dB around kBandGainZero. A position 35 above it reads "+3.5dB", 35 below
// it "-3.5dB", and the zero position itself takes the plus form, "+0.0dB".
QString GainPositionText(int position) {
    const double db = (position - kBandGainZero) * 0.1;
    return (position >= kBandGainZero ? QString::asprintf("+%3.1f", db) : QString::asprintf("%4.1f", db)) +
           "dB";
}
// The clamp keeps the table access in bounds for a step outside 0 to kQStepMax.
QString QStepText(int step) {
    return QString::asprintf("%3.2f", kQTable[static_cast<std::size_t>(std::clamp(step, 0, kQStepMax))]);
}

// Clamped to the range of the frequency sliders, so the result can be set on a slider or narrowed
// to the model's unsigned field without wrapping.
int FreqIndexOf(double hz) {
    return std::clamp(FreqToIndex(hz), 0, kFreqIndexMax);
}

// The slider refuses focus, so dragging it leaves the keyboard with the frequency text, where the
// band keys are caught.
QSlider* MakeParamSlider(QWidget* parent, const QString& name, int tag, int max, const QRect& r) {
    QSlider* s = MakeSlider(parent, name, tag, Qt::Horizontal, 0, max, r, "param");
    s->setFocusPolicy(Qt::NoFocus);
    return s;
}

// Unchecking raises toggled but not clicked, and the band buttons are connected to clicked, so
// releasing them does not run SelectBand.
void ReleaseBandButtons(QButtonGroup* group) {
    // An exclusive group keeps its checked button down; it lets go only while not exclusive.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}

// Keeps a pane the size of its group when the window's layout resizes the group.
class PaneFollower : public QObject {
  public:
    // The pane is the parent, so the follower is destroyed along with the pane it points to, and
    // Qt then drops it from the group's event filters.
    PaneFollower(QGroupBox* group, QWidget* pane) : QObject(pane), pane_(pane) {
        group->installEventFilter(this);
    }

  protected:
    // Qt gives the widget its new geometry before it sends the resize event, so size() is already
    // the new one here. Returning false lets the group handle the event as well.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) pane_->resize(static_cast<QWidget*>(watched)->size());
        return false;
    }

  private:
    QWidget* pane_;
};

// The column titles above the band editor: the words of its caption ("SID_EQ_PARAM_TITLE"), each
// centred over its column, so that they line up in any language and font.
class EqColumnTitle : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent*) override {
        const QStringList words =
            text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        // Six columns share the width that is left after 68 pixels of fixed gaps and offsets. At
        // the design width of 480, u is 412 / 5 = 82, which puts the left edges at 12, 40, 130,
        // 220, 310 and 406 and the end of the last column at 406 + 68 = 474.
        const int u = (width() - 68) / 5;
        const std::array<int, 6> left = {12, 40, 48 + u, 56 + 2 * u, 64 + 3 * u, 78 + 4 * u};
        const std::array<int, 6> span = {20, u, u, u, u + 8, u - 14};
        // A caption that does not split into exactly six words cannot be matched to the columns,
        // so it is drawn as one plain line instead.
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

QString OutputTextColour(int ch) {
    // The dark curve colours (Out4's blue) are lifted so that they read on the dark ground.
    const QColor c = ColourToQColor(CurveColour(ch));
    // The weighted sum is the perceived brightness from 0 to 255; a colour at 60 or more is used
    // unchanged. Pure blue gives 0.114 * 255 = 29, so it is lifted.
    if (0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue() >= 60) return c.name();
    // Mixes three parts of the colour with two parts of white. Pure blue becomes (0 + 510) / 5 =
    // 102 for red and green and (765 + 510) / 5 = 255 for blue, that is #6666ff.
    auto lift = [](int v) { return (v * 3 + 255 * 2) / 5; };
    return QColor(lift(c.red()), lift(c.green()), lift(c.blue())).name();
}

// Lays a pane over the whole group and returns it; the group owns it. Controls created inside the
// pane take their look from the style sheet set on it, which cascades to children.
QWidget* MakeOutputPane(QGroupBox* group, const QString& name) {
    auto* pane = new QWidget(group);
    pane->setObjectName(name);
    pane->setGeometry(0, 0, group->width(), group->height());
    pane->setStyleSheet(kStyle);
    // The group's other controls (another component's) stay reachable above the pane.
    pane->lower();
    new PaneFollower(group, pane);
    return pane;
}

// The tag is the channel of the page that carries the button, while output is the channel whose
// curve it stands for and whose colour and caption it gets.
QPushButton* MakeOverlayToggle(QWidget* parent, const QString& name, int tag, int output, const QRect& r) {
    auto* b = MakeButton(parent, name, tag, "Out" + Sfx(output), r, "overlay", true);
    const QString c = OutputTextColour(output);
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: #17191d; color: #7d8590; border: 1px solid #3c424b;"
                       " border-radius: 10px; font: bold 11px; text-align: left; padding-left: 24px; }"
                       "QPushButton:hover { border-color: #6d7580; }"
                       "QPushButton:checked { color: %1; border-color: %1; background: #101215; }")
            .arg(c));
    // The lamp: dark while off, lit in the curve colour while on.
    auto* lamp = new QLabel(b);
    // The lamp covers x 8 to 16, within the 24 pixels that the button's left padding keeps free of
    // text, and is centred on the button's height.
    lamp->setGeometry(8, r.height() / 2 - 4, 8, 8);
    // Without this the label would take the clicks that land on it and the button would not toggle
    // there.
    lamp->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto paintLamp = [lamp, c](bool on) {
        lamp->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px; border: 1px solid #000;")
                                .arg(on ? c : QStringLiteral("#2a2e35")));
    };
    // The toggled signal comes only with a change of state, so the first, unlit look has to be
    // painted by hand.
    paintLamp(false);
    QObject::connect(b, &QPushButton::toggled, lamp, paintLamp);
    return b;
}

// The owner is the parent object and also the one that edits and overlay switches are passed to.
// The controls do not exist yet after construction, only the timers do.
OutputPage::OutputPage(int ch, PageContext& context, OutputPages& owner)
    : QObject(&owner), ch_(ch), ctx_(context), owner_(owner) {
    // Calling start() on a running timer begins its interval again, so a quick run of changes ends
    // in a single tick once the changes pause for kCurveTimerIntervalMs.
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

OutputPage::~OutputPage() = default;

// ---------------------------------------------------------------------------------------------
// Building

void OutputPage::Build(QGroupBox* upper, QGroupBox* lower) {
    BuildPlotStrip(MakeOutputPane(upper, "plFftOut" + Sfx(ch_)));
    // Lower group: crossovers, band editor, selected band. The right end stays free.
    QWidget* pane = MakeOutputPane(lower, "plParamEqOut" + Sfx(ch_));
    BuildCrossovers(pane);
    BuildEditor(pane);
    BuildBandPanel(pane);
    // The page opens with no band selected: the panel is disabled and shows the resting values,
    // which the guard inside keeps from counting as an edit.
    ShowBandParams(false, kQTable[0], 0.0, kLowestBandFrequency);
}

void OutputPage::BuildPlotStrip(QWidget* top) {
    const QString sfx = Sfx(ch_);
    channelLabel_ = MakeLabel(top, "lbFftChannelOut" + sfx, ch_, "Out" + sfx, kChannelLabel, "channel");
    channelLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(OutputTextColour(ch_)));
    paramLabel_ = MakeLabel(top, "lbFftParamOut" + sfx, ch_, GetSidText("SID_PARAM_KEY"), kParamHint, "hint");
    paramLabel_->hide();
    auto* strip = Named(new QWidget(top), "rzgFftShowChOut" + sfx, ch_);
    strip->setGeometry(kShowChStrip);
    growth_.Add(strip, GrowthRule{kHalf});
    // The slot advances only for a button that is created, so skipping the page's own output
    // leaves no gap. On the page of Out2, Out1 takes slot 0 and Out3 slot 1. The own output gets
    // no entry in overlays_, which is why RedrawTotal tests for null.
    for (int n = 0, slot = 0; n < kOutputs; ++n) {
        if (n == ch_ - kInputs) continue;
        QPushButton* b =
            MakeOverlayToggle(strip, QStringLiteral("vrbShow%1Out%2").arg(n + 1).arg(sfx), ch_, kInputs + n,
                              kOverlayToggle.translated(slot++ * kOverlayTogglePitch, 0));
        overlays_[static_cast<std::size_t>(n)] = b;
        // Connected to toggled and not to clicked, so a change made by code reaches the owner just
        // as a mouse click does.
        connect(b, &QPushButton::toggled, this, [this, n](bool on) { owner_.OverlayToggle(ch_, n, on); });
    }
    eqBypass_ = MakeButton(top, "vrbEqBypassOut" + sfx, ch_, GetSidText("SID_BYPASS_EQ"), kEqBypassButton,
                           "action", true);
    QPushButton* reset = MakeButton(top, "vrbEqResetOut" + sfx, ch_, GetSidText("SID_RESET_EQ"),
                                    kEqResetButton, "action", false);
    QPushButton* showAll = MakeButton(top, "vrbEqShowAllOut" + sfx, ch_, GetSidText("SID_SHOW_ALL_EQ"),
                                      kEqShowAllButton, "action", true);
    for (QPushButton* b : {eqBypass_, reset, showAll}) growth_.Add(b, kFollowRight);
    // The clicked signal does not fire for setChecked, so showing the model's state on this button
    // cannot start another bypass change.
    connect(eqBypass_, &QPushButton::clicked, this, [this] { EqBypassClick(); });
    // The click only announces the request; the bands stay as they are until ResetBands is called.
    connect(reset, &QPushButton::clicked, this, [this] { emit owner_.eqResetRequested(ch_); });
    // draw_ is created further down. The lambda reads the member when the button is clicked, by
    // which time it is set.
    connect(showAll, &QPushButton::clicked, this, [this](bool on) {
        draw_->SetParameterDisplay(on);
        draw_->update();
    });

    draw_ = Named(new LMyFFTDrawPhase(top), "fftDrawOut" + sfx, ch_);
    draw_->setGeometry(kOutputPlot);
    growth_.Add(draw_, kGrowBoth);
    ApplyResponsePlotSettings(*draw_);
    ApplyPhaseAxis(*draw_, false);
    // The chain is built from the widget outwards: the target refers to the draw widget, and the
    // plot draws through the target pointer it is given. The target therefore has to stay alive as
    // long as the plot uses it.
    target_ = std::make_unique<FFTDrawTarget>(*draw_);
    plot_ = std::make_unique<Plot>(target_.get());
    plot_->SetPhaseMode(false);
    drag_ = new HandleDrag(*draw_);
    // Grabbing a handle selects its band at once, before any movement, and gives the band keys the
    // focus. A click on a handle without a drag thus works as a selection.
    connect(drag_, &HandleDrag::bandGrabbed, this, [this](int b) {
        bandButtons_[static_cast<std::size_t>(b)]->setChecked(true);
        SelectBand(b, true);
    });
    connect(drag_, &HandleDrag::bandMoved, this, &OutputPage::DragBand);
    connect(drag_, &HandleDrag::crossoverMoved, this, &OutputPage::DragCrossover);
    connect(drag_, &HandleDrag::released, this, &OutputPage::DragRelease);
}

void OutputPage::BuildCrossovers(QWidget* pane) {
    const QString sfx = Sfx(ch_);
    // The low cut is the high-pass filter and the high cut the low-pass. The same flag picks the
    // box, the captions and, in StoreCrossover, the model's setter.
    for (bool low : {true, false}) {
        const QString kind = low ? "LowCut" : "HighCut";
        auto* box = new QFrame(pane);
        box->setObjectName("rzg" + kind + "Out" + sfx);
        box->setProperty("role", "box");
        box->setGeometry(low ? kLowCutBox : kHighCutBox);
        CrossoverControls& x = Xover(low);
        MakeLabel(box, "lb" + kind + "FreqOut" + sfx, ch_, GetSidText(low ? "SID_HPF" : "SID_LPF"), kXTitle,
                  "title");
        x.bypass = MakeButton(box, "rzb" + kind + "BypassOut" + sfx, ch_, GetSidText("SID_HLP_BYPASS"),
                              kXBypass, "xbypass", true);
        x.freq = MakeParamSlider(box, "is" + kind + "FreqOut" + sfx, ch_, kFreqIndexMax, kXSlider);
        x.text = MakeValueBox(box, "cvd" + kind + "FreqOut" + sfx, ch_, QString(), kXText, true, "value");
        MakeLabel(box, "lb" + kind + "SlopOut" + sfx, ch_, GetSidText("SID_HLP_SLOP"), kXSlopeLabel,
                  "caption");
        x.slope = Named(new QComboBox(box), "rzc" + kind + "SlopOut" + sfx, ch_);
        x.slope->setProperty("role", "slope");
        x.slope->setFocusPolicy(Qt::NoFocus);
        // The list's row is the slope code less one; code 0 (filter off) has no row.
        for (int code = 1; !SlopeName(code).empty(); ++code) {
            const std::string_view name = SlopeName(code);
            x.slope->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        }
        x.slope->setGeometry(kXSlope);
        // The page's event filter swallows wheel events on this list, so scrolling over it does
        // not change the slope.
        x.slope->installEventFilter(this);
        // Connected after the list is filled: adding the first row to an empty combo box makes it
        // current, which would otherwise run the slope handler and store a crossover during
        // building.
        connect(x.freq, &QSlider::valueChanged, this, [this, low] { CrossoverFreqChange(low); });
        connect(x.slope, &QComboBox::currentIndexChanged, this, [this, low] { CrossoverSlopeChange(low); });
        // Bypass has no handler of its own. It is slope code 0, so the slope handler reads both
        // controls and finds the right code.
        connect(x.bypass, &QPushButton::clicked, this, [this, low] { CrossoverSlopeChange(low); });
    }
}

void OutputPage::BuildEditor(QWidget* pane) {
    const QString sfx = Sfx(ch_);
    auto* title = Named(new EqColumnTitle(GetSidText("SID_EQ_PARAM_TITLE"), pane), "lbEqOut" + sfx, ch_);
    title->setProperty("role", "columns");
    title->setGeometry(kEqTitle);
    editor_ = Named(new TMyPEQAllpass(pane), "peqPeqOut" + sfx, ch_);
    // What the editor calls its channels are the bands of this one output.
    editor_->SetChannelNumber(kBands);
    editor_->SetTitleVisable(false);
    editor_->SetTopBottomSpace(15);
    editor_->SetEditBackColor(Qt::white);
    editor_->SetBypassBackColor(QColor(0xc0, 0xc0, 0xc0));
    editor_->SetLabelColor(QColor(0xd8, 0xdd, 0xe4));
    editor_->setGeometry(kEditor);
    // The same two calls, in the same order, as in EndBandSelection, so that the editor starts
    // without an edited or highlighted row.
    editor_->SetNowIndex(kNoBand);
    editor_->SetNowIndex(-1);
    connect(editor_, &TMyPEQAllpass::changed, this, [this] { EditorChange(); });
    // Selects the band of the row under the mouse but leaves the focus alone, because the user may
    // be about to type into one of the editor's own fields.
    connect(editor_, &TMyPEQAllpass::editMouseDown, this, [this] {
        const int b = editor_->GetNowIndex();
        // The current index can also be -1 or kNoBand, neither of which is a band with a button or
        // a curve.
        if (b >= 0 && b < kBands) SelectBand(b, false);
    });
    // Reports the wheel turn as handled without acting on it.
    connect(editor_, &TMyPEQAllpass::peqTypeMouseWheel, this,
            [](Qt::KeyboardModifiers, int, QPoint, bool* handled) { *handled = true; });
}

void OutputPage::BuildBandPanel(QWidget* pane) {
    const QString sfx = Sfx(ch_);
    MakeLabel(pane, "lbEqParamOut" + sfx, ch_, GetSidText("SID_EQ_PARAM"), kParamTitle, "title");
    bandGroup_ = new QButtonGroup(pane);
    bandGroup_->setExclusive(true);
    for (int b = 0; b < kBands; ++b) {
        const QRect r(kParamLeft + b * kBandButtonPitch, kBandButtonTop, kBandButtonSize, kBandButtonSize);
        QPushButton* button = MakeButton(pane, QStringLiteral("rzbEq%1Out%2").arg(b + 1).arg(sfx), ch_,
                                         QString::number(b + 1), r, "band", true);
        const QString c = ColourToQColor(HandleColour(b)).name();
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: #15171b; color: %1; border: 1px solid #3c424b;"
                           " border-radius: 3px; font: bold 13px; }"
                           "QPushButton:hover { border-color: %1; }"
                           "QPushButton:checked { background: #343a44; border: 2px solid %1; }")
                .arg(c));
        bandGroup_->addButton(button, b);
        bandButtons_[static_cast<std::size_t>(b)] = button;
        // SelectBand checks the button itself; with clicked as the trigger that does not call it a
        // second time.
        connect(button, &QPushButton::clicked, this, [this, b] { SelectBand(b, true); });
    }
    const std::array<const char*, 3> names = {"Freq", "Bw", "Gain"};
    const std::array<const char*, 3> keys = {"SID_EQ_FREQ", "SID_EQ_BW", "SID_EQ_GAIN"};
    // The gain range is symmetric: kBandGainZero is the middle of the slider, with kBandGainZero
    // steps of 0.1 dB on either side.
    const std::array<int, 3> maxima = {kFreqIndexMax, kQStepMax, 2 * kBandGainZero};
    for (int i = 0; i < 3; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int y = kParamRowTop + i * kParamRowPitch;
        const QString n = QString::fromLatin1(names[k]);
        MakeLabel(pane, "lbEq" + n + "Out" + sfx, ch_, GetSidText(keys[k]),
                  QRect(kParamLeft, y, kParamCaptionWidth, 20), "caption");
        bandTexts_[k] = MakeValueBox(pane, "cvdEq" + n + "Out" + sfx, ch_, QString(),
                                     QRect(kParamTextLeft, y, kParamTextWidth, 20), true, "value");
        bandSliders_[k] = MakeParamSlider(pane, "isEq" + n + "Out" + sfx, ch_, maxima[k],
                                          QRect(kParamLeft, y + 24, kParamWidth, 18));
        connect(bandSliders_[k], &QSlider::valueChanged, this, [this, i] { BandSliderChange(i); });
    }
    // The frequency text takes the keys of the selected band; the others only show.
    bandTexts_[kFreqSlider]->setFocusPolicy(Qt::StrongFocus);
    bandTexts_[kFreqSlider]->installEventFilter(this);

    showGain_ = Named(new QRadioButton(QStringLiteral("Mag"), pane), "rbShowGainOut" + sfx, ch_);
    showPhase_ = Named(new QRadioButton(QStringLiteral("Phase"), pane), "rbShowPhaseOut" + sfx, ch_);
    for (QRadioButton* r : {showGain_, showPhase_}) {
        r->setProperty("role", "mode");
        r->setFocusPolicy(Qt::NoFocus);
    }
    showGain_->setGeometry(kModeGain);
    showPhase_->setGeometry(kModePhase);
    showGain_->setChecked(true);
    // SetPhaseMode sets both radio buttons itself, so a call from code and a click end in the same
    // state.
    connect(showGain_, &QRadioButton::clicked, this, [this] { SetPhaseMode(false); });
    connect(showPhase_, &QRadioButton::clicked, this, [this] { SetPhaseMode(true); });
}

// ---------------------------------------------------------------------------------------------
// Screen refresh

void OutputPage::Refresh() {
    // Loads the controls and the bypass caption but computes no band or crossover curve;
    // ComputeAll does that from the editor values loaded here.
    editor_->SetNowIndex(0);
    LoadFromModel();
    // The mask carries one bit per output, at the position SidePos gives. With position 2, a mask
    // of binary 0100 shifts to 1 and the equaliser counts as bypassed.
    ShowEqBypass((ctx_.Model().eqBypassMask(ch_) >> SidePos(ch_)) & 1);
}

void OutputPage::LoadFromModel() {
    // Setting the sliders and lists below raises their change signals. With the guard held, the
    // handlers return before they store anything, so the model's values are not written back and
    // sent.
    UpdatingScreenGuard guard(ctx_);
    const LUnitControl& m = ctx_.Model();
    const Crossover x = m.crossover(ch_);
    for (bool low : {true, false}) {
        CrossoverControls& c = Xover(low);
        const int index = low ? x.hpfFreq : x.lpfFreq;
        const int slope = low ? x.hpfSlope : x.lpfSlope;
        c.freq->setValue(index);
        c.text->setText(RefreshFrequencyText(CrossoverFrequency(index)));
        // Slope code 3 selects row 2. Code 0 has no row, so the list stays where it was and only
        // the bypass button is set; releasing bypass then applies the slope still shown in the
        // list.
        if (slope != 0) {
            c.slope->setCurrentIndex(slope - 1);
            c.bypass->setChecked(false);
        } else {
            c.bypass->setChecked(true);
        }
    }
    for (int b = 0; b < kBands; ++b) {
        const BandValues v = BandFromModel(m, ch_, b);
        // Q goes in as the model's table step, not as the Q value held in v. The remaining fields
        // are passed in their converted form.
        editor_->SetEqParamValue(b, v.frequency, m.band(ch_, b).q, v.gain, v.type, v.bypass);
        // A remembered Q belongs to the band that was shown before; it must not be restored into
        // the values just loaded.
        peakQ_[static_cast<std::size_t>(b)].reset();
    }
    eqBypass_->setChecked((m.eqBypassMask(ch_) >> SidePos(ch_)) & 1);
}

// ---------------------------------------------------------------------------------------------
// Band selection and the selected band's panel

void OutputPage::ShowBandParams(bool enabled, double q, double gain, double frequency) {
    // The guard stops the slider handlers, which would queue these values as a user edit. It also
    // stops them from writing the texts, so the texts are set by hand below.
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
    // The frequency text shows the value as passed in, even where the slider had to take a
    // neighbouring or limiting index. Gain and Q texts are made from the clamped slider positions.
    bandTexts_[kFreqSlider]->setText(FrequencyText(frequency));
    bandTexts_[kGainSlider]->setText(GainPositionText(position));
    bandTexts_[kQSlider]->setText(QStepText(qStep));
}

// The frequency text is the one panel field with the key filter. Qt ignores setFocus on a disabled
// widget, so ShowBandParams has to enable the field first.
void OutputPage::FocusBandKeys() {
    bandTexts_[kFreqSlider]->setFocus(Qt::OtherFocusReason);
}

// The band's handle, its parameters and fill, and the total.
void OutputPage::ShowSelected(int b, const BandValues& v) {
    plot_->DrawBandHandle(b, v.gain, Plot::kBandHandle);
    plot_->ShowBandDetail(v.type, b, v.gain, v.q, true);
    // Remembered so that ShowDetail can put the same detail back after the curves have been
    // recomputed for another response mode.
    detail_ = b;
    plot_->DrawTotal(ch_);
    draw_->UpdateCurvePage();
}

// Shows the band with the editor's present values and makes no store itself. With focusKeys false
// the focus stays where it is, for callers whose user is working in another control.
void OutputPage::SelectBand(int b, bool focusKeys) {
    bandButtons_[static_cast<std::size_t>(b)]->setChecked(true);
    const BandValues v = EditorBand(b);
    editor_->SetNowIndex(b);
    ShowBandParams(true, v.q, v.gain, v.frequency);
    ShowSelected(b, v);
    paramLabel_->show();
    if (focusKeys) FocusBandKeys();
}

// Clears the selection in the buttons, the panel and the editor but leaves the plot alone. That
// suits DragCrossover, where the crossover's own detail replaces the band's at the next tick.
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
    EndBandSelection();
    plot_->ShowBandDetail(0, 0, 0.0, 0.0, false);
    // With -1, ShowDetail matches neither a band nor a crossover slot and so draws no detail.
    detail_ = -1;
    plot_->DrawTotal(ch_);
    draw_->UpdateCurvePage();
}

// Does the same as SelectBand for band 0 without moving the focus, except that the key hint above
// the plot is not switched on.
void OutputPage::SelectFirstBand() {
    bandButtons_[0]->setChecked(true);
    const BandValues v = EditorBand(0);
    editor_->SetNowIndex(0);
    ShowBandParams(true, v.q, v.gain, v.frequency);
    ShowSelected(0, v);
}

// Drawing and storing read a band from the editor through this method, so the editor has to be up
// to date first. Q comes back as a value here; GetQStep gives the table step.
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
    // The engineering values are turned back into table positions. Gain and Q are clamped before
    // the narrowing casts, since a negative index would wrap to a large unsigned number.
    band.freq = static_cast<std::uint16_t>(FreqIndexOf(v.frequency));
    band.gain = static_cast<std::uint16_t>(std::clamp(GainToIndex(v.gain), 0, 2 * kBandGainZero));
    band.q = static_cast<std::uint8_t>(std::clamp(QToIndex(v.q), 0, kQStepMax));
    band.type = static_cast<std::uint8_t>(v.type);
    // A band that has left types 1 to 4 no longer needs its remembered Q. EditorChange has to read
    // that Q before it calls this method.
    if (!ShelfOrPass(v.type)) peakQ_[static_cast<std::size_t>(b)].reset();
    owner_.EditFrom(ch_, [&](LUnitControl& m) { m.SetPeqBand(ch_, b, band, v.bypass); });
}

// ---------------------------------------------------------------------------------------------
// Band editor, sliders and keys

void OutputPage::EditorChange() {
    // A drag stores and sends the band itself; the editor's change events for its writes would
    // send it once more.
    if (drag_->Held() != HandleDrag::kNoHandle) return;
    const int b = editor_->GetNowIndex();
    if (b < 0 || b >= kBands) return;

    // Q follows the type. While the screen is filled the editor shows what the model holds as it
    // is, so nothing is corrected then.
    if (ctx_.UpdatingScreen()) return;
    // StoreBand runs near the end, so the model still holds the band as it was before this change.
    // Comparing the types tells a change of type from a change of another field.
    const PeqBand held = ctx_.Model().band(ch_, b);
    const int type = editor_->GetTypeValue(b);
    const int qStep = editor_->GetQStep(b);
    int wanted = qStep;
    auto& peakQ = peakQ_[static_cast<std::size_t>(b)];
    // Entering types 1 to 4 sets kShelfQStep, and the old Q is kept only when it comes from
    // outside them. If a peak band at step 20 goes to type 1 and then type 2, peakQ stays 20, and
    // returning to type 0 restores 20. Within one such type Q is just capped at kShelfQStepMax. A
    // change between two types outside the range keeps the model's Q.
    if (ShelfOrPass(type) && type != held.type) {
        if (!ShelfOrPass(held.type)) peakQ = held.q;
        wanted = kShelfQStep;
    } else if (ShelfOrPass(type)) {
        wanted = std::min(qStep, kShelfQStepMax);
    } else if (type != held.type) {
        wanted = ShelfOrPass(held.type) && peakQ ? *peakQ : held.q;
    }
    if (wanted != qStep) {
        // The correction's own change event has nothing left to do.
        UpdatingScreenGuard quiet(ctx_);
        editor_->SetQValue(b, wanted);
    }

    // Read after the correction, so the curve, the model and the panel get the corrected Q.
    const BandValues v = EditorBand(b);
    bandButtons_[static_cast<std::size_t>(b)]->setChecked(true);
    editor_->SetNowIndex(b);
    // The band's curve is computed before ShowSelected draws the total, which would otherwise show
    // the old response of this band.
    ComputeBand(*plot_, b, v);
    ShowSelected(b, v);
    StoreBand(b);
    ShowBandParams(true, v.q, v.gain, v.frequency);
}

// Handles mouse moves on the sliders and also the band keys, which act by moving a slider. It
// updates the text at once and leaves the editor, the curve and the model to the tick.
void OutputPage::BandSliderChange(int which) {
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
                s->setValue(kShelfQStepMax);  // runs this handler again with the limit
                return;
            }
            bandTexts_[kQSlider]->setText(QStepText(v));
            pendingBand_.qStep = v;
            break;
        default:
            bandTexts_[kGainSlider]->setText(GainPositionText(v));
            // The inverse of the text's formula: a position 35 above kBandGainZero is 3.5 dB.
            pendingBand_.gain = (v - kBandGainZero) / 10.0;
            break;
    }
    tmEqCurve_->start();
}

// Every field that changed since the last tick, not only the last one, reaches the editor.
void OutputPage::BandCurveTick() {
    // RunPendingCurveTimers calls this directly while the timer is still running, so it is stopped
    // here to avoid a second tick.
    tmEqCurve_->stop();
    // Taking the record also empties it, so the same edit is applied once. If no band is selected
    // by now, the edit is dropped.
    const BandEdit item = std::exchange(pendingBand_, {});
    const int b = editor_->GetNowIndex();
    if (b < 0 || b >= kBands) return;
    // The editor's change event for a write runs EditorChange, which draws and stores the band. A
    // field that was not touched is skipped and causes no such round.
    if (item.frequency) editor_->SetFreqValue(b, *item.frequency);
    if (item.qStep) editor_->SetQValue(b, *item.qStep);
    if (item.gain) editor_->SetGainValue(b, *item.gain);
}

// Returns true for a band key even when the slider is disabled, so the key is used up and does not
// reach the text field. Keys outside the list return false.
bool OutputPage::BandKey(int key) {
    int which = 0, step = 0;
    switch (key) {
        case Qt::Key_Left:
            which = kFreqSlider, step = -1;
            break;
        case Qt::Key_Right:
            which = kFreqSlider, step = 1;
            break;
        // Equal and Underscore are accepted beside Plus and Minus, so on keyboards where they
        // share a key it works with or without Shift.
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
    // QSlider limits the value to its range, so a step past either end changes nothing and raises
    // no signal.
    if (s->isEnabled()) s->setValue(s->value() + step);
    return true;
}

// Returning true consumes the event. A key that BandKey does not know goes on to the frequency
// text as usual.
bool OutputPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox*>(watched)) return true;
    if (event->type() == QEvent::KeyPress && watched == bandTexts_[kFreqSlider])
        return BandKey(static_cast<QKeyEvent*>(event)->key());
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Dragging on the plot

void OutputPage::DragBand(int b, double frequency, double gain) {
    // EditorChange ignores both writes while a handle is held. That lets one StoreBand below carry
    // the new frequency and the new gain together, where two change events would store a
    // half-moved band first.
    editor_->SetFreqValue(b, frequency);
    editor_->SetGainValue(b, gain);
    bandButtons_[static_cast<std::size_t>(b)]->setChecked(true);
    editor_->SetNowIndex(b);
    StoreBand(b);
    // Only the band number is kept; the tick reads the values from the editor and so draws the
    // latest position, however many moves came in between.
    pendingDragBand_ = b;
    tmMouseEqCurve_->start();
}

void OutputPage::DragCurveTick() {
    tmMouseEqCurve_->stop();
    const std::optional<int> b = std::exchange(pendingDragBand_, std::nullopt);
    if (!b) return;
    const BandValues v = EditorBand(*b);
    ShowBandParams(true, v.q, v.gain, v.frequency);
    // Comes after ShowBandParams, since the field must be enabled to take the focus.
    FocusBandKeys();
    ComputeBand(*plot_, *b, v);
    ShowSelected(*b, v);
    paramLabel_->show();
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
    // The frequency is taken back from the slider and not from the mouse, so the curve is drawn at
    // the index that is stored.
    pendingCrossover_[lowCut ? 0 : 1] = {true, CrossoverFrequency(x.freq->value()), slope};
    tmHpLpCurve_->start();
    // An unchanged slider raises no signal, so its handler has not stored anything; storing here
    // keeps it to one store per move in both cases.
    if (!moved) StoreCrossover(lowCut, slope);
    // Grabbing a crossover ends the band selection, so that the keys no longer edit a band.
    const int b = editor_->GetNowIndex();
    if (b >= 0 && b < kBands) EndBandSelection();
}

// The signal does not say which handle was let go, so both texts are reset. The one that was not
// dragged is left untouched by the early return in SetCrossoverTextColour.
void OutputPage::DragRelease() {
    SetCrossoverTextColour(true, false);
    SetCrossoverTextColour(false, false);
}

void OutputPage::SetCrossoverTextColour(bool lowCut, bool dragging) {
    QLineEdit* t = Xover(lowCut).text;
    // Repeated moves of one drag ask for the same colour; returning early spares a restyle for
    // each of them.
    if (t->property("dragging").toBool() == dragging) return;
    t->setProperty("dragging", dragging);
    // Changing a dynamic property does not restyle the widget by itself. Without unpolish and
    // polish the [dragging="true"] rule would not take effect or go away.
    t->style()->unpolish(t);
    t->style()->polish(t);
}

// ---------------------------------------------------------------------------------------------
// Crossover controls

int OutputPage::SlopeCode(bool lowCut) {
    // Row 2 gives code 3. A set bypass button gives 0 whatever the row, and so does a list without
    // a current row, as -1 + 1 = 0.
    const CrossoverControls& x = Xover(lowCut);
    return x.bypass->isChecked() ? 0 : x.slope->currentIndex() + 1;
}

// The frequency index is read from the slider, so a caller that changes the frequency has to move
// the slider first. The slope is passed in as a code, with 0 for bypass.
void OutputPage::StoreCrossover(bool lowCut, int slope) {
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
    // Low cut and high cut have a pending slot each, because they share one timer: an edit of one
    // must not overwrite a waiting edit of the other.
    pendingCrossover_[lowCut ? 0 : 1] = {true, f, slope};
    tmHpLpCurve_->start();
    StoreCrossover(lowCut, slope);
}

// A slope or bypass change is a single step, not a stream like a slider drag, so its curve is
// drawn straight away without the timer.
void OutputPage::CrossoverSlopeChange(bool lowCut) {
    if (ctx_.UpdatingScreen()) return;
    const int slope = SlopeCode(lowCut);
    ShowCrossover(lowCut, slope, CrossoverFrequency(Xover(lowCut).freq->value()));
    StoreCrossover(lowCut, slope);
}

void OutputPage::ShowCrossover(bool lowCut, int slope, double frequency) {
    const int slot = lowCut ? Plot::kLowCutSlot : Plot::kHighCutSlot;
    // The filter curve is computed first, as DrawTotal below has to include it. Callers pass the
    // frequency already converted from the slider index.
    ComputeCrossover(*plot_, lowCut, slope, frequency);
    plot_->ShowBandDetail(kCrossoverDetail, slot, 0.0, 0.0, true);
    detail_ = slot;
    plot_->DrawTotal(ch_);
    draw_->UpdateCurvePage();
}

void OutputPage::CrossoverCurveTick() {
    tmHpLpCurve_->stop();
    for (bool low : {true, false}) {
        CrossoverEdit& p = pendingCrossover_[low ? 0 : 1];
        if (!p.pending) continue;
        // Cleared before drawing, so that a later tick started by the other filter does not draw
        // this one again.
        p.pending = false;
        ShowCrossover(low, p.slope, p.frequency);
    }
}

// ---------------------------------------------------------------------------------------------
// Plot strip buttons and the response mode

void OutputPage::EqBypassClick() {
    // The new state is the opposite of the model's, not the button's, because a checkable button
    // has already flipped itself when clicked arrives.
    const bool on = !((ctx_.Model().eqBypassMask(ch_) >> SidePos(ch_)) & 1);
    if (ctx_.UpdatingScreen()) {
        // The click is refused while the screen is being filled; !on is the model's state, so this
        // undoes the button's own flip.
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
    // The caption starts a third across and a quarter down the plot. At the design size of 1070 x
    // 255 that is x 356, y 63, and it follows the plot as that grows.
    draw_->DrawTextA(draw_->width() / 3, draw_->height() / 4, kCaptionFontSize, kCaptionColour,
                     QString::fromLatin1(kCaptionFont), on ? QStringLiteral("BYPASS") : QString());
    draw_->UpdateCurvePage();
}

void OutputPage::SetPhaseMode(bool phase) {
    showGain_->setChecked(!phase);
    showPhase_->setChecked(phase);
    // The radio buttons are already right at this point. With the mode unchanged there is nothing
    // to recompute, and the owner is not told of a change.
    if (plot_->PhaseMode() == phase) return;
    plot_->SetPhaseMode(phase);
    // The plot's mode is set before this, so the curves are computed for the new response. The
    // axis and the detail are then brought in line with them before the page is updated.
    ComputeAll();
    ApplyPhaseAxis(*draw_, phase);
    ShowDetail();
    draw_->UpdateCurvePage();
    draw_->update();
    owner_.PhaseModeChanged(ch_);
}

// Bands come from the editor, crossovers from the model. A slider edit still waiting for its tick
// is in neither, so it is not part of these curves until the tick has run.
void OutputPage::ComputeAll() {
    std::vector<BandValues> bands;
    for (int b = 0; b < kBands; ++b) bands.push_back(EditorBand(b));
    ComputeOutputCurves(*plot_, bands, ctx_.Model().crossover(ch_), ch_);
}

void OutputPage::ShowDetail() {
    // detail_ shares one number range: 0 to kBands - 1 is a band, the two cut slots are
    // crossovers, and other values mean no detail. Band values are read afresh, as they may have
    // changed since the detail was last drawn.
    if (detail_ >= 0 && detail_ < kBands) {
        const BandValues v = EditorBand(detail_);
        plot_->ShowBandDetail(v.type, detail_, v.gain, v.q, true);
    } else if (detail_ == Plot::kLowCutSlot || detail_ == Plot::kHighCutSlot) {
        plot_->ShowBandDetail(kCrossoverDetail, detail_, 0.0, 0.0, true);
    } else {
        plot_->ShowBandDetail(0, 0, 0.0, 0.0, false);
    }
}

// The curve data stay as they are; only the colour of the total becomes that of shownAs. The
// overlays that are switched on are removed and drawn again after it, each in its own output's
// colour.
void OutputPage::RedrawTotal(int shownAs) {
    plot_->RemoveSlotCurve(Plot::kTotalSlot);
    plot_->DrawSlotCurve(Plot::kTotalSlot, CurveColour(shownAs));
    for (int n = 0; n < kOutputs; ++n) {
        QPushButton* b = overlays_[static_cast<std::size_t>(n)];
        if (!b || !b->isChecked()) continue;
        plot_->RemoveSlotCurve(Plot::kFirstOverlaySlot + n);
        plot_->DrawSlotCurve(Plot::kFirstOverlaySlot + n, CurveColour(kInputs + n));
    }
    draw_->UpdateCurvePage();
}

// Changes the label alone. ch_ stays the same, so edits on this page still go to its own output.
void OutputPage::ShowAs(int shownAs) {
    channelLabel_->setText("Out" + Sfx(shownAs));
    channelLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(OutputTextColour(shownAs)));
}

// Does the waiting work now instead of at the timeout. A slider edit exists only in pendingBand_
// until its tick, so the model would lack it without this call; crossover and drag edits are
// stored already and lack just their curves.
void OutputPage::RunPendingCurveTimers() {
    if (tmEqCurve_->isActive()) BandCurveTick();
    if (tmHpLpCurve_->isActive()) CrossoverCurveTick();
    if (tmMouseEqCurve_->isActive()) DragCurveTick();
}

// ---------------------------------------------------------------------------------------------
// Equaliser reset

void OutputPage::ResetBands() {
    editor_->SetNowIndex(0);
    // The model is reset first because the loop below reads the default values back from it.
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
            // Computed from the editor and not from v, so the curve matches what the editor now
            // reports for the band.
            ComputeBand(*plot_, b, EditorBand(b));
        }
    }
    // Runs after the guard is released and after the curves are computed, as it draws the total
    // and updates the page that the loop left untouched. The focus is not moved.
    SelectBand(0, false);
}

}  // namespace tessaly
