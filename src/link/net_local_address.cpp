// The PC's own address, from the interface list. A file of its own so that a program that never
// scans for units (the command-line tool) does not load the network library for it.
#include <QNetworkInterface>

#include "link/lnet.h"

namespace tessaly {

void NetPort::FindLocalAddress() {
    localAddress_.clear();
    broadcast_.reset();
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            const quint32 a = e.ip().toIPv4Address();
            localAddress_ = e.ip().toString();
            broadcast_ =
                Ipv4Of(e.broadcast().isNull() ? (a & 0xFFFFFF00u) | 0xFFu : e.broadcast().toIPv4Address());
            return;
        }
    }
}

}  // namespace tessaly
