#pragma once
// A packed curve or handle colour (red in the low byte, blue in the third) as Qt paints it. Header
// only, so that the band editor can show its rows in the plot's handle colours without linking the
// plot.

#include <QColor>

#include "curves/colours.h"

namespace tessaly {

inline QColor ColourToQColor(Colour c) {
    return QColor(static_cast<int>(c & 0xff), static_cast<int>((c >> 8) & 0xff),
                  static_cast<int>((c >> 16) & 0xff));
}

}  // namespace tessaly
