// A whole-unit download of 30 stored presets (factory settings, the header write, then 270 block
// writes, each waiting for its reply) against the simulated unit on a pseudo-terminal, paced at
// 115 200 baud in both directions, through the real serial engine, reply handler and exchanges.
// Counters:
//   ratio   - time of the whole download over the wire time of every byte exchanged (goal <= 1.05)
//   wire_ms - that wire time, for scale
//   frames  - frames written
//   turnaround_us, line_gap_us - median time from a reply's last byte to the next request's
//             write inside the engine, and from the unit's end of the line
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "bench/paced_exchange.h"

using namespace tessaly;

namespace {

using namespace tessaly::bench;

// The headless editor, told when a download has been written.
class TransferEditor : public test::HeadlessEditor {
  public:
    void DownloadDone() override {
        if (onDone) onDone();
    }
    std::function<void()> onDone;
};

files::UnitFile ThirtyPresets() {
    files::UnitFile file;
    for (int k = 0; k < kPresetSlots; ++k) {
        PresetImage img = PresetImage::Default();
        img.SetU8(layout::kStoredMark, 0xFF);
        img.SetU16(layout::InputAt(0) + layout::kInGain, static_cast<std::uint16_t>(200 + k));
        file.records[static_cast<std::size_t>(k)][0] = static_cast<std::uint8_t>(k + 1);
        std::copy_n(img.bytes().begin(), files::kRecordSize - 1,
                    file.records[static_cast<std::size_t>(k)].begin() + 1);
    }
    return file;
}

void WholeUnitDownload(benchmark::State& state) {
    sim::SimRunner unit;
    if (!StartPacedUnit(unit)) return state.SkipWithError("simulated unit did not start");
    const files::UnitFile file = ThirtyPresets();
    PacedFigures figures;
    for (auto _ : state) {
        TransferEditor editor;
        QEventLoop loop;
        LinkStats s;
        std::chrono::steady_clock::time_point t1;
        // Taken when the last block's reply has been handled; the restart command is not counted.
        editor.onDone = [&] {
            t1 = std::chrono::steady_clock::now();
            s = editor.session.Engine()->Stats();
            loop.quit();
        };
        // Whole-unit exchanges start only on a unit that passed the handshake and was read; the
        // timed download then runs on a fresh engine, once the last answer of the read-out is in.
        editor.unitSession.SetQuiet(true);
        if (!editor.unitSession.ConnectSerial(unit.PtyPath())) return state.SkipWithError("no port");
        const QDeadlineTimer readBy(30'000);
        while (!readBy.hasExpired() && (editor.readOuts == 0 || editor.session.Engine()->Busy())) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        if (editor.readOuts != 1 || !editor.unitSession.ExchangesAllowed())
            return state.SkipWithError("the unit was not read");
        editor.unitSession.SetQuiet(false);
        if (!OpenPaced(editor, unit)) return state.SkipWithError("no port");
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);

        const auto t0 = std::chrono::steady_clock::now();
        editor.exchanges.Download(file);
        loop.exec();
        if (editor.exchanges.Downloading()) return state.SkipWithError("download did not finish");
        if (!figures.Add(state, editor, unit, s, t0, t1))
            return state.SkipWithError("a frame had to be sent again");
    }
    const sim::SimState after = unit.Snapshot();
    for (int k = 0; k < kPresetSlots; ++k)
        if (!after.SlotUsed(k)) return state.SkipWithError("a preset did not reach the unit");
    figures.Report(state, "frames");
}

}  // namespace

BENCHMARK(WholeUnitDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
