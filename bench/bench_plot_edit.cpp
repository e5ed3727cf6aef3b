// One drag step on an output's response plot through the real path: the main window on the
// offscreen platform, online with the simulated unit on a pseudo-terminal. A step is the mouse
// move (editor, model, the command framed into the engine's queue), the curve redraw its 1 ms
// timer runs (one section and the total, the selected band's fill) and the repaint of the plot
// into the window's backing store.
//   BandDragStep      - a band handle moving between two points, magnitude and phase.
//   CrossoverDragStep - the low-cut handle ("LK -24", four sections) moving between two points.
//   HistoryBandEdit   - what the edit history adds to each step: one band edit recorded into the
//                       step the drag keeps open, against the same edit with nothing recorded.
// Out1 has every band in use, both crossovers on and the three other outputs' totals shown. Each
// runs several repetitions; the median is the figure to read, beside goal_ms.

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QMouseEvent>
#include <QRadioButton>
#include <memory>

#include "bench/online_out1.h"
#include "curves/response_plot.h"
#include "link/link_session.h"
#include "model/model_host.h"
#include "model/unit_control.h"
#include "sim/sim_runner.h"
#include "ui/pages/output_pages.h"
#include "ui/window/application.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {

constexpr double kGoalMs = 2.0;

void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

struct OnlineOut1 : bench::OnlineOut1Page {
    std::string Start(bool phase) {
        std::string error = Open(phase);
        if (error.empty()) QCoreApplication::processEvents();
        return error;
    }

    // Each iteration moves the held handle to the other of two points and repaints.
    void Run(benchmark::State& state, int handle, QPoint away) {
        const QPoint from = Handle(handle);
        Mouse(draw, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        if (pages->DraggedHandle() != handle) {
            state.SkipWithError("the handle was not grabbed");
            return;
        }
        bool there = false;
        for (auto _ : state) {
            there = !there;
            Mouse(draw, QEvent::MouseMove, there ? from + away : from, Qt::NoButton, Qt::LeftButton);
            pages->RunPendingCurveTimers();
            draw->repaint();
        }
        Mouse(draw, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
        state.counters["goal_ms"] = kGoalMs;
    }
};

// Drags handle by away and back on Out1's plot, in magnitude or in phase as the benchmark's
// argument says.
void DragStep(benchmark::State& state, int handle, QPoint away) {
    OnlineOut1 page;
    if (const std::string error = page.Start(state.range(0) != 0); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    page.Run(state, handle, away);
}

void BandDragStep(benchmark::State& state) {
    DragStep(state, 3, QPoint(37, -45));
}
void CrossoverDragStep(benchmark::State& state) {
    DragStep(state, OutputPages::kLowCutHandle, QPoint(41, 0));
}
// Arg 1: recorded into an open step, as during a drag; arg 0: the same edit while the screen is
// refreshed, which the history leaves alone.
void HistoryBandEdit(benchmark::State& state) {
    struct Host : ModelHost {
        bool UpdatingScreen() const override { return refreshing; }
        std::uint8_t DeviceId() const override { return 1; }
        void SendCommand(const LCmd&, bool) override {}
        void CurvesChanged(int) override {}
        bool refreshing = false;
    } host;
    host.refreshing = state.range(0) == 0;
    LUnitControl model(&host);
    model.BeginStep();
    std::uint16_t freq = 0;
    for (auto _ : state) {
        freq = static_cast<std::uint16_t>((freq + 1) % 300);
        model.SetPeqBand(4, 3, {120, freq, 30, 0}, false);
        benchmark::DoNotOptimize(model.image);
    }
    model.EndStep();
}

BENCHMARK(HistoryBandEdit)->ArgName("recorded")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BandDragStep)
    ->ArgName("phase")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(CrossoverDragStep)
    ->ArgName("phase")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
