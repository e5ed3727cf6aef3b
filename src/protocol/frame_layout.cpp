/*
 * Builds an outgoing frame as a byte vector, appended in wire order.
 */
#include "protocol/frame_layout.h"

namespace tessaly {

Bytes EncodeFrame(std::uint8_t source, std::uint8_t destination, std::uint8_t code,
                  std::span<const std::uint8_t> payload) {
    Bytes f;
    f.reserve(payload.size() + kMinFrameSize);
    f.push_back(kDle);
    f.push_back(kStx);
    f.push_back(source);
    f.push_back(destination);
    // Three payload bytes give L = 4; a payload of 255 would wrap L to 0.
    f.push_back(static_cast<std::uint8_t>(payload.size() + 1));
    f.push_back(code);
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(kDle);
    f.push_back(kEtx);
    f.push_back(XorOf(f));
    return f;
}

}  // namespace tessaly
