/*
 * Checks how a command line becomes an EditorOptions, by calling the parser directly with argument
 * lists and starting no editor. The first entry stands for the program's name, so "editor" alone
 * parses while a second bare word must be a preset or unit file. ParseEditorOptions returns
 * whether the line was accepted and fills the options and an error text passed in by the caller.
 * Refusals are judged by the returned false and, in several tests, by a text being there, whatever
 * its wording.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "ui/window/options.h"

using tessaly::EditorOptions;

TEST(EditorOptions, ParsesEveryOption) {
    EditorOptions o;
    QString error;
    ASSERT_TRUE(
        tessaly::ParseEditorOptions({"editor", "--serial", "/dev/pts/7", "--serial", "/dev/ttyUSB1",
                                     "--unit-address", "127.0.0.1", "--no-discovery", "--lang", "german"},
                                    o, error))
        << error.toStdString();
    EXPECT_FALSE(o.simulate);
    // Repeating --serial adds a port instead of replacing the earlier one, and the order given is
    // kept.
    EXPECT_EQ(o.serialPorts, (QStringList{"/dev/pts/7", "/dev/ttyUSB1"}));
    EXPECT_EQ(o.unitAddress.toString(), "127.0.0.1");
    EXPECT_TRUE(o.noDiscovery);
    // The argument was "german": the language is matched without regard to case and stored in its
    // listed spelling.
    EXPECT_EQ(o.language, "German");
}

// The tool names the unit's address --net; the editor takes the same name beside its own.
TEST(EditorOptions, NetIsTheUnitAddressByTheToolsName) {
    for (const char* name : {"--net", "--unit-address"}) {
        EditorOptions o;
        QString error;
        ASSERT_TRUE(tessaly::ParseEditorOptions({"editor", name, "127.0.0.9", "--no-discovery"}, o, error))
            << name << ": " << error.toStdString();
        EXPECT_EQ(o.unitAddress.toString(), "127.0.0.9") << name;
    }
    EditorOptions o;
    QString error;
    // ::1 is a well-formed IPv6 address, so this refusal is about the address family and not the
    // syntax.
    EXPECT_FALSE(tessaly::ParseEditorOptions({"editor", "--net", "::1"}, o, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(EditorOptions, SimulateTurnsDiscoveryOffAndDefaultsHold) {
    EditorOptions o;
    QString error;
    ASSERT_TRUE(tessaly::ParseEditorOptions({"editor", "--simulate"}, o, error));
    EXPECT_TRUE(o.simulate);
    // Only --simulate was given, so the parser itself has to set this.
    EXPECT_TRUE(o.noDiscovery);
    EXPECT_TRUE(o.unitAddress.isNull());
    EXPECT_EQ(o.language, "English");
}

TEST(EditorOptions, RefusesBadValues) {
    const QStringList bad[] = {{"editor", "--lang", "Klingon"},
                               {"editor", "--unit-address", "not-an-address"},
                               {"editor", "--unit-address", "::1"},
                               {"editor", "--bogus"},
                               {"editor", "stray"}};
    for (const auto& args : bad) {
        EditorOptions o;
        QString error;
        EXPECT_FALSE(tessaly::ParseEditorOptions(args, o, error)) << args.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(EditorOptions, UsbIdOverridesTheSettingAndBadIdsAreRefused) {
    EditorOptions o;
    QString error;
    ASSERT_TRUE(tessaly::ParseEditorOptions({"editor", "--usb-id", "0483:5750", "--simulate-usb"}, o, error))
        << error.toStdString();
    EXPECT_TRUE(o.simulateUsb);
    EXPECT_TRUE(o.noDiscovery);
    EXPECT_EQ(tessaly::AcceptedUsbId(o), (tessaly::UsbId{0x0483, 0x5750}));
    // Both halves are hexadecimal in either case and may be shorter than four digits: "a" gives
    // 0x000A.
    EXPECT_EQ(tessaly::ParseUsbId("a:BEEF"), (tessaly::UsbId{0x000A, 0xBEEF}));
    // In turn: no colon, an empty half on either side, 0x10000 which exceeds 16 bits, a third
    // part, a non-hex digit, and a sign.
    for (const char* bad : {"0483", "0483:", ":5750", "10000:1", "0483:5750:1", "g483:5750", "-1:2"}) {
        EXPECT_FALSE(tessaly::ParseUsbId(bad)) << bad;
        EXPECT_FALSE(tessaly::ParseEditorOptions({"editor", "--usb-id", bad}, o, error)) << bad;
    }
}

// The editor moves to its program's folder after parsing: a relative name must still mean the folder
// it was started from.
TEST(EditorOptions, ScreenshotNameIsTakenFromTheStartingFolder) {
    EditorOptions o;
    QString error;
    ASSERT_TRUE(
        tessaly::ParseEditorOptions({"editor", "--simulate", "--screenshot", "docs/main.png"}, o, error))
        << error.toStdString();
    EXPECT_EQ(o.screenshot, QDir::current().absoluteFilePath("docs/main.png"));
    EXPECT_FALSE(tessaly::ParseEditorOptions({"editor", "--screenshot", ""}, o, error));
    EXPECT_FALSE(tessaly::ParseEditorOptions({"editor", "--screenshot"}, o, error));
}

// One preset or unit file may follow the options, named from where the editor was started; a
// --lang given wins over the language of the last run, so whether it was given is kept.
TEST(EditorOptions, TakesOnePresetOrUnitFile) {
    // For refused rows the last two columns are placeholders, as the loop compares them only after
    // a successful parse.
    const struct {
        QStringList args;
        bool ok;
        QString file;
        bool languageGiven;
    } cases[] = {
        {{"editor"}, true, {}, false},
        {{"editor", "show.prs", "--lang", "English"},
         true,
         QDir::current().absoluteFilePath("show.prs"),
         true},
        {{"editor", "--simulate", "/shows/WHOLE.UNT"}, true, "/shows/WHOLE.UNT", false},
        {{"editor", "a.prs", "b.prs"}, false, {}, false},
        {{"editor", "notes.txt"}, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EditorOptions o;
        QString error;
        EXPECT_EQ(tessaly::ParseEditorOptions(c.args, o, error), c.ok) << error.toStdString();
        if (!c.ok) continue;
        // absoluteFilePath leaves an absolute name as it is, so /shows/WHOLE.UNT comes back
        // unchanged; it also shows that an upper-case extension is accepted.
        EXPECT_EQ(o.file, c.file);
        // "--lang English" yields the same language as the default, so only this flag tells the
        // two apart.
        EXPECT_EQ(o.languageGiven, c.languageGiven);
    }
}
