// One drag step on an output's response plot, offscreen, from the mouse event to the repainted
// plot: the move handler (editor, model, command), the curve redraw the 1 ms timer would run
// (one section and the total, the selected band's fill) and the paint of the plot.
//   BandDragStep      - a band handle moving between two points, magnitude and phase.
//   CrossoverDragStep - the low-cut handle ("LK -24", four sections) moving between two points.
// The paint goes through the plot's paint event into an image. Each runs several repetitions;
// the median is the figure to read.

#include <benchmark/benchmark.h>

#include <QGroupBox>
#include <QImage>
#include <QMouseEvent>
#include <QRadioButton>
#include <map>

#include "curves/fft_draw.h"
#include "model/model_host.h"
#include "model/unit_control.h"
#include "tests/support/recording_window.h"
#include "ui/application.h"
#include "ui/output_pages.h"

using namespace tessaly;

namespace {

// The main window as far as the output pages need it, on Out1's page; commands go nowhere.
struct BenchWindow : test::RecordingWindow {
    BenchWindow() {
        page = 4;
        record = false;
    }
};

void Move(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// Out1 with every band in use, both crossovers on and its four overlays shown.
struct Page {
    BenchWindow w;
    OutputPages pages{w};
    LMyFFTDrawPhase* draw = nullptr;

    explicit Page(bool phase) {
        w.pages = &pages;
        for (int b = 0; b < 7; ++b)
            w.model.image.SetBand(
                4, b,
                {static_cast<std::uint16_t>(90 + 10 * b), static_cast<std::uint16_t>(40 + 35 * b), 30,
                 static_cast<std::uint8_t>(b % 3)});
        const std::size_t at = layout::OutputAt(0);
        w.model.image.SetU16(at + layout::kOutHpfFreq, 60);
        w.model.image.SetU8(at + layout::kOutHpfSlope, 10);
        w.model.image.SetU16(at + layout::kOutLpfFreq, 260);
        w.model.image.SetU8(at + layout::kOutLpfSlope, 8);
        pages.Build();
        // Out1's page alone is shown, so that nothing covers the plot being painted.
        for (auto& [tag, group] : w.upper) group->setVisible(tag == 4);
        for (auto& [tag, group] : w.lower) group->setVisible(tag == 4);
        w.window.show();
        w.updating = true;
        for (int ch = 4; ch < 8; ++ch) pages.RefreshOutput(ch);
        w.updating = false;
        pages.AfterRefresh();
        for (const char* name : {"vrbShow2Out1", "vrbShow3Out1", "vrbShow4Out1"})
            w.window.findChild<QAbstractButton*>(name)->click();
        if (phase) w.window.findChild<QRadioButton*>("rbShowPhaseOut1")->click();
        draw = pages.Draw(4);
    }
    QPoint Handle(int h) const { return draw->PlotArea().topLeft() + draw->GetBlockPos(h); }

    // Each iteration moves the held handle to the other of two points and repaints.
    void Run(benchmark::State& state, int handle, QPoint away) {
        const QPoint from = Handle(handle);
        Move(draw, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        if (pages.DraggedHandle() != handle) {
            state.SkipWithError("the handle was not grabbed");
            return;
        }
        // The paint goes into an image of the plot's size: an offscreen window may not be exposed,
        // and then a repaint would draw nothing.
        QImage screen(draw->size(), QImage::Format_ARGB32_Premultiplied);
        bool there = false;
        for (auto _ : state) {
            there = !there;
            Move(draw, QEvent::MouseMove, there ? from + away : from, Qt::NoButton, Qt::LeftButton);
            pages.RunPendingCurveTimers();
            draw->render(&screen);
        }
        Move(draw, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    }
};

void BandDragStep(benchmark::State& state) {
    Page page(state.range(0) != 0);
    page.Run(state, 3, QPoint(37, -45));
}
BENCHMARK(BandDragStep)
    ->ArgName("phase")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void CrossoverDragStep(benchmark::State& state) {
    Page page(false);
    page.Run(state, OutputPages::kLowCutHandle, QPoint(41, 0));
}
BENCHMARK(CrossoverDragStep)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TessalyApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
