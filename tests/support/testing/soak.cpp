/*
 * Plays a series of random edits into a simulated unit over a link that loses and alters data,
 * then counts the program bytes in which unit and model differ. A run opens the link, reads the
 * unit, edits with regular pauses until the engine is idle, lets the rest settle and compares.
 * Replies are handled on the calling thread's event loop, so each wait has to process events or
 * nothing would move on. One seed drives both the faults and the edits.
 */
#include "testing/soak.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>
#include <functional>
#include <random>

#include "model/commands.h"
#include "sim/sim_link.h"
#include "testing/headless_editor.h"

namespace tessaly::test {

namespace {

// Tests the condition before the deadline, so a condition that already holds gives true even with
// a limit of 0. The loop processes events itself because the condition changes through handlers
// that run there.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// One random edit of a random kind on a random channel, through the model's setters.
void RandomEdit(LUnitControl& m, std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int in = pick(0, kInputs - 1);
    // Outputs are numbered after the inputs, so an output channel is kInputs plus its index.
    const int out = kInputs + pick(0, kOutputs - 1);
    auto u16 = [&](int hi) { return static_cast<std::uint16_t>(pick(0, hi)); };
    auto u8 = [&](int hi) { return static_cast<std::uint8_t>(pick(0, hi)); };
    switch (pick(0, 14)) {
        case 0:
            return m.SetGain(pick(0, 1) ? in : out, u16(400));
        case 1:
            return m.SetMute(pick(0, 1) ? in : out, pick(0, 1) != 0);
        case 2:
            return m.SetPolarity(pick(0, 1) ? in : out, u16(1));
        case 3:
            return m.SetGate(in, {u16(100), u16(100), u16(100), u16(100)});
        case 4:
            return m.SetComp(out, {u8(20), u8(10), u16(100), u16(100), u16(100)});
        case 5:
            return m.SetPeqBand(out, pick(0, kBands - 1), {u16(240), u16(300), u8(100), u8(6)},
                                pick(0, 1) != 0);
        case 6:
            return m.SetHighPass(out, u16(300), u8(8));
        case 7:
            return m.SetLowPass(out, u16(300), u8(8));
        case 8:
            return m.SetDelay(out, u16(30000));
        case 9:
            return m.SetDelayUnit(u16(2));
        case 10:
            return m.SetRoute(out, u16(15));
        case 11:
            return m.SetInputSource(in, u16(1));
        case 12: {
            ChannelNameBytes name{};
            for (auto& c : name) c = static_cast<std::uint8_t>(pick('A', 'Z'));
            return m.SetChannelName(pick(0, 1) ? in : out, name);
        }
        case 13:
            // Links are rare: they change what every later grouped edit touches.
            if (pick(0, 9) == 0) return m.SetLinkMask(pick(0, 1) ? in : out, u16(15));
            // Nine times in ten this case is a gain edit instead. A link change is therefore about
            // one edit in 150 (1/15 times 1/10), some 67 in the default 10,000.
            return m.SetGain(out, u16(400));
        default:
            return m.SetMute(out, pick(0, 1) != 0);
    }
}

}  // namespace

SoakResult RunSoak(const SoakConfig& cfg) {
    SoakResult result;
    // Declared before the editor and so destroyed after it, as the editor's link runs into this
    // unit.
    sim::SharedUnit unit;
    // Set before the link opens, so the read-out has to get through the same losses as the edits.
    unit.SetFaults({.dropFrames = cfg.dropFrames,
                    .dropBytes = cfg.dropBytes,
                    .corruptBytes = cfg.corruptBytes,
                    .seed = cfg.seed});
    HeadlessEditor editor;
    editor.logging = false;
    // Must be on before the read-out, because the exchanges set time-outs of their own. The value
    // from cfg goes to the engine directly and is not held back by this flag.
    editor.keepTimeout = true;
    editor.session.SetPortOpener(sim::InProcessOpener(unit));
    // An early return leaves the defaults in place: no read-out, not settled, and -1 differing
    // bytes.
    if (!editor.session.OpenSerial(sim::kInProcessPort)) return result;
    LinkEngine& engine = *editor.session.Engine();
    engine.SetTimeout(cfg.timeoutMs);
    engine.SetRetryLimit(cfg.retries);
    engine.SetReadOnlyRetryLimit(kReadOnlyRetries);  // as while the editor reads a unit
    engine.SetPollSuspended(true);
    engine.SetTrafficLog(false);
    // A link error also ends the wait, since waiting on a broken link would just use up the limit.
    auto idle = [&] { return !engine.Busy() || !editor.errors.empty(); };

    editor.SendCommand(CM_MCS_CMD(editor.DeviceId(), code::kLockState), true);
    result.readOut = RunUntil([&] { return editor.readOuts > 0 || !editor.errors.empty(); }, 120'000);

    std::mt19937 rng(cfg.seed);
    for (int i = 0; i < cfg.edits && result.readOut && editor.errors.empty(); ++i) {
        RandomEdit(editor.model, rng);
        ++result.editsMade;
        // A hand on a control makes an edit every few events; replies are handled in between.
        QCoreApplication::processEvents();
        // Lets the queue drain after every 64th edit (i = 63, 127, 191 and so on), so that edits
        // can't pile up without bound. Running into the limit here doesn't end the run; the final
        // wait decides whether it settled.
        if (i % 64 == 63) RunUntil(idle, 60'000);
    }
    result.settled = RunUntil(idle, 120'000);
    // Copied while the engine still exists; the reference must not be used after CloseEngine.
    result.stats = engine.Stats();
    result.linkErrors = editor.errors.size();
    result.handlerFailures = editor.failures.size();
    const sim::SimState s = unit.Snapshot();
    // Moves the count from -1, never compared, to 0, so that 0 at the end means compared and
    // equal.
    result.differingBytes = 0;
    for (std::size_t i = layout::kPresetName; i < layout::kImageSize; ++i)
        if (s.current.U8(i) != editor.model.image.U8(i)) ++result.differingBytes;
    editor.session.CloseEngine();
    return result;
}

std::string Describe(const SoakConfig& c, const SoakResult& r) {
    char loss[96];
    // The settings are fractions and are printed as percentages: the defaults 0.02, 0 and 0.002
    // give 2 %, 0 % and 0.2 %. snprintf cuts the text off at the buffer's size instead of writing
    // past it.
    std::snprintf(loss, sizeof loss, "loss %g %% of frames, %g %% of reply bytes, %g %% altered",
                  c.dropFrames * 100, c.dropBytes * 100, c.corruptBytes * 100);
    return std::string(loss) + ": edits " + std::to_string(r.editsMade) + ", frames written " +
           std::to_string(r.stats.framesWritten) + ", retransmissions " +
           std::to_string(r.stats.retransmissions) + ", dropped (damaged " + std::to_string(r.stats.damaged) +
           ", short " + std::to_string(r.stats.tooShort) + ", unmatched " +
           std::to_string(r.stats.unmatched) + ", duplicate " + std::to_string(r.stats.duplicates) +
           "), time-outs " + std::to_string(r.stats.timeouts) + ", link errors " +
           std::to_string(r.linkErrors) + ", handler failures " + std::to_string(r.handlerFailures) +
           ", differing bytes " + std::to_string(r.differingBytes);
}

}  // namespace tessaly::test
