/*
 * Checks the interface texts at three levels: raw tables, lookup by key, and captions put on
 * widgets. A table is a list of lines in which a key line is followed by its text; KeysOf reduces
 * it to its keys, which are compared with the lists written out here. GetSidText and ApplyLanguage
 * work in the language last given to SetLanguageName, so the tests share that state and the
 * fixture sets it back to English after each one. The widget tests build a small tree of named
 * controls, run ApplyLanguage on it and read the captions back by object name.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <memory>

#include "ui/text/localisation.h"

using namespace tessaly;

namespace {

// Expected in two roles: as the first line of every filled table, and as the result of looking up
// a key that the table lacks.
const QString kMenuComment = QStringLiteral("//---------------------- Menu ------------------------");

// Every key line of the English table, in order.
// clang-format off
const QStringList kKeyOrder = {
    "SID_FILE", "SID_OPEN", "SID_SAVE", "SID_UPLOAD", "SID_DOWNLOAD", "SID_RETRUN_FACTORY",
    "SID_EXIT", "SID_SET", "SID_BLOCK", "SID_DISCONNECT", "SID_CONNECT", "SID_CONNECT_HELP",
    "SID_LOCK", "SID_LOCK_SETUP", "SID_WORK_STATUS", "SID_WORK_STATUS_HELP", "SID_MEMORIZE",
    "SID_FORGET", "SID_U01", "SID_SET_ID_TITLE", "SID_INPUT_ID", "SID_SET_ID",
    "SID_ID_NUMBER_ERROR", "SID_SET_NETWORK", "SID_MANU_NETWORK", "SID_AUTO_NETWORK",
    "SID_IP_ADDRESS", "SID_IP_NUMBER", "SID_CH_NAME_LIST", "SID_TEST_TONE", "SID_TEST_TITLE",
    "SID_ANALOG_IN", "SID_PINK_IN", "SID_WHITE_IN", "SID_SINE_IN", "SID_LINK", "SID_LINK_TITLE",
    "SID_COPY", "SID_COPY_TITLE", "SID_LANGUAGE", "SID_CHINESE_SIMPLIFIED",
    "SID_CHINESE_TRODITIONAL", "SID_ENGLISH", "SID_GERMAN", "SID_HELP", "SID_INFRARED_CODE",
    "SID_RS232_CODE", "SID_ABOUT", "SID_ONLINE", "SID_OFFLINE", "SID_ADDRESS", "SID_PRESET",
    "SID_PST_NAME", "SID_PST_NUM", "SID_BT_STORE", "SID_BT_RECALL", "SID_CH_NAME", "SID_PANEL_INA",
    "SID_PANEL_INB", "SID_PANEL_INC", "SID_PANEL_IND", "SID_PARAM_KEY", "SID_GAIN", "SID_PHASE_ON",
    "SID_PHASE_OFF", "SID_EQ_PARAM", "SID_EQ_FREQ", "SID_EQ_BW", "SID_EQ_GAIN",
    "SID_EQ_PARAM_TITLE", "SID_HPF", "SID_HLP_SLOP", "SID_HLP_BYPASS", "SID_LPF",
    "SID_SHOW_ALL_EQ", "SID_MUTE", "SID_RESET_EQ", "SID_BYPASS_EQ", "SID_IN", "SID_OUT",
    "SID_DELAY_UNIT", "SID_UNIT_MS", "SID_UNIT_M", "SID_UNIT_FT", "SID_IN_DELAY", "SID_OUT_DELAY",
    "SID_GATE", "SID_GATE_HOLD", "SID_COMP", "SID_COMP_THRESHOLD", "SID_COMP_ATTACK",
    "SID_COMP_RELEASE", "SID_COMP_RATIO", "SID_COMP_KNEE", "SID_EQ_TYPE0", "SID_EQ_TYPE1",
    "SID_EQ_TYPE2", "SID_EQ_TYPE3", "SID_EQ_TYPE4", "SID_EQ_TYPE5", "SID_EQ_TYPE6",
    "SID_EQ_BYPASS", "SID_PROCESS", "SID_UPLOAD_PRESET", "SID_DOWNLOAD_PRESET",
    "SID_STORE_PRESET", "SID_LOAD_PRESET", "SID_UPLOAD_PARAMETER", "SID_START_SCAN", "SID_DEMO",
    "SID_SCAN_NET", "SID_SCAN_USB", "SID_SCAN", "SID_NO_DEVICE", "SID_LINK_BROKEN", "SID_EXIT",
    "SID_EXIT_QUIT", "SID_EXIT_OK", "SID_EXIT_CANCEL", "SID_PEQRST", "SID_PEQRST_RESET",
    "SID_PEQRST_OK", "SID_PEQRST_CANCEL", "SID_NUMBER", "SID_NAME", "SID_RECALL_PRESET",
    "SID_SAVE_PRESET", "SID_CANCEL", "SID_LOCK_TITLE", "SID_LOCK_PASSWORD", "SID_UNLOCK_TITLE",
    "SID_UNLOCK_PASSWORD", "SID_INFO_TITLE", "SID_INFO_CON_FIRST", "SID_INFO_NO_SAVE_EXIST",
    "SID_INFO_ERROR_CMD", "SID_INFO_ERROR_FILE", "SID_INFO_ERROR_UNIT", "SID_INFO_ERROR_VERSION",
    "SID_INFO_ERROR_DOWNLAOD", "SID_FACTORY_DEFAULT"};
// clang-format on
// Messages the fixed order has no key for, after it in every table.
const QStringList kFurtherKeys = {"SID_INFO_ERROR_SAVE",
                                  "SID_SAVE_CHECK",
                                  "SID_SAVE_ANYWAY",
                                  "SID_SAVE_NOT",
                                  "SID_EDIT",
                                  "SID_UNDO",
                                  "SID_REDO",
                                  "SID_COPY_TO_B",
                                  "SID_COPY_TO_A",
                                  "SID_AB",
                                  "SID_STEP_POLARITY",
                                  "SID_STEP_PEQ",
                                  "SID_STEP_DELAY",
                                  "SID_STEP_DELAY_UNIT",
                                  "SID_STEP_ROUTE",
                                  "SID_STEP_SOURCE",
                                  "SID_STEP_NAME",
                                  "SID_STEP_EQ_BYPASS",
                                  "SID_STEP_EQ_RESET",
                                  "SID_STEP_PRESET_NAME",
                                  "SID_STEP_PRESET_FILE",
                                  "SID_INFO_DOWNLOAD_BROKEN",
                                  "SID_INFO_FILE_EXISTS"};
// The status bar, recent files and the disconnect question, in a block of their own at the end.
const QStringList kDesktopKeys = {"SID_OPEN_RECENT",     "SID_CLEAR_RECENT",        "SID_RECENT_MISSING",
                                  "SID_UNSTORED_TITLE",  "SID_UNSTORED_QUESTION",   "SID_UNSTORED_DISCONNECT",
                                  "SID_STATUS_OFFLINE",  "SID_STATUS_SERIAL",       "SID_STATUS_USB",
                                  "SID_STATUS_NETWORK",  "SID_STATUS_ID",           "SID_STATUS_LOCKED",
                                  "SID_STATUS_UNLOCKED", "SID_STATUS_LOCK_UNKNOWN", "SID_STATUS_LAST_ERROR",
                                  "SID_STATUS_TIMEOUT",  "SID_STATUS_LINK_ERROR"};
// The block of typed values, the wheel, the keys and the tooltips, at the end of every table.
const QStringList kHabitKeys = {
    "SID_ENTRY_RANGE",     "SID_TIP_RANGE",       "SID_TIP_FADER_KEYS",   "SID_TIP_FIELD_KEYS",
    "SID_TIP_TYPE_KEYS",   "SID_TIP_OF",          "SID_TIP_OF_BAND",      "SID_TIP_SELECTED_BAND",
    "SID_TIP_STEP_GAIN",   "SID_TIP_STEP_DB10",   "SID_TIP_STEP_DB",      "SID_TIP_STEP_HALF_DB",
    "SID_TIP_STEP_MS",     "SID_TIP_STEP_SAMPLE", "SID_TIP_STEP_FREQ",    "SID_TIP_STEP_Q",
    "SID_TIP_STEP_RATIO",  "SID_TIP_MUTE",        "SID_TIP_POLARITY",     "SID_TIP_SOURCE",
    "SID_TIP_DELAY_UNIT",  "SID_TIP_ROUTE",       "SID_TIP_XOVER_BYPASS", "SID_TIP_SLOPE",
    "SID_TIP_BAND",        "SID_TIP_BAND_TYPE",   "SID_TIP_BAND_BYPASS",  "SID_TIP_SHOW_MAG",
    "SID_TIP_SHOW_PHASE",  "SID_TIP_OVERLAY",     "SID_TIP_EQ_BYPASS",    "SID_TIP_EQ_RESET",
    "SID_TIP_EQ_SHOW_ALL", "SID_TIP_STORE",       "SID_TIP_RECALL",       "SID_TIP_LINK",
    "SID_TIP_IP_SCAN",     "SID_TIP_IP_LIST",     "SID_TIP_PAGE",         "SID_TIP_PAGE_OF",
    "SID_TIP_KEY"};

// The pattern is anchored at both ends and takes capitals, digits and underscores only, so a text
// that merely mentions a key, or a key in small letters, is no key line.
bool IsKeyLine(const QString& line) {
    static const QRegularExpression key(QStringLiteral("^SID_[A-Z0-9_]+$"));
    return key.match(line).hasMatch();
}

// The key lines of a table; records a failure for every key line not followed by a text line.
QStringList KeysOf(const QStringList& lines) {
    QStringList keys;
    for (int i = 0; i < lines.size(); ++i) {
        if (!IsKeyLine(lines[i])) continue;
        keys << lines[i];
        // The bounds test comes first, so a key on the very last line counts as having no text
        // instead of reading past the end.
        const bool hasText = i + 1 < lines.size() && !lines[i + 1].isEmpty() &&
                             !lines[i + 1].startsWith("//") && !IsKeyLine(lines[i + 1]);
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The walk
        // goes on after a failure: for the lines SID_A, SID_B, text it reports SID_A, then steps
        // over SID_B as if that were the text, so SID_B is missing from the result as well.
        EXPECT_TRUE(hasText) << "no text after line " << i << " " << lines[i].toStdString();
        ++i;  // a text is never read as a key, whatever it holds
    }
    return keys;
}

// Works on its own copy, so the shared constant lists stay whole. removeAll would take out every
// occurrence, but the keys passed in below each stand once in kKeyOrder.
QStringList Without(QStringList keys, const QString& key) {
    keys.removeAll(key);
    return keys;
}

// GetSidText reads module state; every test leaves it as the program starts.
class Localisation : public ::testing::Test {
  protected:
    // Runs after a failed ASSERT too. ApplyLanguageTest inherits it, and its offline test relies
    // on it by never choosing a language itself.
    void TearDown() override { SetLanguageName(kLanguageEnglish); }
};

}  // namespace

TEST_F(Localisation, TablesStartWithMenuCommentAndGiveEveryKeyAText) {
    // The fourth language, kLanguageChineseBIG5, is left out because its table is expected to be
    // empty.
    for (const char* lang : {kLanguageEnglish, kLanguageGerman, kLanguageChineseGB}) {
        SCOPED_TRACE(lang);
        const QStringList& lines = LanguageTable(lang);
        // Has to stop the test here, since first() must not be called on an empty list.
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), kMenuComment);
        // The returned keys are not needed; the call is made for the checks inside KeysOf.
        KeysOf(lines);
    }
}

TEST_F(Localisation, TablesHoldTheKeysInTheFixedOrderWithTheirDocumentedGaps) {
    // SID_EXIT stands twice in the list, once for the menu and once before the keys of the exit
    // dialog, so 141 entries make 140 different keys. A new key in kKeyOrder changes both numbers.
    ASSERT_EQ(kKeyOrder.size(), 141);
    EXPECT_EQ(QSet<QString>(kKeyOrder.begin(), kKeyOrder.end()).size(), 140);
    // Comparing whole lists catches a missing, an extra and a misplaced key alike. The English
    // table is the one without gaps; the German and the simplified Chinese table each lack the
    // name of one language.
    EXPECT_EQ(KeysOf(LanguageTable(kLanguageEnglish)), kKeyOrder + kFurtherKeys + kDesktopKeys + kHabitKeys);
    EXPECT_EQ(KeysOf(LanguageTable(kLanguageGerman)),
              Without(kKeyOrder, "SID_CHINESE_TRODITIONAL") + kFurtherKeys + kDesktopKeys + kHabitKeys);
    EXPECT_EQ(KeysOf(LanguageTable(kLanguageChineseGB)),
              Without(kKeyOrder, "SID_GERMAN") + kFurtherKeys + kDesktopKeys + kHabitKeys);
    EXPECT_TRUE(LanguageTable(kLanguageChineseBIG5).isEmpty());
}

TEST_F(Localisation, LookupFollowsLanguageCaseFirstOccurrenceAndFallback) {
    // Keys are matched without regard to case but are not trimmed, hence the row with a leading
    // space. Language names are matched exactly, so "english" counts as unknown. A missing key
    // gives the first line of the table, while an unknown language or an empty table has no first
    // line to give and yields an empty string.
    const struct {
        const char* language;
        const char* key;
        // QString equality treats null and empty as the same, so the rows with QString() accept
        // either.
        QString text;
    } rows[] = {
        {kLanguageEnglish, "SID_PHASE_ON", "Inverse"},
        {kLanguageGerman, "SID_PHASE_ON", "Invertieren"},
        {kLanguageEnglish, "sid_phase_on", "Inverse"},
        {kLanguageGerman, "Sid_Phase_On", "Invertieren"},
        {kLanguageEnglish, "SID_EXIT", "Exit"},
        {kLanguageGerman, "SID_EXIT", "Beenden"},
        {kLanguageEnglish, "SID_NO_SUCH_KEY", kMenuComment},
        {kLanguageEnglish, "", kMenuComment},
        {kLanguageEnglish, " SID_MUTE", kMenuComment},
        {kLanguageGerman, "SID_CHINESE_TRODITIONAL", kMenuComment},
        {kLanguageChineseGB, "SID_GERMAN", kMenuComment},
        {kLanguageGerman, "SID_GATE", "Gate"},
        {kLanguageGerman, "SID_NO_DEVICE", QString::fromUtf8("Kein Gerät gefunden.")},
        {kLanguageChineseGB, "SID_MUTE", QString::fromUtf8("静音")},
        {kLanguageChineseGB, "SID_EQ_BW", "Q"},
        {kLanguageChineseBIG5, "SID_MUTE", QString()},
        {"english", "SID_MUTE", QString()},
        {"Klingon", "SID_MUTE", QString()},
    };
    for (const auto& r : rows) {
        // GetSidText takes only the key, so the language has to be set anew for each row.
        SetLanguageName(r.language);
        EXPECT_EQ(GetSidText(r.key), r.text) << r.language << " " << r.key;
    }
}

TEST_F(Localisation, EnglishTextsAreTheFixedOnes) {
    const struct {
        const char* key;
        // Kept as UTF-8 bytes and decoded at the comparison, since SID_PARAM_KEY holds arrows and
        // wide signs. Leading spaces and odd spellings are part of the expected text and must
        // match exactly.
        const char* text;
    } rows[] = {
        {"SID_RETRUN_FACTORY", "Factory Default"},
        {"SID_LOCK_SETUP", "Lock"},
        {"SID_SET_NETWORK", "Setting ID"},
        {"SID_INPUT_ID", " Input ID Number"},
        {"SID_IP_ADDRESS", " Input IP Address"},
        {"SID_IP_NUMBER", "Number :"},
        {"SID_ID_NUMBER_ERROR", "ID Setting Error"},
        {"SID_MANU_NETWORK", "Manual Setting"},
        {"SID_AUTO_NETWORK", "Auto Setting"},
        {"SID_CHINESE_TRODITIONAL", "Troditional Chinese"},
        {"SID_CONNECT", "Connect"},
        {"SID_DISCONNECT", "Disconnect"},
        {"SID_ONLINE", "OnLine"},
        {"SID_OFFLINE", "OffLine"},
        {"SID_PARAM_KEY", "Frequency  ( ← / → )      Q(＋/－)     Gain (  ↑ / ↓  )"},
        {"SID_EQ_PARAM_TITLE",
         " PEQ       Frequency              Q                    Gain                 Type        "
         "        Bypass"},
        {"SID_PHASE_OFF", "Normal"},
        {"SID_EQ_BW", "Q"},
        {"SID_HPF", "HighPass"},
        {"SID_LPF", "LowPass"},
        {"SID_HLP_SLOP", "Slope"},
        {"SID_SHOW_ALL_EQ", "SHOW ALL EQ"},
        {"SID_UNIT_MS", "ms"},
        {"SID_UNIT_M", "m"},
        {"SID_UNIT_FT", "ft"},
        {"SID_GATE", "Gate"},
        {"SID_COMP", "Compressor"},
        {"SID_EQ_TYPE0", "Peak"},
        {"SID_EQ_TYPE1", "Low Shelf"},
        {"SID_EQ_TYPE2", "High Shelf"},
        {"SID_EQ_TYPE3", "Low Pass"},
        {"SID_EQ_TYPE4", "High Pass"},
        {"SID_EQ_TYPE5", "Allpass1"},
        {"SID_EQ_TYPE6", "Allpass2"},
        {"SID_PROCESS", "Process"},
        {"SID_UPLOAD_PRESET", "Uploading preset, please wait..."},
        {"SID_DOWNLOAD_PRESET", "Downloading preset, please wait..."},
        {"SID_STORE_PRESET", "Storing preset, please wait..."},
        {"SID_LOAD_PRESET", "Loading preset, please wait..."},
        {"SID_UPLOAD_PARAMETER", "Uploading parameters, please wait..."},
        {"SID_START_SCAN", "Scanning"},
        {"SID_DEMO", "Demo"},
        {"SID_SET", "Set"},
        {"SID_SCAN", "Scanning"},
        {"SID_SCAN_USB", "Scan USB"},
        {"SID_SCAN_NET", "Scan Ethernet"},
        {"SID_NO_DEVICE", "No Device found."},
        {"SID_LINK_BROKEN", "Link Broken"},
        {"SID_EXIT_QUIT", "Really quit?"},
        {"SID_EXIT_OK", "OK"},
        {"SID_EXIT_CANCEL", "Cancel"},
        {"SID_PEQRST", "Information"},
        {"SID_PEQRST_RESET", "Really RESET EQ ?"},
        {"SID_PEQRST_OK", "OK"},
        {"SID_PEQRST_CANCEL", "Cancel"},
        {"SID_TEST_TITLE", "Input Signal Select"},
        {"SID_TEST_TONE", "Test Tone"},
        {"SID_WORK_STATUS", "Working Status"},
        {"SID_NUMBER", "  Number"},
        {"SID_NAME", "    Name"},
        {"SID_LOCK_TITLE", "Lock Setting"},
        {"SID_LOCK_PASSWORD", "Lock Password"},
        {"SID_UNLOCK_TITLE", "UnLock Setting"},
        {"SID_UNLOCK_PASSWORD", "UnLock Password"},
        {"SID_INFO_TITLE", "Information"},
        {"SID_INFO_CON_FIRST", "No device connected !!"},
        {"SID_INFO_NO_SAVE_EXIST", "No Saving Preset Exists !!"},
        {"SID_INFO_ERROR_CMD", "Error !!"},
        {"SID_INFO_ERROR_FILE", "Open File Error !!"},
        {"SID_INFO_ERROR_UNIT", "Wrong device !!"},
        {"SID_INFO_ERROR_VERSION", "Wrong device version !!"},
        {"SID_INFO_ERROR_DOWNLAOD", "Download Error !!"},
        {"SID_FACTORY_DEFAULT", "Really reset to Factory Default?"},
    };
    SetLanguageName(kLanguageEnglish);
    for (const auto& r : rows) EXPECT_EQ(GetSidText(r.key), QString::fromUtf8(r.text)) << r.key;

    // The second SID_EXIT carries the exit dialog's title but is never found.
    const QStringList& lines = LanguageTable(kLanguageEnglish);
    // lastIndexOf compares whole lines, so SID_EXIT_QUIT is not taken for SID_EXIT. Without any
    // SID_EXIT it returns -1, and -1 + 1 = 0 picks the menu comment, which fails the check.
    // value() gives an empty string past the end, where the index operator would be out of range.
    EXPECT_EQ(lines.value(lines.lastIndexOf("SID_EXIT") + 1), "Information");
}

TEST_F(Localisation, EveryCaptionKeyExistsInTheEnglishTable) {
    // The English table serves as the reference because it alone has every key; a caption key may
    // still be absent from another language.
    const QStringList keys = KeysOf(LanguageTable(kLanguageEnglish));
    for (const CaptionEntry& e : CaptionTable()) {
        EXPECT_TRUE(keys.contains(e.key)) << e.objectName << " " << e.key;
        // Captions under these two rules switch between two texts, so they need a second key. For
        // the other rules altKey is not looked at.
        const bool twoKeys = e.rule == CaptionRule::OnlineKey || e.rule == CaptionRule::DownKey;
        if (twoKeys) {
            // A null altKey fails the check before it can be turned into a string for the search.
            EXPECT_TRUE(e.altKey && keys.contains(e.altKey)) << e.objectName;
        }
    }
}

namespace {

// Each cast gives null when the object is of another class, so the first that succeeds decides how
// the caption is read. A plain QWidget such as peqPeqOut3 falls through to the marker at the end.
QString Caption(const QObject* o) {
    if (auto* a = qobject_cast<const QAction*>(o)) return a->text();
    if (auto* m = qobject_cast<const QMenu*>(o)) return m->title();
    if (auto* b = qobject_cast<const QAbstractButton*>(o)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(o)) return l->text();
    return QStringLiteral("<no caption>");
}

// A small stand-in for the main window: a few controls of the caption table, nested as in the
// real window, plus one control the table does not name.
class ApplyLanguageTest : public Localisation {
  protected:
    static void SetUpTestSuite() {
        // Another suite in the same program may have created the application already, and Qt
        // allows only one.
        if (qApp) return;
        // Must come before the QApplication is built, because the platform is chosen in its
        // constructor. A platform set from outside is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static and not locals that end with this function.
        static int argc = 1;
        static char name[] = "test_localisation";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives for the whole test run
    }

    void SetUp() override {
        // The parent of everything built below, directly or through the menu bar and group boxes,
        // so one search from here reaches every control and deleting it deletes them all.
        window = std::make_unique<QWidget>();
        auto* bar = new QMenuBar(window.get());
        // Captions start as "-", so a control that ApplyLanguage passes over shows up as a wrong
        // text.
        QMenu* file = bar->addMenu("-");
        file->setObjectName("File");
        // The menu and its action carry the same object name, so a search for "File" finds two
        // objects.
        file->menuAction()->setObjectName("File");
        file->addAction("-")->setObjectName("Exit");
        QMenu* lang = bar->addMenu("-");
        lang->addAction("-")->setObjectName("ChineseTraditional");
        lang->addAction("-")->setObjectName("German");
        QMenu* connect = bar->addMenu("-");
        connect->addAction("-")->setObjectName("Connected");

        auto button = [](QWidget* parent, const char* name, bool down) {
            auto* b = new QPushButton("-", parent);
            b->setObjectName(name);
            // Needed before setChecked, which has no effect on a button that is not checkable.
            b->setCheckable(true);
            b->setChecked(down);
        };
        auto label = [](QWidget* parent, const char* name) {
            (new QLabel("-", parent))->setObjectName(name);
        };
        // Left up on purpose: its caption is expected to follow the online flag of the state, not
        // the position of the button.
        button(window.get(), "rzbMenuLink", false);
        auto* gate = new QGroupBox(window.get());
        label(gate, "lbGateThresholdInC");
        label(gate, "lbGateName");
        auto* out2 = new QGroupBox(window.get());
        // Down here and up for rzbPhaseBackupInA below, so both texts of the phase rule are
        // covered: "Inverse" when down, "Normal" when up.
        button(out2, "rzbPhaseOut2", true);
        button(out2, "rzbMuteOut2", true);
        label(out2, "lbCompName");
        button(window.get(), "rzbPhaseBackupInA", false);
        (new QLabel("keep", window.get()))->setObjectName("lbUnrelated");
        (new QWidget(window.get()))->setObjectName("peqPeqOut3");
    }

    // Searches the whole tree and takes the first match of whatever class. The marker for a
    // missing name makes a misspelt row fail with a clear message instead of calling first() on an
    // empty list.
    QString CaptionOf(const char* name) const {
        const QList<QObject*> found = window->findChildren<QObject*>(name);
        return found.isEmpty() ? QStringLiteral("<missing>") : Caption(found.first());
    }

    // Googletest makes a fresh fixture object for each test, so no caption carries over from one
    // test to the next.
    std::unique_ptr<QWidget> window;
};

}  // namespace

TEST_F(ApplyLanguageTest, SwitchingLanguageRecaptionsEveryNamedControl) {
    const struct {
        // The two captions of a control are given side by side. ChineseTraditional shows the menu
        // comment in German because that table lacks its key, and lbUnrelated must come through
        // both languages untouched.
        const char* name;
        QString english;
        QString german;
    } rows[] = {
        {"File", "File", "Datei"},
        {"Exit", "Exit", "Beenden"},
        {"German", "German", "Deutsch"},
        {"ChineseTraditional", "Troditional Chinese", kMenuComment},
        {"Connected", "Disconnect", "Trennen"},
        {"rzbMenuLink", "OnLine", "Online"},
        {"rzbPhaseOut2", "Inverse", "Invertieren"},
        {"rzbPhaseBackupInA", "Normal", "Normal"},
        {"rzbMuteOut2", "Mute", "Stumm"},
        {"lbGateThresholdInC", "Threshold", "Schwellwert"},
        {"lbGateName", "In C  Gate", "In C  Gate"},
        {"lbCompName", "Out 2  Compressor", "Out 2  Kompressor"},
        {"lbUnrelated", "keep", "keep"},
    };
    LanguageCaptionState state;
    state.online = true;
    // Counted from zero, so 2 is the third input and lbGateName must read "In C".
    state.gatePlotInput = 2;
    // The number on the label is not the index itself: 5 must give "Out 2".
    state.compPlotOutput = 5;

    // English comes round again after German, which shows that captions can be replaced once they
    // have been translated and do not depend on the text they had before.
    for (const char* lang : {kLanguageEnglish, kLanguageGerman, kLanguageEnglish}) {
        SetLanguageName(lang);
        ApplyLanguage(window.get(), state);
        // Made into a QString to compare the characters; comparing the two char pointers would
        // compare addresses.
        const bool german = QString(lang) == kLanguageGerman;
        for (const auto& r : rows)
            EXPECT_EQ(CaptionOf(r.name), german ? r.german : r.english) << lang << " " << r.name;
        // Asks for the QMenu by class, since CaptionOf might have returned the action of the same
        // name.
        EXPECT_EQ(window->findChild<QMenu*>("File")->title(), german ? "Datei" : "File");
    }
}

TEST_F(ApplyLanguageTest, LinkCaptionsFollowTheOfflineState) {
    // A default state means offline, with the first input and the first output in the plots. It
    // also carries no setBandEditorTexts although the window holds peqPeqOut3, so ApplyLanguage
    // has to manage without that callback.
    ApplyLanguage(window.get(), {});
    EXPECT_EQ(CaptionOf("rzbMenuLink"), "OffLine");
    EXPECT_EQ(CaptionOf("Connected"), "Connect");
    EXPECT_EQ(CaptionOf("lbGateName"), "In A  Gate");
    EXPECT_EQ(CaptionOf("lbCompName"), "Out 1  Compressor");
}

TEST_F(ApplyLanguageTest, BandEditorsReceiveTypeNamesAndBypassText) {
    QStringList editors;
    QStringList types;
    QString bypass;
    LanguageCaptionState state;
    // Collects every editor name but only the last texts. The captured locals outlive the call to
    // ApplyLanguage below, which is when the callback is expected to run.
    state.setBandEditorTexts = [&](QWidget* editor, const QStringList& t, const QString& b) {
        editors << editor->objectName();
        types = t;
        bypass = b;
    };
    SetLanguageName(kLanguageGerman);
    ApplyLanguage(window.get(), state);
    // Equality with a one-element list also means the callback ran exactly once, so the types and
    // bypass text checked next belong to this editor.
    EXPECT_EQ(editors, QStringList{"peqPeqOut3"});
    // The order matters as much as the words: it follows SID_EQ_TYPE0 to SID_EQ_TYPE6, so "Glocke"
    // stands where the English table has "Peak".
    EXPECT_EQ(types, (QStringList{"Glocke", "Kuhschwanz tief", "Kuhschwanz hoch", "Tiefpass", "Hochpass",
                                  "Allpass1", "Allpass2"}));
    EXPECT_EQ(bypass, "Bypass");
}
