// Arbitrary received bytes through the transport's frame assembly and checks into the reply
// handler, starting from every pending step and over every link kind. Whatever arrives, the handler
// must never read past a payload (every read is covered by its code's minimum length, so nothing
// may throw) and nothing may crash; what the handler sends goes back into the transport's queue,
// so frames in flight shape what is accepted next.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "link/frame.h"
#include "link/transport_core.h"
#include "model/model_host.h"
#include "model/reply_handler.h"
#include "model/unit_control.h"

namespace {

using namespace tessaly;

class FixedClock final : public LinkClock {
  public:
    LinkTime Now() const override { return now; }
    LinkTime now{};
};

class Editor final : public CoreLink, public ModelHost, public ReplyHost {
  public:
    explicit Editor(LinkKind kind) : kind_(kind), core(kind, clock, *this, 1) {}

    // CoreLink
    void WriteToLink(std::span<const std::uint8_t>) override {}
    bool DeliverFrame(const Bytes& f, const std::function<void()>&) override {
        try {
            replies.OnFrameReceived(f);
        } catch (...) {
            std::abort();  // a read past a payload that the length checks let through
        }
        return false;
    }
    void ReportError(int, int) override {}
    void TrafficLine(std::string) override {}
    void WakeWorker() override {}

    // ModelHost
    bool UpdatingScreen() const override { return false; }
    std::uint8_t DeviceId() const override { return id_; }
    void SendCommand(const LCmd& cmd, bool append) override { core.Enqueue(BuildFrame(cmd), append); }
    void CurvesChanged(int) override {}

    // ReplyHost
    ActiveLink CurrentLink() const override {
        return kind_ == LinkKind::Serial ? ActiveLink::Serial
               : kind_ == LinkKind::Usb  ? ActiveLink::Usb
                                         : ActiveLink::Network;
    }
    void SetDeviceId(int v) override {
        if (v >= 1 && v <= 250) id_ = static_cast<std::uint8_t>(v);
    }
    void SetLinkTimeout(int ms) override { core.SetTimeout(ms); }
    bool ScanDialogShowing() const override { return true; }
    void StartComScanTimer() override {}
    void RequestIdentity() override { SendCommand(CM_MCS_CMD(id_, 19), true); }
    void IdentityReceived(const Bytes&) override { SendCommand(CM_MCS_CMD(id_, 44), true); }
    void EnableConnectControls() override {}
    void SetProgressStatus(std::string_view) override {}
    void SetProgressPosition(int) override {}
    void SetProgressMaximum(int v) override { max_ = v; }
    int ProgressMaximum() const override { return max_; }
    void ShowProgressLater() override {}
    void CloseProgress() override {}
    void RefreshScreen() override {}
    void RestartLevelPolling() override {}
    void ShowLevels(const Bytes& p) override {
        if (p.size() < unit::kLevelPayloadSize) std::abort();
    }
    void PresetNamesChanged() override {}
    void StartUnlockTimer() override {}
    void UnlockResult(std::uint8_t) override {}
    void UploadNextSlot() override {}
    void DownloadBlockWritten(int) override {}
    void SendNextStoredPreset() override {}

  private:
    LinkKind kind_;
    std::uint8_t id_ = 1;
    int max_ = 0;

  public:
    FixedClock clock;
    TransportCore core;
    LUnitControl model{this};
    ReplyHandler replies{model, *this, *this};
};

constexpr PendingStep kSteps[] = {
    PendingStep::None,
    PendingStep::RecallSent,
    PendingStep::StoreNameSent,
    PendingStep::StoreCommitted,
    PendingStep::FactorySent,
    PendingStep::PresetSelected,
    PendingStep::DownloadStarted,
    PendingStep::HeaderWritten,
    PendingStep::CopySent,
};

// Random bytes almost never carry a right check byte; half the inputs get theirs set wherever a
// start mark and length byte describe a frame, so that the handler sees intact frames of any shape.
Bytes WithCheckBytes(std::span<const std::uint8_t> in) {
    Bytes out(in.begin(), in.end());
    for (std::size_t at = 0; at + 5 < out.size();) {
        const std::size_t end = at + out[at + 4] + kFrameOverhead;
        if (out[at] == kDle && out[at + 1] == kStx && out[at + 4] != 0 && end <= out.size()) {
            out[end - 3] = kDle;
            out[end - 2] = kEtx;
            out[end - 1] = XorOf(std::span<const std::uint8_t>(out).subspan(at, end - 1 - at));
            at = end;
        } else {
            ++at;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto kind = static_cast<LinkKind>(data[0] % 3);
    const std::size_t chunk = 1 + data[1] % 32;
    Editor editor(kind);
    editor.replies.pendingStep = kSteps[data[2] % std::size(kSteps)];
    editor.replies.uploadSlot = 1 + data[3] % 30;
    editor.core.Open();
    editor.core.StartWorker();
    // A request in flight of the step's kind, or none, so that both the matched and the idle paths run.
    if (data[2] & 0x80) editor.SendCommand(CM_MCS_CMD(1, static_cast<std::uint8_t>(data[3])), true);
    const Bytes stream = data[0] & 0x80 ? WithCheckBytes({data + 4, size - 4}) : Bytes(data + 4, data + size);
    const std::span<const std::uint8_t> rest(stream);
    for (std::size_t at = 0; at < rest.size(); at += chunk) {
        editor.core.Service(rest.subspan(at, std::min(chunk, rest.size() - at)));
        editor.clock.now += std::chrono::milliseconds(7);
    }
    editor.core.Close();
    return 0;
}
