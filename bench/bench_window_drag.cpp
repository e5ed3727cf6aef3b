// One drag step on Out1's response plot as the user sees it: the main window shown, online with
// the simulated unit on a pseudo-terminal, a handle held, and each step a mouse move that enters
// through the window system's door and ends when the window shows the moved curve.
//
// The move goes to the main window's QWindow through the entry a pointer event from the display
// server takes into the application (qt_handleMouseEvent), so it takes the whole way a real move
// takes: the application's pointer state and grab, the widget window's dispatch to the plot under
// the held button, the drag, the command into the engine's queue. The step then runs the event
// loop as it is: the curve redraw waits for its 1 ms timer (the loop sleeps in whole milliseconds,
// so the redraw comes about 1 ms after the move's handling ends), and the paint runs when the
// window's update request comes. The step ends when the update request in which the
// plot painted the handle at its new place has been handled completely: by then every widget the
// step changed has been painted into the backing store and the backing store flushed to the
// platform (shared memory to the X server on xcb), which is the last thing the process does for
// that frame. The update request is taken out of the normal delivery by an event filter that
// handles it itself and takes the time after it returns.
//
// Offscreen by default; with DISPLAY set (or QT_QPA_PLATFORM chosen) on that display, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_window_drag
//   BandDragStep      - band 4's handle moving between two points, magnitude and phase.
//   CrossoverDragStep - the low-cut handle ("LK -24", four sections) moving between two points.
// Out1 has every band in use, both crossovers on and the three other outputs' totals shown (the
// setting of bench_plot_edit, which measures the work of a step on its own). The median of the
// repetitions is the figure to read, beside goal_ms.

#include <QtTest/qtestmouse.h>
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <memory>

#include "bench/online_out1.h"
#include "curves/response_plot.h"
#include "link/link_session.h"
#include "model/unit_control.h"
#include "sim/sim_runner.h"
#include "ui/pages/output_pages.h"
#include "ui/window/application.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {

constexpr double kGoalMs = 2.0;
constexpr int kStepTimeoutMs = 2000;

// Watches one step: the plot's paints (with the handle where it now stands) and the window's
// update requests, which it handles itself so that it can take the time once they are over.
class StepWatch : public QObject {
  public:
    StepWatch(QWidget& window, LMyFFTDrawPhase& plot, int handle)
        : window_(window), plot_(plot), handle_(handle) {}

    void Begin(QPoint handleBefore) {
        before_ = handleBefore;
        paintedMoved_ = false;
        done_ = false;
    }
    bool Done() const { return done_; }
    std::chrono::steady_clock::time_point End() const { return end_; }
    QEventLoop loop;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &plot_ && event->type() == QEvent::Paint) {
            if (plot_.GetBlockPos(handle_) != before_) paintedMoved_ = true;
            return false;
        }
        if (event->type() == QEvent::UpdateRequest &&
            (watched == &window_ || watched == window_.windowHandle())) {
            watched->event(event);
            if (paintedMoved_ && !done_) {
                end_ = std::chrono::steady_clock::now();
                done_ = true;
                loop.quit();
            }
            return true;
        }
        return false;
    }

  private:
    QWidget& window_;
    LMyFFTDrawPhase& plot_;
    int handle_;
    QPoint before_;
    bool paintedMoved_ = false;
    bool done_ = false;
    std::chrono::steady_clock::time_point end_;
};

struct OnlineOut1 : bench::OnlineOut1Page {
    int timestamp = 0;

    // Empty when the editor is online on Out1's page and its window exposed, else what went wrong.
    std::string Start(bool phase) {
        if (std::string error = Open(phase); !error.empty()) return error;
        if (!main->windowHandle() || !QTest::qWaitForWindowExposed(main->windowHandle(), 5000))
            return "the main window was not exposed";
        Settle();
        return {};
    }
    // Lets whatever the set-up started (paints, the unit's replies) run out.
    static void Settle() {
        QEventLoop wait;
        QTimer::singleShot(200, &wait, &QEventLoop::quit);
        wait.exec();
    }
    // A handle's centre in the main window's coordinates.
    QPoint Handle(int h) const {
        return draw->mapTo(main.get(), draw->PlotArea().topLeft() + draw->GetBlockPos(h));
    }
    // A pointer event as the platform hands it in.
    void Pointer(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QWindow* w = main->windowHandle();
        timestamp += 16;
        qt_handleMouseEvent(w, QPointF(at), w->mapToGlobal(QPointF(at)), held, button, type, Qt::NoModifier,
                            timestamp);
    }

    // Each iteration moves the held handle to the other of two points and waits for the window to
    // show it there.
    void Run(benchmark::State& state, int handle, QPoint away) {
        const QPoint from = Handle(handle);
        Pointer(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        Pointer(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Settle();
        if (pages->DraggedHandle() != handle) {
            state.SkipWithError("the handle was not grabbed");
            return;
        }
        StepWatch watch(*main, *draw, handle);
        main->installEventFilter(&watch);
        main->windowHandle()->installEventFilter(&watch);
        draw->installEventFilter(&watch);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &watch.loop, &QEventLoop::quit);
        bool there = false;
        for (auto _ : state) {
            there = !there;
            watch.Begin(draw->GetBlockPos(handle));
            const auto start = std::chrono::steady_clock::now();
            Pointer(QEvent::MouseMove, there ? from + away : from, Qt::NoButton, Qt::LeftButton);
            if (!watch.Done()) {
                guard.start(kStepTimeoutMs);
                watch.loop.exec();
                guard.stop();
            }
            if (!watch.Done()) {
                state.SkipWithError("the window did not show the moved handle");
                break;
            }
            state.SetIterationTime(std::chrono::duration<double>(watch.End() - start).count());
        }
        draw->removeEventFilter(&watch);
        main->windowHandle()->removeEventFilter(&watch);
        main->removeEventFilter(&watch);
        Pointer(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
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

double Smallest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Largest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(BandDragStep)
    ->ArgName("phase")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200)
    ->Repetitions(5)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest)
    ->ReportAggregatesOnly(true);
BENCHMARK(CrossoverDragStep)
    ->ArgName("phase")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200)
    ->Repetitions(5)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest)
    ->ReportAggregatesOnly(true);

}  // namespace

// Offscreen unless a display is at hand or a platform was chosen.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    TessalyApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
