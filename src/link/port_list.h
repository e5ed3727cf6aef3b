#pragma once
// The serial ports a scan tries, in the order it tries them.

#include <QString>
#include <QStringList>
#include <vector>

namespace tessaly {

struct SerialPortEntry {
    QString name;      // what the scan shows: ttyUSB0, or the path given on the command line
    QString location;  // what the driver opens: /dev/ttyUSB0
    int number;        // the number at the end of the name; -1 when it has none
};

// The number at the end of a port name (ttyUSB12 gives 12, /dev/pts/3 gives 3), -1 when none.
int PortNumber(const QString& name);

// Orders ports by PortNumber, unnumbered ones last, then by name; the order is stable otherwise.
void SortPorts(std::vector<SerialPortEntry>& ports);

// The ports named by the user (--serial PATH) first, in the order given, then the system's ports
// (QSerialPortInfo) sorted by SortPorts. A port already given by path is not listed twice.
std::vector<SerialPortEntry> ListSerialPorts(const QStringList& extraPorts);

}  // namespace tessaly
