#pragma once
// The segment level meter `LProgressBar` and the decoding of the unit's level reply.
//
// A meter is a column of N coloured segments in three zones (top to bottom: zone 1, 2, 3). A lit
// segment shows its zone's lit colour, an unlit one the zone's plain colour. Zones are told apart
// by the colour a segment shows, not by its index, so that two zones sharing a plain colour
// behave as the unit's own editor does. A steady value repaints nothing.

#include <QFrame>
#include <array>
#include <cstdint>
#include <vector>

#include "curves/colour_qt.h"
#include "curves/colours.h"
#include "model/levels.h"
#include "protocol/codes.h"

namespace tessaly {

class LProgressBar : public QFrame {
    Q_OBJECT
  public:
    static constexpr int kDefaultWidth = 14;
    static constexpr int kDefaultHeight = 132;

    explicit LProgressBar(QWidget* parent = nullptr);

    // Plain colours: stored, and every segment of the zone takes it at once, lit or not.
    void SetFirstColor(Colour c) { SetPlainColour(0, c); }
    void SetSecondColor(Colour c) { SetPlainColour(1, c); }
    void SetThirdColor(Colour c) { SetPlainColour(2, c); }
    // Lit colours: only the zone's segments now showing the old lit colour take the new one.
    void SetLFirstColor(Colour c) { SetLitColour(0, c); }
    void SetLSecondColor(Colour c) { SetLitColour(1, c); }
    void SetLThirdColor(Colour c) { SetLitColour(2, c); }
    Colour FirstColor() const { return plain_[0]; }
    Colour SecondColor() const { return plain_[1]; }
    Colour ThirdColor() const { return plain_[2]; }
    Colour LFirstColor() const { return lit_[0]; }
    Colour LSecondColor() const { return lit_[1]; }
    Colour LThirdColor() const { return lit_[2]; }

    // Segment counts of the zones; a change rebuilds the segments, all unlit. The stored
    // position is kept but shown again only when it changes.
    void SetFirstNum(int n) { SetZoneCount(0, n); }
    void SetSecondNum(int n) { SetZoneCount(1, n); }
    void SetThirdNum(int n) { SetZoneCount(2, n); }
    void SetZones(int first, int second, int third);
    int FirstNum() const { return count_[0]; }
    int SecondNum() const { return count_[1]; }
    int ThirdNum() const { return count_[2]; }

    // Max and Min are only stored; they take effect at the next position write.
    void SetMax(int v) { max_ = v; }
    void SetMin(int v) { min_ = v; }
    int Max() const { return max_; }
    int Min() const { return min_; }

    void SetPosition(int p);
    int Position() const { return position_; }

    int SegmentCount() const { return static_cast<int>(segments_.size()); }
    // Segment i counted from the top (0-based).
    Colour SegmentColour(int i) const { return segments_.at(static_cast<std::size_t>(i)); }
    QRect SegmentRect(int i) const;
    int LitCount() const;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    void SetPlainColour(int zone, Colour c);
    void SetLitColour(int zone, Colour c);
    void SetZoneCount(int zone, int n);
    int ZoneOf(int i) const;
    void Rebuild();

    std::array<Colour, 3> plain_;
    std::array<Colour, 3> lit_;
    std::array<int, 3> count_;
    std::vector<Colour> segments_;  // top to bottom
    int position_ = 0;
    int max_ = 100;
    int min_ = 0;
};

// Level meter zone colours, packed 0x00BBGGRR like every Colour here.
inline constexpr Colour kMaroon = 0x000080;
inline constexpr Colour kOlive = 0x008080;
inline constexpr Colour kGreen = 0x008000;
inline constexpr Colour kRed = 0x0000FF;
inline constexpr Colour kYellow = 0x00FFFF;
inline constexpr Colour kLime = 0x00FF00;
inline constexpr Colour kLimitLampOff = 20123;   // 0x004E9B
inline constexpr Colour kLimitLampOn = 4629503;  // 0x46A3FF

// --- level reply ---

inline constexpr int kInputLevelSteps = 9;
inline constexpr int kOutputLevelSteps = 8;

// Number of meter steps a level lights: the leading thresholds T with T - 38 < dB.
int LevelCount(double db, bool input);

}  // namespace tessaly
