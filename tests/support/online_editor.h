#pragma once
// The real main window against the in-process simulated unit on a pseudo-terminal: the unit is
// started, the editor scans only the unit's pty with the unit address 0.0.0.0, is shown, and its
// message boxes are answered as a user would, their texts kept in informationShown.

#include <gtest/gtest.h>

#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "link/link_session.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "sim/sim_runner.h"
#include "tests/support/wait_for.h"
#include "ui/dialogs/dialogs.h"
#include "ui/window/main_window.h"

namespace tessaly::test {

struct OnlineEditorTest : ::testing::Test {
    static constexpr int kOnlineWaitMs = 15000;

    sim::SimRunner unit;
    std::unique_ptr<TfmMain> main;
    QStringList informationShown;
    QTimer dismiss;  // answers the modal message box like a user would

    // Starts the unit with these faults, lets prepare change its state, then creates, connects
    // and shows the main window. Waits for nothing; a failed start is a fatal failure.
    void StartEditor(const sim::SimFaults& faults = {},
                     const std::function<void(sim::SimUnit&)>& prepare = {}) {
        QString error;
        ASSERT_TRUE(unit.Start({.pty = true}, faults, &error)) << error.toStdString();
        if (prepare) unit.Edit([&](sim::SimUnit& u) { prepare(u); });
        OpenEditor();
    }

    // A new main window for the running unit, as after a restart of the editor.
    void OpenEditor() {
        if (main) main->Session().CloseEngine();
        main.reset();
        main = std::make_unique<TfmMain>();
        main->SetScanPorts({unit.PtyPath()});
        main->CreateWindows();
        main->FormCreate();
        main->Connection().SetPortSource([this] { return QStringList{unit.PtyPath()}; });
        main->Connection().SetUnitAddress({0, 0, 0, 0});
        main->show();
        if (dismiss.isActive()) return;
        QObject::connect(&dismiss, &QTimer::timeout, [this] {
            auto* info = main ? static_cast<TfmInformation*>(main->Windows().Find("fmInformation")) : nullptr;
            if (!info || !info->isVisible()) return;
            informationShown << info->lbMessage->text();
            info->btnOK->click();
        });
        dismiss.start(20);
    }

    // Waits until the editor is online and has read the unit's program (its nine blocks), the
    // read-outs before it counted in.
    void WaitReadOut(unsigned readOutsBefore = 0) {
        WAIT_FOR(main->Connection().Online(), kOnlineWaitMs);
        WAIT_FOR(unit.Snapshot().received[code::kReadBlock] == 9 * (readOutsBefore + 1), kOnlineWaitMs);
        WAIT_FOR(!main->Session().EditsHeld(), kOnlineWaitMs);
    }

    // Offsets, from byte 2 on, where the unit's current program and the editor's model differ.
    std::vector<std::size_t> DifferingBytes() const {
        const PresetImage unitImage = unit.Snapshot().current;
        std::vector<std::size_t> diff;
        for (std::size_t i = 2; i < layout::kImageSize; ++i)
            if (unitImage.U8(i) != main->UnitModel().image.U8(i)) diff.push_back(i);
        return diff;
    }

    void TearDown() override {
        dismiss.stop();
        if (main) main->Session().CloseEngine();
        main.reset();
        unit.Stop();
    }
};

}  // namespace tessaly::test
