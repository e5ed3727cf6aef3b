#pragma once
// The serial command reference: every code of the command catalogue with its name, the fields of
// its payload, what the unit answers, and a frame built by the editor's own command classes, so
// that the document states what the editor really sends. Shown in a scrolling window.

#include <QString>
#include <vector>

#include "link/frame.h"
#include "protocol/codes.h"
#include "ui/dialogs/dialogs.h"

class QLabel;
class QScrollArea;

namespace tessaly {

struct CommandField {
    const char* name;
    int bytes;  // 0: as many as the command carries
};

struct CommandReferenceEntry {
    const code::CommandInfo* info;
    std::vector<CommandField> fields;
    LCmd example;  // as the editor builds it, for device ID 1
};

// One entry per catalogue code, in code order.
std::vector<CommandReferenceEntry> CommandReference();
// The reference as rich text.
QString CommandReferenceText();

class TfmRs232Code : public TfmDialog {
    Q_OBJECT
  public:
    static constexpr int kDocumentLeft = 50;
    static constexpr int kDocumentTop = 24;
    static constexpr int kDocumentWidth = 630;
    static constexpr int kScrollStep = 30;
    static constexpr int kCentreFrom = 750;  // at least this wide, the document is centred
    static constexpr QSize kClosedSize{755, 666};

    TfmRs232Code(const QString& objectName, const QString& caption, QWidget* parent);
    QLabel* RTFLabel = nullptr;
    QScrollArea* Scroll() const { return scroll_; }

  protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void PlaceDocument();
    void ResetSize();

    QString caption_;
    QScrollArea* scroll_ = nullptr;
    QWidget* document_ = nullptr;
};

}  // namespace tessaly
