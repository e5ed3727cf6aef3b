// Building one output page's controls at their design geometry: the plot strip, the crossovers,
// the band editor and the band panel, and the panes and overlay toggles the output pages share.

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "curves/colour_qt.h"
#include "curves/colours.h"
#include "curves/handle_drag.h"
#include "curves/plot.h"
#include "curves/response_passes.h"
#include "curves/response_plot.h"
#include "curves/response_plot_target.h"
#include "editors/peq_allpass.h"
#include "model/typed_value.h"
#include "model/unit_control.h"
#include "model/value_encoding.h"
#include "model/value_grid.h"
#include "ui/pages/field_habits.h"
#include "ui/pages/output_page.h"
#include "ui/pages/output_pages.h"
#include "ui/pages/value_entry.h"
#include "ui/text/localisation.h"
#include "ui/window/caption_fit.h"
#include "ui/window/control_factory.h"
#include "ui/window/page_component.h"

namespace tessaly {

namespace {

// --- Geometry at the design size. Upper group 1096 x 284, lower group 1068 x 290 of which the
// right 172 pixels hold the output's gain strip.
constexpr QRect kChannelLabel{14, 4, 58, 20};
constexpr QRect kParamHint{76, 4, 338, 20};
constexpr QRect kShowChStrip{420, 2, 340, 24};
constexpr QRect kEqBypassButton{776, 3, 77, 22};
// The reset button takes the room up to the next button: its caption may need two lines.
constexpr QRect kEqResetButton{857, 3, 75, 22};
constexpr QRect kEqShowAllButton{934, 3, 104, 22};
constexpr QRect kOutputPlot{13, 27, 1070, 255};

constexpr QRect kLowCutBox{8, 8, 208, 134};
constexpr QRect kHighCutBox{8, 148, 208, 134};
// The kX rectangles are relative to their box, not to the pane, so one set serves both the low-cut
// and the high-cut box.
constexpr QRect kXTitle{10, 6, 112, 20};
constexpr QRect kXBypass{126, 6, 74, 20};
constexpr QRect kXSlider{10, 36, 116, 18};
constexpr QRect kXText{130, 34, 70, 22};
constexpr QRect kXSlopeLabel{10, 66, 190, 20};
constexpr QRect kXSlope{10, 86, 190, 24};

// Same left edge and width as the editor: EqColumnWords works out the column centres from the
// title's width, so the two rectangles must change together.
constexpr QRect kEqTitle{222, 8, 480, 18};
constexpr QRect kEditor{222, 14, 480, 272};

// The band panel spans 710 to 884, between the editor's right edge at 702 and the gain strip,
// which begins at 1068 - 172 = 896.
constexpr int kParamLeft = 710;
constexpr int kParamWidth = 174;
constexpr QRect kParamTitle{kParamLeft, 7, kParamWidth, 20};
constexpr int kBandButtonTop = 32;
constexpr int kBandButtonSize = 24;
// Buttons of 24 pixels stand one pixel apart. Seven of them fill the panel exactly: 6 * 25 + 24 =
// 174.
constexpr int kBandButtonPitch = 25;
// The three rows start at 68, 118 and 168. The last slider ends at 168 + 24 + 18 = 210, which
// leaves the mode buttons at 232 clear.
constexpr int kParamRowTop = 68;
constexpr int kParamRowPitch = 50;
constexpr int kParamCaptionWidth = 78;
constexpr int kParamTextLeft = kParamLeft + 80;
constexpr int kParamTextWidth = kParamWidth - 80;
constexpr QRect kModeGain{kParamLeft, 232, 80, 24};
constexpr QRect kModePhase{kParamLeft + 88, 232, 86, 24};

// The rules select on the dynamic property "role", so a control gets its look from the role string
// given when it is made. Qt matches such properties when it polishes a widget; a later change, as
// with "dragging", shows only after the widget is polished again.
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
    border-radius: 3px; font: bold 10px; padding: 0px; }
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

// Turns a channel index into the output number used in object names and captions, counted from 1:
// channel kInputs gives "1", kInputs + 2 gives "3".
QString Sfx(int ch) {
    return QString::number(ch - kInputs + 1);
}

QSlider* MakeParamSlider(QWidget* parent, const QString& name, int tag, int max, const QRect& r) {
    QSlider* s = MakeSlider(parent, name, tag, Qt::Horizontal, 0, max, r, "param");
    // Without a focus policy, a click on the slider leaves the keyboard focus where it was, for
    // instance in the frequency text that takes the band's keys.
    s->setFocusPolicy(Qt::NoFocus);
    return s;
}

// Keeps a pane the size of its group when the window's layout resizes the group.
class PaneFollower : public QObject {
  public:
    // The follower is a child of the pane, so it is deleted along with it and pane_ cannot outlive
    // its target. Qt drops the event filter when the follower goes.
    PaneFollower(QGroupBox* group, QWidget* pane) : QObject(pane), pane_(pane) {
        group->installEventFilter(this);
    }

  protected:
    // Returning false lets the group go on to handle its own resize. The filter is installed on
    // the group alone, so the cast of watched to QWidget holds.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) pane_->resize(static_cast<QWidget*>(watched)->size());
        return false;
    }

  private:
    QWidget* pane_;
};

// The column titles above the band editor, each word centred over its column.
class EqColumnTitle : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    // The caption is split and placed anew at each paint, so a translated text or a new width
    // needs no further step.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        for (const ColumnWord& w : EqColumnWords(text(), width())) {
            // A word wider than its column stays centred on it.
            const QRect cell(w.centre - width(), 0, 2 * width(), height());
            p.drawText(cell, Qt::AlignHCenter | Qt::AlignVCenter, w.word);
        }
    }
};

}  // namespace

// Places each word of a six-word caption at the centre of its editor column. At the design width
// of 480, u = 412 / 5 = 82, the columns start at 12, 40, 130, 220, 310 and 406, and the centres
// come out at 22, 81, 171, 261, 355 and 440.
std::vector<ColumnWord> EqColumnWords(const QString& caption, int width) {
    const QStringList words = caption.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // The band editor's columns: number, frequency, Q, gain, type, bypass (its own layout rule).
    const int u = (width - 68) / 5;
    // Left edges and widths must follow the editor's own layout rule; a change to one side alone
    // moves the words off their columns.
    const std::array<int, 6> left = {12, 40, 48 + u, 56 + 2 * u, 64 + 3 * u, 78 + 4 * u};
    const std::array<int, 6> span = {20, u, u, u, u + 8, u - 14};
    std::vector<ColumnWord> placed;
    // A caption that does not split into exactly six words cannot be matched to columns, for
    // example when a translation uses two words for one of them. It is then placed whole in the
    // middle, with its spacing reduced to single blanks.
    if (words.size() != static_cast<qsizetype>(left.size())) {
        placed.push_back({words.join(' '), width / 2});
        return placed;
    }
    for (std::size_t i = 0; i < left.size(); ++i)
        placed.push_back({words[static_cast<qsizetype>(i)], left[i] + span[i] / 2});
    return placed;
}

// Gives the colour as "#rrggbb", ready to be put into a style sheet.
QString OutputTextColour(int ch) {
    // The dark curve colours (Out4's blue) are lifted so that they read on the dark ground.
    const QColor c = ColourToQColor(CurveColour(ch));
    // The weighted sum is the perceived brightness on a scale of 0 to 255. Pure blue reaches only
    // 0.114 * 255 = 29, so it is lifted; a colour at 60 or above is used as it is.
    if (0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue() >= 60) return c.name();
    // Moves a component two fifths of the way to 255, which keeps the hue recognisable: pure blue
    // (0, 0, 255) becomes (102, 102, 255).
    auto lift = [](int v) { return (v * 3 + 255 * 2) / 5; };
    return QColor(lift(c.red()), lift(c.green()), lift(c.blue())).name();
}

// Makes the styled ground on which an output page's controls sit. The group owns the pane, and the
// pane's style sheet reaches the controls placed in it.
QWidget* MakeOutputPane(QGroupBox* group, const QString& name) {
    auto* pane = new QWidget(group);
    pane->setObjectName(name);
    // Sets only the starting size; PaneFollower reacts to later resizes of the group.
    pane->setGeometry(0, 0, group->width(), group->height());
    pane->setStyleSheet(kStyle);
    // The group's other controls (another component's) stay reachable above the pane.
    pane->lower();
    // The pane owns the follower through its QObject parent, so the pointer need not be kept.
    new PaneFollower(group, pane);
    return pane;
}

// Here output picks the caption and the colour, while tag only goes to MakeButton. On an output's
// page the tag is that page's channel, and on the overview it is the shown output itself.
QPushButton* MakeOverlayToggle(QWidget* parent, const QString& name, int tag, int output, const QRect& r) {
    auto* b = MakeButton(parent, name, tag, "Out" + Sfx(output), r, "overlay", true);
    const QString c = OutputTextColour(output);
    // The button's own sheet takes precedence over the pane's. A single arg() call fills both
    // places marked %1.
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: #17191d; color: #7d8590; border: 1px solid #3c424b;"
                       " border-radius: 10px; font: bold 11px; text-align: left; padding-left: 24px; }"
                       "QPushButton:hover { border-color: #6d7580; }"
                       "QPushButton:checked { color: %1; border-color: %1; background: #101215; }")
            .arg(c));
    // The lamp: dark while off, lit in the curve colour while on.
    auto* lamp = new QLabel(b);
    // The lamp is 8 pixels square, centred vertically, and ends at x = 16; the caption's left
    // padding of 24 keeps the text clear of it.
    lamp->setGeometry(8, r.height() / 2 - 4, 8, 8);
    // The lamp covers part of the button; without this a click on it would not reach the button.
    lamp->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto paintLamp = [lamp, c](bool on) {
        lamp->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px; border: 1px solid #000;")
                                .arg(on ? c : QStringLiteral("#2a2e35")));
    };
    // Signal toggled comes only on a change of state, so the dark look of the initial off state
    // has to be set by hand.
    paintLamp(false);
    // Listening to toggled rather than clicked keeps the lamp right when code calls setChecked, as
    // the overview does. With the lamp as context, the connection ends when the lamp is deleted.
    QObject::connect(b, &QPushButton::toggled, lamp, paintLamp);
    return b;
}

// ---------------------------------------------------------------------------------------------
// Building

void OutputPage::FitCaptions() {
    // No caption of this page needs to go below this to fit, in any language.
    constexpr int kFloorPixels = 8;
    // Each caption goes in as a span of one and is fitted by itself, while the three band captions
    // go in together as one set. The qualified name is needed because this method hides the free
    // function.
    for (QWidget* w : captions_) tessaly::FitCaptions(std::span<QWidget* const>(&w, 1), kFloorPixels);
    tessaly::FitCaptions(bandCaptions_, kFloorPixels);
}

// Runs once per output, from OutputPages::Build. The plot strip goes into the upper group and all
// the rest into one pane in the lower group.
void OutputPage::Build(QGroupBox* upper, QGroupBox* lower) {
    BuildPlotStrip(MakeOutputPane(upper, "plFftOut" + Sfx(ch_)));
    // Lower group: crossovers, band editor, selected band. The right end stays free.
    QWidget* pane = MakeOutputPane(lower, "plParamEqOut" + Sfx(ch_));
    BuildCrossovers(pane);
    BuildEditor(pane);
    BuildBandPanel(pane);
    // No band is selected yet, so the panel starts disabled, with neutral values. This comes last
    // because the panel's controls must exist first.
    ShowBandParams(false, kQTable[0], 0.0, kLowestBandFrequency);
}

void OutputPage::BuildPlotStrip(QWidget* top) {
    const QString sfx = Sfx(ch_);
    channelLabel_ = MakeLabel(top, "lbFftChannelOut" + sfx, ch_, "Out" + sfx, kChannelLabel, "channel");
    // This sheet sets only the colour; the font comes from the pane's rule for the "channel" role.
    channelLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(OutputTextColour(ch_)));
    paramLabel_ = MakeLabel(top, "lbFftParamOut" + sfx, ch_, GetSidText("SID_PARAM_KEY"), kParamHint, "hint");
    paramLabel_->hide();
    auto* strip = Named(new QWidget(top), "rzgFftShowChOut" + sfx, ch_);
    strip->setGeometry(kShowChStrip);
    growth_.Add(strip, GrowthRule{kHalf});
    // Two counters: n is the output, slot the place in the strip. The page's own output is skipped
    // and takes no place, so on the second output's page the toggles for n = 0, 2, 3 stand in
    // places 0, 1, 2.
    for (int n = 0, slot = 0; n < kOutputs; ++n) {
        if (n == ch_ - kInputs) continue;
        QPushButton* b =
            MakeOverlayToggle(strip, QStringLiteral("vrbShow%1Out%2").arg(n + 1).arg(sfx), ch_, kInputs + n,
                              kOverlayToggle.translated(slot++ * kOverlayTogglePitch, 0));
        // Indexed by output, not by place. The page's own entry gets no button here, and
        // OutputPages tests for null before it uses one.
        overlays_[static_cast<std::size_t>(n)] = b;
        // Passed to the owner because an overlay shows another output's curve, and only the owner
        // reaches all the pages.
        connect(b, &QPushButton::toggled, this, [this, n](bool on) { owner_.OverlayToggle(ch_, n, on); });
    }
    eqBypass_ = MakeButton(top, "vrbEqBypassOut" + sfx, ch_, GetSidText("SID_BYPASS_EQ"), kEqBypassButton,
                           "action", true);
    // CaptionButton does not go through MakeButton, so the role and the focus policy are set by
    // hand to match its neighbours.
    auto* reset = Named(new CaptionButton(GetSidText("SID_RESET_EQ"), top), "vrbEqResetOut" + sfx, ch_);
    reset->setProperty("role", "action");
    reset->setFocusPolicy(Qt::NoFocus);
    reset->setWordWrap(true);
    reset->setGeometry(kEqResetButton);
    QPushButton* showAll = MakeButton(top, "vrbEqShowAllOut" + sfx, ch_, GetSidText("SID_SHOW_ALL_EQ"),
                                      kEqShowAllButton, "action", true);
    // All three move with the right edge and are fitted as captions. The cast gives the braced
    // list a single element type.
    for (QPushButton* b : {eqBypass_, static_cast<QPushButton*>(reset), showAll}) {
        growth_.Add(b, kFollowRight);
        captions_.push_back(b);
    }
    // Signal clicked comes from the user, not from setChecked, so updating the button from the
    // model does not start a new bypass edit.
    connect(eqBypass_, &QPushButton::clicked, this, [this] { EqBypassClick(); });
    // The page changes nothing itself here; it only has the owner announce the request for this
    // channel.
    connect(reset, &QPushButton::clicked, this, [this] { emit owner_.eqResetRequested(ch_); });
    connect(showAll, &QPushButton::clicked, this, [this](bool on) {
        draw_->SetParameterDisplay(on);
        draw_->update();
    });

    draw_ = Named(new LMyFFTDrawPhase(top), "fftDrawOut" + sfx, ch_);
    draw_->setGeometry(kOutputPlot);
    growth_.Add(draw_, kGrowBoth);
    ApplyResponsePlotSettings(*draw_);
    ApplyPhaseAxis(*draw_, false);
    // The chain is plot, target, widget: the plot draws through the target, which draws on draw_.
    // Each is built on the one before, so this order is fixed.
    target_ = std::make_unique<FFTDrawTarget>(*draw_);
    plot_ = std::make_unique<Plot>(target_.get());
    plot_->SetPhaseMode(false);
    drag_ = new HandleDrag(*draw_);
    // Calling setChecked raises no clicked signal, so SelectBand must be called explicitly. The
    // band buttons are made later in the build, but a grab can happen only once the user reaches
    // the plot.
    connect(drag_, &HandleDrag::bandGrabbed, this, [this](int b) {
        bandButtons_[static_cast<std::size_t>(b)]->setChecked(true);
        SelectBand(b, true);
    });
    connect(drag_, &HandleDrag::bandMoved, this, &OutputPage::DragBand);
    connect(drag_, &HandleDrag::crossoverMoved, this, &OutputPage::DragCrossover);
    connect(drag_, &HandleDrag::released, this, &OutputPage::DragRelease);
}

// Builds both filters with the same code; low picks the names, the box, the caption and the
// factory value.
void OutputPage::BuildCrossovers(QWidget* pane) {
    const QString sfx = Sfx(ch_);
    for (bool low : {true, false}) {
        const QString kind = low ? "LowCut" : "HighCut";
        auto* box = new QFrame(pane);
        box->setObjectName("rzg" + kind + "Out" + sfx);
        box->setProperty("role", "box");
        box->setGeometry(low ? kLowCutBox : kHighCutBox);
        // The controls are kept in the page, one set per filter. The lambdas below capture the
        // slider pointer or the flag by value, never this local reference.
        CrossoverControls& x = Xover(low);
        captions_.push_back(MakeLabel(box, "lb" + kind + "FreqOut" + sfx, ch_,
                                      GetSidText(low ? "SID_HPF" : "SID_LPF"), kXTitle, "title"));
        x.bypass = MakeButton(box, "rzb" + kind + "BypassOut" + sfx, ch_, GetSidText("SID_HLP_BYPASS"),
                              kXBypass, "xbypass", true);
        captions_.push_back(x.bypass);
        x.freq = MakeParamSlider(box, "is" + kind + "FreqOut" + sfx, ch_, kFreqIndexMax, kXSlider);
        x.text = MakeValueBox(box, "cvd" + kind + "FreqOut" + sfx, ch_, QString(), kXText, true, "value");
        captions_.push_back(MakeLabel(box, "lb" + kind + "SlopOut" + sfx, ch_, GetSidText("SID_HLP_SLOP"),
                                      kXSlopeLabel, "caption"));
        x.slope = Named(new QComboBox(box), "rzc" + kind + "SlopOut" + sfx, ch_);
        x.slope->setProperty("role", "slope");
        x.slope->setFocusPolicy(Qt::NoFocus);
        // The list's row is the slope code less one; code 0 (filter off) has no row.
        for (int code = 1; !SlopeName(code).empty(); ++code) {
            const std::string_view name = SlopeName(code);
            // A string_view need not end in a zero byte, so its length is passed along.
            x.slope->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        }
        x.slope->setGeometry(kXSlope);
        x.slope->installEventFilter(this);
        // A typed frequency is turned into a slider step and set on the slider, so it takes the
        // same path through valueChanged as a drag.
        ValueEntry::Attach(
            x.text, FrequencyGrid(),
            [s = x.freq] {
                // The range is always given, so the entry accepts a value at any time; the band
                // texts below give none while no band is selected.
                return std::optional(std::pair{s->minimum(), s->maximum()});
            },
            [s = x.freq](int step) { s->setValue(step); });
        SliderHabits::Attach(x.freq,
                             [this, low] {
                                 // The factory value is read from the default preset on demand,
                                 // for this channel and this filter.
                                 const Crossover factory = PresetImage::Default().CrossoverOf(ch_);
                                 return std::optional<int>(low ? factory.hpfFreq : factory.lpfFreq);
                             },
                             {x.text});
        // The connections come after the list is filled: adding the first item moves a combo box's
        // current index from -1 to 0, which would otherwise call CrossoverSlopeChange during the
        // build.
        connect(x.freq, &QSlider::valueChanged, this, [this, low] { CrossoverFreqChange(low); });
        connect(x.slope, &QComboBox::currentIndexChanged, this, [this, low] { CrossoverSlopeChange(low); });
        // Slope and bypass share one handler, which is told only the filter and so has to work for
        // a change of either control.
        connect(x.bypass, &QPushButton::clicked, this, [this, low] { CrossoverSlopeChange(low); });
    }
}

void OutputPage::BuildEditor(QWidget* pane) {
    const QString sfx = Sfx(ch_);
    auto* title = Named(new EqColumnTitle(GetSidText("SID_EQ_PARAM_TITLE"), pane), "lbEqOut" + sfx, ch_);
    title->setProperty("role", "columns");
    title->setGeometry(kEqTitle);
    editor_ = Named(new TMyPEQAllpass(pane), "peqPeqOut" + sfx, ch_);
    // A row's number in its band's handle colour, so that the two are matched at a glance.
    std::vector<QColor> handleColours;
    // Row b gets handle colour b, so the order of kHandleColours must stay that of the bands.
    for (Colour c : kHandleColours) handleColours.push_back(ColourToQColor(c));
    editor_->SetRowNumberColours(std::move(handleColours));
    editor_->SetChannelNumber(kBands);
    editor_->SetTitleVisable(false);
    editor_->SetTopBottomSpace(15);
    editor_->SetEditBackColor(Qt::white);
    editor_->SetBypassBackColor(QColor(0xc0, 0xc0, 0xc0));
    editor_->SetLabelColor(QColor(0xd8, 0xdd, 0xe4));
    editor_->setGeometry(kEditor);
    editor_->SetNowIndex(kNoBand);
    editor_->SetNowIndex(-1);
    connect(editor_, &TMyPEQAllpass::changed, this, [this] { EditorChange(); });
    connect(editor_, &TMyPEQAllpass::editMouseDown, this, [this] {
        const int b = editor_->GetNowIndex();
        // The index can lie outside the bands when no row is selected. Passing false leaves the
        // keyboard focus in the editor, where the user has just clicked; the number buttons pass
        // true.
        if (b >= 0 && b < kBands) SelectBand(b, false);
    });
    // Reports the wheel over a type cell as handled and does nothing else with it.
    connect(editor_, &TMyPEQAllpass::peqTypeMouseWheel, this,
            [](Qt::KeyboardModifiers, int, QPoint, bool* handled) { *handled = true; });
}

void OutputPage::BuildBandPanel(QWidget* pane) {
    const QString sfx = Sfx(ch_);
    captions_.push_back(
        MakeLabel(pane, "lbEqParamOut" + sfx, ch_, GetSidText("SID_EQ_PARAM"), kParamTitle, "title"));
    bandGroup_ = new QButtonGroup(pane);
    // In an exclusive group a click cannot uncheck the checked button. To leave none checked, code
    // has to switch the exclusivity off for a moment.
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
        // The button's id is the band index from 0, although its caption counts from 1.
        bandGroup_->addButton(button, b);
        bandButtons_[static_cast<std::size_t>(b)] = button;
        // Signal clicked also comes when the checked button is pressed again, so this selects the
        // band anew and gives it the keys.
        connect(button, &QPushButton::clicked, this, [this, b] { SelectBand(b, true); });
    }
    // These arrays run in parallel, and their order must agree with kFreqSlider, kQSlider and the
    // grids below; otherwise a text would be read on the wrong scale.
    const std::array<const char*, 3> names = {"Freq", "Bw", "Gain"};
    const std::array<const char*, 3> keys = {"SID_EQ_FREQ", "SID_EQ_BW", "SID_EQ_GAIN"};
    // The gain slider runs from 0 to twice kBandGainZero, so zero gain sits exactly in the middle.
    const std::array<int, 3> maxima = {kFreqIndexMax, kQStepMax, 2 * kBandGainZero};
    for (int i = 0; i < 3; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int y = kParamRowTop + i * kParamRowPitch;
        const QString n = QString::fromLatin1(names[k]);
        bandCaptions_.push_back(MakeLabel(pane, "lbEq" + n + "Out" + sfx, ch_, GetSidText(keys[k]),
                                          QRect(kParamLeft, y, kParamCaptionWidth, 20), "caption"));
        bandTexts_[k] = MakeValueBox(pane, "cvdEq" + n + "Out" + sfx, ch_, QString(),
                                     QRect(kParamTextLeft, y, kParamTextWidth, 20), true, "value");
        bandSliders_[k] = MakeParamSlider(pane, "isEq" + n + "Out" + sfx, ch_, maxima[k],
                                          QRect(kParamLeft, y + 24, kParamWidth, 18));
        connect(bandSliders_[k], &QSlider::valueChanged, this, [this, i] { BandSliderChange(i); });
    }
    // The frequency text takes the keys of the selected band; each of the three takes a typed value
    // of it (its entry watches ahead of the band's keys).
    bandTexts_[kFreqSlider]->setFocusPolicy(Qt::StrongFocus);
    // Qt calls the filter installed last first. This one therefore has to be installed before
    // ValueEntry::Attach, so that a value being typed is not taken as band keys.
    bandTexts_[kFreqSlider]->installEventFilter(this);
    const std::array<const NumberGrid*, 3> grids = {&FrequencyGrid(), &QGrid(), &BandGainGrid()};
    for (std::size_t k = 0; k < 3; ++k) {
        QSlider* s = bandSliders_[k];
        ValueEntry::Attach(
            bandTexts_[k], *grids[k],
            [this, s]() -> std::optional<std::pair<int, int>> {
                const int b = editor_->GetNowIndex();
                // With no range the entry has nothing to set: that is the case without a selected
                // band and also while the slider is disabled.
                if (b < 0 || b >= kBands || !s->isEnabled()) return std::nullopt;
                return std::pair{s->minimum(), s->maximum()};
            },
            [s](int step) { s->setValue(step); });
        SliderHabits::Attach(
            s,
            [this, k]() -> std::optional<int> {
                const int b = editor_->GetNowIndex();
                if (b < 0 || b >= kBands) return std::nullopt;
                const PeqBand factory = PresetImage::Default().Band(ch_, b);
                return k == kFreqSlider ? factory.freq : k == kQSlider ? factory.q : factory.gain;
            },
            {bandTexts_[k]});
    }

    // Radio buttons with the same parent exclude each other, so these two need no button group.
    showGain_ = Named(new QRadioButton(QStringLiteral("Mag"), pane), "rbShowGainOut" + sfx, ch_);
    showPhase_ = Named(new QRadioButton(QStringLiteral("Phase"), pane), "rbShowPhaseOut" + sfx, ch_);
    for (QRadioButton* r : {showGain_, showPhase_}) {
        r->setProperty("role", "mode");
        r->setFocusPolicy(Qt::NoFocus);
    }
    showGain_->setGeometry(kModeGain);
    showPhase_->setGeometry(kModePhase);
    // Matches the plot, which BuildPlotStrip put in gain mode. Since only clicked is connected,
    // checking a button from code does not call SetPhaseMode.
    showGain_->setChecked(true);
    connect(showGain_, &QRadioButton::clicked, this, [this] { SetPhaseMode(false); });
    connect(showPhase_, &QRadioButton::clicked, this, [this] { SetPhaseMode(true); });
}

}  // namespace tessaly
