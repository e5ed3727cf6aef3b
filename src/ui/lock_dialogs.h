#pragma once
// The unit's panel lock: setting a password (TfmLockSetup) and giving it when a locked unit is
// connected (TfmLockPassWord). The unit keeps and checks the password; the editor sends only what
// the user typed, as the unit's 8-bit text in capitals, and keeps no copy of it past the exchange.

#include <cstdint>
#include <functional>

#include "ui/dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tessaly {

class PageContext;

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

    TfmLockSetup(PageContext& ctx, QWidget* parent);

    // OK: the new password goes to the unit, which locks its panel; kCloseDelayMs later the
    // dialog closes and onLocked (the disconnection) runs.
    void RzBmpButton1Click();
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
    PageContext& ctx_;
};

class TfmLockPassWord : public TfmDialog {
    Q_OBJECT
  public:
    static constexpr int kCheckIntervalMs = 100;
    static constexpr int kCommandDelayMs = 100;
    // tmCheck runs again while the count is at most this, so the 31st check without an answer
    // gives up (about 3.1 s after OK).
    static constexpr int kLastRetriedCheck = 30;
    static constexpr std::uint8_t kWaiting = 255;
    static constexpr std::uint8_t kWrong = 0;
    static constexpr std::uint8_t kAccepted = 1;

    TfmLockPassWord(PageContext& ctx, QWidget* parent);

    // The unit's verdict on the password, from the reply handler; tmCheck acts on it.
    void SetUnlockResult(std::uint8_t result) { unlockResult_ = result; }
    std::uint8_t UnlockResult() const { return unlockResult_; }
    int Checks() const { return checks_; }

    void RzBmpButton1Click();  // OK
    void bnCancelClick();
    void tmCheckTimer();
    void tmCmdTimer();

    std::function<void(const QString&)> showMessage;  // an information box; returns when closed
    std::function<void()> onCancel;                   // the disconnection
    std::function<void()> onAccepted;                 // the unit's settings are about to be read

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
    PageContext& ctx_;
    std::uint8_t unlockResult_ = kWaiting;
    int checks_ = 0;
};

}  // namespace tessaly
