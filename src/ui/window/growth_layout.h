#pragma once
// How controls follow the window as it grows past its design size: each control keeps the
// geometry it was built with and adds, per edge, a share of the extra width D (or of its third)
// and of the extra height H. An axis the window is short of keeps the last layout's geometry.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

#include "ui/window/page_component.h"

namespace tessaly {

// mul * X / div, X being the extra width D (or its third, D div 3) or the extra height H.
// With divideFirst: mul * (X div div).
struct GrowthTerm {
    constexpr GrowthTerm(int m = 0, int d = 1, bool t = false, bool first = false)
        : mul(m), div(d), third(t), divideFirst(first) {}
    int mul;
    int div;
    bool third;
    bool divideFirst;
    int Of(int x) const {
        const int base = third ? x / 3 : x;
        return divideFirst ? mul * (base / div) : mul * base / div;
    }
};

// Growth of each edge: left and width from D, top and height from H.
struct GrowthRule {
    constexpr GrowthRule(GrowthTerm l = {}, GrowthTerm t = {}, GrowthTerm w = {}, GrowthTerm h = {})
        : left(l), top(t), width(w), height(h) {}
    GrowthTerm left;
    GrowthTerm top;
    GrowthTerm width;
    GrowthTerm height;
};

inline constexpr GrowthTerm kAll{1, 1};
inline constexpr GrowthTerm kHalf{1, 2};
inline constexpr GrowthTerm kNone{};
inline constexpr GrowthRule kGrowWidth{kNone, kNone, kAll};
inline constexpr GrowthRule kGrowBoth{kNone, kNone, kAll, kAll};
inline constexpr GrowthRule kFollowRight{kAll};

class GrowthLayout {
  public:
    // Takes w's present geometry as its design geometry.
    void Add(QWidget* w, const GrowthRule& rule);
    void Apply(const WindowGrowth& growth) const;

  private:
    struct Entry {
        QPointer<QWidget> widget;
        QRect design;
        GrowthRule rule;
    };
    std::vector<Entry> entries_;
};

}  // namespace tessaly
