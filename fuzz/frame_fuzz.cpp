// Feeds arbitrary bytes to the frame parser: it must never read outside the bytes it is given,
// and a frame it builds must parse back to the same command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "link/frame.h"

namespace {
class Raw : public tessaly::LCmd {
  public:
    Raw(std::uint8_t id, std::uint8_t cmd, std::span<const std::uint8_t> payload) : LCmd(id, cmd) {
        Add(payload);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    const tessaly::LCmd parsed(in);
    if (parsed.GetData().size() > tessaly::kMaxPayload) std::abort();

    if (size >= 2) {
        const auto payload = in.subspan(2, std::min<std::size_t>(size - 2, tessaly::kMaxPayload));
        const tessaly::Bytes frame = tessaly::BuildFrame(Raw(data[0], data[1], payload));
        const tessaly::LCmd back(frame);
        if (back.GetCmd() != data[1] || back.GetId() != 0) std::abort();
        if (!std::equal(payload.begin(), payload.end(), back.GetData().begin(), back.GetData().end()))
            std::abort();
        if (tessaly::XorOf(frame) != 0) std::abort();  // the check byte cancels every other byte
    }
    return 0;
}
