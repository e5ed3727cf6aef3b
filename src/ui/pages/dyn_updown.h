#pragma once
// An up-down spinner without a text of its own: the compressor's ratio and knee each show their
// value in a separate, typed box with rules of its own. Like a slider, it reports every change of
// its position, also one made by code.

#include <QWidget>

class QToolButton;

namespace tessaly {

class LUpDown : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
  public:
    explicit LUpDown(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int value() const { return value_; }
    // Clamped to the range; a position already held raises nothing.
    void setValue(int v);

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

  signals:
    void valueChanged(int value);

  protected:
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    QToolButton* up_;
    QToolButton* down_;
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
};

}  // namespace tessaly
