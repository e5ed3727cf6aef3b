// tessaly-cli: the unit and its files from a terminal or a script. Every command reaches the unit
// through the same link, model and exchanges as the editor, and ends with exit code 0, or 1 and one
// line on stderr saying what failed.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QSocketNotifier>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

#include "cli/cli_unit.h"
#include "cli/parameter_edit.h"
#include "cli/program_json.h"
#include "link/hid_hidapi.h"
#include "link/usb_id.h"
#include "model/file_io.h"
#include "model/link_apply.h"
#include "model/program_texts.h"
#include "model/unit_files.h"
#include "model/unit_text.h"
#include "sim/sim_hid.h"
#include "sim/sim_runner.h"

using namespace tessaly;

namespace {

constexpr std::size_t kMaxJsonBytes = 1 << 20;

struct Command {
    const char* synopsis;
    const char* summary;
    int arguments;  // positional arguments after the command's name; -n: at least n
    bool needsUnit;
};

const std::map<QString, Command>& Commands() {
    static const std::map<QString, Command> commands = {
        {"convert", {"convert IN OUT", "a program between a preset file (.prs) and JSON (.json)", 2, false}},
        {"diff",
         {"diff A B",
          "the parameters in which two programs differ; A and B are .prs or .json files, or - for the unit. "
          "Exits 0 when they are the same, 1 when they differ, 2 when it fails",
          2, true}},
        {"get",
         {"get PATH", "single parameters of the unit's current program, e.g. out2.peq3 or ina.gain", 1,
          true}},
        {"set",
         {"set PATH VALUE...",
          "one parameter or group, e.g. out1.gain -3.5dB | out2.peq3 freq=1.2kHz q=4 gain=-6dB type=peak | "
          "ina.mute on | out3.hpf 80Hz lr24; linked channels follow. Switches (mute, bypass) take "
          "on/off, true/false, yes/no or 1/0. out1.link Out1,Out3 links as the editor's link dialog does: "
          "a new follower takes its leader's settings first",
          -2, true}},
        {"info", {"info", "identity, lock state, digital-input option, current preset, used slots", 0, true}},
        {"read",
         {"read FILE", "the unit's current program into a preset file, or JSON when FILE ends in .json", 1,
          true}},
        {"write",
         {"write FILE [--dry-run]",
          "a preset file or JSON into the unit's current program, in the editor's apply order; --dry-run "
          "prints the commands instead and needs no unit. Ctrl-C ends it after the setting being sent and "
          "says how many reached the unit (exit code 130)",
          1, true}},
        {"backup", {"backup FILE.unt", "the unit's header and stored presets into a unit file", 1, true}},
        {"restore",
         {"restore FILE.unt",
          "a unit file into the unit (factory settings first, then every stored preset); "
          "the unit restarts. Ctrl-C ends it after the preset being written, restarts the unit and says "
          "which presets it holds (exit code 130)",
          1, true}},
        {"store",
         {"store SLOT NAME",
          "the current program into preset slot 1..30 under NAME (at most 14 characters of the unit's code "
          "page; see --lossy)",
          2, true}},
        {"recall",
         {"recall N", "preset N (0 = factory program F00, 1..30) into the current program", 1, true}},
    };
    return commands;
}

// What a failure exits with: 1, but 2 for diff, whose 1 says that the programs differ.
int failureCode = 1;
constexpr int kInterruptedCode = 130;

int Failed(const QString& message) {
    std::fprintf(stderr, "tessaly-cli: %s\n", message.toUtf8().constData());
    return failureCode;
}

void PrintNotices(QStringList& notices) {
    for (const QString& n : notices) std::fprintf(stderr, "tessaly-cli: %s\n", n.toUtf8().constData());
    notices.clear();
}

// SIGINT and SIGTERM reach the event loop through a pipe: the handler only writes a byte, which is
// safe in a signal handler, and the loop reads it. The flag serves the password prompt, which
// waits outside the loop.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalled = 0;

extern "C" void OnSignal(int signal) {
    const int saved = errno;
    signalled = 1;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool CatchInterrupts() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// The password typed at the terminal without echo; nothing when stdin is no terminal or the
// prompt is interrupted.
std::optional<QString> PromptPassword() {
    if (isatty(STDIN_FILENO) == 0) return std::nullopt;
    termios before{};
    if (tcgetattr(STDIN_FILENO, &before) != 0) return std::nullopt;
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "The unit's panel is locked. Password: ");
    std::fflush(stderr);
    QByteArray line;
    bool done = false;
    while (!done && signalled == 0) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 100) <= 0) continue;
        char c = 0;
        const auto n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0 || c == '\n' || c == '\r')
            done = true;
        else
            line += c;
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    std::fprintf(stderr, "\n");
    if (signalled != 0) return std::nullopt;
    return QString::fromLocal8Bit(line);
}

// The command line to run again, without the password's value.
QString CommandAgain(const QStringList& arguments) {
    QStringList shown{"tessaly-cli"};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == "--password") {
            ++i;
            continue;
        }
        if (a.startsWith("--password=")) continue;
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=,+-]+$"));
        shown << (plain.match(a).hasMatch() ? a : "'" + QString(a).replace("'", "'\\''") + "'");
    }
    return cli::EscapedText(shown.join(' '));
}

void PrintLine(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
}

// A bar on a terminal; nothing when the output goes to a file or a pipe.
std::function<void(int, int)> ProgressBar() {
    if (isatty(fileno(stdout)) == 0) return {};
    return [](int position, int maximum) {
        constexpr int kWidth = 30;
        const int filled = maximum > 0 ? std::min(kWidth, position * kWidth / maximum) : 0;
        std::printf("\r[%s%s] %d/%d", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), position, maximum);
        if (position >= maximum) std::printf("\n");
        std::fflush(stdout);
    };
}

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

void PrintInfo(cli::CliUnit& unit) {
    PrintLine(QStringLiteral("identity: %1").arg(cli::EscapedText(unit.Identity())));
    PrintLine(QStringLiteral("panel lock: %1").arg(unit.WasLocked() ? "locked" : "unlocked"));
    PrintLine(QStringLiteral("digital input: %1").arg(unit.Replies().DigitalInputOption != 0 ? "yes" : "no"));
    const int n = unit.Replies().currentPreset;
    PrintLine(QStringLiteral("current preset: %1 %2")
                  .arg(QString::asprintf(n >= 1 ? "U%02d" : "F%02d", n),
                       cli::EscapedText(FromUnitText(unit.Model().presetName()).trimmed())));
    for (int k = 0; k < kPresetSlots; ++k) {
        if (unit.Model().slotUsed[static_cast<std::size_t>(k)] != 1) continue;
        PrintLine(QStringLiteral("slot U%1: %2")
                      .arg(k + 1, 2, 10, QLatin1Char('0'))
                      .arg(cli::EscapedText(
                          FromUnitText(unit.Replies().presetNames[static_cast<std::size_t>(k)]).trimmed())));
    }
}

bool IsJson(const QString& path) {
    return path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
}

// A program from a preset file or JSON, checked as opening a file in the editor checks it.
std::optional<PresetImage> LoadProgram(const QString& path, const cli::ReadOptions& options, QString* error) {
    const auto bytes = files::ReadFileStart(path, IsJson(path) ? kMaxJsonBytes : files::kPresetReadLimit);
    if (!bytes) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    if (IsJson(path)) {
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(
            QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())),
            &parse);
        QString why = parse.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object")
                                                              : parse.errorString();
        std::optional<PresetImage> program;
        if (doc.isObject())
            program = cli::ProgramFromJson(doc.object(), PresetImage::Default(), &why, options);
        if (!program) *error = QStringLiteral("%1: %2").arg(path, why);
        return program;
    }
    auto program = files::ParsePresetFile(*bytes, PresetImage::Default());
    if (!program)
        *error = QStringLiteral("%1 is not a preset file or holds values the unit cannot take").arg(path);
    return program;
}

Bytes ProgramFileBytes(const QString& path, const PresetImage& program) {
    if (!IsJson(path)) return files::BuildPresetFile(program);
    const QByteArray json = QJsonDocument(cli::ProgramToJson(program)).toJson(QJsonDocument::Indented);
    return Bytes(json.begin(), json.end());
}

// What in the program keeps its file from being read back, naming the field, or empty.
QString ProgramFileFault(const QString& path, const PresetImage& program) {
    if (!IsJson(path)) {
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
    const QStringList parts = path.toLower().split('.');
    if (parts.size() != 2 || parts[1] != "link") return -1;
    for (int ch = 0; ch < kChannels; ++ch)
        if (parts[0] == (IsInput(ch) ? QStringLiteral("in%1").arg(QChar('a' + ch))
                                     : QStringLiteral("out%1").arg(ch - kInputs + 1)))
            return ch;
    return -1;
}

bool Save(const QString& path, const Bytes& bytes, QString* error) {
    QString why;
    if (files::WriteFileAtomically(path, bytes, &why)) return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, why);
    return false;
}

// One line per differing parameter, "path: A -> B"; exit code 0 when the programs are the same,
// 1 when they differ.
int PrintDiff(const PresetImage& a, const PresetImage& b) {
    const QStringList la = cli::ProgramLines(a), lb = cli::ProgramLines(b);
    int code = 0;
    for (qsizetype i = 0; i < la.size() && i < lb.size(); ++i) {
        if (la[i] == lb[i]) continue;
        const QString path = la[i].section(": ", 0, 0);
        PrintLine(QStringLiteral("%1: %2 -> %3").arg(path, la[i].section(": ", 1), lb[i].section(": ", 1)));
        code = 1;
    }
    return code;
}

// The first input that `program` turns to the digital input (from `before`, when given) on a
// unit without the digital input option, else -1.
int DigitalWithoutOption(const PresetImage& program, const PresetImage* before, cli::CliUnit& unit) {
    if (unit.Replies().DigitalInputOption != 0) return -1;
    for (int i = 0; i < kInputs; ++i) {
        const std::size_t at = layout::InputAt(i) + layout::kInSource;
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
    if (name == "backup") {
        message = QStringLiteral("interrupted: %1 not written").arg(cli::EscapedText(file));
    } else if (!started) {
        message = QStringLiteral("interrupted before anything in the unit was changed");
    } else if (name == "restore" && unitFile) {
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
        message = QStringLiteral(
                      "interrupted: %1 of the %2 settings of %3 reached the unit; its current "
                      "program now mixes them with what it held before, and nothing was stored; %4")
                      .arg(unit.WrittenSettings())
                      .arg(unit.SettingsToWrite())
                      .arg(cli::EscapedText(file), again);
    } else {
        message = QStringLiteral("interrupted: %1 may not have reached the unit in full").arg(name);
    }
    Failed(message);
    return kInterruptedCode;
}

}  // namespace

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
    const QCommandLineOption dryRun("dry-run",
                                    "write, set: print the commands instead of sending them; restore, store "
                                    "and recall refuse it.");
    parser.addOptions({serial, simulate, net, usb, usbDevice, usbId, simulateUsb, id, password, passwordFile,
                       strict, lossy, dryRun});
    parser.addPositionalArgument(
        "command", "One of: info, get, set, read, write, backup, restore, store, recall, convert, diff.");
    parser.addPositionalArgument("arguments", "The command's arguments.", "[arguments...]");

    // Options come before the command; after it everything is the command's own, so that a value
    // such as -3.5dB is not taken for an option. --dry-run and --help are looked for there too.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    QStringList args = app.arguments();
    parser.parse(args);
    {
        QStringList tail = parser.positionalArguments();
        for (const char* late : {"--dry-run", "--help", "-h"})
            if (tail.size() > 1 && tail.contains(late)) args.insert(1, late);
        parser.parse(args);
    }
    QStringList positional = parser.positionalArguments();
    positional.removeAll("--dry-run");
    positional.removeAll("--help");
    positional.removeAll("-h");
    const auto found = positional.isEmpty() ? Commands().end() : Commands().find(positional.first());
    if (parser.isSet("help")) {
        if (positional.isEmpty()) parser.showHelp(0);
        if (found == Commands().end())
            return Failed(QStringLiteral("unknown command \"%1\"; see --help").arg(positional.first()));
        std::printf(
            "Usage: tessaly-cli [--serial PATH | --net ADDR | --usb [--usb-device PATH|SERIAL] | --simulate] "
            "[--id N] [--password-file FILE] [--strict] [--lossy] %s\n\n%s\n",
            found->second.synopsis, found->second.summary);
        return 0;
    }
    if (!parser.parse(args)) return Failed(parser.errorText());
    if (parser.isSet("version")) parser.showVersion();
    if (positional.isEmpty()) return Failed("no command given; see --help");
    if (found == Commands().end())
        return Failed(QStringLiteral("unknown command \"%1\"; see --help").arg(positional.first()));
    const QString name = found->first;
    const Command& command = found->second;
    if (name == "diff") failureCode = 2;
    const auto given = positional.size() - 1;
    if (command.arguments >= 0 ? given != command.arguments : given < -command.arguments)
        return Failed(QStringLiteral("usage: tessaly-cli %1").arg(command.synopsis));
    bool idOk = false;
    const int deviceId = parser.value(id).toInt(&idOk);
    if (!idOk || deviceId < unit::kMinDeviceId || deviceId > unit::kMaxDeviceId)
        return Failed("--id must lie within 1..250");
    const QString arg1 = positional.value(1), arg2 = positional.value(2);

    // A dry run of a command that changes the unit by a chain of answered steps cannot be shown
    // without taking those steps.
    if (parser.isSet(dryRun) && (name == "restore" || name == "store" || name == "recall"))
        return Failed(QStringLiteral("%1 cannot be tried without changing the unit: --dry-run is refused, "
                                     "nothing sent")
                          .arg(name));

    // The password, checked before the unit is reached: one the unit cannot hold is refused.
    std::optional<QString> pass;
    if (parser.isSet(passwordFile)) {
        QFile f(parser.value(passwordFile));
        if (!f.open(QIODevice::ReadOnly))
            return Failed(QStringLiteral("cannot read the password file %1").arg(parser.value(passwordFile)));
        QByteArray line = f.readLine(1024);
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        pass = QString::fromUtf8(line);
    } else if (parser.isSet(password)) {
        pass = parser.value(password);
    } else if (qEnvironmentVariableIsSet("TESSALY_PASSWORD")) {
        pass = qEnvironmentVariable("TESSALY_PASSWORD");
    }
    if (pass)
        if (const QString fault = cli::PasswordFault(*pass); !fault.isEmpty()) return Failed(fault);

    // Numbers and names from the command line and from files, all by one rule.
    QStringList notices;
    const cli::ReadOptions readOptions{parser.isSet(strict), parser.isSet(lossy), &notices};

    // Files are read and checked before the unit is reached: a damaged one sends nothing.
    std::optional<Bytes> presetFile;
    std::optional<PresetImage> writtenProgram;
    std::optional<files::UnitFile> unitFile;
    QString error;
    if (name == "write") {
        const auto program = LoadProgram(arg1, readOptions, &error);
        PrintNotices(notices);
        if (!program) return Failed(error);
        writtenProgram = program;
        presetFile = files::BuildPresetFile(*program);
        if (parser.isSet(dryRun)) {
            PrintLine(FramesText(files::ProgramCommands(*program, static_cast<std::uint8_t>(deviceId))));
            return 0;
        }
    }
    if (name == "restore") {
        const auto bytes = files::ReadFileStart(arg1, files::kUnitReadLimit);
        if (!bytes) return Failed(QStringLiteral("cannot read %1").arg(arg1));
        unitFile = files::ParseUnitFile(*bytes);
        if (!unitFile)
            return Failed(
                QStringLiteral("%1 is not a unit file or holds a preset the unit cannot take").arg(arg1));
    }
    if (name == "convert") {
        const auto program = LoadProgram(arg1, readOptions, &error);
        PrintNotices(notices);
        if (!program) return Failed(error);
        return Save(arg2, ProgramFileBytes(arg2, *program), &error) ? 0 : Failed(error);
    }
    std::optional<PresetImage> diffA, diffB;
    if (name == "diff") {
        if (arg1 != "-" && !(diffA = LoadProgram(arg1, readOptions, &error))) return Failed(error);
        if (arg2 != "-" && !(diffB = LoadProgram(arg2, readOptions, &error))) return Failed(error);
        PrintNotices(notices);
    }
    int slot = 0, preset = 0;
    PresetNameBytes storeName{};
    if (name == "store") {
        bool ok = false;
        slot = arg1.toInt(&ok);
        if (!ok || slot < 1 || slot > kPresetSlots) return Failed("SLOT must lie within 1..30");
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

    if (name == "diff" && diffA && diffB) return PrintDiff(*diffA, *diffB);

    QString port = parser.value(serial);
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
    std::unique_ptr<HidController> hid;
    UsbId accepted = kDefaultUsbId;
    if (parser.isSet(usbId)) {
        const auto given = ParseUsbId(parser.value(usbId));
        if (!given)
            return Failed(
                QStringLiteral("--usb-id needs VID:PID in hexadecimal, not \"%1\"").arg(parser.value(usbId)));
        accepted = *given;
    } else if (parser.isSet(usb) || parser.isSet(usbDevice) || parser.isSet(simulateUsb)) {
        // The editor's setting, read only when USB is used.
        accepted =
            StoredUsbId(QSettings(QCoreApplication::organizationName(),
                                  QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size())));
    }
    if (parser.isSet(simulateUsb)) {
        auto fake = std::make_unique<sim::FakeHidController>();
        fake->Plug(accepted, sim::kSimReportLength, sim::UnitResponder(simulatedUsbUnit));
        hid = std::move(fake);
    } else if (parser.isSet(usb) || parser.isSet(usbDevice)) {
        hid = MakeHidapiController();
        if (!hid) return Failed("USB is not available here: the HID library did not start");
    }
    if (port.isEmpty() && !address && !hid)
        return Failed("no unit given: use --serial PATH, --net ADDR or --simulate");

    cli::CliUnit unit;
    unit.askPassword = [&unit] {
        auto typed = PromptPassword();
        if (signalled != 0) unit.Interrupt();  // the prompt ends at Ctrl-C, before the loop can tell
        return typed;
    };
    bool started = false;  // the command has begun to change the unit
    if (CatchInterrupts()) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &unit, [&unit] {
            char byte = 0;
            while (::read(signalPipe[0], &byte, 1) > 0) {
            }
            unit.Interrupt();
        });
    }
    const QStringList arguments = app.arguments();
    auto interrupted = [&] { return ReportInterrupt(name, arg1, started, unit, unitFile, arguments); };
    const bool connected =
        hid       ? unit.ConnectUsb(std::move(hid), accepted, parser.value(usbDevice), deviceId, pass)
        : address ? unit.ConnectNet(*address, deviceId, pass)
                  : unit.Connect(port, deviceId, pass);
    if (unit.Interrupted()) return interrupted();
    if (!connected) return Failed(unit.Error());

    bool ok = true;
    if (name == "get") {
        const QStringList lines = cli::GetParameter(unit.Model().image, arg1);
        if (lines.isEmpty()) return Failed(QStringLiteral("%1: no such parameter").arg(arg1));
        for (const QString& l : lines) PrintLine(l);
        return 0;
    }
    if (name == "set") {
        const auto changed =
            cli::SetParameter(unit.Model().image, arg1, positional.mid(2), &error, readOptions);
        PrintNotices(notices);
        if (!changed) return Failed(error);
        if (const int in = DigitalWithoutOption(*changed, &unit.Model().image, unit); in >= 0)
            return Failed(
                QStringLiteral("in%1.source: this unit has no digital input option").arg(QChar('A' + in)));
        started = true;
        if (parser.isSet(dryRun)) unit.StartDryRun();
        if (const int ch = LinkEditChannel(arg1); ch >= 0) {
            const std::size_t at =
                layout::ChannelAt(ch) + (IsInput(ch) ? layout::kInLinkMask : layout::kOutLinkMask);
            std::string why;
            const auto leaders = LeadWith(LeadersOf(unit.Model()), ch, changed->U16(at), &why);
            if (!leaders) return Failed(QStringLiteral("%1: %2").arg(arg1, QString::fromStdString(why)));
            ok = unit.ApplyLinks(*leaders);
        } else {
            cli::ApplyDifferences(unit.Model(), *changed);
            ok = parser.isSet(dryRun) || unit.WaitSent();
        }
        if (unit.Interrupted()) return interrupted();
        if (!ok) return Failed(unit.Error());
        if (parser.isSet(dryRun)) {
            if (!unit.DryRunCommands().empty()) PrintLine(FramesText(unit.DryRunCommands()));
            return 0;
        }
        for (const QString& l : cli::GetParameter(unit.Model().image, arg1)) PrintLine(l);
        return 0;
    }
    if (name == "diff")
        return PrintDiff(diffA.value_or(unit.Model().image), diffB.value_or(unit.Model().image));
    if (name == "info") {
        PrintInfo(unit);
    } else if (name == "read") {
        const QString fault = ProgramFileFault(arg1, unit.Model().image);
        if (!fault.isEmpty()) return Failed(QStringLiteral("%1 not written: %2").arg(arg1, fault));
        ok = Save(arg1, ProgramFileBytes(arg1, unit.Model().image), &error);
    } else if (name == "write") {
        if (const int in = DigitalWithoutOption(*writtenProgram, nullptr, unit); in >= 0)
            return Failed(
                QStringLiteral("%1: in%2.source is digital, and this unit has no digital input option; "
                               "nothing sent")
                    .arg(arg1, QChar('A' + in)));
        started = true;
        ok = unit.WriteProgram(*presetFile);
    } else if (name == "backup") {
        unit.onProgress = ProgressBar();
        Bytes file;
        ok = unit.Backup(file);
        std::string fault;
        if (ok && !files::ParseUnitFile(file, &fault))
            return Failed(QStringLiteral("%1 not written: %2 lies outside what a unit file takes")
                              .arg(arg1, QString::fromStdString(fault)));
        ok = ok && Save(arg1, file, &error);
    } else if (name == "restore") {
        unit.onProgress = ProgressBar();
        started = true;
        ok = unit.Restore(*unitFile);
        // An interrupt during the last preset came too late to leave anything out.
        if (unit.Interrupted() && unit.RestoredPresets() == unitFile->StoredCount() && unit.Error().isEmpty())
            return 0;
    } else if (name == "store") {
        started = true;
        ok = unit.Store(slot - 1, storeName);
    } else if (name == "recall") {
        started = true;
        ok = unit.Recall(preset);
    }
    if (unit.Interrupted()) return interrupted();
    if (!ok) return Failed(error.isEmpty() ? unit.Error() : error);
    return 0;
}
