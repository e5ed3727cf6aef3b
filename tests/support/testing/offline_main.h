#pragma once
// The real main window with no unit behind it: created, shown, and kept from reaching any port or
// address on its own (no start connect, no ports to scan, unit address 0.0.0.0).

#include <memory>

#include "ui/window/main_window.h"

namespace tessaly::test {

std::unique_ptr<TfmMain> MakeOfflineMain();

}  // namespace tessaly::test
