#pragma once
// The unit's panel lock: setting a password (TfmLockSetup) and giving it when a locked unit is
// connected (TfmLockPassWord). The unit keeps and checks the password; the editor sends only what
// the user typed, as the unit's 8-bit text in capitals, and keeps no copy of it past the exchange.

#include <cstdint>
#include <functional>

#include "ui/dialogs/dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tessaly {

class UnitSession;

// A password box: at most four characters, letters turned to capitals as they are typed.
// `hidden` shows every character as '*'.
QLineEdit* NewPasswordBox(QWidget* parent, bool hidden);

// The text the lock dialog offers, from the setting "lock/defaultText" (four digits unless set).
inline constexpr char kLockDefaultTextKey[] = "lock/defaultText";
inline constexpr char kLockDefaultText[] = "0000";
QString LockDefaultText();

class TfmLockSetup : public TfmDialog {
    Q_OBJECT
  public:
    static constexpr int kCloseDelayMs = 100;

    TfmLockSetup(UnitSession& unit, QWidget* parent);

    // OK: the new password goes to the unit, which locks its panel; kCloseDelayMs later the
    // dialog closes and onLocked (the disconnection) runs.
    void OkClick();
    void tmCloseTimer();
    std::function<void()> onLocked;

    QLabel* lblLockPassword = nullptr;
    QLineEdit* edName = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnExit = nullptr;
    QTimer* tmClose = nullptr;

  protected:
    void FormShow() override;

  private:
    UnitSession& unit_;
};

// The password of a locked unit. The session sends it and looks for the unit's verdict on its
// own rhythm (tmCheck, tmCmd: UnitSession's unlock timers); the dialog shows what came of it.
class TfmLockPassWord : public TfmDialog {
    Q_OBJECT
  public:
    static constexpr std::uint8_t kWaiting = 255;
    static constexpr std::uint8_t kWrong = 0;
    static constexpr std::uint8_t kAccepted = 1;

    TfmLockPassWord(UnitSession& unit, QWidget* parent);

    // The unit's verdict on the password, as the session holds it.
    void SetUnlockResult(std::uint8_t result);
    std::uint8_t UnlockResult() const;
    int Checks() const;

    void OkClick();
    void bnCancelClick();
    void tmCheckTimer();
    void tmCmdTimer();

    // What the session's unlock came to: a wrong password (the box empties for another), no
    // verdict in time (the dialog cancels), or accepted (the dialog closes, the read begins).
    void Refused();
    void TimedOut();
    void Accepted();

    std::function<void(const QString&)> showMessage;  // an information box; returns when closed
    std::function<void()> onCancel;                   // the unit is left

    QLabel* lblLockPassword = nullptr;
    QLineEdit* edName = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* bnCancel = nullptr;
    QTimer* tmCheck = nullptr;
    QTimer* tmCmd = nullptr;

    // Escape and the window's close button cancel as bnCancel does: a locked unit left
    // connected could be neither read nor edited.
    void reject() override;

  protected:
    void FormShow() override;

  private:
    UnitSession& unit_;
};

}  // namespace tessaly
