/*
 * Shows the unit's ID and IPv4 address in digit-only fields and passes new values on when Set is
 * clicked. NumberBox builds each field with its own clamping function, run when editing ends, and
 * eventFilter makes a field select its text on entry. Prepare decides what can be edited, and
 * bnSetClick reads that decision back from the enabled state of gbIdSetting. Values come in
 * through deviceId and unitAddress and go out through applyId and applyAddress, each of which may
 * be unset. Leaving through reject puts the values in use back into the fields.
 */
#include "ui/dialogs/network_setup.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <algorithm>

#include "protocol/codes.h"
#include "ui/text/localisation.h"

namespace tessaly {

namespace {

constexpr int kMaxOctet = 255;
constexpr int kFieldDigits = 3;

// Going through a number also drops leading zeros: "007" becomes "7". As an octet "999" becomes
// "255", and as an ID "0" becomes "1". Empty text is passed through because it means "unchanged"
// to NumberIn.
QString Clamped(const QString& text, int low, int high) {
    if (text.isEmpty()) return text;
    return QString::number(std::clamp(text.toInt(), low, high));
}

// A field's number; an empty field stands for what it showed before.
int NumberIn(const QLineEdit* box, int unchanged) {
    return box->text().isEmpty() ? unchanged : box->text().toInt();
}

}  // namespace

QString ClampedOctetText(const QString& text) {
    return Clamped(text, 0, kMaxOctet);
}

QString ClampedIdText(const QString& text) {
    return Clamped(text, unit::kMinDeviceId, unit::kMaxDeviceId);
}

// Everything is placed by hand in a window of fixed size. The fields are children of their group
// boxes, so their positions count from the box's corner and disabling a box disables its fields as
// well.
TfmNetworkSetup::TfmNetworkSetup(QWidget* parent) : TfmDialog("fmNetworkSetup", parent) {
    setFixedSize(kWidth, kHeight);
    setStyleSheet(
        "QDialog { background: #23262c; } QLabel, QRadioButton { color: #d8dde4; }"
        "QGroupBox { color: #d8dde4; border: 1px solid #4a505a; border-radius: 4px; margin-top: 8px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; }"
        "QLineEdit { background: #0b0d10; color: #9cff3c; border: 1px solid #3a4049; border-radius: 2px;"
        " padding: 1px 3px; }"
        "QLineEdit:disabled { color: #6b717a; background: #1d2025; } QLabel:disabled { color: #6b717a; }");

    gbIdSetting = new QGroupBox(this);
    gbIdSetting->setObjectName("gbIdSetting");
    gbIdSetting->setGeometry(10, 6, kWidth - 20, 62);
    lbMessage = new QLabel(gbIdSetting);
    lbMessage->setObjectName("lbMessage");
    lbMessage->setGeometry(14, 26, 80, 22);
    edId = NumberBox(gbIdSetting, "edId", QStringLiteral("1"), &ClampedIdText);
    edId->setGeometry(100, 26, 50, 22);

    gbIpSetting = new QGroupBox(this);
    gbIpSetting->setObjectName("gbIpSetting");
    gbIpSetting->setGeometry(10, 76, kWidth - 20, 62);
    const char* const names[] = {"edIp1", "edIp2", "edIp3", "edIp4"};
    const char* const texts[] = {"192", "168", "1", "101"};
    for (int i = 0; i < 4; ++i) {
        edIp[i] = NumberBox(gbIpSetting, names[i], QString::fromLatin1(texts[i]), &ClampedOctetText);
        // Fields are 44 wide at a step of 60, which leaves a gap of 16 for the dot: the first
        // field ends at 58, its dot covers 62 to 70 and the next field starts at 74.
        edIp[i]->setGeometry(14 + i * 60, 26, 44, 22);
        // No dot follows the last octet.
        if (i == 3) break;
        auto* dot = new QLabel(QStringLiteral("."), gbIpSetting);
        dot->setGeometry(14 + i * 60 + 48, 26, 8, 22);
        dot->setAlignment(Qt::AlignCenter);
    }

    // The automatic setting is not offered: both choices stay hidden, manual chosen.
    rbManualSetting = new QRadioButton(this);
    rbManualSetting->setObjectName("rbManualSetting");
    rbManualSetting->setGeometry(14, 144, 120, 22);
    // The two radio buttons share a parent, so Qt keeps them exclusive: checking the automatic one
    // unchecks this one, which bnSetClick asks before it sends an address.
    rbManualSetting->setChecked(true);
    rbManualSetting->hide();
    rbAutoSetting = new QRadioButton(this);
    rbAutoSetting->setObjectName("rbAutoSetting");
    rbAutoSetting->setGeometry(140, 144, 120, 22);
    rbAutoSetting->hide();
    connect(rbAutoSetting, &QRadioButton::toggled, this, [this](bool automatic) {
        for (QLineEdit* box : edIp) box->setEnabled(!automatic);
    });

    bnSet = MakeDialogButton(this, "bnSet");
    bnSet->setGeometry(kWidth - 190, kHeight - 40, 84, 28);
    bnExit = MakeDialogButton(this, "bnExit");
    bnExit->setGeometry(kWidth - 96, kHeight - 40, 84, 28);
    connect(bnSet, &QPushButton::clicked, this, &TfmNetworkSetup::bnSetClick);
    connect(bnExit, &QPushButton::clicked, this, &TfmNetworkSetup::bnExitClick);
}

QLineEdit* TfmNetworkSetup::NumberBox(QWidget* parent, const char* name, const QString& text,
                                      QString (*clamp)(const QString&)) {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    box->setMaxLength(kFieldDigits);
    box->setAlignment(Qt::AlignCenter);
    // The pattern must accept empty text too: QLineEdit holds editingFinished back while its
    // validator finds the content unacceptable.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
    box->installEventFilter(this);
    // Left, or Enter pressed: the number is pulled into range and selected for the next typing.
    connect(box, &QLineEdit::editingFinished, box, [box, clamp] {
        // setText does not emit editingFinished, so the clamping does not trigger itself again.
        box->setText(clamp(box->text()));
        box->selectAll();
    });
    return box;
}

// Entering a field, or clicking into it, selects its whole text; the click would otherwise place
// the cursor after the selection was made.
bool TfmNetworkSetup::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the event before the field does, so the selection is put off to the next
    // pass of the event loop. With the box as the timer's context, the call is dropped if the box
    // is deleted first. The event itself still goes on to the field.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease) {
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
    }
    return TfmDialog::eventFilter(watched, event);
}

// Three cases. Online without USB all is disabled. Over USB the ID and the octets are open.
// Offline without USB the ID is open, and the octets are too unless the automatic setting is
// checked.
void TfmNetworkSetup::Prepare(bool usbLink, bool online) {
    const bool shownOnly = online && !usbLink;
    for (QWidget* w :
         std::initializer_list<QWidget*>{gbIdSetting, gbIpSetting, rbManualSetting, rbAutoSetting})
        w->setEnabled(!shownOnly);
    edId->setEnabled(!shownOnly);
    const bool octets = usbLink || (!rbAutoSetting->isChecked() && !online);
    // Set for each field because in Qt a child disabled by itself stays disabled when its group
    // box is enabled.
    for (QLineEdit* box : edIp) box->setEnabled(octets);
}

void TfmNetworkSetup::FormShow() {
    // Only the address is refreshed here; the ID field changes through ShowId.
    if (unitAddress) ShowAddress(unitAddress());
    setWindowTitle(GetSidText("SID_SET_NETWORK"));
    rbManualSetting->setText(GetSidText("SID_MANU_NETWORK"));
    rbAutoSetting->setText(GetSidText("SID_AUTO_NETWORK"));
    gbIdSetting->setTitle(GetSidText("SID_INPUT_ID"));
    gbIpSetting->setTitle(GetSidText("SID_IP_ADDRESS"));
    lbMessage->setText(GetSidText("SID_IP_NUMBER"));
    bnSet->setText(GetSidText("SID_SET"));
    bnExit->setText(GetSidText("SID_EXIT"));
}

void TfmNetworkSetup::ShowId(int id) {
    edId->setText(QString::number(id));
}

void TfmNetworkSetup::ShowAddress(const Ipv4& address) {
    for (std::size_t i = 0; i < edIp.size(); ++i) edIp[i]->setText(QString::number(address[i]));
}

Ipv4 TfmNetworkSetup::AddressInFields() const {
    const Ipv4 now = unitAddress ? unitAddress() : Ipv4{0, 0, 0, 0};
    Ipv4 a{};
    for (std::size_t i = 0; i < edIp.size(); ++i)
        a[i] = static_cast<std::uint8_t>(std::clamp(NumberIn(edIp[i], now[i]), 0, kMaxOctet));
    return a;
}

void TfmNetworkSetup::bnSetClick() {
    // The group box is disabled only when Prepare made the dialog show-only, so Set then just
    // closes it and applies nothing.
    if (!gbIdSetting->isEnabled()) {
        close();
        return;
    }
    const int current = deviceId ? deviceId() : unit::kMinDeviceId;
    const int id = NumberIn(edId, current);
    // The field's own clamping runs when editing ends, so a number still being typed, such as 0 or
    // 999, can reach this check. An empty field has already become the current ID.
    if (id < unit::kMinDeviceId || id > unit::kMaxDeviceId) {
        // Refused: nothing is sent and the dialog stays for another try.
        if (showMessage) showMessage(GetSidText("SID_ID_NUMBER_ERROR"));
        ShowId(current);
        return;
    }
    // The ID goes first, and AddressInFields asks unitAddress only afterwards, so empty octets
    // take the address as it stands once applyId has returned.
    if (applyId) applyId(id);
    if (rbManualSetting->isChecked() && applyAddress) applyAddress(AddressInFields());
    accept();
}

void TfmNetworkSetup::bnExitClick() {
    reject();
}

void TfmNetworkSetup::reject() {
    // The fields are restored before the base class closes the dialog. Without unitAddress the
    // octets keep what was typed.
    ShowId(deviceId ? deviceId() : unit::kMinDeviceId);
    if (unitAddress) ShowAddress(unitAddress());
    TfmDialog::reject();
}

}  // namespace tessaly
