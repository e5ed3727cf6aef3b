// The discovery of units on the network, apart from the rest of the connection: finding the PC's
// own address needs the system's interface list (Qt Network), which a tool that only ever connects
// to a given link does not load.
#include "link/connection_manager.h"
#include "link/link_session.h"

namespace tessaly {

void ConnectionManager::SendDiscovery() {
    NetPort& net = Net();
    net.FindLocalAddress();
    net.SendDiscovery();
    net.AimAt(unitAddress_);
}

void ConnectionManager::ScanAddresses() {
    addresses_.Clear();
    view_.ShowAddresses(addresses_.Entries());
    SendDiscovery();
}

}  // namespace tessaly
