#pragma once
// Command-line options of the editor, for demos and tests, and the one setting they can override:
// the vendor and product ID of the unit on USB.

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

#include "link/usb_id.h"

class QCoreApplication;

namespace tessaly {

struct EditorOptions {
    bool simulate = false;       // start the simulated unit in-process on a pseudo-terminal
    bool simulateUsb = false;    // the simulated unit in-process as a USB device
    std::optional<UsbId> usbId;  // the accepted USB device, instead of the setting
    QStringList serialPorts;     // extra ports for the scan, in the order given
    QHostAddress unitAddress;    // null: the built-in default
    bool noDiscovery = false;
    QString language = "English";
    bool languageGiven = false;  // --lang was given: it wins over the language of the last run
    // A preset file (.prs) or unit file (.unt) to open once the window is shown, absolute.
    QString file;
    // Left out of --help: the README's picture of the main window (scripts/screenshot.sh). Once the
    // unit's program has been read, the window is saved to this PNG file and the editor ends.
    QString screenshot;
};

// The option when given, else the stored setting, else kDefaultUsbId.
UsbId AcceptedUsbId(const EditorOptions& options);

// Answers --help and --version and ends the process, before any application object exists: they
// need no display. Returns when neither is asked for, or when the arguments are not the editor's own
// alone (Qt's options too), for the application to read them.
void AnswerHelpOrVersion(int& argc, char** argv);
// Parses the application's arguments; prints help or an error and exits on --help or bad input.
EditorOptions ParseEditorOptions(const QCoreApplication& app);
// Testable core: returns false and fills error on bad input.
bool ParseEditorOptions(const QStringList& arguments, EditorOptions& out, QString& error);

}  // namespace tessaly
