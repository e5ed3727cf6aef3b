#pragma once
// The main window as the benchmarks use it: the tests' offline main window, created, shown, and
// kept from reaching any port or address on its own.

#include <memory>

#include "testing/offline_main.h"

namespace tessaly::bench {

inline std::unique_ptr<TfmMain> MakeMain() {
    return test::MakeOfflineMain();
}

}  // namespace tessaly::bench
