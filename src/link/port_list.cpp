/*
 * Builds the order of a scan: the user's paths as given, each once, then the system's ports whose
 * location is not among them, sorted by trailing number and then by name.
 */
#include "link/port_list.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace tessaly {

int PortNumber(const QString& name) {
    qsizetype start = name.size();
    while (start > 0 && name[start - 1].isDigit()) --start;
    if (start == name.size()) return -1;
    bool ok = false;
    // Takes at most nine digits, which always fit an int: a name ending in 1234567890 gives
    // 123456789.
    const int n = name.mid(start, 9).toInt(&ok);
    return ok ? n : -1;
}

void SortPorts(std::vector<SerialPortEntry>& ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
        const bool aNumbered = a.number >= 0;
        const bool bNumbered = b.number >= 0;
        if (aNumbered != bNumbered) return aNumbered;
        // Two unnumbered ports both hold -1 and fall through to the name. Numbers compare as ints,
        // so ttyUSB2 precedes ttyUSB10.
        if (a.number != b.number) return a.number < b.number;
        return a.name < b.name;
    });
}

std::vector<SerialPortEntry> ListSerialPorts(const QStringList& extraPorts) {
    std::vector<SerialPortEntry> given;
    for (const QString& path : extraPorts) {
        if (std::none_of(given.begin(), given.end(),
                         [&](const SerialPortEntry& e) { return e.location == path; }))
            given.push_back({path, path, PortNumber(path)});
    }
    std::vector<SerialPortEntry> found;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString location = info.systemLocation();
        if (std::any_of(given.begin(), given.end(),
                        [&](const SerialPortEntry& e) { return e.location == location; }))
            continue;
        found.push_back({info.portName(), location, PortNumber(info.portName())});
    }
    // Sorted before the lists are joined, so that the user's order is left alone.
    SortPorts(found);
    given.insert(given.end(), found.begin(), found.end());
    return given;
}

}  // namespace tessaly
