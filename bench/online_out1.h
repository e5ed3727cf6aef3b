#pragma once
// Out1's page of the main window, online with the simulated unit on a pseudo-terminal, as the drag
// benchmarks use it: every band in use, both crossovers on, the three other outputs' totals shown,
// in magnitude or in phase.

#include <QAbstractButton>
#include <QRadioButton>
#include <memory>
#include <string>

#include "bench/bench_main_window.h"
#include "curves/response_plot.h"
#include "link/link_session.h"
#include "model/unit_control.h"
#include "sim/sim_runner.h"
#include "ui/pages/output_pages.h"
#include "ui/window/main_window.h"

namespace tessaly::bench {

struct OnlineOut1Page {
    sim::SimRunner unit;
    std::unique_ptr<TfmMain> main;
    OutputPages* pages = nullptr;
    LMyFFTDrawPhase* draw = nullptr;

    // Empty when the editor is online on Out1's page, else what went wrong.
    std::string Open(bool phase) {
        QString error;
        if (!unit.Start({.pty = true}, {}, &error)) return error.toStdString();
        main = MakeMain();
        if (!main->Session().OpenSerial(unit.PtyPath().toStdString())) return "cannot open the unit's pty";
        PresetImage& img = main->UnitModel().image;
        for (int b = 0; b < 7; ++b)
            img.SetBand(4, b,
                        {static_cast<std::uint16_t>(90 + 10 * b), static_cast<std::uint16_t>(40 + 35 * b), 30,
                         static_cast<std::uint8_t>(b % 3)});
        const std::size_t at = layout::OutputAt(0);
        img.SetU16(at + layout::kOutHpfFreq, 60);
        img.SetU8(at + layout::kOutHpfSlope, 10);
        img.SetU16(at + layout::kOutLpfFreq, 260);
        img.SetU8(at + layout::kOutLpfSlope, 8);
        main->RefreshFromModel();
        main->SwitchPage(4);
        for (const char* name : {"vrbShow2Out1", "vrbShow3Out1", "vrbShow4Out1"})
            main->findChild<QAbstractButton*>(name)->click();
        if (phase) main->findChild<QRadioButton*>("rbShowPhaseOut1")->click();
        pages = main->Component<OutputPages>();
        draw = pages->Draw(4);
        return {};
    }
    QPoint Handle(int h) const { return draw->PlotArea().topLeft() + draw->GetBlockPos(h); }

    ~OnlineOut1Page() {
        if (main) main->Session().CloseEngine();
        main.reset();
        unit.Stop();
    }
};

}  // namespace tessaly::bench
