/*
 * Draws and drives the strips' fader, passes the delay line's mouse events to its handlers, and
 * makes the marker picture and the dash font. In the fader, painting, hit testing and dragging
 * share one mapping between values and pixels, CapCentre and its inverse ValueAt, so the cap is
 * drawn where it can be grabbed. A press on the cap starts a drag that moves feed through setValue
 * until the release; a press elsewhere only pages.
 */
#include "ui/pages/strip_widgets.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "curves/colours.h"

namespace tessaly {

namespace {

constexpr int kCapHeight = 14;
constexpr int kCapMaxWidth = 30;
constexpr int kTrackWidth = 6;
constexpr int kTickLength = 6;
constexpr int kFineDivisor = 10;

QColor FromBgr(Colour c) {
    // Red is in the low byte: 0xFF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace

StripFader::StripFader(QWidget* parent) : QSlider(Qt::Vertical, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void StripFader::SetMarks(std::vector<Mark> marks, int labelWidth) {
    marks_ = std::move(marks);
    labelWidth_ = labelWidth;
    update();
}

int StripFader::TrackX() const {
    return labelWidth_ + (width() - labelWidth_) / 2;
}

int StripFader::CapCentre(int v) const {
    const int top = kCapHeight / 2 + 2;
    const int bottom = height() - kCapHeight / 2 - 2;
    const int range = std::max(1, maximum() - minimum());
    // The maximum is at the top, hence the distance from it. With a height of 218 the centre runs
    // from 9 to 209; on a range of -280..120 the value 0 gives f = 120 / 400 = 0.3 and a centre of
    // 69.
    const double f = static_cast<double>(maximum() - std::clamp(v, minimum(), maximum())) / range;
    return top + static_cast<int>(std::lround(f * (bottom - top)));
}

int StripFader::ValueAt(int y) const {
    const int top = kCapHeight / 2 + 2;
    const int bottom = height() - kCapHeight / 2 - 2;
    // Must use the same top and bottom as CapCentre, or the cap would slip from the pointer. At
    // height 218 and 400 steps one pixel is two steps, so a plain drag cannot reach every value.
    const double f = static_cast<double>(y - top) / std::max(1, bottom - top);
    const int v = maximum() - static_cast<int>(std::lround(f * (maximum() - minimum())));
    return std::clamp(v, minimum(), maximum());
}

QRect StripFader::CapRect() const {
    const int w = std::min(kCapMaxWidth, width() - labelWidth_ - 4);
    return QRect(TrackX() - w / 2, CapCentre(value()) - kCapHeight / 2, w, kCapHeight);
}

void StripFader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int tx = TrackX();
    const int top = CapCentre(maximum());
    const int bottom = CapCentre(minimum());

    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    for (const Mark& m : marks_) {
        const int y = CapCentre(m.value);
        p.setPen(QColor(0x6b, 0x73, 0x7f));
        p.drawLine(tx - kTrackWidth - kTickLength, y, tx - kTrackWidth, y);
        p.drawLine(tx + kTrackWidth, y, tx + kTrackWidth + kTickLength, y);
        if (!m.label.isEmpty() && labelWidth_ > 0) {
            p.setPen(QColor(0xa4, 0xad, 0xb8));
            p.drawText(QRect(0, y - 6, labelWidth_ - 2, 12), Qt::AlignRight | Qt::AlignVCenter, m.label);
        }
    }

    // Reaches 3 px past the cap centre's two end positions, so the fill below still has a height
    // of 2 at the minimum.
    const QRectF track(tx - kTrackWidth / 2.0, top - 3, kTrackWidth, bottom - top + 6);
    p.setPen(QColor(0x3a, 0x40, 0x49));
    p.setBrush(QColor(0x0c, 0x0e, 0x11));
    p.drawRoundedRect(track, 3, 3);
    const int capY = CapCentre(value());
    QColor fill = accent_;
    fill.setAlpha(isEnabled() ? 150 : 60);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(track.left() + 1, capY, track.width() - 2, track.bottom() - capY - 1), 2, 2);

    // Painted after ticks, track and fill, since it has to cover them.
    const QRect cap = CapRect();
    QLinearGradient g(cap.topLeft(), cap.bottomLeft());
    g.setColorAt(0, QColor(0xe6, 0xe9, 0xed));
    g.setColorAt(0.5, QColor(0xa9, 0xb0, 0xb8));
    g.setColorAt(1, QColor(0x6e, 0x75, 0x7e));
    p.setBrush(g);
    p.setPen(hasFocus() ? QPen(accent_, 1.5) : QPen(QColor(0x22, 0x25, 0x2a), 1));
    p.drawRoundedRect(QRectF(cap).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    p.setPen(QPen(QColor(0x15, 0x17, 0x1a), 2));
    p.drawLine(cap.left() + 3, capY, cap.right() - 3, capY);
}

void StripFader::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const int y = qRound(e->position().y());
    if (CapRect().adjusted(-4, -2, 4, 2).contains(e->position().toPoint())) {
        dragging_ = true;
        fine_ = false;
        // Where on the cap the pointer took hold; subtracting it in the moves keeps the cap from
        // jumping to the pointer.
        grabOffset_ = y - CapCentre(value());
        setSliderDown(true);
    } else {
        // As a track bar does: a click beside the cap moves one page toward it.
        triggerAction(y < CapCentre(value()) ? SliderPageStepAdd : SliderPageStepSub);
    }
    e->accept();
}

void StripFader::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) {
        e->ignore();
        return;
    }
    const int y = qRound(e->position().y());
    const bool fine = e->modifiers() & Qt::ShiftModifier;
    if (fine != fine_) {
        // Shift pressed or let go mid-drag: the cap stays where it is and the pointer moves it on
        // from here.
        fine_ = fine;
        // The fine drag counts from this point. The new grab offset serves the plain drag after
        // Shift is let go, so that change makes no jump either. A press always starts plain, so
        // Shift held from the start comes in at the first move.
        fineFromY_ = y;
        fineFromValue_ = value();
        grabOffset_ = y - CapCentre(value());
    }
    if (fine_) {
        // A tenth of the plain drag's travel per pixel: a step of the grid is a few pixels.
        const double perPixel = static_cast<double>(maximum() - minimum()) / std::max(1, height());
        // Counted from the anchor rather than the last event, so fractions of a step add up
        // instead of being rounded away. At height 218 and a range of 400 a pixel is about 0.18
        // steps, and 11 pixels down lower the value by 2. setValue keeps the result in range.
        setValue(fineFromValue_ - static_cast<int>(std::lround((y - fineFromY_) * perPixel / kFineDivisor)));
    } else {
        setValue(ValueAt(y - grabOffset_));
    }
    e->accept();
}

void StripFader::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_) {
        dragging_ = false;
        setSliderDown(false);
    }
    e->accept();
}

StripDelayLine::StripDelayLine(QWidget* parent) : QLabel(parent) {
    setMouseTracking(true);  // the hand cursor shows over the marker before any press
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
}

void StripDelayLine::SetHandlers(MouseHandler down, MouseHandler move, MouseHandler up) {
    down_ = std::move(down);
    move_ = std::move(move);
    up_ = std::move(up);
}

void StripDelayLine::mousePressEvent(QMouseEvent* e) {
    // QLabel's own handler is not called, so the event stays accepted unless the handler ignores
    // it; with no handler set it simply ends here.
    if (down_) down_(this, e);
}
void StripDelayLine::mouseMoveEvent(QMouseEvent* e) {
    if (move_) move_(this, e);
}
void StripDelayLine::mouseReleaseEvent(QMouseEvent* e) {
    if (up_) up_(this, e);
}

QPixmap DelayMarkerPicture(int outputChannel) {
    QPixmap pm(30, 30);
    // A new pixmap's content is undefined, so the corners outside the cabinet need this.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor c = FromBgr(CurveColour(outputChannel));
    // A loudspeaker seen from the front: cabinet, cone and dust cap.
    QLinearGradient g(0, 0, 0, 30);
    g.setColorAt(0, c.lighter(130));
    g.setColorAt(1, c.darker(160));
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2.5, 0.5, 25, 29), 4, 4);
    p.setBrush(QColor(0x18, 0x1a, 0x1e));
    p.setPen(QPen(c.lighter(150), 1.2));
    p.drawEllipse(QPointF(15, 17), 9, 9);
    p.setBrush(c.lighter(120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(15, 17), 3.2, 3.2);
    p.setBrush(QColor(0x18, 0x1a, 0x1e));
    p.drawEllipse(QPointF(15, 4.5), 2, 2);
    return pm;
}

QFont DashFont(int dashWidth) {
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(11);
    f.setBold(true);
    // Measured after size and weight are set, as both change it, and before the spacing, which is
    // added to it. A natural advance of 7 for a dashWidth of 6 gives a spacing of -1, so n dashes
    // span n * dashWidth pixels.
    const qreal advance = QFontMetricsF(f).horizontalAdvance(QLatin1Char('-'));
    f.setLetterSpacing(QFont::AbsoluteSpacing, dashWidth - advance);
    return f;
}

}  // namespace tessaly
