#pragma once
// The unit's address as Qt's network classes take it, for the parts that use them (the editor's
// options, the simulated unit's sockets, tests). The link itself does without them.

#include <QHostAddress>

#include "link/ipv4.h"

namespace tessaly {

inline QHostAddress HostAddressOf(const Ipv4& a) {
    return QHostAddress(AddressValue(a));
}

}  // namespace tessaly
