#pragma once
// The windows that exist for the whole run, created once at start and shown when needed.

#include <QDialog>
#include <functional>
#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tessaly {

// A question with OK and Cancel below it, as the confirmation windows show it.
void BuildQuestion(QDialog* d, const char* labelName, QLabel*& label, QPushButton*& ok, QPushButton*& cancel,
                   const char* cancelName = "btnCancel");
// A button of a dialog's bottom row, named as the design names it. It never takes Enter for
// itself, so that Enter in an edit box is that box's alone.
QPushButton* MakeDialogButton(QWidget* parent, const char* name);
// The buttons side by side at the right.
QHBoxLayout* RightAlignedRow(std::initializer_list<QPushButton*> buttons);

// A window that takes its captions from the current language each time it is shown.
class TfmDialog : public QDialog {
    Q_OBJECT
  public:
    TfmDialog(const QString& objectName, QWidget* parent);

  protected:
    void showEvent(QShowEvent* e) override;
    virtual void FormShow() {}
};

class TfmExit : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmExit(QWidget* parent);
    // OK: the main window may close and is asked again. Cancel: it stays.
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lbExit = nullptr;

  protected:
    void FormShow() override;
};

class TfmInformation : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmInformation(QWidget* parent);
    QLabel* lbMessage = nullptr;
    QPushButton* btnOK = nullptr;

  protected:
    void FormShow() override;
};

class TfmAbout : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmAbout(QWidget* parent);
    QPushButton* btnOK = nullptr;

  protected:
    void FormShow() override;
};

// Confirms the equaliser reset of one output.
class TfmPeqRst : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmPeqRst(QWidget* parent);
    int channel = 4;  // output to reset, set by the button that opens the window
    std::function<void(int ch)> onReset;
    QLabel* lbReset = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

  protected:
    void FormShow() override;
};

// Asks before a file is written that the editor would refuse to open again; the value that stands
// in the way is shown below the question.
class TfmSaveCheck : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmSaveCheck(QWidget* parent);
    // Modal; true when the user chose to save anyway.
    bool SaveAnyway(const QString& fault);
    QLabel* lbSaveCheck = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

  protected:
    void FormShow() override;

  private:
    QString fault_;
};

}  // namespace tessaly
