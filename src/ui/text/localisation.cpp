/*
 * Looks up user-interface texts in line-based language tables and writes them onto the controls of
 * a window. The tables are read from the program's resources once, on the first lookup, and the
 * current language is a name that decides which table GetSidText consults. ApplyLanguage indexes
 * the named objects under a window, expands the rows of kCaptions into object names and lets
 * ApplyEntry choose the text by the row's rule. Changing the language takes two calls in order,
 * SetLanguageName and then ApplyLanguage, since the first leaves captions already on screen as
 * they are.
 */
#include "ui/text/localisation.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMultiHash>
#include <QWidget>
#include <array>

// Resources of a static library are only linked when something refers to them, and the
// registration function must be named from the global namespace.
static void InitLanguageResources() {
    Q_INIT_RESOURCE(lang);
}

namespace tessaly {

namespace {

// firstLine holds indexes into lines, so the two are filled together and stay unchanged after
// loading.
struct Table {
    QStringList lines;
    QHash<QString, int> firstLine;  // case-folded line -> index of its first occurrence
};

// Indexes texts as well as keys, because nothing here tells the two kinds of line apart. A file
// with the lines "SID_OPEN" and "Open" gives sid_open -> 0 and open -> 1.
Table LoadTable(const QString& path) {
    Table t;
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    // The assertion stops a debug build; a release build carries on with an empty table, for which
    // GetSidText gives empty texts.
    Q_ASSERT_X(opened, "LoadTable", qPrintable(path));
    if (!opened) return t;
    t.lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // A file ending in a line feed splits into one empty string too many, and an empty file into a
    // single empty string.
    if (!t.lines.isEmpty() && t.lines.last().isEmpty()) t.lines.removeLast();  // final line end
    for (int i = 0; i < t.lines.size(); ++i) {
        QString& line = t.lines[i];
        // The carriage return must go before the line is folded and indexed, or a key from a file
        // with CR LF line ends would not equal the key asked for.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString folded = line.toCaseFolded();
        if (!t.firstLine.contains(folded)) t.firstLine.insert(folded, i);  // first occurrence wins
    }
    return t;
}

// The language name must match exactly, case included; null means it has no table. The pointer
// stays valid until the program ends, because the tables are static.
const Table* TableFor(const QString& languageName) {
    // The first call loads all three tables, whichever language it asks for. The resources must be
    // registered before LoadTable opens the ":/lang" paths, and the array order is tied to the
    // indexes returned below.
    static const std::array<Table, 3> tables = [] {
        InitLanguageResources();
        return std::array<Table, 3>{LoadTable(QStringLiteral(":/lang/english.txt")),
                                    LoadTable(QStringLiteral(":/lang/german.txt")),
                                    LoadTable(QStringLiteral(":/lang/simplified.txt"))};
    }();
    if (languageName == QLatin1String(kLanguageEnglish)) return &tables[0];
    if (languageName == QLatin1String(kLanguageGerman)) return &tables[1];
    if (languageName == QLatin1String(kLanguageChineseGB)) return &tables[2];
    return nullptr;
}

// Being local to the function, the name is constructed on first use, even if that happens while
// other statics are still being initialised. SetLanguageName writes through the returned
// reference.
QString& CurrentLanguage() {
    static QString name = QString::fromLatin1(kLanguageEnglish);
    return name;
}

using R = CaptionRule;
using C = ChannelSet;

// Keys must match a table line in everything but case: a key changed here and not in the tables
// would put the table's first line on the control. For the two-key rules the first key is the
// online or checked text, so "Connected" reads SID_DISCONNECT while online and SID_CONNECT while
// offline.
constexpr CaptionEntry kCaptions[] = {
    {"File", C::None, R::Key, "SID_FILE", nullptr},
    {"Edit", C::None, R::Key, "SID_EDIT", nullptr},
    {"Open", C::None, R::Key, "SID_OPEN", nullptr},
    {"OpenRecent", C::None, R::Key, "SID_OPEN_RECENT", nullptr},
    {"ClearRecent", C::None, R::Key, "SID_CLEAR_RECENT", nullptr},
    {"Save", C::None, R::Key, "SID_SAVE", nullptr},
    {"Upload", C::None, R::Key, "SID_UPLOAD", nullptr},
    {"Download", C::None, R::Key, "SID_DOWNLOAD", nullptr},
    {"FactoryDefault", C::None, R::Key, "SID_RETRUN_FACTORY", nullptr},
    {"Exit", C::None, R::Key, "SID_EXIT", nullptr},
    {"BlockDiagram", C::None, R::Key, "SID_BLOCK", nullptr},
    {"Connected", C::None, R::OnlineKey, "SID_DISCONNECT", "SID_CONNECT"},
    {"Connect", C::None, R::Key, "SID_CONNECT", nullptr},
    {"ConnectHelp", C::None, R::Key, "SID_CONNECT_HELP", nullptr},
    {"Lock", C::None, R::Key, "SID_LOCK", nullptr},
    {"LockSetup", C::None, R::Key, "SID_LOCK_SETUP", nullptr},
    {"WorkingStatus", C::None, R::Key, "SID_WORK_STATUS", nullptr},
    {"Memorize", C::None, R::Key, "SID_MEMORIZE", nullptr},
    {"Forget", C::None, R::Key, "SID_FORGET", nullptr},
    {"U01", C::None, R::Key, "SID_U01", nullptr},
    {"SettingID", C::None, R::Key, "SID_SET_ID", nullptr},
    {"NetworkSetup", C::None, R::Key, "SID_SET_NETWORK", nullptr},
    {"TestTone", C::None, R::Key, "SID_TEST_TONE", nullptr},
    {"Link", C::None, R::Key, "SID_LINK", nullptr},
    {"Copy", C::None, R::Key, "SID_COPY", nullptr},
    {"ChNameList", C::None, R::Key, "SID_CH_NAME_LIST", nullptr},
    {"LanguageSel", C::None, R::Key, "SID_LANGUAGE", nullptr},
    {"ChineseSimplified", C::None, R::Key, "SID_CHINESE_SIMPLIFIED", nullptr},
    {"ChineseTraditional", C::None, R::Key, "SID_CHINESE_TRODITIONAL", nullptr},
    {"English", C::None, R::Key, "SID_ENGLISH", nullptr},
    {"German", C::None, R::Key, "SID_GERMAN", nullptr},
    {"Help", C::None, R::Key, "SID_HELP", nullptr},
    {"Rs232Code", C::None, R::Key, "SID_RS232_CODE", nullptr},
    {"About", C::None, R::Key, "SID_ABOUT", nullptr},
    {"rzbMenuLink", C::None, R::OnlineKey, "SID_ONLINE", "SID_OFFLINE"},
    {"lPreset", C::None, R::Key, "SID_PRESET", nullptr},
    {"lAddress", C::None, R::Key, "SID_ADDRESS", nullptr},
    {"bStore", C::None, R::Key, "SID_BT_STORE", nullptr},
    {"bRecall", C::None, R::Key, "SID_BT_RECALL", nullptr},
    {"rzbMuteBackupIn", C::Inputs, R::Key, "SID_MUTE", nullptr},
    {"rzbMuteBackupOut", C::Outputs, R::Key, "SID_MUTE", nullptr},
    {"rzbPhaseBackupIn", C::Inputs, R::DownKey, "SID_PHASE_ON", "SID_PHASE_OFF"},
    {"rzbPhaseBackupOut", C::Outputs, R::DownKey, "SID_PHASE_ON", "SID_PHASE_OFF"},
    {"lbGainInput", C::None, R::Key, "SID_IN", nullptr},
    {"lbGainOutput", C::None, R::Key, "SID_OUT", nullptr},
    {"lbDelayOutput", C::None, R::Key, "SID_OUT", nullptr},
    {"lbDelayUnit", C::None, R::Key, "SID_DELAY_UNIT", nullptr},
    {"lbFftDelayOut", C::None, R::Key, "SID_OUT_DELAY", nullptr},
    {"rzbUnit0", C::None, R::Key, "SID_UNIT_MS", nullptr},
    {"rzbUnit1", C::None, R::Key, "SID_UNIT_M", nullptr},
    {"rzbUnit2", C::None, R::Key, "SID_UNIT_FT", nullptr},
    {"lbFftGainOut", C::None, R::Key, "SID_OUT", nullptr},
    {"lbGateName", C::None, R::GateName, "SID_GATE", nullptr},
    {"lbGateThresholdIn", C::Inputs, R::Key, "SID_COMP_THRESHOLD", nullptr},
    {"lbGateAttackIn", C::Inputs, R::Key, "SID_COMP_ATTACK", nullptr},
    {"lbGateReleaseIn", C::Inputs, R::Key, "SID_COMP_RELEASE", nullptr},
    {"lbGateHoldIn", C::Inputs, R::Key, "SID_GATE_HOLD", nullptr},
    {"lbFftParamOut", C::Outputs, R::Key, "SID_PARAM_KEY", nullptr},
    {"lbGainOut", C::Outputs, R::Key, "SID_GAIN", nullptr},
    {"rzbMuteOut", C::Outputs, R::Key, "SID_MUTE", nullptr},
    {"rzbPhaseOut", C::Outputs, R::DownKey, "SID_PHASE_ON", "SID_PHASE_OFF"},
    {"lbEqParamOut", C::Outputs, R::Key, "SID_EQ_PARAM", nullptr},
    {"lbEqFreqOut", C::Outputs, R::Key, "SID_EQ_FREQ", nullptr},
    {"lbEqBwOut", C::Outputs, R::Key, "SID_EQ_BW", nullptr},
    {"lbEqGainOut", C::Outputs, R::Key, "SID_EQ_GAIN", nullptr},
    {"lbEqOut", C::Outputs, R::Key, "SID_EQ_PARAM_TITLE", nullptr},
    {"lbLowCutFreqOut", C::Outputs, R::Key, "SID_HPF", nullptr},
    {"lbLowCutSlopOut", C::Outputs, R::Key, "SID_HLP_SLOP", nullptr},
    {"rzbLowCutBypassOut", C::Outputs, R::Key, "SID_HLP_BYPASS", nullptr},
    {"lbHighCutFreqOut", C::Outputs, R::Key, "SID_LPF", nullptr},
    {"lbHighCutSlopOut", C::Outputs, R::Key, "SID_HLP_SLOP", nullptr},
    {"rzbHighCutBypassOut", C::Outputs, R::Key, "SID_HLP_BYPASS", nullptr},
    {"vrbEqShowAllOut", C::Outputs, R::Key, "SID_SHOW_ALL_EQ", nullptr},
    {"vrbEqResetOut", C::Outputs, R::Key, "SID_RESET_EQ", nullptr},
    {"vrbEqBypassOut", C::Outputs, R::Key, "SID_BYPASS_EQ", nullptr},
    {"lbCompRatioOut", C::Outputs, R::Key, "SID_COMP_RATIO", nullptr},
    {"lbCompThresholdOut", C::Outputs, R::Key, "SID_COMP_THRESHOLD", nullptr},
    {"lbCompAttackOut", C::Outputs, R::Key, "SID_COMP_ATTACK", nullptr},
    {"lbCompReleaseOut", C::Outputs, R::Key, "SID_COMP_RELEASE", nullptr},
    {"lbCompKneeOut", C::Outputs, R::Key, "SID_COMP_KNEE", nullptr},
    {"peqPeqOut", C::Outputs, R::BandEditor, "SID_EQ_BYPASS", nullptr},
    {"lbCompName", C::None, R::CompName, "SID_COMP", nullptr},
};

// Expands one row into the object names it stands for: "rzbMuteOut" with Outputs gives rzbMuteOut1
// to rzbMuteOut4, "lbGateHoldIn" with Inputs gives lbGateHoldInA to lbGateHoldInD.
QStringList ControlNames(const CaptionEntry& e) {
    const QString base = QString::fromLatin1(e.objectName);
    switch (e.channels) {
        case C::None:
            return {base};
        case C::Inputs:
            return {base + 'A', base + 'B', base + 'C', base + 'D'};
        case C::Outputs:
            return {base + '1', base + '2', base + '3', base + '4'};
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator is not handled.
    return {};
}

// QObject has no common caption setter, so the type decides which one is called. An object of
// another type keeps what it shows.
void SetCaption(QObject* o, const QString& text) {
    if (auto* a = qobject_cast<QAction*>(o)) {
        a->setText(text);
    } else if (auto* m = qobject_cast<QMenu*>(o)) {
        m->setTitle(text);
    } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
        g->setTitle(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        b->setText(text);
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        l->setText(text);
    }
}

// Objects that are neither buttons nor actions count as up and so get altKey under DownKey.
bool IsDown(const QObject* o) {
    if (auto* b = qobject_cast<const QAbstractButton*>(o)) return b->isChecked();
    if (auto* a = qobject_cast<const QAction*>(o)) return a->isChecked();
    return false;
}

// Looks the names up afresh on each call, so they follow the current language. The position in the
// list is the number in the key.
QStringList BandTypeNames() {
    QStringList names;
    for (int i = 0; i < 7; ++i) names << GetSidText(QStringLiteral("SID_EQ_TYPE%1").arg(i));
    return names;
}

// Applies one row to one object found under one of its names; a row with channels comes here once
// per matching object.
void ApplyEntry(const CaptionEntry& e, QObject* o, const LanguageCaptionState& state) {
    const QString key = QString::fromLatin1(e.key);
    switch (e.rule) {
        case R::Key:
            SetCaption(o, GetSidText(key));
            break;
        case R::OnlineKey:
            SetCaption(o, GetSidText(state.online ? key : QString::fromLatin1(e.altKey)));
            break;
        // The checked state is read at this moment; nothing here follows a later toggle.
        case R::DownKey:
            SetCaption(o, GetSidText(IsDown(o) ? key : QString::fromLatin1(e.altKey)));
            break;
        // The channel counts from 0, so gatePlotInput 2 gives 'A' + 2 and the caption starts with
        // "In C".
        case R::GateName:
            SetCaption(o, QStringLiteral("In ") + QChar('A' + state.gatePlotInput) + QStringLiteral("  ") +
                              GetSidText(key));
            break;
        // Output channels start at 4 but are shown from 1, so compPlotOutput 5 gives 5 - 3 and the
        // caption starts with "Out 2".
        case R::CompName:
            SetCaption(o, QStringLiteral("Out ") + QString::number(state.compPlotOutput - 3) +
                              QStringLiteral("  ") + GetSidText(key));
            break;
        // The callback does the work, so this code need not know the editor's class. An object
        // that is not a widget, or an unset callback, is passed over.
        case R::BandEditor:
            if (auto* w = qobject_cast<QWidget*>(o); w && state.setBandEditorTexts)
                state.setBandEditorTexts(w, BandTypeNames(), GetSidText(key));
            break;
    }
}

}  // namespace

// The name is stored unchecked and affects later lookups only.
void SetLanguageName(const QString& name) {
    CurrentLanguage() = name;
}

QString LanguageName() {
    return CurrentLanguage();
}

// The raw lines, keys and comments included. The static empty list lets a language without a table
// return a reference that stays valid.
const QStringList& LanguageTable(const QString& languageName) {
    static const QStringList none;
    const Table* t = TableFor(languageName);
    return t ? t->lines : none;
}

QString GetSidText(const QString& key) {
    const Table* t = TableFor(CurrentLanguage());
    // Covers both a language without a table and a table whose file could not be opened.
    if (!t || t->lines.isEmpty()) return {};
    // A missing key counts as found at -1, so the line "after" it is the leading comment.
    const int found = t->firstLine.value(key.toCaseFolded(), -1);
    // value() gives an empty string when the key is the table's last line and no text follows it.
    return t->lines.value(found + 1);
}

// The folder is left out of the message: for "/tmp/a.txt" the second line starts with "a.txt: ".
QString SaveErrorText(const QString& path, const QString& reason) {
    return GetSidText(QStringLiteral("SID_INFO_ERROR_SAVE")) + u'\n' + QFileInfo(path).fileName() +
           QStringLiteral(": ") + reason;
}

// The span refers to a static array, so callers may keep it.
std::span<const CaptionEntry> CaptionTable() {
    return kCaptions;
}

void ApplyLanguage(QWidget* mainWindow, const LanguageCaptionState& state) {
    if (!mainWindow) return;
    // One walk of the tree instead of one per name: the table names about 150 controls.
    QMultiHash<QString, QObject*> byName;
    // A multi-hash, because several objects may share one name and all of them get the caption.
    // The search goes through all levels below the window but does not include the window itself.
    for (QObject* o : mainWindow->findChildren<QObject*>())
        if (!o->objectName().isEmpty()) byName.insert(o->objectName(), o);
    // Rows are applied in table order; a name without an object yields an empty list and is
    // skipped.
    for (const CaptionEntry& e : kCaptions)
        for (const QString& name : ControlNames(e))
            for (QObject* o : byName.values(name)) ApplyEntry(e, o, state);
}

}  // namespace tessaly
