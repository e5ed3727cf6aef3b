#pragma once
// A program (the preset file's image bytes 2..419) as readable JSON: names, units (dB, Hz, ms) and
// words for types and slopes, with a format version. Writing and reading give back the same bytes:
// every value is written so that exactly one stored value reads back from it, and a name that the
// code page cannot show as text is kept as hex.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "model/preset_image.h"

namespace tessaly::cli {

inline constexpr char kProgramFormat[] = "tessaly-program/1";

// The words a switch (mute, bypass) takes, in `set` and in files, in any case; a file may also
// give JSON true and false, or the numbers 1 and 0. Every other value is refused.
inline constexpr char kSwitchWords[] = "on/off, true/false, yes/no, 1/0";
std::optional<bool> SwitchFromText(const QString& word);

// Text for a terminal: control characters (an escape sequence, a line break) as \x1b, \n and
// the like, so that a name can neither split a line nor drive the terminal.
QString EscapedText(const QString& text);

QJsonObject ProgramToJson(const PresetImage& program);

// How numbers and names that are not exactly what the unit holds are read. A number is given in
// any usual spelling, with or without its unit; between two of the unit's steps it is taken to the
// nearest with a line in `notices`, or refused when `strict`. A name longer than its field or with
// characters outside the unit's code page is refused, or, when `lossy`, cut and given '?' for those
// characters, with a line in `notices`.
struct ParameterInfo;
struct ReadOptions {
    bool strict = false;
    bool lossy = false;
    QStringList* notices = nullptr;
    // When given, every field read is described here as the reading checks it.
    std::vector<ParameterInfo>* described = nullptr;
};

// One parameter as a read checks it: its path (as `get` prints it), its kind ("number", "choice",
// "switch", "channels", "name"), and what it takes.
struct ParameterInfo {
    QString path{};
    QString type{};
    QString unit{};                // number: "dB", "Hz", "ms", "ratio" or empty
    QString min{}, max{}, step{};  // number: the ends as the unit's steps print them, and the steps
    QStringList choices{};         // choice, switch, channels (the channels a list may name); number: words
    int maxLength = 0;             // name: characters of the unit's code page
};

// Every parameter of a program, described by the same reading that checks a file or a set.
std::vector<ParameterInfo> Parameters();

// A name as the unit's bytes, at most `width` of them, no padding; by `options` when the text is
// longer or holds characters the code page does not. `path`
// names the field in the reason given in `error`.
std::optional<std::string> UnitName(const QString& text, std::size_t width, const ReadOptions& options,
                                    const QString& path, QString* error);

// The program from JSON onto `base` (image bytes 0, 1 and 420..429 kept); nothing, with the first
// problem in `error`, when a field is missing or holds a value the unit cannot take.
std::optional<PresetImage> ProgramFromJson(const QJsonObject& json, const PresetImage& base, QString* error,
                                           const ReadOptions& options = {});

// "path: value" per parameter, channel by channel, e.g. "out2.peq3.freq: 1000.00Hz".
QStringList ProgramLines(const PresetImage& program);

}  // namespace tessaly::cli
