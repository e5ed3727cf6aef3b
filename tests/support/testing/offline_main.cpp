/*
 * Builds the main window and shows it last, once its start timer, its port list and its unit
 * address are out of action.
 */
#include "testing/offline_main.h"

#include <QStringList>
#include <QTimer>

namespace tessaly::test {

std::unique_ptr<TfmMain> MakeOfflineMain() {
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
