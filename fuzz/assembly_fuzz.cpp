// Feeds arbitrary received bytes, in arbitrary chunks, to the transport's frame assembly on each
// link kind: nothing may crash, and every frame handed on must start with its start mark and be
// as long as its length byte says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "link/frame.h"
#include "link/transport_core.h"

namespace {
class FixedClock final : public tessaly::LinkClock {
  public:
    tessaly::LinkTime Now() const override { return now; }
    tessaly::LinkTime now{};
};

class CheckingLink final : public tessaly::CoreLink {
  public:
    explicit CheckingLink(tessaly::LinkKind kind) : kind_(kind) {}
    void WriteToLink(std::span<const std::uint8_t>) override {}
    bool DeliverFrame(const tessaly::Bytes& f, const std::function<void()>&) override {
        if (f.size() < 2 || f[0] != tessaly::kDle || f[1] != tessaly::kStx) std::abort();
        if (kind_ == tessaly::LinkKind::Serial && f.size() != static_cast<std::size_t>(f[4]) + 8)
            std::abort();
        const tessaly::LCmd parsed(f);
        if (parsed.GetData().size() > tessaly::kMaxPayload) std::abort();
        return false;
    }
    void ReportError(int, int) override {}
    void TrafficLine(std::string) override {}
    void WakeWorker() override {}

  private:
    tessaly::LinkKind kind_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto kind = static_cast<tessaly::LinkKind>(data[0] % 3);
    const std::size_t chunk = 1 + data[1] % 32;
    FixedClock clock;
    CheckingLink link(kind);
    tessaly::TransportCore core(kind, clock, link, 1);
    core.Open();
    core.StartWorker();
    const std::span<const std::uint8_t> rest(data + 2, size - 2);
    for (std::size_t at = 0; at < rest.size(); at += chunk) {
        core.Service(rest.subspan(at, std::min(chunk, rest.size() - at)));
        clock.now += std::chrono::milliseconds(3);
    }
    core.Close();
    return 0;
}
