#pragma once
// Command-line options of the editor, for demos and tests. The editor itself keeps no settings.

#include <QHostAddress>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace tessaly {

struct EditorOptions {
    bool simulate = false;     // start the simulated unit in-process on a pseudo-terminal
    QStringList serialPorts;   // extra ports for the scan, in the order given
    QHostAddress unitAddress;  // null: the built-in default
    bool noDiscovery = false;
    QString language = "English";
};

// Parses the application's arguments; prints help or an error and exits on --help or bad input.
EditorOptions ParseEditorOptions(const QCoreApplication& app);
// Testable core: returns false and fills error on bad input.
bool ParseEditorOptions(const QStringList& arguments, EditorOptions& out, QString& error);

}  // namespace tessaly
