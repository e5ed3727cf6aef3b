#pragma once
// The unit's ID and network address: shown as the editor uses them now and sent to the unit with
// Set. The fields take digits only; a number the unit cannot take is pulled into range when the
// field is left or Enter is pressed in it. An empty field stands for the value it showed before,
// so clearing a field and applying changes nothing of that value.

#include <QString>
#include <array>
#include <functional>

#include "link/lnet.h"
#include "ui/dialogs/dialogs.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace tessaly {

// What a field shows once it is left: an octet above 255 becomes 255; an ID of 0 becomes 1 and
// one above 250 becomes 250. Empty text stays empty.
QString ClampedOctetText(const QString& text);
QString ClampedIdText(const QString& text);

class TfmNetworkSetup : public TfmDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 280;
    static constexpr int kHeight = 220;

    explicit TfmNetworkSetup(QWidget* parent);

    // The editor's side, set by the main window.
    std::function<int()> deviceId;
    std::function<Ipv4()> unitAddress;
    std::function<void(int id)> applyId;              // the new ID, in the editor and to the unit
    std::function<void(const Ipv4&)> applyAddress;    // the unit's new address, told and re-aimed
    std::function<void(const QString&)> showMessage;  // an information box; returns when closed

    // The enabling rule: online over serial or network everything is shown only; the octets are
    // editable only in manual setting and, without a USB link, only while offline.
    void Prepare(bool usbLink, bool online);
    // The fields follow the editor's ID and unit address.
    void ShowId(int id);
    void ShowAddress(const Ipv4& address);

    void bnSetClick();
    void bnExitClick();
    // Every way out but Set (Exit, Esc, the window's close box) leaves the fields showing what
    // the editor uses, so that nothing typed and left there is applied by a later Set.
    void reject() override;

    QGroupBox* gbIdSetting = nullptr;
    QLabel* lbMessage = nullptr;
    QLineEdit* edId = nullptr;
    QGroupBox* gbIpSetting = nullptr;
    std::array<QLineEdit*, 4> edIp{};
    QRadioButton* rbManualSetting = nullptr;
    QRadioButton* rbAutoSetting = nullptr;
    QPushButton* bnSet = nullptr;
    QPushButton* bnExit = nullptr;

  protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* NumberBox(QWidget* parent, const char* name, const QString& text,
                         QString (*clamp)(const QString&));
    Ipv4 AddressInFields() const;
};

}  // namespace tessaly
