// The unit's ID and address dialog: what its fields make of typed numbers, which parts may be
// changed on which link, and what Set sends over USB and refuses over the serial link.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "link/link_session.h"
#include "protocol/codes.h"
#include "protocol/frame_layout.h"
#include "sim/sim_hid.h"
#include "tests/support/online_editor.h"
#include "ui/dialogs/network_setup.h"
#include "ui/window/main_window.h"
#include "ui/window/options.h"

using namespace tessaly;

namespace {

// The dialog on its own, with its callbacks filled in by the test: two supply the ID and address
// in use, the others record what Set applies or reports. An empty optional means that nothing was
// applied.
struct SetupDialogTest : ::testing::Test {
    TfmNetworkSetup d{nullptr};
    std::optional<int> appliedId;
    std::optional<Ipv4> appliedAddress;
    QStringList messages;

    void SetUp() override {
        d.deviceId = [] { return 9; };
        d.unitAddress = [] { return Ipv4{127, 0, 0, 9}; };
        d.applyId = [this](int id) { appliedId = id; };
        d.applyAddress = [this](const Ipv4& a) { appliedAddress = a; };
        d.showMessage = [this](const QString& text) { messages << text; };
        d.ShowId(9);
        d.show();
        // The field test depends on keyboard focus, which needs an active window. A failed ASSERT
        // in SetUp makes gtest skip the test body.
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    }
    QLineEdit* Box(const char* name) { return d.findChild<QLineEdit*>(name); }
};

}  // namespace

TEST_F(SetupDialogTest, FieldsArePulledIntoRangeWhenLeftOrEnterIsPressed) {
    // Octets are held to 0 to 255 and the ID to 1 to 250, so an ID of 0 becomes 1 and 999 becomes
    // 250.
    const struct {
        const char* box;
        const char* typed;
        bool enter;  // else the field is left
        const char* shown;
    } cases[] = {
        {"edIp2", "300", false, "255"}, {"edIp2", "300", true, "255"}, {"edIp1", "0", true, "0"},
        {"edIp4", "2555", true, "255"},  // at most three digits are taken
        {"edIp3", "1a2", true, "12"},    // digits only
        {"edId", "0", true, "1"},       {"edId", "251", false, "250"}, {"edId", "250", true, "250"},
        {"edId", "999", true, "250"},   {"edId", "", false, ""},  // empty stays empty until applied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " typed " + c.typed);
        QLineEdit* box = Box(c.box);
        QLineEdit* elsewhere = Box(std::string_view(c.box) == "edId" ? "edIp1" : "edId");
        box->setFocus();
        // Rows reuse the same field, so the text of an earlier row is removed first. The typing
        // uses key events, as a keyboard would, so that letters and surplus digits meet the
        // field's own limits.
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, c.typed);
        if (c.enter)
            QTest::keyClick(box, Qt::Key_Return);
        else
            elsewhere->setFocus();
        EXPECT_EQ(box->text(), c.shown);
        // Enter leaves the resulting text selected, so the next key typed replaces it.
        if (c.enter) {
            EXPECT_EQ(box->selectedText(), box->text());
        }
    }
}

TEST_F(SetupDialogTest, EmptyFieldsKeepTheirValuesAndAnIdOutOfRangeIsRefused) {
    Box("edId")->clear();
    Box("edIp3")->clear();
    Box("edIp2")->setText("300");  // typed but never left
    d.bnSet->click();
    EXPECT_EQ(appliedId, 9);
    // Set itself cuts the second octet from 300 to 255, since no key or focus change touched that
    // field. The empty third one falls back to the 0 of 127.0.0.9.
    EXPECT_EQ(appliedAddress, (Ipv4{127, 255, 0, 9}));
    EXPECT_FALSE(d.isVisible());

    appliedId.reset();
    appliedAddress.reset();
    d.show();
    // setText does not count as leaving the field, so the 0 reaches Set instead of being raised to
    // 1 beforehand.
    Box("edId")->setText("0");
    d.bnSet->click();
    EXPECT_EQ(messages, QStringList{"ID Setting Error"});
    EXPECT_EQ(Box("edId")->text(), "9");
    EXPECT_FALSE(appliedId || appliedAddress);
    EXPECT_TRUE(d.isVisible());
}

TEST_F(SetupDialogTest, EnablingRule) {
    // The ID part is open offline or over USB. The octets follow it, except that automatic
    // addressing locks them offline; online over USB they stay open, as the last row shows.
    const struct {
        bool usb, online, automatic;
        bool id, octets;
    } cases[] = {
        {false, false, false, true, true},   // offline
        {true, true, false, true, true},     // online over USB
        {false, true, false, false, false},  // online over serial or network: shown only
        {false, false, true, true, false},   // automatic address
        {true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "usb " << c.usb << " online " << c.online << " auto " << c.automatic);
        (c.automatic ? d.rbAutoSetting : d.rbManualSetting)->setChecked(true);
        d.Prepare(c.usb, c.online);
        EXPECT_EQ(d.gbIdSetting->isEnabled(), c.id);
        EXPECT_EQ(d.edId->isEnabled(), c.id);
        EXPECT_EQ(d.gbIpSetting->isEnabled(), c.id);
        for (QLineEdit* box : d.edIp) EXPECT_EQ(box->isEnabled(), c.octets);
    }
}

namespace {

// The cast is unchecked, so the name must stay that of the TfmNetworkSetup window.
TfmNetworkSetup* SetupOf(TfmMain& main) {
    return static_cast<TfmNetworkSetup*>(main.Windows().Find("fmNetworkSetup"));
}

// Opens the dialog as its menu item does and runs `act` while it is shown.
void WithSetupOpen(TfmMain& main, const std::function<void(TfmNetworkSetup&)>& act) {
    TfmNetworkSetup* d = SetupOf(main);
    // Queued before the click: a zero timer fires once an event loop runs, here while the dialog
    // is open.
    QTimer::singleShot(0, d, [d, act] {
        act(*d);
        if (d->isVisible()) d->close();
    });
    main.NetworkSetupClick();
}

std::optional<Bytes> LastFrameWithCode(const sim::SimState& s, std::uint8_t c) {
    // Searches from the newest frame back. Frames too short to hold a code are passed over before
    // the index is used. The result is a copy, empty when no frame matches.
    for (auto it = s.lastFrames.rbegin(); it != s.lastFrames.rend(); ++it)
        if (it->size() > frame::kCodeAt && (*it)[frame::kCodeAt] == c) return *it;
    return std::nullopt;
}

struct SerialSetupTest : test::OnlineEditorTest {};

}  // namespace

TEST_F(SerialSetupTest, OnlineOverSerialEverythingIsShownOnlyAndSetSendsNothing) {
    StartEditor();
    WaitReadOut();
    // Starts false, so the test also fails if the action on the dialog never ran.
    bool shownOnly = false;
    WithSetupOpen(*main, [&](TfmNetworkSetup& d) {
        shownOnly = !d.gbIdSetting->isEnabled() && !d.edId->isEnabled() && !d.gbIpSetting->isEnabled();
        for (QLineEdit* box : d.edIp) shownOnly = shownOnly && !box->isEnabled();
        const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
        if (!folder.isEmpty()) d.grab().save(folder + "/network_setup_serial.png");
        // setText works on a disabled field too, so Set finds a changed ID and must still send
        // nothing.
        d.edId->setText("7");
        d.bnSet->click();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(shownOnly);
    // There is no event to wait for when nothing is sent, so a stray frame gets a fixed time in
    // which to arrive.
    QTest::qWait(300);
    EXPECT_EQ(unit.Snapshot().received[code::kSetId], 0u);
    EXPECT_EQ(unit.Snapshot().received[code::kSetAddress], 0u);
    EXPECT_EQ(main->DeviceId(), 1);
    EXPECT_TRUE(main->Connection().Ready());
}

namespace {

// The editor online over USB with the simulated unit, where every field of the dialog is editable.
struct UsbSetupTest : ::testing::Test {
    // Declared before main, so it is destroyed after it: the responder given to the window's HID
    // controller is built on this unit.
    sim::SharedUnit unit;
    std::unique_ptr<TfmMain> main;

    void SetUp() override {
        main = std::make_unique<TfmMain>();
        main->CreateWindows();
        auto fake = std::make_unique<sim::FakeHidController>();
        fake->Plug(kDefaultUsbId, sim::kSimReportLength, sim::UnitResponder(unit));
        main->SetHidController(std::move(fake), kDefaultUsbId);
        main->FormCreate();
        // An empty list keeps the serial ports of the test machine out of the connection.
        main->Connection().SetPortSource([] { return QStringList{}; });
        // A loopback address, so that re-aiming the TCP client after Set stays on this machine.
        main->Connection().SetUnitAddress({127, 0, 0, 68});
        main->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->Connection().Ready(); }, 20000));
    }
    // Runs while main and unit both still exist, before either member is destroyed.
    void TearDown() override { main->Session().CloseEngine(); }
};

}  // namespace

TEST_F(UsbSetupTest, IdSevenOverUsbIsSentToSevenAndShown) {
    WithSetupOpen(*main, [&](TfmNetworkSetup& d) {
        EXPECT_TRUE(d.gbIdSetting->isEnabled());
        EXPECT_EQ(d.edIp[3]->text(), "68");
        d.edId->setText("7");
        const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
        if (!folder.isEmpty()) d.grab().save(folder + "/network_setup_usb.png");
        d.bnSet->click();
    });
    // The checks that follow expect the ID to have arrived by the time the address has, so this
    // one wait covers both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return unit.Snapshot().received[code::kSetAddress] > 0; }, 5000));
    const sim::SimState s = unit.Snapshot();
    EXPECT_EQ(s.deviceId, 7);
    const std::optional<Bytes> id = LastFrameWithCode(s, code::kSetId);
    ASSERT_TRUE(id);
    // The ID frame is addressed to the new ID, 7, and carries it as payload as well.
    EXPECT_EQ((*id)[frame::kDestinationAt], 7);
    EXPECT_EQ((*id)[frame::kPayloadAt], 7);
    const std::optional<Bytes> address = LastFrameWithCode(s, code::kSetAddress);
    ASSERT_TRUE(address);
    EXPECT_EQ((*address)[frame::kDestinationAt], unit::kAddressId);
    EXPECT_EQ(Bytes(address->begin() + frame::kPayloadAt, address->begin() + frame::kPayloadAt + 4),
              (Bytes{127, 0, 0, 68}));
    EXPECT_EQ(main->DeviceId(), 7);
    EXPECT_EQ(main->findChild<QLabel*>("lbShowIdNumber")->text(), "ID : 7");
    EXPECT_EQ(SetupOf(*main)->edId->text(), "7");
}

// Esc and the window's close box leave the dialog as Exit does: nothing typed before stays for the
// next Set, which sends the ID and address the editor uses.
TEST_F(UsbSetupTest, LeavingWithoutSetForgetsWhatWasTyped) {
    // Two rounds, one per way out; the reopened dialog below would show what either left behind.
    for (const bool escape : {true, false}) {
        WithSetupOpen(*main, [&](TfmNetworkSetup& d) {
            d.edId->setText("9");
            d.edIp[3]->setText("77");
            if (escape)
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                d.close();
            EXPECT_FALSE(d.isVisible());
        });
    }
    // Opening again must bring back ID 1 and last octet 68 in place of the typed 9 and 77.
    WithSetupOpen(*main, [&](TfmNetworkSetup& d) {
        EXPECT_EQ(d.edId->text(), "1");
        EXPECT_EQ(d.edIp[3]->text(), "68");
        d.bnSet->click();
    });
    // Set sends the address even though nothing was changed, so its arrival can be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return unit.Snapshot().received[code::kSetAddress] > 0; }, 5000));
    const sim::SimState s = unit.Snapshot();
    EXPECT_EQ(s.deviceId, 1);
    const std::optional<Bytes> address = LastFrameWithCode(s, code::kSetAddress);
    ASSERT_TRUE(address);
    EXPECT_EQ((*address)[frame::kPayloadAt + 3], 68);
    EXPECT_EQ(main->DeviceId(), 1);
}
