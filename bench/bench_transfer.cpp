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

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "bench/paced_exchange.h"
#include "model/unit_exchanges.h"

using namespace tessaly;

namespace {

using namespace tessaly::bench;

// The headless editor with the exchanges wired in as the main window wires them.
class TransferEditor : public test::HeadlessEditor, public ExchangeHost {
  public:
    bool ExchangesAllowed() const override { return true; }
    void ShowInformationKey(std::string_view) override {}
    void StopLevelPolling() override {}
    void RestartLevelPolling() override {}
    void SetLinkTimeout(int ms) override { HeadlessEditor::SetLinkTimeout(ms); }
    void SetReadOnlyRetries(bool on) override { session.SetReadOnlyRetries(on); }
    void SetProgressStatus(std::string_view) override {}
    void SetProgressPosition(int) override {}
    void SetProgressMaximum(int) override {}
    void ShowProgress(bool) override {}
    void CloseProgress() override {}
    void SetMainWindowEnabled(bool) override {}
    void SaveUploadLater() override {}
    void CloseLinkLater() override {
        if (onDone) onDone();
    }
    void PresetNamesChanged() override {}
    void ShowCurrentPreset() override {}

    void UploadNextSlot() override { exchanges.UploadNextSlot(); }
    void DownloadBlockWritten(int block) override { exchanges.DownloadBlockWritten(block); }
    void SendNextStoredPreset() override { exchanges.SendNextStoredPreset(); }

    UnitExchanges exchanges{model, replies, *this, *this};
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
