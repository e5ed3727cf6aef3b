#pragma once
// The channel name dialogs: one name at a time, opened from the block diagram, or all eight in a
// list. Names are 8 bytes of the unit's code page, zero-padded; what the code page cannot hold
// becomes "?".

#include <array>
#include <functional>
#include <string>

#include "model/commands.h"
#include "ui/dialogs/dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly {

// The text of a name box as the unit keeps it: converted, zero-filled and cut to 8 bytes.
ChannelNameBytes ChannelNameFromText(const QString& text);
// The name as a box shows it: the bytes up to the first zero.
QString ChannelNameText(const ChannelNameBytes& name);

class TfmChannelName : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmChannelName(QWidget* parent);

    // Prepares the dialog for ch with the name label's present text; the caller shows it.
    void Prepare(int ch, const QString& labelText);
    void btnOKClick();
    int Channel() const { return channel_; }

    // Shows and stores a new name (the main window's ApplyChannelName).
    std::function<void(int ch, const ChannelNameBytes& name)> applyName;

    QLabel* lbChannelName = nullptr;
    QLabel* lbChannel = nullptr;
    QLineEdit* edName = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* bnCancel = nullptr;

  protected:
    void FormShow() override;
    void showEvent(QShowEvent* e) override;

  private:
    int channel_ = 0;
};

class TfmChNameList : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmChNameList(QWidget* parent);

    void btnOKClick();

    // The model's name of ch (bytes up to the first zero), and the main window's ApplyChannelName.
    std::function<std::string(int ch)> modelName;
    std::function<void(int ch, const ChannelNameBytes& name)> applyName;

    std::array<QLineEdit*, 8> edMatrixChName{};  // edMatrixChNameInA ... edMatrixChNameOut4
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

  protected:
    void FormShow() override;
};

}  // namespace tessaly
