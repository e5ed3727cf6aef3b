#include "ui/dialogs/lock_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QValidator>
#include <string>

#include "model/unit_text.h"
#include "protocol/codes.h"
#include "session/unit_session.h"
#include "ui/text/localisation.h"

namespace tessaly {

namespace {

// The unit compares capitals only; letters become capitals as they are typed, so the box shows
// what is sent.
class CapitalsValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// The password's bytes as the unit takes them. The copy is overwritten once it has been framed.
class PasswordBytes {
  public:
    explicit PasswordBytes(const QLineEdit& box) : bytes_(ToUnitText(box.text())) {}
    ~PasswordBytes() {
        volatile char* p = bytes_.data();
        for (std::size_t i = 0; i < bytes_.size(); ++i) p[i] = 0;
    }
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;
    std::string_view View() const { return bytes_; }

  private:
    std::string bytes_;
};

// Label, box and the two buttons, as both dialogs lay them out.
void BuildPasswordDialog(QDialog* d, QLabel*& label, QLineEdit*& box, bool hidden, QPushButton*& ok,
                         QPushButton*& cancel, const char* cancelName) {
    auto* grid = new QGridLayout(d);
    label = new QLabel(d);
    label->setObjectName("lblLockPassword");
    box = NewPasswordBox(d, hidden);
    ok = new QPushButton(d);
    ok->setObjectName("btnOK");
    cancel = new QPushButton(d);
    cancel->setObjectName(cancelName);
    // Enter in the box clicks OK (below); no button takes Enter for itself as well.
    for (QPushButton* b : {ok, cancel}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addWidget(label, 0, 0);
    grid->addWidget(box, 0, 1);
    grid->addLayout(buttons, 1, 0, 1, 2);
    d->setFixedSize(300, 110);
    // An empty box has nothing the user chose to send.
    ok->setEnabled(false);
    QObject::connect(box, &QLineEdit::textChanged, ok,
                     [ok](const QString& t) { ok->setEnabled(!t.isEmpty()); });
    QObject::connect(box, &QLineEdit::returnPressed, ok, &QPushButton::click);
}

// An empty box with the focus, ready for typing.
void ClearEntry(QLineEdit* box) {
    box->clear();
    box->setFocus();
    box->selectAll();
}

// Captions in the current language, each time the dialog is shown.
void SetCaptions(QDialog* d, const char* titleKey, QLabel* label, const char* labelKey, QPushButton* ok,
                 QPushButton* cancel) {
    d->setWindowTitle(GetSidText(titleKey));
    label->setText(GetSidText(labelKey));
    ok->setText(GetSidText("SID_EXIT_OK"));
    cancel->setText(GetSidText("SID_EXIT_CANCEL"));
}

QTimer* OneShot(QObject* parent, const char* name, int ms) {
    auto* t = new QTimer(parent);
    t->setObjectName(name);
    t->setSingleShot(true);
    t->setInterval(ms);
    return t;
}

}  // namespace

QLineEdit* NewPasswordBox(QWidget* parent, bool hidden) {
    auto* box = new QLineEdit(parent);
    box->setObjectName("edName");
    box->setMaxLength(static_cast<int>(unit::kPasswordLen));
    box->setValidator(new CapitalsValidator(box));
    if (hidden) {
        box->setEchoMode(QLineEdit::Password);
        box->setStyleSheet("QLineEdit { lineedit-password-character: 42; lineedit-password-mask-delay: 0; }");
    }
    return box;
}

// ---------------------------------------------------------------------------------------------
// Setting the lock

QString LockDefaultText() {
    const QString text =
        QSettings().value(kLockDefaultTextKey, QString::fromLatin1(kLockDefaultText)).toString();
    // Only what the box itself would accept is offered.
    QString clean;
    for (const QChar c : text.left(static_cast<qsizetype>(unit::kPasswordLen))) clean += c.toUpper();
    return clean;
}

TfmLockSetup::TfmLockSetup(UnitSession& unit, QWidget* parent)
    : TfmDialog("fmLockSetup", parent), unit_(unit) {
    BuildPasswordDialog(this, lblLockPassword, edName, false, btnOK, btnExit, "btnExit");
    tmClose = OneShot(this, "tmClose", kCloseDelayMs);
    connect(btnOK, &QPushButton::clicked, this, &TfmLockSetup::OkClick);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    connect(tmClose, &QTimer::timeout, this, &TfmLockSetup::tmCloseTimer);
}

void TfmLockSetup::FormShow() {
    SetCaptions(this, "SID_LOCK_TITLE", lblLockPassword, "SID_LOCK_PASSWORD", btnOK, btnExit);
    // The offered text is a setting, so that no password is built into the program; it is read
    // here and never written back.
    edName->setText(LockDefaultText());
    edName->setFocus();
    edName->selectAll();
}

void TfmLockSetup::OkClick() {
    if (edName->text().isEmpty()) return;
    {
        const PasswordBytes password(*edName);
        unit_.Lock(password.View());
    }
    edName->clear();
    tmClose->start();
}

void TfmLockSetup::tmCloseTimer() {
    tmClose->stop();
    if (onLocked) onLocked();
    accept();
}

// ---------------------------------------------------------------------------------------------
// Unlocking at connection

TfmLockPassWord::TfmLockPassWord(UnitSession& unit, QWidget* parent)
    : TfmDialog("fmLockPassWord", parent), unit_(unit) {
    BuildPasswordDialog(this, lblLockPassword, edName, true, btnOK, bnCancel, "bnCancel");
    // The box starts empty: a start text would be sent as a password the user never typed.
    edName->setPlaceholderText("****");
    tmCheck = &unit_.UnlockCheckTimer();
    tmCmd = &unit_.UnlockCommandTimer();
    connect(btnOK, &QPushButton::clicked, this, &TfmLockPassWord::OkClick);
    connect(bnCancel, &QPushButton::clicked, this, &TfmLockPassWord::bnCancelClick);
}

void TfmLockPassWord::FormShow() {
    SetCaptions(this, "SID_UNLOCK_TITLE", lblLockPassword, "SID_UNLOCK_PASSWORD", btnOK, bnCancel);
    ClearEntry(edName);
}

void TfmLockPassWord::SetUnlockResult(std::uint8_t result) {
    unit_.SetUnlockVerdict(result);
}
std::uint8_t TfmLockPassWord::UnlockResult() const {
    return unit_.UnlockVerdict();
}
int TfmLockPassWord::Checks() const {
    return unit_.UnlockChecks();
}
void TfmLockPassWord::tmCheckTimer() {
    unit_.UnlockCheck();
}
void TfmLockPassWord::tmCmdTimer() {
    unit_.UnlockCommand();
}

void TfmLockPassWord::OkClick() {
    if (edName->text().isEmpty()) return;
    {
        const PasswordBytes password(*edName);
        unit_.Unlock(password.View());
    }
    edName->clear();
}

void TfmLockPassWord::Refused() {
    if (showMessage) showMessage(QStringLiteral("Password Error!!"));
    ClearEntry(edName);
}

void TfmLockPassWord::TimedOut() {
    if (showMessage) showMessage(QStringLiteral("Check Time Out!"));
    bnCancelClick();
}

void TfmLockPassWord::Accepted() {
    accept();
}

void TfmLockPassWord::bnCancelClick() {
    reject();
}

void TfmLockPassWord::reject() {
    tmCheck->stop();
    tmCmd->stop();
    if (onCancel) onCancel();
    TfmDialog::reject();
}

}  // namespace tessaly
