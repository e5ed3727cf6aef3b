#pragma once
// The real main window with no unit behind it: created, shown, and kept from reaching any port or
// address on its own (no start connect, no ports to scan, unit address 0.0.0.0).

#include <QStringList>
#include <QTimer>
#include <memory>

#include "ui/main_window.h"

namespace tessaly::test {

inline std::unique_ptr<TfmMain> MakeOfflineMain() {
    auto main = std::make_unique<TfmMain>();
    main->CreateWindows();
    main->FormCreate();
    main->StartConnectTimer()->stop();
    main->Connection().SetPortSource([] { return QStringList{}; });
    main->Connection().SetUnitAddress({0, 0, 0, 0});
    main->show();
    return main;
}

}  // namespace tessaly::test
