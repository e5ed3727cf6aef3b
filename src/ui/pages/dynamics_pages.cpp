/*
 * Builds the gate page of the inputs and the compressor page of the outputs, and keeps controls,
 * boxes, plots and the unit model in step. A control moved by the user reaches a change handler,
 * which stores the value, has the curve redrawn and shows the value on the linked channels. A
 * typed entry becomes a grid step that moves the control, so it takes the same path. Refreshes run
 * the other way, from model to controls. The context's UpdatingScreen flag separates the two
 * directions: the handlers return at once while it is set.
 */
#include "ui/pages/dynamics_pages.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <functional>
#include <limits>

#include "curves/transfer_plot.h"
#include "model/unit_control.h"
#include "model/value_encoding.h"
#include "ui/pages/dyn_rules.h"
#include "ui/pages/dyn_updown.h"
#include "ui/pages/field_habits.h"
#include "ui/pages/value_entry.h"
#include "ui/text/localisation.h"
#include "ui/window/application.h"
#include "ui/window/caption_fit.h"
#include "ui/window/control_factory.h"

namespace tessaly {

namespace {

// Channels are numbered inputs first, so the outputs run from here to kChannels - 1, while the
// strips and the link bits of the compressor page count from 0 at this channel.
constexpr int kFirstOutput = kInputs;

// Property names the event filter dispatches on.
constexpr char kTag[] = "Tag";
// Holds the GateField or CompField value of a box; kSide tells which of the two enums it belongs
// to.
constexpr char kField[] = "dynField";
constexpr char kSide[] = "dynSide";  // "gate" or "comp"

// One field of a gate or compressor strip: the name prefixes of its controls, the language key of
// its caption, its range and the text its box shows before the first refresh.
struct FieldDesc {
    // The channel's letter or digit is appended to the name, so "isGateAttackIn" becomes
    // "isGateAttackInA" on the first input.
    const char* slider;  // objectName prefix of the slider or spinner
    const char* box;
    const char* caption;
    const char* key;
    // The limits are control positions, not units. A time reads one more in ms than its position:
    // the hold minimum 9 is 10ms and the release maximum 2999 is 3000ms.
    int min;
    int max;
    const char* initialText;
};

// Indexed by DynamicsPages::GateField.
constexpr FieldDesc kGateFieldDescs[] = {
    {"isGateThresholdIn", "cvdGateThresholdIn", "lbGateThresholdIn", "SID_COMP_THRESHOLD",
     dyn::kGateThresholdMin, dyn::kGateThresholdMax, "+ 0.0dB"},
    {"isGateAttackIn", "cvdGateAttackIn", "lbGateAttackIn", "SID_COMP_ATTACK", 0, 998, "100ms"},
    {"isGateReleaseIn", "cvdGateReleaseIn", "lbGateReleaseIn", "SID_COMP_RELEASE", 0, 2999, "3000ms"},
    {"isGateHoldIn", "cvdGateHoldIn", "lbGateHoldIn", "SID_GATE_HOLD", 9, 998, "100ms"},
};
// Indexed by DynamicsPages::CompField.
constexpr FieldDesc kCompFieldDescs[] = {
    {"isCompThresholdOut", "cvdCompThresholdOut", "lbCompThresholdOut", "SID_COMP_THRESHOLD",
     dyn::kCompThresholdMin, dyn::kCompThresholdMax, "+20.0dB"},
    {"isCompAttackOut", "cvdCompAttackOut", "lbCompAttackOut", "SID_COMP_ATTACK", 0, 998, "50ms"},
    {"isCompReleaseOut", "cvdCompReleaseOut", "lbCompReleaseOut", "SID_COMP_RELEASE", 9, 2999, "500ms"},
    {"udCompRatioOut", "cvdCompRatioOut", "lbCompRatioOut", "SID_COMP_RATIO", 0, dyn::kRatioMax, "1:1.0"},
    {"udCompKneeOut", "cvdCompKneeOut", "lbCompKneeOut", "SID_COMP_KNEE", 0, dyn::kKneeMax, "12dB"},
};

// Left to right on screen.
constexpr int kGateColumns[] = {DynamicsPages::kGateThreshold, DynamicsPages::kGateAttack,
                                DynamicsPages::kGateHold, DynamicsPages::kGateRelease};
// The screen order differs from the order of CompField, so the build loop uses the column number
// for the place on screen and the value found here for the field table and the control arrays.
constexpr int kCompColumns[] = {DynamicsPages::kCompThreshold, DynamicsPages::kCompRatio,
                                DynamicsPages::kCompAttack, DynamicsPages::kCompRelease,
                                DynamicsPages::kCompKnee};
// The threshold box must hold "+20.0dB"; the spinner columns need the least room.
constexpr int kCompColumnWidths[] = {62, 46, 50, 54, 44};
// The left margin and the five widths come to 2 + 256 = 258, which must stay within the 260 pixels
// of kStripWidth; a column made wider has to take its room from another.
constexpr int kCompColumnsLeft = 2;
// Captions too long for one row over their columns take two rows, every other caption a row lower
// and free to spread to the middle of its neighbours' columns; if even that is too narrow, the
// captions of a page shrink together, no further than this.
constexpr int kCaptionFloorPixels = 9;
// Both rows lie between the head, which ends at 24, and the sliders, which start at 50 (37 + 13).
constexpr int kCaptionRowTop[] = {25, 37};
constexpr int kCaptionRowHeight = 13;
// Remembers the caption's one-row rectangle, because the two-row layout overwrites the real
// geometry and the next fit needs the starting place again.
constexpr char kCaptionColumn[] = "captionColumn";

// Geometry inside the page groups (upper 1096 x 284, lower 1068 x 290).
constexpr int kPlotLeft = 8;
constexpr int kPlotTop = 30;
constexpr int kPlotWidth = 800;
constexpr int kPlotHeight = 230;
constexpr int kNameTop = 5;
constexpr int kNameHeight = 22;
constexpr int kStripLeft = 6;
constexpr int kStripTop = 8;
constexpr int kStripWidth = 260;
// The fourth strip starts at 6 + 3 * 264 = 798 and ends at 1058, inside the 1068 pixels of the
// lower group.
constexpr int kStripGap = 4;
constexpr int kStripHeight = 276;
constexpr int kHeadHeight = 24;
constexpr int kCaptionTop = 30;
constexpr int kCaptionHeight = 16;
constexpr int kSliderTop = 50;
constexpr int kSliderHeight = 188;
constexpr int kSliderWidth = 26;
// The sliders end at 50 + 188 = 238, six pixels above the boxes, and the boxes end at 266, inside
// the strip's 276.
constexpr int kBoxTop = 244;
constexpr int kBoxHeight = 22;
constexpr int kSpinnerWidth = 30;
constexpr int kSpinnerHeight = 64;

const char* const kStripStyle =
    "QFrame[role=\"strip\"] { background: #1c1f24; border: 1px solid #353b44; border-radius: 4px; }"
    "QLabel { color: #c9d0d9; font-size: 11px; background: transparent; border: none; }"
    "QLabel[role=\"head\"] { color: #f2f5f8; font-size: 13px; font-weight: bold;"
    " background: #2a2f37; border-bottom: 1px solid #3c434d; border-top-left-radius: 4px;"
    " border-top-right-radius: 4px; }"
    "QLineEdit { background: #0c0e11; color: #7fe0ff; border: 1px solid #3a414b; border-radius: 2px;"
    " font: 11px 'DejaVu Sans Mono'; padding: 0 1px; selection-background-color: #2f6fa8; }"
    "QLineEdit:focus { border-color: #5aa7e8; }"
    "QSlider::groove:vertical { background: #08090b; width: 6px; border: 1px solid #30363e; border-radius: "
    "3px; }"
    "QSlider::add-page:vertical { background: qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #2c6da3, stop:1 "
    "#3f8fd0);"
    " width: 6px; border-radius: 3px; }"
    "QSlider::sub-page:vertical { background: #08090b; width: 6px; border-radius: 3px; }"
    "QSlider::handle:vertical { height: 12px; margin: 0 -9px; border-radius: 2px; border: 1px solid #15171a;"
    " background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #eef1f4, stop:0.45 #b9c0c9, stop:0.5 #4a5058,"
    " stop:0.55 #b9c0c9, stop:1 #8d949d); }"
    "QSlider::handle:vertical:hover { border-color: #5aa7e8; }"
    "QToolButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #3a4049, stop:1 #2a2f36);"
    " border: 1px solid #15171a; border-radius: 3px; }"
    "QToolButton:pressed { background: #1f5f94; }"
    "QToolButton:hover { border-color: #5aa7e8; }";

const char* const kNameStyle = "color: #f2f5f8; font-size: 14px; font-weight: bold; background: transparent;";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QString GateLetter(int c) {
    return QString(QChar('A' + c));
}
// Channel 4 reads "1" and channel 5 "2". The 3 is a literal, so it has to follow if the number of
// inputs changes.
QString CompDigit(int c) {
    return QString::number(c - 3);
}

QLabel* MakeCaption(QWidget* parent, const QString& name, const QString& text, QRect geometry) {
    return MakeLabel(parent, name, kNoTag, text, geometry, nullptr, Qt::AlignCenter);
}

// A typed-entry box; the event filter finds its channel, field and page by its properties.
QLineEdit* MakeBox(QWidget* parent, const QString& name, int tag, int field, const char* side,
                   const char* text, QRect geometry) {
    QLineEdit* b = MakeValueBox(parent, name, tag, QString::fromLatin1(text), geometry, false);
    b->setProperty(kField, field);
    b->setProperty(kSide, side);
    return b;
}

QSlider* MakeFieldSlider(QWidget* parent, const QString& name, int tag, const FieldDesc& desc,
                         QRect geometry) {
    QSlider* s = MakeSlider(parent, name, tag, Qt::Vertical, desc.min, desc.max, geometry);
    // Ten positions are 5 dB on a threshold and 10 ms on a time.
    s->setPageStep(dyn::kSliderPageStep);
    s->setSingleStep(1);
    return s;
}

QFrame* MakeStrip(QWidget* parent, int index, const QString& name, int tag) {
    auto* f = Named(new QFrame(parent), name, tag);
    // Set before the style sheet, since Qt evaluates a property selector when it styles the widget
    // and does not follow a later change of the property by itself.
    f->setProperty("role", "strip");
    f->setStyleSheet(kStripStyle);
    f->setGeometry(kStripLeft + index * (kStripWidth + kStripGap), kStripTop, kStripWidth, kStripHeight);
    return f;
}

}  // namespace

DynamicsPages::DynamicsPages(PageContext& context, QObject* parent) : PageComponent(context, parent) {}

void DynamicsPages::Build() {
    for (int part = 0; part < BuildParts(); ++part) BuildPart(part);
}

void DynamicsPages::BuildPart(int part) {
    // Setting ranges moves sliders, and their handlers must not take that for an edit.
    UpdatingScreenGuard guard(ctx_);
    if (part == 0) {
        // The timer belongs to the compressor curve but is made with the gate page, so part 0 has
        // to be built before a compressor edit can call StartCompDisp.
        tmCompDisp_ = new QTimer(ctx_.Window());
        tmCompDisp_->setObjectName("tmCompDisp");
        tmCompDisp_->setSingleShot(true);
        tmCompDisp_->setInterval(kCompDispIntervalMs);
        connect(tmCompDisp_, &QTimer::timeout, this, &DynamicsPages::tmCompDispTimer);
        BuildGatePage();
        // Only the plot and its heading are registered to grow, so the strips below keep their
        // fixed geometry. This has to follow the build, which creates both widgets.
        growth_.Add(ipGate_, kGrowBoth);
        growth_.Add(lbGateName_, kGrowWidth);
    } else {
        BuildCompPage();
        growth_.Add(ipComp_, kGrowBoth);
        growth_.Add(lbCompName_, kGrowWidth);
    }
}

void DynamicsPages::Relayout(const WindowGrowth& growth) {
    growth_.Apply(growth);
}

void DynamicsPages::CaptionsChanged() {
    // The pages are fitted separately, so long captions on one do not shrink those of the other.
    FitColumnCaptions(gateCaptions_, kGateFields);
    FitColumnCaptions(compCaptions_, kCompFields);
}

// The captions lie in build order, strip after strip with `columns` of them each, so i % columns
// is the column, and i - 1 and i + 1 are its neighbours as long as they are in the same strip. A
// run starts again from the remembered columns, so the geometry of an earlier fit does not carry
// over.
void DynamicsPages::FitColumnCaptions(const std::vector<QWidget*>& captions, int columns) {
    auto column = [&captions](std::size_t i) { return captions[i]->property(kCaptionColumn).toRect(); };
    for (std::size_t i = 0; i < captions.size(); ++i) captions[i]->setGeometry(column(i));
    // One row, at the captions' own size, when they fit.
    if (FitCaptions(captions, std::numeric_limits<int>::max())) return;
    // Two rows: a caption may spread towards its neighbours' columns as far as their middle, and
    // no further than it reaches on its other side, so that it stays centred over its own column.
    for (std::size_t i = 0; i < captions.size(); ++i) {
        const int col = static_cast<int>(i) % columns;
        const int centre = column(i).center().x();
        // An edge column has one neighbour, so only that side limits it, and its caption may hang
        // over the strip's edge until the last loop pulls it in. For the ratio, the centres 32, 86
        // and 134 give min(54, 48) = 48, hence a rectangle from 38 that is 96 wide.
        int reach = std::numeric_limits<int>::max();
        if (col > 0) reach = std::min(reach, centre - column(i - 1).center().x());
        if (col < columns - 1) reach = std::min(reach, column(i + 1).center().x() - centre);
        // Neighbours take different rows, and captions two columns apart share one. Both of those
        // stop at the centre of the column between them, so they cannot run into each other.
        captions[i]->setGeometry(centre - reach, kCaptionRowTop[col % 2], 2 * reach, kCaptionRowHeight);
    }
    FitCaptions(captions, kCaptionFloorPixels);
    // Each caption then takes just its text's room over its column, inside its strip.
    for (std::size_t i = 0; i < captions.size(); ++i) {
        QWidget* w = captions[i];
        // Measured only after FitCaptions, which may have shrunk the font. The text is read as a
        // property because the list holds plain QWidget pointers.
        const int width = QFontMetrics(w->font()).horizontalAdvance(w->property("text").toString()) + 4;
        const int strip = w->parentWidget()->width();
        // A text 84 wide over the centre 32 would start at -10 and is moved to 1. The inner max
        // keeps the upper bound from falling below the lower one, which std::clamp does not allow,
        // when a text is wider than the strip.
        const int left = std::clamp(column(i).center().x() - width / 2, 1, std::max(1, strip - 1 - width));
        w->setGeometry(left, w->y(), width, w->height());
    }
}

// Makes one strip per input and in it a caption, a slider and a box per column. The tag, field and
// side properties later let eventFilter and TypedEntry find channel and field from the widget
// alone, so a new control that takes part needs them too.
void DynamicsPages::BuildGatePage() {
    QGroupBox* upper = ctx_.UpperGroup(kGatePage);
    lbGateName_ = MakeCaption(upper, "lbGateName", "In A  " + GetSidText("SID_GATE"),
                              {kPlotLeft, kNameTop, kPlotWidth, kNameHeight});
    lbGateName_->setStyleSheet(kNameStyle);
    ipGate_ = new LTransferPlot(upper);
    ipGate_->setObjectName("ipGate");
    ipGate_->setGeometry(kPlotLeft, kPlotTop, kPlotWidth, kPlotHeight);
    // Until a channel is drawn the plot shows the untouched path, unity gain.
    ipGate_->SetCurve({{20, 20}, {-100, -100}});

    QGroupBox* lower = ctx_.LowerGroup(kGatePage);
    // Four columns of 65 pixels; the 26 pixel slider of the second one sits at 65 + 19 = 84 in the
    // strip.
    const int columnWidth = kStripWidth / 4;
    for (int c = 0; c < kInputs; ++c) {
        GateStrip& g = Gate(c);
        const QString x = GateLetter(c);
        QFrame* strip = MakeStrip(lower, c, "plGateIn" + x, c);
        g.name = MakeLabel(strip, "lbGateIn" + x, c, "In" + x, {0, 0, kStripWidth, kHeadHeight}, "head",
                           Qt::AlignCenter);
        g.name->setProperty(kSide, "gate");
        g.name->installEventFilter(this);
        for (int col = 0; col < kGateFields; ++col) {
            const int which = kGateColumns[col];
            const FieldDesc& desc = kGateFieldDescs[which];
            const int left = col * columnWidth;
            QLabel* caption = MakeCaption(strip, desc.caption + x, GetSidText(desc.key),
                                          {left, kCaptionTop, columnWidth, kCaptionHeight});
            caption->setProperty(kCaptionColumn, caption->geometry());
            gateCaptions_.push_back(caption);
            QSlider* s = MakeFieldSlider(
                strip, desc.slider + x, c, desc,
                {left + (columnWidth - kSliderWidth) / 2, kSliderTop, kSliderWidth, kSliderHeight});
            s->setProperty(kSide, "gate");
            s->installEventFilter(this);
            g.slider[static_cast<std::size_t>(which)] = s;
            QLineEdit* b = MakeBox(strip, desc.box + x, c, which, "gate", desc.initialText,
                                   {left + 3, kBoxTop, columnWidth - 6, kBoxHeight});
            b->installEventFilter(this);
            g.box[static_cast<std::size_t>(which)] = b;
            // The callback gives the default preset's value as a slider position, so a stored
            // threshold of 140 becomes -40; the times need no conversion.
            SliderHabits::Attach(s,
                                 [c, which] {
                                     const GateParams f = PresetImage::Default().Gate(c);
                                     const int v = which == kGateThreshold
                                                       ? f.threshold - dyn::kThresholdOffset
                                                   : which == kGateAttack  ? f.attack
                                                   : which == kGateRelease ? f.release
                                                                           : f.hold;
                                     return std::optional<int>(v);
                                 },
                                 {b});
            connect(s, &QSlider::valueChanged, this,
                    [this, c, which](int p) { GateSliderChange(c, which, p); });
        }
    }
}

// Works like the gate page, except that a column holds either a slider or a spinner and that the
// columns differ in width, so `left` is summed up from column to column instead of being
// multiplied.
void DynamicsPages::BuildCompPage() {
    QGroupBox* upper = ctx_.UpperGroup(kCompPage);
    lbCompName_ = MakeCaption(upper, "lbCompName", "Out 1  " + GetSidText("SID_COMP"),
                              {kPlotLeft, kNameTop, kPlotWidth, kNameHeight});
    lbCompName_->setStyleSheet(kNameStyle);
    ipComp_ = new LTransferPlot(upper);
    ipComp_->setObjectName("ipComp");
    ipComp_->setGeometry(kPlotLeft, kPlotTop, kPlotWidth, kPlotHeight);
    ipComp_->SetCurve({{20, 20}, {-100, -100}});

    QGroupBox* lower = ctx_.LowerGroup(kCompPage);
    for (int c = kFirstOutput; c < kChannels; ++c) {
        CompStrip& s = Comp(c);
        const QString k = CompDigit(c);
        QFrame* strip = MakeStrip(lower, c - kFirstOutput, "plCompOut" + k, c);
        s.name = MakeLabel(strip, "lbCompOut" + k, c, "Out" + k, {0, 0, kStripWidth, kHeadHeight}, "head",
                           Qt::AlignCenter);
        s.name->setProperty(kSide, "comp");
        s.name->installEventFilter(this);
        int left = kCompColumnsLeft;
        for (int col = 0; col < kCompFields; ++col) {
            const int which = kCompColumns[col];
            const FieldDesc& desc = kCompFieldDescs[which];
            const int columnWidth = kCompColumnWidths[col];
            QLabel* caption = MakeCaption(strip, desc.caption + k, GetSidText(desc.key),
                                          {left, kCaptionTop, columnWidth, kCaptionHeight});
            caption->setProperty(kCaptionColumn, caption->geometry());
            compCaptions_.push_back(caption);
            // Threshold, attack and release come first in CompField and are sliders. Ratio and
            // knee follow and are spinners, kept in an array of their own at which - kCompRatio,
            // so the knee is spinner[1]. Another order of the enum would break this split here and
            // in the methods below that use it.
            if (which <= kCompRelease) {
                QSlider* sl = MakeFieldSlider(
                    strip, desc.slider + k, c, desc,
                    {left + (columnWidth - kSliderWidth) / 2, kSliderTop, kSliderWidth, kSliderHeight});
                sl->setProperty(kSide, "comp");
                sl->installEventFilter(this);
                s.slider[static_cast<std::size_t>(which)] = sl;
                connect(sl, &QSlider::valueChanged, this,
                        [this, c, which](int p) { CompSliderChange(c, which, p); });
            } else {
                auto* ud = Named(new LUpDown(strip), desc.slider + k, c);
                ud->setRange(desc.min, desc.max);
                // Centred on the height of the sliders beside it: 50 + (188 - 64) / 2 = 112.
                ud->setGeometry(left + (columnWidth - kSpinnerWidth) / 2,
                                kSliderTop + (kSliderHeight - kSpinnerHeight) / 2, kSpinnerWidth,
                                kSpinnerHeight);
                s.spinner[static_cast<std::size_t>(which - kCompRatio)] = ud;
                connect(ud, &LUpDown::valueChanged, this,
                        [this, c, which](int p) { udCompRatioOut1ChangingEx(c, which, p); });
            }
            QLineEdit* b = MakeBox(strip, desc.box + k, c, which, "comp", desc.initialText,
                                   {left + 2, kBoxTop, columnWidth - 4, kBoxHeight});
            b->installEventFilter(this);
            s.box[static_cast<std::size_t>(which)] = b;
            if (which > kCompRelease)
                ForwardWheel(b, s.spinner[static_cast<std::size_t>(which - kCompRatio)]);
            if (which <= kCompRelease)
                SliderHabits::Attach(s.slider[static_cast<std::size_t>(which)],
                                     [c, which] {
                                         const CompParams f = PresetImage::Default().Comp(c);
                                         const int v = which == kCompThreshold
                                                           ? f.threshold - dyn::kThresholdOffset
                                                       : which == kCompAttack ? f.attack
                                                                              : f.release;
                                         return std::optional<int>(v);
                                     },
                                     {b});
            left += columnWidth;
        }
    }
}

// --- texts ---

QString DynamicsPages::GateSliderText(int which, int p) const {
    // ThresholdText takes the stored value, so the offset is added back: position -40 is passed as
    // 140. The time text takes the position as it is.
    if (which == kGateThreshold) return Q(ThresholdText(p + dyn::kThresholdOffset));
    return Q(GateTimeText(p));
}

QString DynamicsPages::CompSliderText(int which, int p) const {
    switch (which) {
        case kCompThreshold:
            return Q(ThresholdText(p + dyn::kThresholdOffset));
        case kCompRatio:
            return Q(dyn::FormatRatioText(p));
        case kCompKnee:
            return Q(KneeText(p));
        // Attack and release share one time format.
        default:
            return Q(CompTimeText(p));
    }
}

// Reads the live control, not the model, so a curve drawn from it shows the position on screen
// whether or not it has been stored yet.
int DynamicsPages::CompPosition(int c, int which) const {
    const CompStrip& s = Comp(c);
    if (which >= kCompRatio) return s.spinner[static_cast<std::size_t>(which - kCompRatio)]->value();
    return s.slider[static_cast<std::size_t>(which)]->value();
}

int DynamicsPages::CompRatioPosition(int ch) const {
    // Answers 0 for an input, for a number outside the channels and, below, for a null spinner
    // pointer, so the caller needs no check of its own.
    if (ch < kFirstOutput || ch >= kChannels) return 0;
    const LUpDown* ratio = Comp(ch).spinner[0];
    return ratio ? ratio->value() : 0;
}

// Goes through the control's own setter, so a position outside its range is clamped and a real
// change raises the change handler. A caller that only wants to show a value has to hold an
// UpdatingScreenGuard.
void DynamicsPages::SetCompPosition(int c, int which, int p) {
    CompStrip& s = Comp(c);
    if (which >= kCompRatio)
        s.spinner[static_cast<std::size_t>(which - kCompRatio)]->setValue(p);
    else
        s.slider[static_cast<std::size_t>(which)]->setValue(p);
}

// --- curves ---

void DynamicsPages::DrawGateCurve(int c) {
    // The threshold comes from the slider, so a refresh has to move the sliders before it draws.
    const dyn::TransferPoints pts = dyn::GateCurve(Gate(c).slider[kGateThreshold]->value());
    std::vector<QPointF> curve;
    for (const auto& p : pts.curve) curve.emplace_back(p.x, p.y);
    ipGate_->SetCurve(std::move(curve));
    ipGate_->SetMarker(QPointF(pts.marker.x, pts.marker.y));
    lbGateName_->setText("In " + GateLetter(c) + "  " + GetSidText("SID_GATE"));
    // Stored before the signal goes out, so a slot that asks for the plotted input gets the new
    // one. Drawing the same input again emits again.
    gatePlotInput_ = c;
    // The large meter follows the plotted input, and its heading names it.
    emit GatePlotInputChanged(c);
}

// The shape depends on threshold, ratio and knee, all passed as positions. Attack and release play
// no part in it, yet editing them also leads here and so brings their output into the plot.
void DynamicsPages::DrawCompCurve(int c) {
    const dyn::TransferPoints pts = dyn::CompCurve(CompPosition(c, kCompThreshold),
                                                   CompPosition(c, kCompRatio), CompPosition(c, kCompKnee));
    std::vector<QPointF> curve;
    for (const auto& p : pts.curve) curve.emplace_back(p.x, p.y);
    ipComp_->SetCurve(std::move(curve));
    ipComp_->SetMarker(QPointF(pts.marker.x, pts.marker.y));
    lbCompName_->setText("Out " + CompDigit(c) + "  " + GetSidText("SID_COMP"));
    compPlotOutput_ = c;
    emit CompPlotOutputChanged(c);
}

// A running timer is left alone instead of being restarted, so a long drag still redraws once per
// interval and not only after it stops. Edits within one interval share a single redraw.
void DynamicsPages::StartCompDisp() {
    if (!tmCompDisp_->isActive()) tmCompDisp_->start();
}

void DynamicsPages::tmCompDispTimer() {
    // The channel is read when the timer fires, so of two outputs edited within one interval the
    // later one is drawn.
    DrawCompCurve(lastCompEdited_);
}

// --- model ---

void DynamicsPages::SetGateValue(int c, int which, int p) {
    // The model takes a whole parameter set, so the current one is copied, one field is replaced
    // and the set is written back; the other fields keep their values.
    GateParams g = ctx_.Model().gate(c);
    // The offset makes a threshold fit the unsigned field: -180 becomes 0 and -40 becomes 140.
    // Times are stored as their position.
    const auto v = static_cast<std::uint16_t>(which == kGateThreshold ? p + dyn::kThresholdOffset : p);
    switch (which) {
        case kGateThreshold:
            g.threshold = v;
            break;
        case kGateAttack:
            g.attack = v;
            break;
        case kGateRelease:
            g.release = v;
            break;
        case kGateHold:
            g.hold = v;
            break;
        default:
            return;
    }
    if (!ctx_.UpdatingScreen()) ctx_.Model().SetGate(c, g);
}

void DynamicsPages::SetCompValue(int c, int which, int p) {
    CompParams r = ctx_.Model().comp(c);
    switch (which) {
        // The inner block ends the guard before the UpdatingScreen test at the bottom. Held to the
        // end of the method, it would keep the new threshold from being stored.
        case kCompThreshold: {
            UpdatingScreenGuard guard(ctx_);
            Comp(c).slider[kCompThreshold]->setValue(p);
            r.threshold = static_cast<std::uint16_t>(p + dyn::kThresholdOffset);
            break;
        }
        case kCompAttack:
            r.attack = static_cast<std::uint16_t>(p);
            break;
        case kCompRelease:
            r.release = static_cast<std::uint16_t>(p);
            break;
        case kCompRatio:
            r.ratio = static_cast<std::uint8_t>(p);
            break;
        case kCompKnee:
            r.knee = static_cast<std::uint8_t>(p);
            break;
        default:
            return;
    }
    if (!ctx_.UpdatingScreen()) ctx_.Model().SetComp(c, r);
}

// Shows the value on the inputs of the link group, where bit k stands for input k: a mask of 5
// means A and C. Only controls and texts change here; nothing is written to the model. Without the
// guard, a slider that moves would enter GateSliderChange and start another round over the group.
void DynamicsPages::ShowLinkedGate(int c, int which, int p) {
    UpdatingScreenGuard guard(ctx_);
    const int group = ctx_.Model().LinkGroup(c);
    for (int k = 0; k < kInputs; ++k) {
        if (!(group & (1 << k))) continue;
        Gate(k).slider[static_cast<std::size_t>(which)]->setValue(p);
        Gate(k).box[static_cast<std::size_t>(which)]->setText(GateSliderText(which, p));
    }
}

void DynamicsPages::ShowLinkedComp(int c, int which, int p) {
    UpdatingScreenGuard guard(ctx_);
    const int group = ctx_.Model().LinkGroup(c);
    for (int k = 0; k < kOutputs; ++k) {
        // Link bits count the outputs from 0, so bit 1 is channel kFirstOutput + 1.
        const int ch = kFirstOutput + k;
        if (!(group & (1 << k))) continue;
        // An edited ratio or knee spinner already holds the value, and its handler has written the
        // box. The slider handler writes no box, so an edited slider's channel has to pass through
        // here to get its text.
        if (ch == c && which >= kCompRatio) continue;
        SetCompPosition(ch, which, p);
        Comp(ch).box[static_cast<std::size_t>(which)]->setText(CompSliderText(which, p));
    }
}

// --- handlers ---

void DynamicsPages::GateSliderChange(int c, int which, int p) {
    // What follows is for edits only: a slider moved by a refresh or by a linked channel must not
    // be stored as if the user had moved it.
    if (ctx_.UpdatingScreen()) return;
    gatePlotInput_ = c;
    Gate(c).box[static_cast<std::size_t>(which)]->setText(GateSliderText(which, p));
    // Drawn at once, unlike the compressor curve, and for the time fields too, so that moving a
    // time slider also brings its input into the plot.
    DrawGateCurve(c);
    SetGateValue(c, which, p);
    ShowLinkedGate(c, which, p);
}

void DynamicsPages::CompSliderChange(int c, int which, int p) {
    if (ctx_.UpdatingScreen()) return;
    StartCompDisp();
    // The timer fires from the event loop, after this handler has returned, so naming the channel
    // after the start is still in time.
    lastCompEdited_ = c;
    compPlotOutput_ = c;
    SetCompValue(c, which, p);
    ShowLinkedComp(c, which, p);
}

void DynamicsPages::udCompRatioOut1ChangingEx(int c, int which, int p) {
    if (ctx_.UpdatingScreen()) return;
    const LUpDown* ud = Comp(c).spinner[static_cast<std::size_t>(which - kCompRatio)];
    if (p < ud->minimum() || p > ud->maximum()) return;
    Comp(c).box[static_cast<std::size_t>(which)]->setText(CompSliderText(which, p));
    StartCompDisp();
    lastCompEdited_ = c;
    compPlotOutput_ = c;
    SetCompValue(c, which, p);
    ShowLinkedComp(c, which, p);
}

// --- typed entries ---

namespace {
void Finish(QLineEdit* box, const QString& text, bool caretToEnd) {
    box->setText(text);
    if (caretToEnd) box->setCursorPosition(static_cast<int>(text.size()));
}

// Nothing to take: a refusal (the text stays for another try) or no number of the field's unit.
constexpr int kNoStep = -1;
// Both marks are negative, so neither passes the callers' step >= 0 test. They differ in what
// becomes of the box: a refusal leaves it untouched, while no step has it rewritten with the value
// held.
constexpr int kRefused = -2;

// The grid step typed into `box` among lo..hi. A text that is no number changes nothing; one the
// older reader could not even take apart (`report` throws) is still reported by the caller.
int TypedStepOf(QLineEdit* box, const NumberGrid& grid, int lo, int hi, const std::function<void()>& report) {
    // An index comes back for Exact and Nearest alike, so a number between two steps is taken as a
    // step, not refused.
    const TypedStep typed = ReadFieldStep(box, grid, lo, hi);
    switch (typed.outcome) {
        case TypedStep::Outcome::Exact:
        case TypedStep::Outcome::Nearest:
            return typed.index;
        case TypedStep::Outcome::OutOfRange:
            return kRefused;
        case TypedStep::Outcome::NotANumber:
            break;
    }
    // The older reader is called for its exception. It throws before the caller has cleared the
    // box, so the typed text survives; if it returns normally, the entry counts as no step.
    report();
    return kNoStep;
}

// A threshold typed into box, taken by its slider s (the gate's and the compressor's alike).
void TypedThresholdInto(QLineEdit* box, QSlider* s) {
    // The grid counts stored thresholds and the slider counts positions, so the limits go up by
    // 180 and the result comes down again. For the gate they become 0 and 180; a typed -20.0 dB is
    // step 140 and moves the slider to -40.
    const int off = dyn::kThresholdOffset;
    const std::string text = box->text().toStdString();
    const int step = TypedStepOf(box, ThresholdGrid(), s->minimum() + off, s->maximum() + off,
                                 [&] { dyn::TypedThreshold(text, s->value()); });
    if (step == kRefused) return;
    // A step the slider already holds is not set again, so nothing is stored; the box is only
    // rewritten in its typed form.
    const bool changed = step >= 0 && step - off != s->value();
    box->clear();
    // The change handler runs inside setValue and may write the slider text into this very box, so
    // Finish has to come afterwards to leave the typed form. It reads the slider again and so
    // shows the position really held.
    if (changed) s->setValue(step - off);
    Finish(box, Q(dyn::TypedThresholdText(s->value())), !changed);
}

// An attack, release or hold time typed into box, taken by its slider s.
void TypedTimeInto(QLineEdit* box, QSlider* s) {
    const std::string text = box->text().toStdString();
    // Step and position are the same number here, without an offset: position 49 is written back
    // as "50ms". The limits are the slider's own, so an entry below 10 ms is out of range for a
    // hold, which starts at 9, but not for an attack, which starts at 0.
    const int step = TypedStepOf(box, TimeGrid(), s->minimum(), s->maximum(),
                                 [&] { dyn::TypedTime(text, s->minimum(), s->maximum(), s->value()); });
    if (step == kRefused) return;
    const bool changed = step >= 0 && step != s->value();
    box->clear();
    if (changed) s->setValue(step);
    Finish(box, Q(dyn::TypedTimeText(s->value())), !changed);
}
}  // namespace

void DynamicsPages::TypedGateThreshold(int c) {
    TypedThresholdInto(Gate(c).box[kGateThreshold], Gate(c).slider[kGateThreshold]);
}

void DynamicsPages::TypedGateTime(int c, int which) {
    const auto w = static_cast<std::size_t>(which);
    TypedTimeInto(Gate(c).box[w], Gate(c).slider[w]);
}

void DynamicsPages::TypedCompThreshold(int c) {
    TypedThresholdInto(Comp(c).box[kCompThreshold], Comp(c).slider[kCompThreshold]);
}

void DynamicsPages::TypedCompTime(int c, int which) {
    const auto w = static_cast<std::size_t>(which);
    TypedTimeInto(Comp(c).box[w], Comp(c).slider[w]);
}

void DynamicsPages::TypedCompRatio(int c) {
    QLineEdit* box = Comp(c).box[kCompRatio];
    LUpDown* ud = Comp(c).spinner[0];
    const std::string text = box->text().toStdString();
    // The steps are spinner positions; 15 is written back as "Limit". The change passes through
    // udCompRatioOut1ChangingEx, just as a click on the spinner does.
    const int step =
        TypedStepOf(box, RatioGrid(), ud->minimum(), ud->maximum(), [&] { dyn::TypedRatio(text); });
    if (step == kRefused) return;
    const bool changed = step >= 0 && step != ud->value();
    box->clear();
    if (changed) ud->setValue(step);
    Finish(box, Q(dyn::FormatRatioText(ud->value())), !changed);
}

void DynamicsPages::TypedCompKnee(int c) {
    QLineEdit* box = Comp(c).box[kCompKnee];
    LUpDown* ud = Comp(c).spinner[1];
    const std::string text = box->text().toStdString();
    const int step = TypedStepOf(box, KneeGrid(), ud->minimum(), ud->maximum(),
                                 [&] { dyn::TypedKnee(text, ud->value()); });
    if (step == kRefused) return;
    const bool changed = step >= 0 && step != ud->value();
    box->clear();
    if (changed) ud->setValue(step);
    // The spinner handler writes KneeText as well, so the knee, like the ratio, has no separate
    // typed form as thresholds and times do.
    Finish(box, Q(KneeText(ud->value())), !changed);
}

// Sends the text of a box to the rule of its field, chosen by the properties MakeBox has set. It
// runs on Enter and when the box loses the focus; the flag turns a call that arrives during
// another one into nothing.
void DynamicsPages::TypedEntry(QLineEdit* box) {
    if (inTypedEntry_) return;
    inTypedEntry_ = true;
    const int c = box->property(kTag).toInt();
    const int which = box->property(kField).toInt();
    const bool gate = box->property(kSide).toString() == QLatin1String("gate");
    try {
        if (gate && which == kGateThreshold)
            TypedGateThreshold(c);
        else if (gate)
            TypedGateTime(c, which);
        else if (which == kCompThreshold)
            TypedCompThreshold(c);
        else if (which == kCompRatio)
            TypedCompRatio(c);
        else if (which == kCompKnee)
            TypedCompKnee(c);
        else
            TypedCompTime(c, which);
    } catch (const std::exception& e) {
        // The typed text stays in the box; nothing was stored or sent.
        inTypedEntry_ = false;
        // The flag is lowered before the message appears, so an entry made while it is open is not
        // swallowed.
        TessalyApplication::ShowErrorBox(QString::fromStdString(e.what()));
        return;
    }
    inTypedEntry_ = false;
}

// Puts back the text of the control's present position, in the slider form and not the typed one.
// It serves Escape as well as a refused number in a box the user has left.
void DynamicsPages::ShownBack(QLineEdit* box) {
    const int c = box->property(kTag).toInt();
    const int which = box->property(kField).toInt();
    if (box->property(kSide).toString() == QLatin1String("gate")) {
        CancelField(box, GateSliderText(which, Gate(c).slider[static_cast<std::size_t>(which)]->value()));
    } else if (which >= kCompRatio) {
        CancelField(box, CompSliderText(
                             which, Comp(c).spinner[static_cast<std::size_t>(which - kCompRatio)]->value()));
    } else {
        CancelField(box, CompSliderText(which, Comp(c).slider[static_cast<std::size_t>(which)]->value()));
    }
}

bool DynamicsPages::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // A press on a strip's name, slider or box plots that channel without changing a value.
        // The event is not consumed, so the widget still reacts to it as usual. The spinners carry
        // no kSide and have no filter, so a press on them does not come through here.
        case QEvent::MouseButtonPress: {
            const QVariant side = watched->property(kSide);
            if (!side.isValid()) break;
            const int c = watched->property(kTag).toInt();
            if (side.toString() == QLatin1String("gate"))
                DrawGateCurve(c);
            else
                DrawCompCurve(c);
            break;
        }
        case QEvent::FocusOut: {
            // Only leaving the box for another control counts, not the window losing the focus
            // (an error box of this very entry would otherwise re-run it).
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
            if (auto* box = qobject_cast<QLineEdit*>(watched)) {
                TypedEntry(box);
                // A refused number is not left behind in a box the user has left.
                if (!FieldRefusal(box).isEmpty()) ShownBack(box);
            }
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            auto* box = qobject_cast<QLineEdit*>(watched);
            if (!box || !box->property(kSide).isValid()) break;
            if (key == Qt::Key_Escape) {
                ShownBack(box);
                // Consumed, so Escape goes no further. Enter, by contrast, still reaches the box
                // once its entry has been handled.
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) TypedEntry(box);
            break;
        }
        default:
            break;
    }
    return PageComponent::eventFilter(watched, event);
}

// --- refresh ---

void DynamicsPages::RefreshInput(int ch) {
    // A number that is not an input is ignored, so the caller may pass a channel of either kind.
    if (ch < 0 || ch >= kInputs) return;
    // Moving the sliders raises their change handlers, which stay quiet only while UpdatingScreen
    // is set. This method does not set it, so the caller has to.
    const GateParams g = ctx_.Model().gate(ch);
    GateStrip& s = Gate(ch);
    s.slider[kGateThreshold]->setValue(g.threshold - dyn::kThresholdOffset);
    s.slider[kGateAttack]->setValue(g.attack);
    s.slider[kGateRelease]->setValue(g.release);
    s.slider[kGateHold]->setValue(g.hold);
    // The texts come from the model's value and not from the slider, which clamps: a stored hold
    // of 5 leaves the slider at 9 while the box gets the text for 5.
    s.box[kGateThreshold]->setText(Q(ThresholdText(g.threshold)));
    s.box[kGateAttack]->setText(Q(GateTimeText(g.attack)));
    s.box[kGateRelease]->setText(Q(GateTimeText(g.release)));
    s.box[kGateHold]->setText(Q(GateTimeText(g.hold)));
    // Only input 0 draws, so a refresh of all the inputs draws once and leaves the plot on input
    // A. During the initial refresh nothing is drawn here.
    if (ch == 0 && !ctx_.InitialRefresh()) DrawGateCurve(0);
}

void DynamicsPages::RefreshOutput(int ch) {
    if (ch < kFirstOutput || ch >= kChannels) return;
    const CompParams r = ctx_.Model().comp(ch);
    CompStrip& s = Comp(ch);
    s.slider[kCompThreshold]->setValue(r.threshold - dyn::kThresholdOffset);
    // Spinner 0 is the ratio and spinner 1 the knee. The same condition holds as for the inputs:
    // UpdatingScreen must be set, or the moves are handled as edits.
    s.spinner[0]->setValue(r.ratio);
    s.slider[kCompAttack]->setValue(r.attack);
    s.slider[kCompRelease]->setValue(r.release);
    s.spinner[1]->setValue(r.knee);
    s.box[kCompThreshold]->setText(Q(ThresholdText(r.threshold)));
    s.box[kCompRatio]->setText(Q(dyn::FormatRatioText(r.ratio)));
    s.box[kCompAttack]->setText(Q(CompTimeText(r.attack)));
    s.box[kCompRelease]->setText(Q(CompTimeText(r.release)));
    s.box[kCompKnee]->setText(Q(KneeText(r.knee)));
    // Comes last because DrawCompCurve reads threshold, ratio and knee from the controls set
    // above. It draws directly, without the timer that edits go through.
    if (ch == kFirstOutput && !ctx_.InitialRefresh()) DrawCompCurve(kFirstOutput);
}

}  // namespace tessaly
