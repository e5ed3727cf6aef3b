#pragma once
// Captions laid into the room their controls give them, in whatever language: no caption is cut
// off. A caption first keeps its style's font on one line; a group of captions that side by side
// name one strip's columns shrinks together, a pixel at a time down to a floor, so that the strip
// keeps one size; a caption that may wrap breaks at its spaces. Names, which may have no space at
// all, break between any two characters when one line cannot hold them.

#include <QFont>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <span>

class QWidget;

namespace tessaly {

// The room a caption widget (label or push button) draws its text in, in its own coordinates.
QRect CaptionRoom(const QWidget* w);

// Gives every widget of the group the largest font size, from its style's own down to
// floorPixelSize, at which the caption of each fits its room; at the floor when none does, and
// then answers false. Run again after every change of the captions' texts or rooms.
bool FitCaptions(std::span<QWidget* const> group, int floorPixelSize);

// A push button whose caption wraps at its spaces like a label's ("wordWrap").
class CaptionButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)
  public:
    using QPushButton::QPushButton;
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool on);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    bool wordWrap_ = false;
};

// A name laid into a box: the font and the lines, drawn centred one under the other.
struct NameLayout {
    QFont font;
    QStringList lines;
};
// One line at the largest size from base's down to oneLineFloor; else two lines (split at the
// space nearest the middle, or between the middle characters) at the largest size down to
// twoLineFloor; else two lines at that floor.
NameLayout FitName(const QString& name, const QFont& base, const QSize& room, int oneLineFloor,
                   int twoLineFloor);

}  // namespace tessaly
