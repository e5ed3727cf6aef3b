#pragma once
// The Matrix page: the route buttons of every output, and the block diagram with one row per
// channel, the routes drawn between the rows, and the channel names. The diagram's blocks jump to
// the page that edits them; a click on a name opens the name dialog.

#include <QLabel>
#include <QLine>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "model/commands.h"
#include "ui/window/caption_fit.h"
#include "ui/window/page_component.h"

class QFrame;
class QGroupBox;
class QPushButton;

namespace tessaly {

// Shows a page as its page button does, leaving the Matrix page's button up.
void OpenPageOf(PageContext& ctx, int tag);

// A channel's name on the block diagram, drawn inside its frame (a sibling): on one line while a
// slightly smaller font lets it, else on two, so that all of its eight characters show.
class ChannelNameLabel : public QLabel {
    Q_OBJECT
  public:
    ChannelNameLabel(const QString& text, QWidget* parent, const QFrame* frame)
        : QLabel(text, parent), frame_(frame) {}
    // Where the name is drawn, in the label's coordinates: the part of the label inside the frame.
    QRect TextArea() const;
    NameLayout Layout() const;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    const QFrame* frame_;
};

// The paint box between the input and output rows; it draws what the page hands it.
class MatrixLinesBox : public QWidget {
    Q_OBJECT
  public:
    struct Line {
        QLine line;
        QColor colour;
    };
    explicit MatrixLinesBox(QWidget* parent) : QWidget(parent) {}
    std::function<std::vector<Line>()> lines;

  protected:
    void paintEvent(QPaintEvent* e) override;
};

class MatrixPage : public PageComponent {
    Q_OBJECT
  public:
    explicit MatrixPage(PageContext& context, QObject* parent = nullptr);

    void Build() override;
    bool OnHiddenPagesOnly() const override { return true; }
    bool HasControlsOn(int tag) const override { return tag == kMatrixPage; }
    void RefreshInput(int ch) override;
    void RefreshOutput(int ch) override;
    void AfterRefresh() override;
    void Relayout(const WindowGrowth& growth) override;

    // Route edit of output ch (4..7) by the button of input `input`, as its click does.
    void RouteClick(int ch, int input);
    // The routes as drawn on `pbMatrix`: one line per routed input, in the input's colour.
    std::vector<MatrixLinesBox::Line> MatrixLines() const;
    void DrawMatrixLines();
    // Shows a new name of ch on the diagram (and, for an output, as its page button's hint), then
    // stores it in the model, which sends it unless the screen is being filled.
    void ApplyChannelName(int ch, const ChannelNameBytes& name);
    // The text the diagram shows as ch's name.
    QString ShownName(int ch) const;

    QPushButton* RouteButton(int ch, int input) const;
    QLabel* NameLabel(int ch) const;
    MatrixLinesBox* LinesBox() const { return pbMatrix_; }
    int ExtraHeight() const { return extraHeight_; }

    // A name label was clicked: the main window opens the name dialog for ch.
    std::function<void(int ch)> onNameClicked;

  private:
    struct Block {
        QFrame* frame = nullptr;
        QLabel* label = nullptr;
        int target = 0;  // a page Tag, or kOwnPage / kNameDialog
    };
    struct Row {
        QFrame* panel = nullptr;
        QLabel* idLabel = nullptr;    // lbMatrixNameIn / lbMatrixNameOut: "InA", "Out1"
        QLabel* nameLabel = nullptr;  // lbMatrixChNameIn / lbMatrixChNameOut
        QFrame* nameFrame = nullptr;
        std::vector<Block> blocks;
    };
    static constexpr int kOwnPage = -1;
    static constexpr int kNameDialog = -2;

    void BuildDiagram(QGroupBox* group);
    void BuildRouteButtons(QGroupBox* group);
    void BuildRow(QWidget* group, int ch);
    void LabelClicked(int ch, int target);
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::array<Row, 8> rows_{};
    std::array<std::array<QPushButton*, 4>, 4> routes_{};  // [output][input]
    MatrixLinesBox* pbMatrix_ = nullptr;
    int extraHeight_ = 0;
};

}  // namespace tessaly
