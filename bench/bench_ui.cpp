// The main window on the offscreen platform:
//   RefreshFromModel - every control filled from a full image; two images that differ in every
//                      field alternate, so each refresh really moves every slider and button.
//   GainSliderStep   - one position change of a gain slider up to the frame in the engine's queue:
//                      handler, model, linked display, framing and Enqueue. The engine is open on
//                      the simulated unit's pty, so the queue coalesces as it does during a drag.
//   FormResize       - one full layout pass with every growth rule of every page, run by the
//                      window's resize as it alternates between two sizes above the design size;
//                      no painting.
//   ResizeStep       - one step of a window drag-resize: the new size, its layout and the repaint
//                      of the whole window into the backing store. Goal: under 8 ms.
//   PageSwitch       - the Matrix page and a follower's output page shown in turn (the follower
//                      shows its leader's plot, recoloured).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSlider>
#include <QTimer>

#include "bench/bench_main_window.h"
#include "link/link_session.h"
#include "model/unit_control.h"
#include "sim/sim_runner.h"
#include "ui/window/application.h"
#include "ui/window/main_window.h"
#include "ui/window/page_component.h"

using namespace tessaly;

namespace {

PresetImage VariedImage(int seed) {
    PresetImage img = PresetImage::Default();
    for (int i = 0; i < kInputs; ++i) {
        const std::size_t at = layout::InputAt(i);
        img.SetU16(at + layout::kInGain, static_cast<std::uint16_t>((seed * 37 + i * 91) % 401));
        img.SetU16(at + layout::kInPolarity, static_cast<std::uint16_t>((seed + i) % 2));
        img.SetU16(at + layout::kInGate + 6, static_cast<std::uint16_t>((seed * 11 + i) % 181));
    }
    for (int o = 0; o < kOutputs; ++o) {
        const std::size_t at = layout::OutputAt(o);
        img.SetU16(at + layout::kOutGain, static_cast<std::uint16_t>((seed * 53 + o * 71) % 401));
        img.SetU16(at + layout::kOutPolarity, static_cast<std::uint16_t>((seed + o) % 2));
        img.SetU16(at + layout::kOutDelay, static_cast<std::uint16_t>((seed * 7919 + o * 3000) % 29989));
        img.SetU16(at + layout::kOutHpfFreq, static_cast<std::uint16_t>((seed * 13 + o) % 301));
        for (int b = 0; b < kBands; ++b)
            img.SetU16(layout::BandAt(o, b), static_cast<std::uint16_t>((seed * 17 + b * 29 + o) % 241));
    }
    img.SetU16(layout::kInputMuteMask, static_cast<std::uint16_t>(seed % 16));
    img.SetU16(layout::kOutputMuteMask, static_cast<std::uint16_t>((seed * 3) % 16));
    img.SetU16(layout::kDelayUnit, static_cast<std::uint16_t>(seed % 3));
    return img;
}

void RefreshFromModel(benchmark::State& state) {
    auto main = bench::MakeMain();
    const PresetImage images[2] = {VariedImage(1), VariedImage(2)};
    int i = 0;
    for (auto _ : state) {
        main->UnitModel().image = images[i++ & 1];
        main->RefreshFromModel();
    }
    QCoreApplication::processEvents();
}
BENCHMARK(RefreshFromModel)->Unit(benchmark::kMicrosecond);

void GainSliderStep(benchmark::State& state) {
    sim::SimRunner unit;
    QString error;
    if (!unit.Start({.pty = true}, {}, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    auto main = bench::MakeMain();
    if (!main->Session().OpenSerial(unit.PtyPath().toStdString())) {
        state.SkipWithError("cannot open the simulated unit's pty");
        return;
    }
    auto* slider = main->findChild<QSlider*>("isGainBackupOut2");
    int position = 0;
    for (auto _ : state) {
        position = position == 0 ? -1 : 0;
        slider->setValue(position);
    }
    QCoreApplication::processEvents();
    main->Session().CloseEngine();
    unit.Stop();
}
BENCHMARK(GainSliderStep)->Unit(benchmark::kMicrosecond);

// The window at this outer size, its resize handled (the layout pass runs from it).
bool ResizeTo(TfmMain& main, int width, int height) {
    main.ResizeOuter(width, height);
    QCoreApplication::processEvents();
    return main.OuterSize() == QSize(width, height);
}

void FormResize(benchmark::State& state) {
    auto main = bench::MakeMain();
    int step = 0;
    for (auto _ : state) {
        // The new size reaches the window at once; its repaint waits for the event loop (ResizeStep).
        const int d = (step++ & 1) * 24;
        main->ResizeOuter(1300 + d, 800 + d);
        if (main->OuterSize() != QSize(1300 + d, 800 + d))
            state.SkipWithError("the resize was not handled at once");
    }
    QCoreApplication::processEvents();
}
BENCHMARK(FormResize)->Unit(benchmark::kMicrosecond);

void ResizeStep(benchmark::State& state) {
    auto main = bench::MakeMain();
    main->SwitchPage(4);
    int step = 0;
    for (auto _ : state) {
        const int d = (step++ % 16) * 6;
        if (!ResizeTo(*main, 1200 + d, 760 + d)) state.SkipWithError("the window did not take its size");
        main->repaint();
    }
    state.counters["goal_ms"] = 8;
}
BENCHMARK(ResizeStep)->Unit(benchmark::kMillisecond);

void PageSwitch(benchmark::State& state) {
    auto main = bench::MakeMain();
    // Out3 follows Out1: its page shows Out1's controls in Out3's colour.
    LUnitControl& m = main->UnitModel();
    m.image.SetU16(layout::OutputAt(0) + layout::kOutLinkMask, 0b0101);
    m.image.SetU16(layout::OutputAt(2) + layout::kOutLinkMask, 0);
    main->RefreshFromModel();
    int i = 0;
    for (auto _ : state) main->SwitchPage((i++ & 1) ? kMatrixPage : 6);
    QCoreApplication::processEvents();
}
BENCHMARK(PageSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace
