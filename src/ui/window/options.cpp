/*
 * Turns the command line into an EditorOptions record. One description of the options serves an
 * early pass that answers help and version requests, a parse that reports errors through a string,
 * and the editor's own parse, which prints the error and ends the process. Both parses finish in
 * the same check of the values, which stops at the first bad one. The accepted USB ID is settled
 * afterwards from the record or, failing that, from the stored settings.
 */
#include "ui/window/options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>
#include <cstdlib>

#include "model/program_texts.h"

namespace tessaly {

namespace {
// Every parser here is set up by this one list, so a new option is known to the early help answer
// and to the real parse alike. It has no effect until Apply reads it.
void Describe(QCommandLineParser& p) {
    p.setApplicationDescription("Editor and live remote control for the Tessaly loudspeaker processor.");
    p.addHelpOption();
    p.addVersionOption();
    p.addOption({"simulate",
                 "Start the simulated unit inside the editor on a pseudo-terminal, put its port first in the "
                 "scan and do no network discovery."});
    p.addOption({"simulate-usb",
                 "Start the simulated unit inside the editor as a USB device, the only USB device the editor "
                 "sees, and do no network discovery."});
    p.addOption({"usb-id",
                 "Vendor and product ID of the unit on USB, hexadecimal (for example 1209:7E55), instead of "
                 "the setting.",
                 "vid:pid"});
    p.addOption({"serial", "Also scan serial port <path> (repeatable).", "path"});
    // Two names for one option: Apply asks for "unit-address" and also finds a value given with
    // --net.
    p.addOption({{"unit-address", "net"},
                 "IPv4 address of a network unit, instead of the built-in default (--net, as tessaly-cli "
                 "names it, is the same option).",
                 "addr"});
    p.addOption({"no-discovery", "Send no discovery datagrams."});
    p.addOption({"lang", "Start language: English or German.", "language", "English"});
    QCommandLineOption screenshot(
        "screenshot", "Save the main window to <file> (PNG) once the unit is read, then end.", "file");
    // Hidden from the help text only; the option is still parsed like the others.
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    p.addOption(screenshot);
    p.addPositionalArgument(
        "file", "A preset file (.prs) or unit file (.unt) to open once the window is shown.", "[file]");
}

// Fields are written as they are checked, so after a false return the record is partly filled and
// should not be used.
bool Apply(const QCommandLineParser& p, EditorOptions& out, QString& error) {
    out.simulate = p.isSet("simulate");
    out.serialPorts = p.values("serial");
    out.simulateUsb = p.isSet("simulate-usb");
    // Needs the two simulation flags set above: --simulate alone already gives noDiscovery = true.
    out.noDiscovery = p.isSet("no-discovery") || out.simulate || out.simulateUsb;
    if (p.isSet("usb-id")) {
        out.usbId = ParseUsbId(p.value("usb-id"));
        if (!out.usbId) {
            error =
                QStringLiteral("--usb-id needs VID:PID in hexadecimal, not \"%1\"").arg(p.value("usb-id"));
            return false;
        }
    }
    if (p.isSet("unit-address")) {
        QHostAddress a;
        // setAddress also takes IPv6 text such as "::1", so the protocol is tested as well.
        if (!a.setAddress(p.value("unit-address")) || a.protocol() != QAbstractSocket::IPv4Protocol) {
            error = QStringLiteral("--unit-address needs an IPv4 address, not \"%1\"")
                        .arg(p.value("unit-address"));
            return false;
        }
        out.unitAddress = a;
    }
    if (p.isSet("screenshot")) {
        if (p.value("screenshot").isEmpty()) {
            error = QStringLiteral("--screenshot needs the name of the PNG file to write");
            return false;
        }
        // Named from where the editor was started: it moves to its program's folder later.
        out.screenshot = QFileInfo(p.value("screenshot")).absoluteFilePath();
    }
    const QStringList files = p.positionalArguments();
    // With "a.prs b.prs" the error names b.prs, the first argument too many.
    if (files.size() > 1) {
        error = QStringLiteral("unexpected argument \"%1\"").arg(files[1]);
        return false;
    }
    if (!files.isEmpty()) {
        // Only the part after the last dot counts, in any case: "show.v2.PRS" gives "prs" and
        // passes. Whether the file exists is not tested here.
        const QString suffix = QFileInfo(files.first()).suffix().toLower();
        if (suffix != QStringLiteral("prs") && suffix != QStringLiteral("unt")) {
            error = QStringLiteral("\"%1\" is neither a preset file (.prs) nor a unit file (.unt)")
                        .arg(files.first());
            return false;
        }
        // Named from where the editor was started: it moves to its program's folder later.
        out.file = QFileInfo(files.first()).absoluteFilePath();
    }
    // Kept apart from the value, because "English" is also the option's default and the text alone
    // cannot tell whether the user typed it.
    out.languageGiven = p.isSet("lang");
    const QString lang = p.value("lang");
    // Any case is accepted but one spelling is stored: "--lang german" gives "German".
    if (lang.compare("English", Qt::CaseInsensitive) == 0) {
        out.language = "English";
    } else if (lang.compare("German", Qt::CaseInsensitive) == 0) {
        out.language = "German";
    } else {
        error = QStringLiteral("--lang takes English or German, not \"%1\"").arg(lang);
        return false;
    }
    return true;
}
}  // namespace

// The settings are opened only when no ID came from the command line.
UsbId AcceptedUsbId(const EditorOptions& options) {
    if (options.usbId) return *options.usbId;
    return StoredUsbId(QSettings());
}

void AnswerHelpOrVersion(int& argc, char** argv) {
    QStringList arguments;
    // No application object exists yet to supply the arguments, so they are decoded here from the
    // local 8-bit encoding.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser p;
    Describe(p);
    // parse() only reports failure, where process() would exit. An option this parser does not
    // know, such as Qt's own -platform, makes it fail, and the function returns without an answer.
    if (!p.parse(arguments) || !(p.isSet("help") || p.isSet("version"))) return;
    // The answer names the program and its version as the running editor does.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(
        QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(kVersionText.data(), kVersionText.size()));
    // Prints the help or version text and ends the process, so control does not come back from
    // here.
    p.process(app);
}

bool ParseEditorOptions(const QStringList& arguments, EditorOptions& out, QString& error) {
    QCommandLineParser p;
    Describe(p);
    // Neither prints nor exits, so a test can call this overload: --help is merely recognised, and
    // errors come back as text.
    if (!p.parse(arguments)) {
        error = p.errorText();
        return false;
    }
    return Apply(p, out, error);
}

EditorOptions ParseEditorOptions(const QCoreApplication& app) {
    QCommandLineParser p;
    Describe(p);
    p.process(app);  // handles --help and unknown options
    EditorOptions out;
    QString error;
    if (!Apply(p, out, error)) {
        // A value that Apply refuses ends the editor with exit code 2, after the error and the
        // help text on stderr.
        std::fprintf(stderr, "%s\n\n%s", qPrintable(error), qPrintable(p.helpText()));
        std::exit(2);
    }
    return out;
}

}  // namespace tessaly
