#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <span>

class QWidget;

namespace tessaly {

// Language identifiers, as held in the main window's LanguageName.
inline constexpr char kLanguageEnglish[] = "English";
inline constexpr char kLanguageGerman[] = "German";
inline constexpr char kLanguageChineseGB[] = "ChineseGB";
inline constexpr char kLanguageChineseBIG5[] = "ChineseBIG5";  // selectable by no menu; has no table

// The language GetSidText reads. It lives here rather than only in the main window because every
// window looks its texts up without a pointer to the main window: the main window calls
// SetLanguageName whenever its LanguageName changes (start-up, language menu, start option).
// "English" until then. User-interface thread only, like every caller of GetSidText.
void SetLanguageName(const QString& name);
QString LanguageName();

// The text of a language key ("SID_...") in the current language. The first line of the table
// equal to the key, ignoring case, decides; the text is the line after it. A key the table lacks
// yields the table's first line, its leading comment. "ChineseBIG5" and any unknown name select
// no table, so every key yields an empty text.
QString GetSidText(const QString& key);

// The save error message, then the name of the file that was not written and the reason.
QString SaveErrorText(const QString& path, const QString& reason);

// Every line of a language's table as carried in the program; empty for a language without one.
const QStringList& LanguageTable(const QString& languageName);

// Main-window state that some captions depend on.
struct LanguageCaptionState {
    bool online = false;     // link button reads OnLine, the Connected item Disconnect
    int gatePlotInput = 0;   // channel 0..3 shown on the gate plot: "In A".."In D"
    int compPlotOutput = 4;  // channel 4..7 shown on the compressor plot: "Out 1".."Out 4"
    // Hands one band editor (peqPeqOut1..4) its seven type names (SID_EQ_TYPE0..6) and its bypass
    // text; the editor then redraws its own texts. Unset: band editors keep their texts.
    std::function<void(QWidget* editor, const QStringList& typeNames, const QString& bypassText)>
        setBandEditorTexts;
};

enum class CaptionRule {
    Key,         // text of key
    OnlineKey,   // text of key while online, of altKey while offline
    DownKey,     // text of key while the button is down (checked), of altKey while up
    GateName,    // "In " + letter of gatePlotInput + "  " + text of key
    CompName,    // "Out " + number of compPlotOutput + "  " + text of key
    BandEditor,  // setBandEditorTexts with the type names and the text of key
};

// Which controls an entry names: the name itself, or the name followed by A..D or 1..4.
enum class ChannelSet { None, Inputs, Outputs };

struct CaptionEntry {
    const char* objectName;
    ChannelSet channels;
    CaptionRule rule;
    const char* key;
    const char* altKey;  // OnlineKey and DownKey only
};

// The language-dependent captions of the main window, in the order ApplyLanguage writes them.
std::span<const CaptionEntry> CaptionTable();

// Rewrites the caption of every control of CaptionTable found by objectName under mainWindow
// (labels, buttons, group boxes, menus, actions) from the current language. Controls that do not
// exist are skipped, so the table may name controls that later work adds.
void ApplyLanguage(QWidget* mainWindow, const LanguageCaptionState& state = {});

}  // namespace tessaly
