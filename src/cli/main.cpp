// tessaly-cli: the unit and its files from a terminal or a script. Every command reaches the unit
// through the same link, model and exchanges as the editor, and ends with exit code 0, or 1 and one
// line on stderr saying what failed.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "cli/cli_unit.h"
#include "cli/parameter_edit.h"
#include "cli/program_json.h"
#include "link/hid_hidapi.h"
#include "link/lnet.h"
#include "link/port_list.h"
#include "link/usb_id.h"
#include "model/file_io.h"
#include "model/levels.h"
#include "model/link_apply.h"
#include "model/program_texts.h"
#include "model/unit_files.h"
#include "model/unit_text.h"
#include "model/value_encoding.h"
#include "session/unit_session.h"
#include "sim/sim_hid.h"
#include "sim/sim_runner.h"

using namespace tessaly;

namespace {

// 1 << 20 is 1,048,576 bytes. LoadProgram reads no further than this or files::kPresetReadLimit,
// whichever is greater, so an endless stream cannot fill memory. JSON that is cut before its
// closing brace fails to parse and is refused.
constexpr std::size_t kMaxJsonBytes = 1 << 20;

// One row of the command table. The synopsis serves three places: the general help, the help of
// one command, and the usage line printed when the number of arguments is wrong. The count here is
// the least a command takes; MostArguments gives the upper limit.
struct Command {
    const char* synopsis;
    const char* summary;
    int arguments;  // positional arguments after the command's name; -n: at least n
    bool needsUnit;
};

// The table is built on the first call and lives until the program ends, so iterators and
// references into it stay valid; main keeps both. Being a std::map it is sorted by name, which is
// also the order in which the help lists the commands.
const std::map<QString, Command>& Commands() {
    static const std::map<QString, Command> commands = {
        {"convert",
         {"convert IN OUT",
          "a program between a preset file (.prs) and JSON (.json); - is stdin or stdout (--format names "
          "the format of stdout)",
          2, false}},
        {"diff",
         {"diff A B",
          "the parameters in which two programs differ; A and B are .prs or .json files, or - for the unit. "
          "Exits 0 when they are the same, 1 when they differ, 2 when it fails",
          2, true}},
        {"get",
         {"get PATH...", "single parameters of the unit's current program, e.g. out2.peq3 or ina.gain", -1,
          true}},
        {"set",
         {"set PATH VALUE... | set PATH=VALUE...",
          "one parameter or group, e.g. out1.gain -3.5dB | out2.peq3 freq=1.2kHz q=4 gain=-6dB type=peak | "
          "ina.mute on | out3.hpf 80Hz lr24, or several at once: out1.gain=-3 out2.mute=on (all are checked "
          "before the first is sent); linked channels follow. Switches (mute, bypass) take "
          "on/off, true/false, yes/no or 1/0. out1.link Out1,Out3 links as the editor's link dialog does: "
          "a new follower takes its leader's settings first",
          -1, true}},
        {"info", {"info", "identity, lock state, digital-input option, current preset, used slots", 0, true}},
        {"status",
         {"status [--watch [RATE_HZ]]",
          "current preset, panel lock, input and output levels (dB) and limiter flags: one reading, or with "
          "--watch one line per reading (RATE_HZ readings a second, 1 by default, at most 10) until "
          "Ctrl-C, which ends it with exit code 0",
          0, true}},
        {"params",
         {"params", "every parameter path with its kind, range, steps and choices; needs no unit", 0, false}},
        {"probe",
         {"probe",
          "every unit that answers: the serial ports (those given with --serial, then --ports or the "
          "system's), USB devices of the unit's ID, and network units answering discovery (not with "
          "--no-discovery), with link, address, identity, lock state and current preset",
          0, false}},
        {"read",
         {"read FILE",
          "the unit's current program into a preset file, or JSON when FILE ends in .json; - is stdout "
          "(with --format prs or json)",
          1, true}},
        {"write",
         {"write FILE [--dry-run]",
          "a preset file or JSON into the unit's current program, in the editor's apply order; - is stdin; "
          "--dry-run prints the commands instead and needs no unit. Ctrl-C ends it after the setting being "
          "sent and says how many reached the unit (exit code 130)",
          1, true}},
        {"backup",
         {"backup FILE.unt", "the unit's header and stored presets into a unit file; - is stdout", 1, true}},
        {"restore",
         {"restore FILE.unt [--dry-run]",
          "a unit file (- is stdin) into the unit (factory settings first, then every stored preset); "
          "the unit restarts. --dry-run checks the file and prints these steps instead, and needs no unit. "
          "Ctrl-C ends it after the preset being written, restarts the unit and says which presets it "
          "holds (exit code 130)",
          1, true}},
        {"store",
         {"store SLOT NAME",
          "the current program into preset slot 1..30 under NAME (at most 14 characters of the unit's code "
          "page; see --lossy)",
          2, true}},
        {"recall",
         {"recall N", "preset N (0 = factory program F00, 1..30) into the current program", 1, true}},
        {"lock",
         {"lock",
          "locks the unit's panel with the password given as for unlocking (--password-file, "
          "TESSALY_PASSWORD, --password or the prompt)",
          0, true}},
        {"unlock", {"unlock", "gives a locked unit its panel password, which unlocks the panel", 0, true}},
        {"factory-default",
         {"factory-default", "returns the unit to its factory settings and reads it again", 0, true}},
        {"eq-reset",
         {"eq-reset OUT", "resets the seven equaliser bands of output OUT (out1..out4) as the editor does", 1,
          true}},
        {"copy",
         {"copy SRC DST",
          "copies the settings of channel SRC to DST on the same side (ina..ind, out1..out4); DST's linked "
          "channels follow, and the unit is read again",
          2, true}},
        {"name",
         {"name CH TEXT",
          "names channel CH (ina..ind, out1..out4); at most 8 characters of the unit's code page", 2, true}},
        {"id",
         {"id [N]",
          "the device ID the unit answered at, or makes N (1..250) its ID; reach it with --id N afterwards",
          0, true}},
        {"address",
         {"address [A.B.C.D]",
          "the network address the unit was reached at (with --net), or makes A.B.C.D its address", -0,
          true}},
        {"test-signal",
         {"test-signal analog|pink|white|sine [FREQ]",
          "the unit's test signal: the analog inputs again, pink or white noise, or a sine wave of one of "
          "the 31 third-octave frequencies 20Hz..20KHz (1KHz by default)",
          -1, true}},
    };
    return commands;
}

// The commands that change the unit in a chain of answered steps or by a service: none can be
// tried without taking its steps.
bool RefusesDryRun(const QString& name) {
    // write, set and restore are absent because main has a dry-run path for each. The other absent
    // commands (convert, diff, get, info, params, read, backup) run the same with or without the
    // option. A new command that changes the unit belongs in this list unless it gets a dry-run
    // path of its own.
    static const QStringList refusing = {"store",       "recall", "lock", "unlock", "factory-default",
                                         "eq-reset",    "copy",   "name", "id",     "address",
                                         "test-signal", "status", "probe"};
    return refusing.contains(name);
}

// The most arguments a command takes, -1 for no limit.
int MostArguments(const QString& name, const Command& c) {
    // The named commands take optional arguments beyond the least count in the table: status has
    // --watch and a rate, test-signal a kind and a frequency. For the rest, a count of 0 or more
    // is exact, and a negative one, as for get and set, leaves the number open.
    if (name == "status") return 2;
    if (name == "id" || name == "address") return 1;
    if (name == "test-signal") return 2;
    return c.arguments >= 0 ? c.arguments : -1;
}

// What a failure exits with: 1, but 2 for diff, whose 1 says that the programs differ.
int failureCode = 1;
// The shell's convention for a process ended by a signal is 128 plus the signal's number, and
// SIGINT is 2. SIGTERM takes the same path through OnSignal and so ends with 130 as well.
constexpr int kInterruptedCode = 130;

// Returns the exit code so that main can print and leave in one statement, return Failed(...). The
// code is read at the time of the call, which is why main sets failureCode for diff before it
// checks that command's arguments.
int Failed(const QString& message) {
    std::fprintf(stderr, "tessaly-cli: %s\n", message.toUtf8().constData());
    return failureCode;
}

// Prints what the readers of values and names noted, then empties the list. It can therefore be
// called after each value, as the loop of set does, without repeating earlier lines.
void PrintNotices(QStringList& notices) {
    for (const QString& n : notices) std::fprintf(stderr, "tessaly-cli: %s\n", n.toUtf8().constData());
    notices.clear();
}

// SIGINT and SIGTERM reach the event loop through a pipe: the handler only writes a byte, which is
// safe in a signal handler, and the loop reads it. The flag serves the password prompt, which
// waits outside the loop.
int signalPipe[2] = {-1, -1};
// sig_atomic_t is the integer type that C and C++ let a handler write while other code reads it,
// and volatile makes the prompt's loop look at it afresh each time round. It is never set back to
// 0: after the first signal a later prompt ends at once.
volatile std::sig_atomic_t signalled = 0;

// The handler may run between a failed call and the code that looks at errno, and write can change
// errno, so the value is put back. The write's result is ignored on purpose: when the pipe is
// full, the bytes already in it will wake the loop. The reader does not look at the byte's value.
extern "C" void OnSignal(int signal) {
    const int saved = errno;
    signalled = 1;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool CatchInterrupts() {
    // The pipe has to exist before the handler is installed, since OnSignal writes to it.
    // O_NONBLOCK serves both ends: the handler cannot hang on a full pipe, and the reader in main
    // can read until nothing is left without blocking. O_CLOEXEC keeps the descriptors out of any
    // program started from here.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART an interrupted read or write is resumed by the system instead of failing
    // with EINTR. A blocking read would thus not notice the signal, which is why PromptPassword
    // waits with poll and looks at the flag itself.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// The password typed at the terminal without echo; nothing when stdin is no terminal or the
// prompt is interrupted.
std::optional<QString> PromptPassword() {
    // Without a terminal there is nobody to ask, and reading would eat input meant for the
    // command, such as a program given as "-". The caller gets nothing, which differs from an
    // empty password typed with Enter.
    if (isatty(STDIN_FILENO) == 0) return std::nullopt;
    termios before{};
    if (tcgetattr(STDIN_FILENO, &before) != 0) return std::nullopt;
    termios quiet = before;
    // Only the echo is switched off. Line editing and signal keys keep their settings, so in the
    // usual terminal mode Backspace still works, Ctrl-C still raises SIGINT, and the characters
    // arrive once Enter is pressed.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops what was typed before the prompt appeared, so keys pressed while the
    // unit was being reached do not become part of the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "The unit's panel is locked. Password: ");
    std::fflush(stderr);
    QByteArray line;
    bool done = false;
    while (!done && signalled == 0) {
        // Waiting in slices of 100 ms makes the loop test the signal flag about ten times a second
        // while no key arrives. A timeout or an interrupted poll gives 0 or less and simply goes
        // round again.
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 100) <= 0) continue;
        char c = 0;
        const auto n = ::read(STDIN_FILENO, &c, 1);
        // End of input and a read error end the line just as Enter does, and what was typed so far
        // counts as the password.
        if (n <= 0 || c == '\n' || c == '\r')
            done = true;
        else
            line += c;
    }
    // The terminal's settings are restored before the interrupt is looked at, so both ways out of
    // the function leave the echo as it was found. The line break stands in for the Enter that was
    // not echoed.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    std::fprintf(stderr, "\n");
    if (signalled != 0) return std::nullopt;
    // The bytes are in the terminal's encoding, not necessarily UTF-8, hence the local conversion.
    // They are gathered whole first because a character of several bytes arrives one byte at a
    // time.
    return QString::fromLocal8Bit(line);
}

// The command line to run again, without the password's value.
QString CommandAgain(const QStringList& arguments) {
    QStringList shown{"tessaly-cli"};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The option written as two words takes its value along: both are skipped. The loop's own
        // step passes the option, and the extra one passes the value.
        if (a == "--password") {
            ++i;
            continue;
        }
        if (a.startsWith("--password=")) continue;
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=,+-]+$"));
        // A word made only of the characters above is shown bare, such as out1.gain=-3. Others are
        // put in single quotes for the shell, with an inner quote written as '\'': it's becomes
        // 'it'\''s', and My file.prs becomes 'My file.prs'. An empty argument does not match the
        // pattern either and is shown as '', so it is not lost.
        shown << (plain.match(a).hasMatch() ? a : "'" + QString(a).replace("'", "'\\''") + "'");
    }
    return cli::EscapedText(shown.join(' '));
}

void PrintLine(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
}

// A transfer's bar on stderr while stderr is a terminal; nothing when it goes to a file or a pipe.
// It ends at its maximum with a line break, however the last steps were told.
class ProgressBar {
  public:
    std::function<void(int, int)> Drawer() {
        // An empty function tells CliUnit that nobody listens. No bar is then drawn, maximum_
        // stays 0, and Finish prints nothing. The function returned otherwise holds a pointer to
        // this object, so the bar must exist for as long as it may be called.
        if (isatty(STDERR_FILENO) == 0) return {};
        return [this](int position, int maximum) { Draw(position, maximum); };
    }
    // The transfer has ended: a bar that is shown is completed when it succeeded, and ends its line.
    void Finish(bool done) {
        // A maximum of 0 means that no bar was drawn, so there is no line to end. A bar that
        // already reached its maximum has printed its line break in Draw, and a second would leave
        // a blank line.
        if (maximum_ <= 0 || ended_) return;
        // Draw at the maximum prints the break and sets ended_, which makes the next test false.
        // After a failure the bar stays at its last position and only the break is added, so that
        // the error message starts on a line of its own.
        if (done) Draw(maximum_, maximum_);
        if (!ended_) std::fprintf(stderr, "\n");
        ended_ = true;
    }

  private:
    void Draw(int position, int maximum) {
        // Steps told after the bar has ended are ignored, or they would start a second bar below
        // the first. Refusing a maximum of 0 or less also protects the division further down.
        if (maximum <= 0 || ended_) return;
        constexpr int kWidth = 30;
        position = std::clamp(position, 0, maximum);
        maximum_ = maximum;
        // Whole-number division rounds down: at 45 of 100 it is 45 * 30 / 100 = 13 marks and 17
        // blanks. The bar is full only at the maximum itself. The clamp above keeps the count
        // within 0..30, which matters because the blanks are kWidth minus this number.
        const int filled = position * kWidth / maximum;
        std::fprintf(stderr, "\r[%s%s] %d/%d", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), position, maximum);
        if (position >= maximum) {
            std::fprintf(stderr, "\n");
            ended_ = true;
        }
        std::fflush(stderr);
    }
    // The maximum last drawn. Finish completes the bar with it, since the caller there knows only
    // whether the transfer succeeded.
    int maximum_ = 0;
    bool ended_ = false;
};

// The steps a restore of `file` takes, one a line, for --dry-run: the file has been checked as a
// restore checks it, and nothing reaches the unit.
void PrintRestoreSteps(const files::UnitFile& file) {
    PrintLine(QStringLiteral("1. factory settings: every stored preset is cleared"));
    // Counts printed steps, not slots, and moves on only for slots the file carries. With two
    // presets carried they are steps 2 and 3, and the restart is step 4.
    int step = 2;
    for (int k = 0; k < kPresetSlots; ++k) {
        if (!file.Carries(k)) continue;
        // The slot is padded to two digits with a zero, so slot 7 reads U07, the same form
        // PresetLabel gives. The name comes from the file and is escaped before it reaches the
        // terminal.
        PrintLine(QStringLiteral("%1. preset U%2 \"%3\"")
                      .arg(step++)
                      .arg(file.SlotNumber(k), 2, 10, QLatin1Char('0'))
                      .arg(cli::EscapedText(FromUnitText(file.Image(k).PresetName()).trimmed())));
    }
    PrintLine(QStringLiteral("%1. the unit restarts (%2 presets)").arg(step).arg(file.StoredCount()));
}

// Shows commands as the bytes BuildFrame makes of them, one frame a line, each byte as two capital
// hex digits with blanks between. An empty list gives an empty text, for which PrintLine would
// print a blank line; set tests for that before it prints.
QString FramesText(const std::vector<LCmd>& cmds) {
    QStringList lines;
    for (const LCmd& c : cmds) {
        const Bytes f = BuildFrame(c);
        QString hex;
        for (std::uint8_t b : f) hex += QString::asprintf("%02X ", b);
        lines << hex.trimmed();
    }
    return lines.join('\n');
}

// --json: every command that reports prints exactly one JSON document on stdout instead of text.
bool jsonOutput = false;

void PrintJson(const QJsonObject& doc, QJsonDocument::JsonFormat format = QJsonDocument::Indented) {
    std::printf("%s", QJsonDocument(doc).toJson(format).constData());
    // Qt's indented form already ends with a line break and the compact form does not. The flush
    // hands each document on at once, so a program reading status --watch through a pipe gets a
    // reading when it is taken and not when a buffer fills.
    if (format == QJsonDocument::Compact) std::printf("\n");
    std::fflush(stdout);
}

QString PresetLabel(int number) {
    // Preset 0 becomes F00 and preset 7 becomes U07. Only the factory program has a number below 1
    // in the range that recall accepts.
    return QString::asprintf(number >= 1 ? "U%02d" : "F%02d", number);
}

QJsonObject PresetJson(int number, const QString& name) {
    return {{"number", number}, {"label", PresetLabel(number)}, {"name", name}};
}

QString CurrentPresetName(cli::CliUnit& unit) {
    // The name is taken from the program held in the model, not from the slot table, so it is the
    // name the current program itself carries. Blanks at both ends are dropped.
    return FromUnitText(unit.Model().presetName()).trimmed();
}

void PrintInfo(cli::CliUnit& unit) {
    const int n = unit.Replies().currentPreset;
    if (jsonOutput) {
        // Slots are counted from 0 in the model's tables and from 1 for the user, hence k + 1. A
        // slot counts as used only when its mark is exactly 1. In JSON the names go in as they
        // are, since the JSON writer does its own escaping; the text form below passes them
        // through EscapedText.
        QJsonArray used;
        for (int k = 0; k < kPresetSlots; ++k)
            if (unit.Model().slotUsed[static_cast<std::size_t>(k)] == 1)
                used.append(PresetJson(
                    k + 1, FromUnitText(unit.Replies().presetNames[static_cast<std::size_t>(k)]).trimmed()));
        PrintJson({{"identity", unit.Identity()},
                   {"locked", unit.WasLocked()},
                   {"digital_input", unit.Replies().DigitalInputOption != 0},
                   {"current_preset", PresetJson(n, CurrentPresetName(unit))},
                   {"slots", used}});
        return;
    }
    PrintLine(QStringLiteral("identity: %1").arg(cli::EscapedText(unit.Identity())));
    PrintLine(QStringLiteral("panel lock: %1").arg(unit.WasLocked() ? "locked" : "unlocked"));
    PrintLine(QStringLiteral("digital input: %1").arg(unit.Replies().DigitalInputOption != 0 ? "yes" : "no"));
    PrintLine(QStringLiteral("current preset: %1 %2")
                  .arg(PresetLabel(n), cli::EscapedText(CurrentPresetName(unit))));
    for (int k = 0; k < kPresetSlots; ++k) {
        if (unit.Model().slotUsed[static_cast<std::size_t>(k)] != 1) continue;
        PrintLine(QStringLiteral("slot U%1: %2")
                      .arg(k + 1, 2, 10, QLatin1Char('0'))
                      .arg(cli::EscapedText(
                          FromUnitText(unit.Replies().presetNames[static_cast<std::size_t>(k)]).trimmed())));
    }
}

// The lines of `get` as one JSON object, path to value as the text shows it.
void PrintParameters(const QStringList& lines) {
    if (!jsonOutput) {
        for (const QString& l : lines) PrintLine(l);
        return;
    }
    QJsonObject values;
    // Each line is split at its first ": " only. For "ina.name: A: B" the path is ina.name and the
    // value is "A: B", so a value may hold the separator. A path asked for twice gives one member
    // here, while the text form prints it twice.
    for (const QString& l : lines) values.insert(l.section(": ", 0, 0), l.section(": ", 1));
    PrintJson({{"parameters", values}});
}

// One reading of the unit's state: preset and lock as read at the connection, levels and limiter
// flags from `payload` (a level reply).
void PrintStatus(cli::CliUnit& unit, const Bytes& payload) {
    const int n = unit.Replies().currentPreset;
    QJsonArray inputs, outputs;
    QStringList in, out, limiting;
    const std::uint8_t flags = payload.at(kLimiterFlagsAt);
    for (int c = 0; c < kChannels; ++c) {
        // Each channel has three bytes, in channel order with the inputs first: channel 2 uses
        // bytes 6, 7 and 8. at() checks the index, so a short payload throws instead of being read
        // beyond its end.
        const std::size_t at = 3 * static_cast<std::size_t>(c);
        const std::uint32_t v = LevelValue(payload.at(at), payload.at(at + 1), payload.at(at + 2));
        // Silence (no magnitude at all) has no level in dB.
        const QJsonValue db = v == 0 ? QJsonValue() : QJsonValue(std::round(LevelDb(v) * 10) / 10);
        // Both forms show a tenth of a dB, for instance -12.34 as -12.3. Silence is kept away from
        // LevelDb in both: the text says -inf and JSON has null, because JSON has no number for
        // infinity.
        const QString text = v == 0 ? QStringLiteral("-inf") : QString::asprintf("%.1f", LevelDb(v));
        if (IsInput(c)) {
            const QString channel = QStringLiteral("In%1").arg(QChar('A' + c));
            inputs.append(QJsonObject{{"channel", channel}, {"level_db", db}});
            in << channel + " " + text;
        } else {
            // Outputs follow the inputs in the channel count, so the first output has c equal to
            // kInputs and o equal to 0. The number o also picks the output's limiter bit below.
            const int o = c - kInputs;
            const QString channel = QStringLiteral("Out%1").arg(o + 1);
            // Bit 0 belongs to Out1, bit 1 to Out2 and so on. Flags of 0x05 mean that Out1 and
            // Out3 are limiting.
            const bool limit = ((flags >> o) & 1u) != 0;
            outputs.append(QJsonObject{{"channel", channel}, {"level_db", db}, {"limiting", limit}});
            out << channel + " " + text;
            if (limit) limiting << channel;
        }
    }
    if (jsonOutput) {
        // The compact form puts a whole reading on one line, which is what makes the output of
        // --watch readable line by line.
        PrintJson({{"preset", PresetJson(n, CurrentPresetName(unit))},
                   {"locked", unit.WasLocked()},
                   {"inputs", inputs},
                   {"outputs", outputs}},
                  QJsonDocument::Compact);
        return;
    }
    PrintLine(QStringLiteral("preset %1 %2; panel %3; dB: %4; %5; limiting: %6")
                  .arg(PresetLabel(n), cli::EscapedText(CurrentPresetName(unit)),
                       unit.WasLocked() ? "locked" : "unlocked", in.join(' '), out.join(' '),
                       limiting.isEmpty() ? QStringLiteral("none") : limiting.join(',')));
    // When stdout is a pipe or a file, stdio gathers output in a buffer. Without this flush the
    // readings of a watch would arrive late and in bunches.
    std::fflush(stdout);
}

void PrintParams() {
    const std::vector<cli::ParameterInfo> params = cli::Parameters();
    if (jsonOutput) {
        QJsonArray list;
        for (const cli::ParameterInfo& p : params) {
            QJsonObject o{{"path", p.path}, {"type", p.type}};
            // Members that do not suit a parameter's kind are left out instead of being given
            // empty values, so a reader of the JSON should look at "type" first. Choices depend on
            // no kind: a number may have them as well, for words it takes beside its range.
            if (p.type == "number") {
                o.insert("unit", p.unit);
                o.insert("min", p.min);
                o.insert("max", p.max);
                o.insert("step", p.step);
            }
            if (p.type == "name") o.insert("max_length", p.maxLength);
            if (!p.choices.isEmpty()) o.insert("choices", QJsonArray::fromStringList(p.choices));
            list.append(o);
        }
        PrintJson({{"parameters", list}});
        return;
    }
    for (const cli::ParameterInfo& p : params) {
        QString what;
        // A number shows its choices as alternatives after the range, and a channel list shows
        // them as the channels that may be named. Any other kind falls to the last branch and is
        // described by its own type word and choices.
        if (p.type == "number")
            what = QStringLiteral("number %1..%2 in %3").arg(p.min, p.max, p.step) +
                   (p.choices.isEmpty() ? QString() : QStringLiteral(", or ") + p.choices.join(", "));
        else if (p.type == "name")
            what = QStringLiteral("name of at most %1 characters").arg(p.maxLength);
        else if (p.type == "channels")
            what = QStringLiteral("channel list of %1, or none").arg(p.choices.join(", "));
        else
            what = QStringLiteral("%1: %2").arg(p.type, p.choices.join(", "));
        PrintLine(QStringLiteral("%1: %2").arg(p.path, what));
    }
}

// The kinds of file the tool reads and writes; a stream (-) has its kind from --format, or, read,
// from its first bytes.
enum class Format { Prs, Unt, Json };

// Only the lower-case words match; main lowers the case of the option's value before it calls
// this. FormatWord is the reverse.
std::optional<Format> FormatNamed(const QString& word) {
    if (word == "prs") return Format::Prs;
    if (word == "unt") return Format::Unt;
    if (word == "json") return Format::Json;
    return std::nullopt;
}

// The format --format gives, else the one the name tells; nothing for a stream without --format.
std::optional<Format> FormatOf(const QString& path, std::optional<Format> given) {
    // The order decides: --format wins over the file's name, and "-" without it stays open for the
    // caller to settle. Endings are compared without regard to case, so A.JSON is JSON. A name
    // with any other ending, or none, is taken as a preset file.
    if (given) return given;
    if (path == "-") return std::nullopt;
    if (path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) return Format::Json;
    if (path.endsWith(QLatin1String(".unt"), Qt::CaseInsensitive)) return Format::Unt;
    return Format::Prs;
}

// What a file's first bytes say it is: JSON starts with a brace, the editor's files with their
// magic, a unit file being the longer.
std::optional<Format> FormatOfBytes(const Bytes& bytes) {
    // Blanks and line breaks before the brace are skipped, as JSON allows them. The lambda takes
    // an unsigned byte because isspace is defined only for values of unsigned char and EOF; a
    // negative char would be outside its range.
    const auto first =
        std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t c) { return !std::isspace(c); });
    if (first != bytes.end() && *first == '{') return Format::Json;
    // The size is tested before the magic is compared, or a short input would be read beyond its
    // end. The two file kinds begin alike, so length tells them apart. One byte over the preset
    // size still counts as a preset file, which LoadProgram then refuses for its length.
    if (bytes.size() >= files::kMagicSize &&
        std::equal(files::kMagic, files::kMagic + files::kMagicSize, bytes.begin()))
        return bytes.size() > files::kPresetFileSize + 1 ? Format::Unt : Format::Prs;
    return std::nullopt;
}

const char* FormatWord(Format f) {
    return f == Format::Json ? "json" : f == Format::Unt ? "unt" : "prs";
}

// At most `limit` bytes of a file, or of stdin for -.
std::optional<Bytes> ReadInput(const QString& path, std::size_t limit) {
    if (path != "-") return files::ReadFileStart(path, limit);
    // A pipe may deliver fewer bytes than asked for, so reading goes on until the limit or the end
    // of input. The request is cut to what is still missing: with a limit of 5000 the first read
    // asks for 4096 bytes and, if that is filled, the next for 904.
    Bytes bytes;
    std::array<std::uint8_t, 4096> chunk{};
    while (bytes.size() < limit) {
        const auto n = ::read(STDIN_FILENO, chunk.data(), std::min(chunk.size(), limit - bytes.size()));
        // A read broken off by a signal has delivered nothing and is repeated. Any other error
        // drops what was gathered, so that half an input is not taken for the whole. Zero bytes
        // mean the end of input and may leave the result empty, which is no error.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    return bytes;
}

QString Shown(const QString& path) {
    return path == "-" ? QStringLiteral("stdin") : cli::EscapedText(path);
}

// A program from a preset file or JSON, checked as opening a file in the editor checks it.
std::optional<PresetImage> LoadProgram(const QString& path, std::optional<Format> given,
                                       const cli::ReadOptions& options, QString* error) {
    // The kind of a stream is known only from its bytes, so the larger of the two limits applies
    // to both kinds. The exact length of a preset file is tested further down.
    const auto bytes = ReadInput(path, std::max(kMaxJsonBytes, files::kPresetReadLimit));
    if (!bytes) {
        *error = QStringLiteral("cannot read %1").arg(Shown(path));
        return std::nullopt;
    }
    // Bytes are looked at only for stdin without --format. A named file goes by its ending,
    // whatever it holds: a preset file named x.json is parsed as JSON and fails there.
    const auto format = path == "-" && !given ? FormatOfBytes(*bytes) : FormatOf(path, given);
    if (format == Format::Json) {
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(
            QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())),
            &parse);
        // This is the reason given when ProgramFromJson is not reached at all: the text is no
        // JSON, or it is JSON of another shape, such as an array. When the program is read, the
        // same variable is handed over to take the reader's own reason.
        QString why = parse.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object")
                                                              : parse.errorString();
        std::optional<PresetImage> program;
        if (doc.isObject())
            program = cli::ProgramFromJson(doc.object(), PresetImage::Default(), &why, options);
        if (!program) *error = QStringLiteral("%1: %2").arg(Shown(path), why);
        return program;
    }
    // A unit file, an unknown format and a preset file that is too long all leave this empty and
    // share one message. ParsePresetFile is called only when the format and the length already
    // fit.
    std::optional<PresetImage> program;
    if (format == Format::Prs && bytes->size() <= files::kPresetFileSize)
        program = files::ParsePresetFile(*bytes, PresetImage::Default());
    if (!program)
        *error =
            QStringLiteral("%1 is not a preset file or holds values the unit cannot take").arg(Shown(path));
    return program;
}

Bytes ProgramFileBytes(Format format, const PresetImage& program) {
    // Everything but JSON becomes a preset file here. The two callers, read and convert, have
    // refused the unit format before they come this far.
    if (format != Format::Json) return files::BuildPresetFile(program);
    const QByteArray json = QJsonDocument(cli::ProgramToJson(program)).toJson(QJsonDocument::Indented);
    return Bytes(json.begin(), json.end());
}

// What in the program keeps its file from being read back, naming the field, or empty.
QString ProgramFileFault(Format format, const PresetImage& program) {
    // A preset file has a check that names the offending field. For JSON the check is a trial run:
    // the program is written, read again, and the reader's complaint returned if there is one.
    // read calls this before it saves, so a file that could not be loaded later is not produced.
    if (format != Format::Json) {
        const std::string fault = files::PresetFault(program);
        if (fault.empty()) return {};
        return QStringLiteral("%1 lies outside what a preset file takes").arg(QString::fromStdString(fault));
    }
    QString why;
    if (cli::ProgramFromJson(cli::ProgramToJson(program), PresetImage::Default(), &why)) return {};
    return why;
}

// The channel whose links a `set` path edits ("out2.link"), else -1.
int LinkEditChannel(const QString& path) {
    // The path must have exactly two parts with "link" as the second, in any case. Out2.Link gives
    // the channel of the second output, inb.link gives 1, and out2.peq3.freq has three parts and
    // gives -1. set uses the answer to choose between ApplyLinks and plain changes of parameters.
    const QStringList parts = path.toLower().split('.');
    if (parts.size() != 2 || parts[1] != "link") return -1;
    for (int ch = 0; ch < kChannels; ++ch)
        if (parts[0] == (IsInput(ch) ? QStringLiteral("in%1").arg(QChar('a' + ch))
                                     : QStringLiteral("out%1").arg(ch - kInputs + 1)))
            return ch;
    return -1;
}

// A file written whole or not at all, or stdout for -. A binary file is not put on a terminal.
bool Save(const QString& path, const Bytes& bytes, Format format, QString* error) {
    if (path == "-") {
        if (format != Format::Json && isatty(STDOUT_FILENO) != 0) {
            *error = QStringLiteral(
                         "stdout is a terminal: a %1 file is not written there; redirect it or "
                         "give --format json")
                         .arg(FormatWord(format));
            return false;
        }
        // fwrite may only have filled stdio's buffer. The flush brings out errors such as a full
        // disk while they can still be reported and turned into a failing exit code.
        const bool ok =
            std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
        if (!ok)
            *error =
                QStringLiteral("cannot write stdout: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return ok;
    }
    // Files go through WriteFileAtomically, so an earlier file of that name is not left half
    // overwritten when writing fails. The reason it gives is put behind the path.
    QString why;
    if (files::WriteFileAtomically(path, bytes, &why)) return true;
    *error = QStringLiteral("cannot write %1: %2").arg(cli::EscapedText(path), why);
    return false;
}

// One line per differing parameter, "path: A -> B", or with --json one document; exit code 0
// when the programs are the same, 1 when they differ.
int PrintDiff(const PresetImage& a, const PresetImage& b) {
    // Both lists come from the same function, and the comparison rests on line i naming the same
    // parameter in each. The path is therefore taken from the first list only.
    const QStringList la = cli::ProgramLines(a), lb = cli::ProgramLines(b);
    QJsonArray differences;
    for (qsizetype i = 0; i < la.size() && i < lb.size(); ++i) {
        if (la[i] == lb[i]) continue;
        const QString path = la[i].section(": ", 0, 0);
        if (jsonOutput)
            differences.append(
                QJsonObject{{"path", path}, {"a", la[i].section(": ", 1)}, {"b", lb[i].section(": ", 1)}});
        else
            PrintLine(
                QStringLiteral("%1: %2 -> %3").arg(path, la[i].section(": ", 1), lb[i].section(": ", 1)));
    }
    // The whole lists are compared, not the number of differences found. Lists of unequal length
    // thus count as different, although the loop stops at the end of the shorter one.
    const bool same = la == lb;
    if (jsonOutput) PrintJson({{"same", same}, {"differences", differences}});
    return same ? 0 : 1;
}

// The first input that `program` turns to the digital input (from `before`, when given) on a
// unit without the digital input option, else -1.
int DigitalWithoutOption(const PresetImage& program, const PresetImage* before, cli::CliUnit& unit) {
    // A unit with the option takes any source, so nothing needs checking. Otherwise the first
    // input with a source other than 0 is returned, counted from 0; the callers turn it into a
    // letter.
    if (unit.Replies().DigitalInputOption != 0) return -1;
    for (int i = 0; i < kInputs; ++i) {
        const std::size_t at = layout::InputAt(i) + layout::kInSource;
        // set passes the unit's present program as `before`, so an input that was digital already
        // does not block a change elsewhere. write passes none, because it sends a whole program
        // and each digital source in it counts.
        if (program.U16(at) != 0 && (!before || before->U16(at) == 0)) return i;
    }
    return -1;
}

// What an interrupted command left in the unit, and how to finish; `started`: the command had
// begun to change the unit.
int ReportInterrupt(const QString& name, const QString& file, bool started, cli::CliUnit& unit,
                    const std::optional<files::UnitFile>& unitFile, const QStringList& arguments) {
    const QString again = QStringLiteral("to finish, run again: %1").arg(CommandAgain(arguments));
    QString message;
    // backup is tested first because it never sets `started`: it changes nothing in the unit, but
    // its user needs to know that the file was not written. Other commands that only read, and any
    // command stopped while connecting, come to the next case.
    if (name == "backup") {
        message = QStringLiteral("interrupted: %1 not written").arg(cli::EscapedText(file));
    } else if (!started) {
        message = QStringLiteral("interrupted before anything in the unit was changed");
    } else if (name == "restore" && unitFile) {
        // The unit reports only how many presets it has taken, and this relies on their going out
        // in slot order. If the file carries slots 1, 3 and 7 and two were restored, U01 and U03
        // are listed as restored and U07 as left. The list's own growing size serves as the
        // counter.
        QStringList restored, left;
        for (int k = 0; k < kPresetSlots; ++k)
            if (unitFile->Carries(k))
                (restored.size() < unit.RestoredPresets() ? restored : left)
                    << QStringLiteral("U%1").arg(unitFile->SlotNumber(k), 2, 10, QLatin1Char('0'));
        message = QStringLiteral(
                      "interrupted: the unit now holds its factory settings and %1 of the %2 presets "
                      "of %3 (%4); not restored: %5; %6")
                      .arg(restored.size())
                      .arg(restored.size() + left.size())
                      .arg(cli::EscapedText(file),
                           restored.isEmpty() ? QStringLiteral("none") : restored.join(", "), left.join(", "),
                           again);
    } else if (name == "write") {
        // write changes the current program setting by setting, so stopping midway leaves a
        // mixture. The two numbers come from the unit's own count of answered settings, not from
        // the file.
        message = QStringLiteral(
                      "interrupted: %1 of the %2 settings of %3 reached the unit; its current "
                      "program now mixes them with what it held before, and nothing was stored; %4")
                      .arg(unit.WrittenSettings())
                      .arg(unit.SettingsToWrite())
                      .arg(cli::EscapedText(file), again);
    } else {
        message = QStringLiteral("interrupted: %1 may not have reached the unit in full").arg(name);
    }
    // Only the printing is wanted from Failed. Its result would be 1, or 2 for diff, and a script
    // must be able to tell an interrupt from those.
    Failed(message);
    return kInterruptedCode;
}

// A channel by its path's name: ina..ind, out1..out4 (any case); -1 for none.
int ChannelNamed(const QString& text) {
    // The case is lowered once and the text compared with each channel's full name, so OUT2 is
    // accepted and "out" or "out5" is not. The result counts inputs first, then outputs, as
    // layout::ChannelAt and the model take it.
    const QString t = text.toLower();
    for (int ch = 0; ch < kChannels; ++ch)
        if (t == (IsInput(ch) ? QStringLiteral("in%1").arg(QChar('a' + ch))
                              : QStringLiteral("out%1").arg(ch - kInputs + 1)))
            return ch;
    return -1;
}

QString ChannelPath(int ch) {
    // The reverse of ChannelNamed: channel 0 gives ina and the first channel after the inputs
    // gives out1. Its result can be extended to a parameter path, as in out2.peq1 or ina.name.
    return IsInput(ch) ? QStringLiteral("in%1").arg(QChar('a' + ch))
                       : QStringLiteral("out%1").arg(ch - kInputs + 1);
}

// How long probe listens for units answering discovery.
constexpr int kDiscoveryWaitMs = 1500;
// The place of "sine" in the list of modes in main, counted from 0. The two must be changed
// together, since the place in that list is also the mode number handed to the unit.
constexpr int kSineMode = 3;
constexpr int kDefaultSineFreq = 17;  // 1KHz, the middle of the list
constexpr double kDefaultWatchHz = 1;
constexpr double kMostWatchHz = 10;

// A frequency's number in Hz as the list or a user writes it: "1KHz", "1k", "1000", "31.5Hz".
std::optional<double> Hertz(QString text) {
    text = text.trimmed().toLower();
    double scale = 1;
    // The unit is taken off before the k, because the k is at the end only once "hz" is gone. "1.2
    // kHz" becomes "1.2 khz", then "1.2 k", then "1.2 ", and gives 1.2 * 1000 = 1200. The last
    // trim removes the blank between number and unit. What is left must be a number as a whole, so
    // "hz" alone gives nothing.
    if (text.endsWith("hz")) text.chop(2);
    if (text.endsWith('k')) {
        text.chop(1);
        scale = 1000;
    }
    bool ok = false;
    const double x = text.trimmed().toDouble(&ok);
    return ok ? std::optional(x * scale) : std::nullopt;
}

int SineFreqNamed(const QString& text) {
    const auto hz = Hertz(text);
    if (!hz) return -1;
    // The listed names pass through the same conversion as the user's text, so spelling does not
    // matter: 1000, 1k and 1 kHz all find the entry 1KHz, number 17.
    for (std::size_t i = 0; i < kSineFreqNames.size(); ++i) {
        const auto listed = Hertz(
            QString::fromLatin1(kSineFreqNames[i].data(), static_cast<qsizetype>(kSineFreqNames[i].size())));
        // Scaled fractions need not come out as exactly equal doubles, so a difference below a
        // millionth of the listed frequency counts as equal. Neighbouring third octaves are about
        // a quarter apart, so two entries cannot both match. 1.01k matches none and is refused,
        // not rounded.
        if (listed && std::abs(*listed - *hz) < 1e-6 * *listed) return static_cast<int>(i);
    }
    return -1;
}

QString SineFreqList() {
    QStringList names;
    for (const auto n : kSineFreqNames)
        names << QString::fromLatin1(n.data(), static_cast<qsizetype>(n.size()));
    return names.join(", ");
}

// The USB side: the unit's ID from --usb-id or the editor's setting, and the controller that finds
// it: the simulated unit inside this program, or the system's HID devices.
bool UsbSetUp(const QString& idText, bool simulated, bool system, sim::SharedUnit& unit,
              std::unique_ptr<HidController>& hid, UsbId& accepted, QString* error) {
    // An ID given on the command line is checked even when USB is not used, so a mistyped one is
    // always told. Without it and without USB, `accepted` keeps the value the caller put there,
    // `hid` stays empty and the result is still true. main reads the empty pointer as "not on
    // USB".
    if (!idText.isEmpty()) {
        const auto given = ParseUsbId(idText);
        if (!given) {
            *error = QStringLiteral("--usb-id needs VID:PID in hexadecimal, not \"%1\"")
                         .arg(cli::EscapedText(idText));
            return false;
        }
        accepted = *given;
    } else if (simulated || system) {
        // The editor's setting, read only when USB is used.
        accepted =
            StoredUsbId(QSettings(QCoreApplication::organizationName(),
                                  QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size())));
    }
    // The simulated unit wins when both are asked for. It is plugged in under the accepted ID, so
    // it is found by the same search as a real device.
    if (simulated) {
        auto fake = std::make_unique<sim::FakeHidController>();
        fake->Plug(accepted, sim::kSimReportLength, sim::UnitResponder(unit));
        hid = std::move(fake);
    } else if (system) {
        // An empty result means that the HID library could not start. That has to fail here,
        // because main would take an empty controller to mean that USB was not asked for.
        hid = MakeHidapiController();
        if (!hid) {
            *error = QStringLiteral("USB is not available here: the HID library did not start");
            return false;
        }
    }
    return true;
}

// Where probe looks.
struct ProbeTargets {
    // main fills this structure by position. Three of the members next to each other are flags, so
    // a changed order would still compile and mix them up; keep the order here and the list in
    // main in step.
    QStringList serials;           // --serial, tried first
    std::optional<QString> ports;  // --ports, instead of the system's serial ports
    QString net;                   // --net: this address is asked too
    bool simulate = false, simulateUsb = false, usb = false;
    QString usbId;
    bool discovery = true;
    int deviceId = 1;
};

// A locked unit has no preset number and no name here, because its program is not read without the
// password. The report then shows null in JSON and "unknown (locked)" in text.
struct Found {
    QString link, address, identity;
    bool locked = false;
    std::optional<int> preset{};
    QString presetName{};
};

// One unit, reached without its password: what it is and, when its panel is open, its preset.
std::optional<Found> Ask(cli::CliUnit& unit, bool connected, const QString& link, const QString& address) {
    // A connection passes the identity check or fails.
    if (!connected) return std::nullopt;
    Found f{link, address, unit.Identity(), unit.WasLocked()};
    // The session is not ready when connecting stopped at a locked panel, and the preset number
    // and the model then hold nothing read from the unit. The identity and lock state are known
    // either way.
    if (unit.Session().Ready()) {
        f.preset = unit.Replies().currentPreset;
        f.presetName = CurrentPresetName(unit);
    }
    return f;
}

// Looks in three places in turn: serial ports, network addresses, USB devices. Each candidate gets
// a CliUnit of its own that ends with its turn of the loop, so one link is closed before the next
// is opened. A candidate that does not answer is passed over without a message.
int Probe(const ProbeTargets& t) {
    std::vector<Found> found;
    QStringList serialPorts = t.serials;
    // Declared for the whole function, since a simulated unit must go on answering while the ports
    // are tried. It is started only with --simulate, and its port is then treated like any other.
    sim::SimRunner simulated{sim::SimRunner::SerialOnly{}};
    if (t.simulate) {
        QString error;
        if (!simulated.Start({.pty = true}, {}, &error))
            return Failed("the simulated unit did not start: " + error);
        serialPorts << simulated.PtyPath();
    }
    if (t.ports) {
        // The word none leaves only the ports of --serial and the simulated one. Empty parts and
        // repeats are dropped, so "a,,b,a" tries a and b. The system's own list, in the other
        // branch, is compared by location and by name, since --serial may have used either.
        if (*t.ports != "none")
            for (const QString& p : t.ports->split(',', Qt::SkipEmptyParts))
                if (!serialPorts.contains(p)) serialPorts << p;
    } else {
        // The ports the editor's scan lists, in its order.
        for (const SerialPortEntry& p : ListSerialPorts(serialPorts))
            if (!serialPorts.contains(p.location) && !serialPorts.contains(p.name)) serialPorts << p.location;
    }
    for (const QString& port : serialPorts) {
        cli::CliUnit unit;
        // Must come before the connection is made. No password is given and nobody is to be asked,
        // so a locked unit should still be reported with its identity instead of counting as a
        // failure.
        unit.StopAtLock();
        const bool connected = unit.Connect(port, t.deviceId, std::nullopt);
        if (auto f = Ask(unit, connected, "serial", port)) found.push_back(*f);
    }
    std::vector<Ipv4> addresses;
    if (!t.net.isEmpty()) {
        const auto address = ParseDottedAddress(t.net);
        if (!address) return Failed("--net needs an IPv4 address");
        addresses.push_back(*address);
    }
    if (t.discovery) {
        // The editor's discovery frame to the units' group; every unit that answers is listed by
        // the session's connection, as in the editor's address list.
        UnitSession finder;
        finder.SetQuiet(true);
        finder.Connection().Net().SendDiscovery();
        // The answers arrive as events, so a loop has to run while waiting; sleeping would leave
        // them unread. It always runs its full 1.5 s, because the number of units that will answer
        // is not known.
        QEventLoop wait;
        QTimer::singleShot(kDiscoveryWaitMs, &wait, &QEventLoop::quit);
        wait.exec();
        // The address of --net stands first, and an address already in the list is not added
        // again, so a unit that was named and also answers discovery is listed once.
        for (const Ipv4& a : finder.Connection().Addresses().Entries())
            if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
    }
    for (const Ipv4& address : addresses) {
        cli::CliUnit unit;
        unit.StopAtLock();
        const bool connected = unit.ConnectNet(address, t.deviceId, std::nullopt);
        if (auto f = Ask(unit, connected, "network", DottedAddress(address))) found.push_back(*f);
    }
    {
        // Declared before the controllers made from it, so it is destroyed after them. All of them
        // are given this same simulated unit.
        sim::SharedUnit simulatedUsb;
        std::unique_ptr<HidController> hid;
        UsbId accepted = kDefaultUsbId;
        QString error;
        // USB is always looked at: the system's HID devices, or the simulated one instead.
        if (!UsbSetUp(t.usbId, t.simulateUsb, !t.simulateUsb, simulatedUsb, hid, accepted, &error))
            return Failed(error);
        // This controller only lists the devices. Those with another ID are dropped before any is
        // opened, so foreign HID devices are left alone.
        std::vector<HidDeviceInfo> devices = hid->Enumerate();
        std::erase_if(devices, [&](const HidDeviceInfo& d) { return d.id != accepted; });
        for (const HidDeviceInfo& d : devices) {
            // Each unit is reached through a controller of its own, which its session keeps.
            std::unique_ptr<HidController> own;
            if (!UsbSetUp(t.usbId, t.simulateUsb, !t.simulateUsb, simulatedUsb, own, accepted, &error))
                return Failed(error);
            cli::CliUnit unit;
            unit.StopAtLock();
            // The path as `wanted` picks this one device even when several units with the same ID
            // are plugged in. Without it ConnectUsb could not choose among them.
            const bool connected = unit.ConnectUsb(std::move(own), accepted, QString::fromStdString(d.path),
                                                   t.deviceId, std::nullopt);
            if (auto f = Ask(unit, connected, "usb", QString::fromStdString(d.path))) found.push_back(*f);
        }
    }
    if (jsonOutput) {
        QJsonArray units;
        for (const Found& f : found)
            units.append(QJsonObject{
                {"link", f.link},
                {"address", f.address},
                {"identity", f.identity},
                {"locked", f.locked},
                {"preset", f.preset ? QJsonValue(PresetJson(*f.preset, f.presetName)) : QJsonValue()}});
        PrintJson({{"units", units}});
    } else {
        for (const Found& f : found)
            PrintLine(QStringLiteral("%1 %2: %3, panel %4, preset %5")
                          .arg(f.link, cli::EscapedText(f.address), cli::EscapedText(f.identity),
                               f.locked ? "locked" : "unlocked",
                               f.preset ? PresetLabel(*f.preset) + " " + cli::EscapedText(f.presetName)
                                        : QStringLiteral("unknown (locked)")));
    }
    // The report comes first, so with --json a script still gets a complete document with an empty
    // list, and in addition the failing exit code and the line on stderr.
    if (found.empty()) return Failed("no unit found");
    return 0;
}

}  // namespace

// Works in a fixed order: sort the command line, check arguments and files, finish what needs no
// unit, set up the link, connect, run the command, report. Checks that need no unit stand before
// the connection, so a mistake there is told without touching the device. A new command needs a
// row in Commands, its argument checks in the middle part and its action near the end.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tessaly-cli");
    // Stdout and stderr belong to the command's own output.
    QLoggingCategory::setFilterRules(QStringLiteral("tessaly.*.info=false\ntessaly.*.debug=false"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(kVersionText.data(), kVersionText.size()));

    QCommandLineParser parser;
    QString description = QStringLiteral("The Tessaly unit and its files without a window.\n\nCommands:\n");
    for (const auto& [name, c] : Commands())
        description += QStringLiteral("  %1\n      %2\n").arg(c.synopsis, c.summary);
    description += QStringLiteral(
                       "\nSwitches (mute, bypass) take %1 in any case, in set and in JSON files, where JSON "
                       "true and false also do; any other word is refused.\n")
                       .arg(cli::kSwitchWords);
    description += QStringLiteral(
        "\nNumbers take any usual spelling, with or without their unit (-3, -3.5dB, -3.5 dB, 1k, 1.2 kHz, "
        "1200Hz, 12 ms, ratio 4, 4.0 or 4:1). A value between two of the unit's steps is taken to the "
        "nearest step, which stderr tells (--strict refuses it); a value beyond the unit's range is "
        "refused with the range and its steps. Names longer than the unit holds (14 characters for a "
        "preset, 8 for a channel) or with characters outside its code page are refused (see --lossy).\n");
    description += QStringLiteral(
        "\nExit codes: 0 done; 1 failed, with one line on stderr; diff: 0 the same, 1 different, 2 failed; "
        "130 interrupted (Ctrl-C), with what the unit now holds on stderr.\n");
    description += QStringLiteral("\n'tessaly-cli COMMAND --help' describes one command.");
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption serial("serial", "Reach the unit on this serial port.", "PATH");
    const QCommandLineOption simulate("simulate", "Reach a simulated unit started inside this program.");
    const QCommandLineOption net("net", "Reach the unit over the network at this IPv4 address.", "ADDR");
    const QCommandLineOption usb("usb",
                                 "Reach the unit on USB. With several units plugged in, name one with "
                                 "--usb-device.");
    const QCommandLineOption usbDevice(
        "usb-device",
        "Reach this unit on USB: its device path (e.g. /dev/hidraw3) or its serial number; implies --usb.",
        "PATH|SERIAL");
    const QCommandLineOption usbId("usb-id",
                                   "The unit's USB vendor and product ID, hexadecimal (e.g. 1209:7E55), "
                                   "instead of the editor's setting.",
                                   "VID:PID");
    const QCommandLineOption simulateUsb(
        "simulate-usb", "Reach a simulated unit started inside this program as a USB device.");
    // The default "1" is a real value for the parser, so the range check on the ID further down
    // also works when the option is not given.
    const QCommandLineOption id("id", "The unit's device ID (1..250, default 1).", "N", "1");
    const QCommandLineOption password("password",
                                      "The unit's panel password, when its panel is locked. Other users see "
                                      "it in the process list, and the shell keeps it in its history: "
                                      "prefer --password-file or TESSALY_PASSWORD.",
                                      "TEXT");
    const QCommandLineOption passwordFile("password-file",
                                          "Read the panel password from the first line of FILE. Without it "
                                          "or --password, TESSALY_PASSWORD holds it, else it is asked for "
                                          "at the terminal when the unit is locked.",
                                          "FILE");
    const QCommandLineOption strict("strict",
                                    "Refuse a value that lies between two of the unit's steps instead of "
                                    "taking the nearest step.");
    const QCommandLineOption lossy("lossy",
                                   "Take a name longer than the unit holds, or with characters outside the "
                                   "unit's code page, as far as the unit can (cut, '?' for those "
                                   "characters) instead of refusing it.");
    const QCommandLineOption dryRun(
        "dry-run",
        "write, set: print the commands instead of sending them; restore: print its "
        "steps; store, recall and the services refuse it.");
    const QCommandLineOption json("json",
                                  "info, get, diff, status, params, probe: exactly one JSON document on "
                                  "stdout (status --watch: one per line).");
    const QCommandLineOption format(
        "format",
        "The format of a stream (- for stdin or stdout): prs, unt or json. Needed "
        "for stdout when the command writes more than one format; stdin is "
        "told by its first bytes.",
        "prs|unt|json");
    const QCommandLineOption ports("ports",
                                   "probe: try these serial ports (comma-separated, 'none' for none) "
                                   "instead of the system's.",
                                   "LIST");
    const QCommandLineOption noDiscovery("no-discovery", "probe: do not look for units on the network.");
    parser.addOptions({serial, simulate, net, usb, usbDevice, usbId, simulateUsb, id, password, passwordFile,
                       strict, lossy, dryRun, json, format, ports, noDiscovery});
    QStringList names;
    for (const auto& [n, c] : Commands()) names << n;
    parser.addPositionalArgument("command", "One of: " + names.join(", ") + ".");
    parser.addPositionalArgument("arguments", "The command's arguments.", "[arguments...]");

    // Options come before the command; after it everything is the command's own, so that a value
    // such as -3.5dB is not taken for an option. The switches that say how the command runs
    // (--dry-run, --json, --strict, --lossy, --no-discovery, --format X, --help) are taken from
    // there too; an option that says which unit to reach is named as belonging before it.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    QStringList args = app.arguments();
    // A first pass that only finds where the command begins. Its result is not examined; errors
    // are reported after the words have been put in order and parsed again.
    parser.parse(args);
    QStringList positional = parser.positionalArguments();
    {
        // `front` takes the options that are moved before the command, `tail` what stays as its
        // arguments. The loop starts at 1 because word 0 is the command itself.
        QStringList front, tail;
        for (qsizetype i = 1; i < positional.size(); ++i) {
            const QString& a = positional[i];
            if (a == "--dry-run" || a == "--json" || a == "--strict" || a == "--lossy" ||
                a == "--no-discovery" || a == "--help" || a == "-h" || a == "--help-all") {
                front << a;
            } else if (a == "--format" && i + 1 < positional.size()) {
                // The option's value is the next word and must move with it, or it would be
                // counted as an argument of the command.
                front << a << positional[++i];
            } else if (a.startsWith("--format=")) {
                front << a;
            } else if (a.startsWith("--") && a != "--watch" && a.size() > 2) {
                const QString option = a.section('=', 0, 0).mid(2);
                // optionNames() holds only the options met before the command, so the ones that
                // name the unit are spelled out to catch them when they appear for the first time
                // after it. A word with two dashes that is neither goes on as an argument.
                if (parser.optionNames().contains(option) || option == "serial" || option == "net" ||
                    option == "usb" || option == "usb-device" || option == "usb-id" || option == "simulate" ||
                    option == "simulate-usb" || option == "id" || option == "password" ||
                    option == "password-file" || option == "ports")
                    return Failed(QStringLiteral("%1 belongs before the command: tessaly-cli %1 ... %2 ...")
                                      .arg(a.section('=', 0, 0), positional.first()));
                tail << a;
            } else {
                tail << a;
            }
        }
        if (!positional.isEmpty()) {
            // The command and its arguments are the last words of the line, so cutting off as many
            // words as there are positionals leaves the program's name and the options before the
            // command. "tessaly-cli --id 2 get out1.gain --json" becomes "tessaly-cli --id 2
            // --json get out1.gain".
            args = args.mid(0, args.size() - positional.size()) + front + positional.mid(0, 1) + tail;
            parser.parse(args);
            positional = parser.positionalArguments();
        }
    }
    // An iterator into the table, which stays valid because the table is never changed. A line
    // without a command gets end() too, and the two cases are told apart later for their messages.
    const auto found = positional.isEmpty() ? Commands().end() : Commands().find(positional.first());
    // The parser's own handling shows the options of the Qt runtime beside the tool's, and exits.
    if (parser.isSet("help-all")) parser.process(args);
    // Help comes before the check for parse errors and for the number of arguments, so
    // "tessaly-cli store --help" works although store needs two arguments.
    if (parser.isSet("help")) {
        // showHelp ends the program, so below this line there is a first positional to look at.
        if (positional.isEmpty()) parser.showHelp(0);
        if (found == Commands().end())
            return Failed(QStringLiteral("unknown command \"%1\"; see --help").arg(positional.first()));
        std::printf(
            "Usage: tessaly-cli [--serial PATH | --net ADDR | --usb [--usb-device PATH|SERIAL] | --simulate] "
            "[--id N] [--password-file FILE] [--strict] [--lossy] [--json] [--format prs|unt|json] "
            "%s\n\n%s\n",
            found->second.synopsis, found->second.summary);
        return 0;
    }
    // Reports what the earlier passes left unsaid, such as an unknown option before the command or
    // an option without its value. showVersion on the next line ends the program as well.
    if (!parser.parse(args)) return Failed(parser.errorText());
    if (parser.isSet("version")) parser.showVersion();
    if (positional.isEmpty()) return Failed("no command given; see --help");
    if (found == Commands().end())
        return Failed(QStringLiteral("unknown command \"%1\"; see --help").arg(positional.first()));
    const QString name = found->first;
    const Command& command = found->second;
    // Has to stand before the checks below, so that a wrong call of diff exits with 2 and is not
    // mistaken for "the programs differ".
    if (name == "diff") failureCode = 2;
    jsonOutput = parser.isSet(json);
    {
        const auto given = positional.size() - 1;
        // For get the table holds -1, which means at least 1, and MostArguments gives -1 for no
        // upper limit. For recall both bounds are 1, so exactly one argument passes.
        const int least = command.arguments < 0 ? -command.arguments : command.arguments;
        const int most = MostArguments(name, command);
        if (given < least || (most >= 0 && given > most))
            return Failed(QStringLiteral("usage: tessaly-cli %1").arg(command.synopsis));
    }
    std::optional<Format> givenFormat;
    if (parser.isSet(format)) {
        givenFormat = FormatNamed(parser.value(format).toLower());
        if (!givenFormat) return Failed("--format takes prs, unt or json");
    }
    bool idOk = false;
    const int deviceId = parser.value(id).toInt(&idOk);
    if (!idOk || deviceId < unit::kMinDeviceId || deviceId > unit::kMaxDeviceId)
        return Failed("--id must lie within 1..250");
    // value() gives an empty text for a missing argument. The checks below use that to tell "id"
    // from "id 5" and "status" from "status --watch".
    const QString arg1 = positional.value(1), arg2 = positional.value(2);

    // A dry run of a command that changes the unit by a chain of answered steps cannot be shown
    // without taking those steps.
    if (parser.isSet(dryRun) && RefusesDryRun(name))
        return Failed(QStringLiteral("%1 cannot be tried without changing the unit: --dry-run is refused, "
                                     "nothing sent")
                          .arg(name));
    // Refused before anything is read or sent, so that a script which expects JSON does not get
    // text from a command that has already acted.
    if (jsonOutput && !QStringList{"info", "get", "diff", "status", "params", "probe"}.contains(name))
        return Failed(
            QStringLiteral("%1 has no JSON report: --json is for info, get, diff, status, params and "
                           "probe")
                .arg(name));

    // The password, checked before the unit is reached: one the unit cannot hold is refused.
    std::optional<QString> pass;
    // The order gives the precedence: the file, then the option, then the environment. An
    // environment variable that is set but empty still counts as given.
    if (parser.isSet(passwordFile)) {
        QFile f(parser.value(passwordFile));
        if (!f.open(QIODevice::ReadOnly))
            return Failed(QStringLiteral("cannot read the password file %1").arg(parser.value(passwordFile)));
        // Only the first line is used, and at most 1024 bytes of it. The loop below takes off the
        // line end whether it is a line feed or a carriage return with one; blanks stay, as they
        // may belong to the password.
        QByteArray line = f.readLine(1024);
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        pass = QString::fromUtf8(line);
    } else if (parser.isSet(password)) {
        pass = parser.value(password);
    } else if (qEnvironmentVariableIsSet("TESSALY_PASSWORD")) {
        pass = qEnvironmentVariable("TESSALY_PASSWORD");
    }
    // Tested for each command that gets this far with a password given, whether or not the unit
    // turns out to be locked. The message comes from PasswordFault, which does not show the
    // password.
    if (pass)
        if (const QString fault = cli::PasswordFault(*pass); !fault.isEmpty()) return Failed(fault);

    // Numbers and names from the command line and from files, all by one rule.
    QStringList notices;
    // Holds a pointer to `notices`: the readers add their remarks there, and PrintNotices prints
    // and empties the list after use.
    const cli::ReadOptions readOptions{parser.isSet(strict), parser.isSet(lossy), &notices};

    if (name == "params") {
        PrintParams();
        return 0;
    }

    // Files and arguments are read and checked before the unit is reached: a damaged one sends
    // nothing.
    std::optional<Bytes> presetFile;
    std::optional<PresetImage> writtenProgram;
    std::optional<files::UnitFile> unitFile;
    QString error;
    std::optional<Format> outFormat;
    if (name == "read" || name == "backup") {
        outFormat = name == "backup" ? std::optional(Format::Unt) : FormatOf(arg1, givenFormat);
        if (name == "backup" && givenFormat && givenFormat != Format::Unt)
            return Failed("backup writes a unit file: --format unt or none");
        // Reached without a format only for "-" without --format, since a file name always yields
        // one.
        if (!outFormat) return Failed("read -: give the format of stdout with --format prs or --format json");
        if (name == "read" && outFormat == Format::Unt)
            return Failed("read writes one program: a preset file or JSON, not a unit file (see backup)");
    }
    if (name == "write") {
        const auto program = LoadProgram(arg1, givenFormat, readOptions, &error);
        PrintNotices(notices);
        if (!program) return Failed(error);
        writtenProgram = program;
        // Built even when the input was JSON, so both kinds of input reach the unit as the same
        // preset file and in the same order of settings.
        presetFile = files::BuildPresetFile(*program);
        if (parser.isSet(dryRun)) {
            // The ID goes into each command, so the printed frames are made for the unit that --id
            // names. It was checked to lie within 1..250 and fits into a byte.
            PrintLine(FramesText(files::ProgramCommands(*program, static_cast<std::uint8_t>(deviceId))));
            return 0;
        }
    }
    if (name == "restore") {
        const auto bytes = ReadInput(arg1, files::kUnitReadLimit);
        if (!bytes) return Failed(QStringLiteral("cannot read %1").arg(Shown(arg1)));
        unitFile = files::ParseUnitFile(*bytes);
        if (!unitFile)
            return Failed(QStringLiteral("%1 is not a unit file or holds a preset the unit cannot take")
                              .arg(Shown(arg1)));
        // Stands after the parsing, so a dry run refuses a damaged file just as a real restore
        // does, and before any link is opened.
        if (parser.isSet(dryRun)) {
            PrintRestoreSteps(*unitFile);
            return 0;
        }
    }
    if (name == "convert") {
        const auto to = FormatOf(arg2, givenFormat);
        if (!to) return Failed("convert to -: give the format of stdout with --format prs or --format json");
        if (to == Format::Unt)
            return Failed("convert takes one program: a preset file or JSON, not a unit file");
        // --format names the format of the stream, stdout when both are streams (stdin tells its own);
        // a file keeps the one its name tells.
        const auto program =
            LoadProgram(arg1, arg1 == "-" && arg2 != "-" ? givenFormat : std::nullopt, readOptions, &error);
        PrintNotices(notices);
        if (!program) return Failed(error);
        return Save(arg2, ProgramFileBytes(*to, *program), *to, &error) ? 0 : Failed(error);
    }
    std::optional<PresetImage> diffA, diffB;
    if (name == "diff") {
        // A "-" leaves the program empty, which stands for the unit. When both are files the
        // comparison needs no connection; otherwise the gap is filled from the model once the unit
        // has been read.
        if (arg1 != "-" && !(diffA = LoadProgram(arg1, std::nullopt, readOptions, &error)))
            return Failed(error);
        if (arg2 != "-" && !(diffB = LoadProgram(arg2, std::nullopt, readOptions, &error)))
            return Failed(error);
        PrintNotices(notices);
    }
    int slot = 0, preset = 0;
    PresetNameBytes storeName{};
    if (name == "store") {
        bool ok = false;
        slot = arg1.toInt(&ok);
        if (!ok || slot < 1 || slot > kPresetSlots) return Failed("SLOT must lie within 1..30");
        // Unless --lossy is given, a name that does not fit the unit is refused here, before the
        // slot is touched. The notices are printed first, so that they appear whether or not the
        // name is taken.
        const auto bytes = cli::UnitName(arg2, layout::kPresetNameLen, readOptions, "NAME", &error);
        PrintNotices(notices);
        if (!bytes) return Failed(error);
        storeName = PadPresetName(*bytes);
    }
    if (name == "recall") {
        bool ok = false;
        preset = arg1.toInt(&ok);
        if (!ok || preset < 0 || preset > kPresetSlots) return Failed("N must lie within 0..30");
    }
    // The services' arguments.
    int channelA = -1, channelB = -1, newId = 0, toneMode = 0, toneFreq = kDefaultSineFreq;
    std::optional<Ipv4> newAddress;
    ChannelNameBytes channelName{};
    if (name == "eq-reset") {
        channelA = ChannelNamed(arg1);
        if (channelA < 0 || IsInput(channelA)) return Failed("OUT must be one of out1..out4");
    }
    if (name == "copy") {
        channelA = ChannelNamed(arg1);
        channelB = ChannelNamed(arg2);
        if (channelA < 0 || channelB < 0)
            return Failed("SRC and DST must each be one of ina..ind, out1..out4");
        // Inputs and outputs have different settings, so a copy across the two sides has no
        // meaning. This test comes after the one for unknown names, because IsInput should be
        // asked only about real channels.
        if (IsInput(channelA) != IsInput(channelB))
            return Failed("SRC and DST must both be inputs or both outputs");
        if (channelA == channelB) return Failed("SRC and DST are the same channel");
    }
    if (name == "name") {
        channelA = ChannelNamed(arg1);
        if (channelA < 0) return Failed("CH must be one of ina..ind, out1..out4");
        const auto bytes = cli::UnitName(arg2, layout::kChannelNameLen, readOptions, "TEXT", &error);
        PrintNotices(notices);
        if (!bytes) return Failed(error);
        // UnitName was given the channel name's length as its limit, so the bytes fit the array.
        // Places a shorter name does not fill keep the zeros set when the array was declared.
        std::copy(bytes->begin(), bytes->end(), channelName.begin());
    }
    if (name == "id" && !arg1.isEmpty()) {
        bool ok = false;
        // Without an argument newId stays 0. No valid ID is 0, so the command later takes 0 to
        // mean that the ID is only to be shown.
        newId = arg1.toInt(&ok);
        if (!ok || newId < unit::kMinDeviceId || newId > unit::kMaxDeviceId)
            return Failed("N must lie within 1..250");
    }
    if (name == "address" && !arg1.isEmpty()) {
        newAddress = ParseDottedAddress(arg1);
        if (!newAddress || (*newAddress)[0] == 0 || (*newAddress)[0] >= 224 || (*newAddress)[0] == 127)
            return Failed(
                QStringLiteral("\"%1\" is not an address a unit can take: A.B.C.D, neither 0.x, 127.x, "
                               "multicast nor broadcast")
                    .arg(cli::EscapedText(arg1)));
    }
    if (name == "address" && arg1.isEmpty() && !parser.isSet(net))
        return Failed(
            "the unit does not tell its network address over serial or USB: reach it with --net, or "
            "find it with probe");
    if (name == "test-signal") {
        static const QStringList modes{"analog", "pink", "white", "sine"};
        // The place in the list is the mode number handed to the model: analog 0, pink 1, white 2,
        // sine 3. An unknown word gives -1. Adding a mode means keeping this order in step with
        // kSineMode and with the names printed at the end.
        toneMode = static_cast<int>(modes.indexOf(arg1.toLower()));
        if (toneMode < 0) return Failed("the test signal is one of analog, pink, white, sine");
        if (!arg2.isEmpty()) {
            if (toneMode != kSineMode) return Failed("only the sine wave takes a frequency");
            toneFreq = SineFreqNamed(arg2);
            if (toneFreq < 0)
                return Failed(QStringLiteral("\"%1\" is not one of the sine frequencies: %2")
                                  .arg(cli::EscapedText(arg2), SineFreqList()));
        }
    }
    // 0 stands for a single reading; a rate is set only by --watch.
    double watchHz = 0;
    if (name == "status" && !arg1.isEmpty()) {
        if (arg1 != "--watch") return Failed("usage: tessaly-cli status [--watch [RATE_HZ]]");
        watchHz = kDefaultWatchHz;
        if (!arg2.isEmpty()) {
            bool ok = false;
            watchHz = arg2.toDouble(&ok);
            if (!ok || !(watchHz > 0) || watchHz > kMostWatchHz)
                return Failed(QStringLiteral("RATE_HZ must lie above 0 and at most %1").arg(kMostWatchHz));
        }
    }
    // The new set form: every argument PATH=VALUE, all checked before anything is sent.
    QList<std::pair<QString, QStringList>> settings;
    if (name == "set") {
        // The first argument alone chooses the form. "out2.peq3 freq=1.2kHz q=4" has no equals
        // sign in its first word, so it is one setting with several values. "out1.gain=-3
        // out2.mute=on" is two settings with one value each.
        if (positional[1].contains('=')) {
            for (qsizetype i = 1; i < positional.size(); ++i) {
                const QString& a = positional[i];
                const auto equals = a.indexOf('=');
                if (equals < 0)
                    return Failed(QStringLiteral("\"%1\": several settings are each PATH=VALUE; nothing sent")
                                      .arg(cli::EscapedText(a)));
                // The value is everything after the first '=': a name may hold one.
                settings.append({a.left(equals), {a.mid(equals + 1)}});
            }
        } else {
            settings.append({positional[1], positional.mid(2)});
        }
        // Links take another way than other settings: ApplyLinks copies settings between channels
        // and reads the unit's program again. The code below therefore looks only at the first
        // path for a link, and this check makes that enough.
        int links = 0;
        for (const auto& [path, values] : settings) links += LinkEditChannel(path) >= 0 ? 1 : 0;
        if (links > 0 && settings.size() > 1)
            return Failed("a link is set on its own, in a call of its own; nothing sent");
    }

    // Both programs came from files, so the command is finished without a unit. probe comes next
    // because it opens links of its own and must not go through the single connection below.
    if (name == "diff" && diffA && diffB) return PrintDiff(*diffA, *diffB);
    if (name == "probe")
        return Probe(ProbeTargets{
            parser.values(serial), parser.isSet(ports) ? std::optional(parser.value(ports)) : std::nullopt,
            parser.isSet(net) ? parser.value(net) : QString(), parser.isSet(simulate),
            parser.isSet(simulateUsb), parser.isSet(usb) || parser.isSet(usbDevice),
            parser.isSet(usbId) ? parser.value(usbId) : QString(), !parser.isSet(noDiscovery), deviceId});

    QString port = parser.value(serial);
    // Declared before `unit` and therefore destroyed after it, so the simulated unit still answers
    // while the link is being closed. When it is started, its port replaces one given with
    // --serial.
    sim::SimRunner simulatedUnit{sim::SimRunner::SerialOnly{}};
    if (parser.isSet(simulate)) {
        QString error;
        if (!simulatedUnit.Start({.pty = true}, {}, &error))
            return Failed("the simulated unit did not start: " + error);
        port = simulatedUnit.PtyPath();
    }
    std::optional<Ipv4> address;
    if (parser.isSet(net)) {
        address = ParseDottedAddress(parser.value(net));
        if (!address) return Failed("--net needs an IPv4 address");
    }
    // On USB the simulated unit answers from the link's worker, through a HID device only this
    // program sees.
    sim::SharedUnit simulatedUsbUnit;
    // Stays empty unless USB was asked for, and is then what the connection below goes by. The
    // simulated unit it may talk to is declared above it and so outlives it.
    std::unique_ptr<HidController> hid;
    UsbId accepted = kDefaultUsbId;
    if (!UsbSetUp(parser.isSet(usbId) ? parser.value(usbId) : QString(), parser.isSet(simulateUsb),
                  parser.isSet(usb) || parser.isSet(usbDevice), simulatedUsbUnit, hid, accepted, &error))
        return Failed(error);
    if (port.isEmpty() && !address && !hid)
        return Failed("no unit given: use --serial PATH, --net ADDR or --simulate");

    cli::CliUnit unit;
    unit.askPassword = [&unit] {
        auto typed = PromptPassword();
        // The password is asked for from within the connection, outside the event loop, so the
        // byte in the signal pipe is not read yet. Without this call the connection would go on as
        // if no password had been given, and the interrupt would be reported as a failure.
        if (signalled != 0) unit.Interrupt();  // the prompt ends at Ctrl-C, before the loop can tell
        return typed;
    };
    if (name == "lock") {
        // The password the panel is to be locked with: given as for unlocking, or typed.
        if (!pass) pass = PromptPassword();
        if (signalled != 0) return Failed("interrupted");
        if (!pass)
            return Failed(
                "lock needs the password: give it with --password-file, TESSALY_PASSWORD or "
                "--password");
        // A password typed just now has not been through the earlier check, so it is tested here
        // before the unit is reached. For one given by option, file or environment this only
        // repeats the test.
        if (const QString fault = cli::PasswordFault(*pass); !fault.isEmpty()) return Failed(fault);
    }
    const std::optional<QString> lockPassword = pass;
    bool started = false;  // the command has begun to change the unit
    if (CatchInterrupts()) {
        // The notifier belongs to the application object. The connection names `unit` as its
        // context, so Qt removes it when the unit is destroyed and a late signal does not call
        // into a dead object.
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &unit, [&unit] {
            char byte = 0;
            // The pipe is emptied, or the notifier would fire again for the bytes left over.
            // Several signals that arrive close together thus lead to one Interrupt.
            while (::read(signalPipe[0], &byte, 1) > 0) {
            }
            unit.Interrupt();
        });
    }
    const QStringList arguments = app.arguments();
    // Captures by reference, so each call sees the value `started` has at that moment. That is why
    // the commands set the flag immediately before their first step that changes the unit.
    auto interrupted = [&] { return ReportInterrupt(name, arg1, started, unit, unitFile, arguments); };
    // If several ways were given, USB goes before the network and the network before serial. The
    // controller moves into the unit here and `hid` must not be used afterwards.
    const bool connected =
        hid       ? unit.ConnectUsb(std::move(hid), accepted, parser.value(usbDevice), deviceId, pass)
        : address ? unit.ConnectNet(*address, deviceId, pass)
                  : unit.Connect(port, deviceId, pass);
    // Tested before the result, because an interrupted connection has also failed. The other order
    // would give exit code 1 and a plain error instead of 130 and what was left undone.
    if (unit.Interrupted()) return interrupted();
    if (!connected) return Failed(unit.Error());

    bool ok = true;
    if (name == "get") {
        // The lines are collected before any is printed, so one unknown path among several leaves
        // stdout empty. The values come from the program read during the connection; nothing more
        // is asked of the unit.
        QStringList lines;
        for (const QString& path : positional.mid(1)) {
            const QStringList found = cli::GetParameter(unit.Model().image, path);
            if (found.isEmpty())
                return Failed(QStringLiteral("%1: no such parameter").arg(cli::EscapedText(path)));
            lines += found;
        }
        PrintParameters(lines);
        return 0;
    }
    if (name == "set") {
        // A copy takes the changes, one after another, so a later setting builds on an earlier
        // one. The model stays as it was until all of them have passed, which is what makes
        // "nothing sent" true when one fails.
        std::optional<PresetImage> changed = unit.Model().image;
        for (const auto& [path, values] : settings) {
            changed = cli::SetParameter(*changed, path, values, &error, readOptions);
            PrintNotices(notices);
            if (!changed) return Failed(settings.size() > 1 ? error + "; nothing sent" : error);
        }
        if (const int in = DigitalWithoutOption(*changed, &unit.Model().image, unit); in >= 0)
            return Failed(
                QStringLiteral("in%1.source: this unit has no digital input option").arg(QChar('A' + in)));
        const QString& firstPath = settings.first().first;
        started = true;
        // Has to come before the model is touched, since from here on its commands are kept
        // instead of sent. The unit is still connected and read in a dry run: the commands depend
        // on what it holds now.
        if (parser.isSet(dryRun)) unit.StartDryRun();
        if (const int ch = LinkEditChannel(firstPath); ch >= 0) {
            // The new link mask is read from the changed copy, at the place that belongs to the
            // channel's side. LeadWith turns it into a new set of leaders based on the present
            // ones, or gives the reason why it cannot.
            const std::size_t at =
                layout::ChannelAt(ch) + (IsInput(ch) ? layout::kInLinkMask : layout::kOutLinkMask);
            std::string why;
            const auto leaders = LeadWith(LeadersOf(unit.Model()), ch, changed->U16(at), &why);
            if (!leaders) return Failed(QStringLiteral("%1: %2").arg(firstPath, QString::fromStdString(why)));
            ok = unit.ApplyLinks(*leaders);
        } else {
            // Changing the model queues the commands for what differs, and WaitSent then waits for
            // the answers. In a dry run nothing was sent, so there is no answer to wait for.
            cli::ApplyDifferences(unit.Model(), *changed);
            ok = parser.isSet(dryRun) || unit.WaitSent();
        }
        if (unit.Interrupted()) return interrupted();
        if (!ok) return Failed(unit.Error());
        if (parser.isSet(dryRun)) {
            // When the new values equal the present ones the list may be empty; nothing is printed
            // then instead of a blank line.
            if (!unit.DryRunCommands().empty()) PrintLine(FramesText(unit.DryRunCommands()));
            return 0;
        }
        // Shows what the model now holds, not what was typed. A value that was taken to the
        // nearest step appears here as the unit has it.
        for (const auto& [path, values] : settings)
            for (const QString& l : cli::GetParameter(unit.Model().image, path)) PrintLine(l);
        return 0;
    }
    // Whichever side was given as "-" is still empty and is replaced by the unit's current
    // program. Two files never come this far, as they were compared before the connection.
    if (name == "diff")
        return PrintDiff(diffA.value_or(unit.Model().image), diffB.value_or(unit.Model().image));
    if (name == "status") {
        for (;;) {
            Bytes levels;
            // Time is taken before the reading so that its duration can be subtracted from the
            // pause. steady_clock is not affected when the system's time is set.
            const auto began = std::chrono::steady_clock::now();
            if (!unit.ReadLevels(levels)) break;
            PrintStatus(unit, levels);
            if (watchHz <= 0) return 0;
            const auto spent = std::chrono::steady_clock::now() - began;
            // The reading's own time counts towards the period. At 4 readings a second the period
            // is 250 ms: after a reading of 40 ms the pause is 210 ms, after one of 300 ms it is 0
            // and the next follows at once. Time lost that way is not made up for.
            const int pause = static_cast<int>(std::max<double>(
                0, 1000.0 / watchHz - std::chrono::duration<double, std::milli>(spent).count()));
            if (!unit.Pause(pause)) break;
        }
        // Ctrl-C is how a watch ends.
        if (unit.Interrupted()) return watchHz > 0 ? 0 : interrupted();
        return Failed(unit.Error());
    }
    ProgressBar progress;
    if (name == "info") {
        PrintInfo(unit);
    } else if (name == "read") {
        // Checked before anything is written, so a program that could not be loaded again does not
        // replace an existing good file.
        const QString fault = ProgramFileFault(*outFormat, unit.Model().image);
        if (!fault.isEmpty()) return Failed(QStringLiteral("%1 not written: %2").arg(Shown(arg1), fault));
        ok = Save(arg1, ProgramFileBytes(*outFormat, unit.Model().image), *outFormat, &error);
    } else if (name == "write") {
        // This check has to wait for the connection, since only the unit can tell whether it has
        // the option. It still stands before the first setting is sent, so "nothing sent" holds.
        if (const int in = DigitalWithoutOption(*writtenProgram, nullptr, unit); in >= 0)
            return Failed(
                QStringLiteral("%1: in%2.source is digital, and this unit has no digital input option; "
                               "nothing sent")
                    .arg(Shown(arg1), QChar('A' + in)));
        started = true;
        ok = unit.WriteProgram(*presetFile);
    } else if (name == "backup") {
        unit.onProgress = progress.Drawer();
        Bytes file;
        ok = unit.Backup(file);
        progress.Finish(ok);
        std::string fault;
        // The file just built from the unit's data is read back by the same parser that restore
        // uses. A backup that restore would refuse is thus reported now, while the unit still
        // holds its presets.
        if (ok && !files::ParseUnitFile(file, &fault))
            return Failed(QStringLiteral("%1 not written: %2 lies outside what a unit file takes")
                              .arg(Shown(arg1), QString::fromStdString(fault)));
        // Save is reached only after a complete backup, so a transfer that failed or was
        // interrupted leaves an earlier file as it is.
        ok = ok && Save(arg1, file, Format::Unt, &error);
    } else if (name == "restore") {
        unit.onProgress = progress.Drawer();
        started = true;
        ok = unit.Restore(*unitFile);
        progress.Finish(ok);
        // An interrupt during the last preset came too late to leave anything out.
        if (unit.Interrupted() && unit.RestoredPresets() == unitFile->StoredCount() && unit.Error().isEmpty())
            return 0;
    } else if (name == "store") {
        started = true;
        // The user counts slots from 1 and Store counts from 0: slot 1 is index 0. Recall takes
        // the number as typed, because there 0 is the factory program.
        ok = unit.Store(slot - 1, storeName);
    } else if (name == "recall") {
        started = true;
        ok = unit.Recall(preset);
    } else if (name == "lock") {
        started = true;
        ok = unit.Lock(*lockPassword);
        if (ok) PrintLine("panel locked");
    } else if (name == "unlock") {
        // There is nothing left to do here: the connection has already given the password if the
        // panel was locked, and would have failed if it was refused. Only the earlier state is
        // reported.
        PrintLine(unit.WasLocked() ? "panel unlocked" : "panel was not locked");
    } else if (name == "factory-default") {
        started = true;
        ok = unit.FactoryDefault();
        if (ok)
            PrintLine(QStringLiteral("factory settings; current preset %1 %2")
                          .arg(PresetLabel(unit.Replies().currentPreset),
                               cli::EscapedText(CurrentPresetName(unit))));
    } else if (name == "eq-reset") {
        started = true;
        // The model queues the commands for the bands and the wait covers their answers; name and
        // test-signal work the same way. The lines printed afterwards use paths such as out2.peq1,
        // counted from 1.
        unit.Model().ResetPeqBands(channelA);
        ok = unit.WaitSent();
        if (ok)
            for (int b = 1; b <= kBands; ++b)
                for (const QString& l : cli::GetParameter(
                         unit.Model().image, ChannelPath(channelA) + ".peq" + QString::number(b)))
                    PrintLine(l);
    } else if (name == "copy") {
        started = true;
        ok = unit.CopyChannel(channelA, channelB);
        if (ok)
            PrintLine(QStringLiteral("%1 copied to %2").arg(ChannelPath(channelA), ChannelPath(channelB)));
    } else if (name == "name") {
        started = true;
        unit.Model().SetChannelName(channelA, channelName);
        ok = unit.WaitSent();
        if (ok)
            for (const QString& l : cli::GetParameter(unit.Model().image, ChannelPath(channelA) + ".name"))
                PrintLine(l);
    } else if (name == "id") {
        // 0 means that no ID was given, in which case nothing is sent and the ID the unit answered
        // at is shown.
        if (newId != 0) {
            started = true;
            ok = unit.SetUnitId(newId);
        }
        if (ok) PrintLine(QStringLiteral("id: %1").arg(newId != 0 ? newId : deviceId));
    } else if (name == "address") {
        if (newAddress) {
            started = true;
            ok = unit.SetUnitAddress(*newAddress);
        }
        if (ok) PrintLine(QStringLiteral("address: %1").arg(DottedAddress(newAddress.value_or(*address))));
    } else if (name == "test-signal") {
        started = true;
        unit.Model().SetTestSignal(static_cast<std::uint16_t>(toneMode),
                                   static_cast<std::uint16_t>(toneFreq));
        ok = unit.WaitSent();
        // In the order of the mode numbers, the same as the list that the argument was looked up
        // in. The frequency is handed over with each mode but shown only for the sine wave.
        static const char* const modeNames[] = {"analog", "pink", "white", "sine"};
        if (ok)
            PrintLine(QStringLiteral("test signal: %1%2")
                          .arg(modeNames[toneMode],
                               toneMode == kSineMode
                                   ? " " + QString::fromLatin1(
                                               kSineFreqNames[static_cast<std::size_t>(toneFreq)].data())
                                   : QString()));
    }
    // As after connecting, the interrupt is looked at before the result, so that a command stopped
    // halfway reports what the unit now holds and ends with 130.
    if (unit.Interrupted()) return interrupted();
    // `error` is filled by the steps of this program, such as saving a file. When it is empty the
    // failure came from the unit, whose own message is used.
    if (!ok) return Failed(error.isEmpty() ? unit.Error() : error);
    return 0;
}
