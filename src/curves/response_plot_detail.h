#pragma once
// Layout constants and drawing helpers shared by the response plot's files; not for other users.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPolygonF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tessaly::fft_detail {

constexpr int kTopMargin = 10;
constexpr int kRightMargin = 10;
// The left strip is sized for the widest label any scale could produce, less this much; the labels
// of the scales in use (+-18 dB, +-180 degrees) still fit.
constexpr int kLeftStripSlack = 26;
constexpr int kLabelWideWidth = 800;
// Points further out than this (in plot widths and heights) are moved to, not drawn to.
constexpr double kFarLeft = 2.0, kFarRight = 3.0, kFarAbove = 2.0, kFarBelow = 3.0;
// Coordinates handed to the painter stay within this many pixels, whatever the data holds.
constexpr double kPixelLimit = 1.0e6;
// The selected band's fill closes far outside any visible range.
constexpr double kFillLeftX = 10.0;
constexpr double kFillRightX = 20000.0;
inline const QColor kFillColour(128, 128, 128, 30);
constexpr int kNumberFontSize = 11;
constexpr int kSmallFontSize = 8;

inline int PixelsOfPoints(int points) {
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

inline QFont LabelFont(int pixelSize) {
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    return f;
}

inline QString StripTrailingZeros(QString s) {
    if (!s.contains('.')) return s;
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s;
}

inline QString ExponentText(int exponent, int digits) {
    const QString e = QString::number(std::abs(exponent)).rightJustified(std::clamp(digits, 0, 4), '0');
    return (exponent < 0 ? "E-" : "E+") + e;
}

inline QString GroupThousands(const QString& fixed) {
    const int dot = fixed.indexOf('.');
    const int intEnd = dot < 0 ? fixed.size() : dot;
    const int intStart = fixed.startsWith('-') ? 1 : 0;
    QString out = fixed.left(intStart);
    for (int i = intStart; i < intEnd; ++i) {
        if (i > intStart && (intEnd - i) % 3 == 0) out += ',';
        out += fixed[i];
    }
    return out + fixed.mid(intEnd);
}

// The pages keep their buffers: a copy into a page of the same size allocates nothing.
inline void CopyPage(const QImage& from, QImage& to) {
    if (to.size() != from.size() || to.format() != from.format() ||
        to.bytesPerLine() != from.bytesPerLine()) {
        to = from.copy();
        return;
    }
    std::memcpy(to.bits(), from.constBits(), static_cast<std::size_t>(from.sizeInBytes()));
}

// A polyline as its pixel columns show it: of the points that fall into one column the first, the
// lowest, the highest and the last, in their order along the line.
inline void ReduceToColumns(const QPointF* in, qsizetype n, QPolygonF& out) {
    out.resize(n);  // never more points than came in
    QPointF* to = out.data();
    qsizetype count = 0;
    qsizetype i = 0;
    while (i < n) {
        const double column = std::floor(in[i].x());
        qsizetype lo = i, hi = i, j = i + 1;
        for (; j < n && std::floor(in[j].x()) == column; ++j) {
            if (in[j].y() < in[lo].y()) lo = j;
            if (in[j].y() > in[hi].y()) hi = j;
        }
        const qsizetype last = j - 1;
        to[count++] = in[i];
        const qsizetype a = std::min(lo, hi), b = std::max(lo, hi);
        if (a != i && a != last) to[count++] = in[a];
        if (b != i && b != last && b != a) to[count++] = in[b];
        if (last != i) to[count++] = in[last];
        i = j;
    }
    out.resize(count);
}

inline void ReduceToColumns(const QPolygonF& line, QPolygonF& out) {
    ReduceToColumns(line.constData(), line.size(), out);
}

// The polyline with every point dropped that lies within a tenth of a pixel of the chord that
// replaces it: smooth stretches become a few longer segments, corners and peaks stay where they are.
inline void Simplify(const QPolygonF& line, QPolygonF& out) {
    constexpr double kTolerance = 0.1;
    constexpr qsizetype kLongestStretch = 16;  // bounds the work per point
    const QPointF* in = line.constData();
    const qsizetype n = line.size();
    out.resize(n);  // never more points than came in
    if (n == 0) return;
    QPointF* to = out.data();
    qsizetype count = 0;
    to[count++] = in[0];
    qsizetype anchor = 0;
    while (anchor < n - 1) {
        const double ax = in[anchor].x(), ay = in[anchor].y();
        qsizetype end = anchor + 1;
        for (qsizetype next = end + 1; next < n && next - anchor <= kLongestStretch; ++next) {
            const double cx = in[next].x() - ax, cy = in[next].y() - ay;
            const double length2 = cx * cx + cy * cy;
            const double limit = kTolerance * kTolerance * length2;
            bool near = true;
            for (qsizetype k = anchor + 1; k < next && near; ++k) {
                const double ox = in[k].x() - ax, oy = in[k].y() - ay;
                const double cross = cx * oy - cy * ox;
                const double along = cx * ox + cy * oy;
                near = cross * cross <= limit && along >= 0.0 && along <= length2;
            }
            if (!near) break;
            end = next;
        }
        to[count++] = in[end];
        anchor = end;
    }
    out.resize(count);
}

}  // namespace tessaly::fft_detail
