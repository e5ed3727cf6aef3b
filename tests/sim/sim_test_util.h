#pragma once
// Frames as the editor builds them, for driving the simulated unit.

#include "link/frame.h"

namespace tessaly::sim::testing {

class RawCmd : public LCmd {
  public:
    RawCmd(std::uint8_t id, std::uint8_t code, const Bytes& payload) : LCmd(id, code) { Add(payload); }
};

inline Bytes EditorFrame(std::uint8_t code, const Bytes& payload = {}, std::uint8_t dst = 1) {
    return BuildFrame(RawCmd(dst, code, payload));
}

inline Bytes Text(const char* s, std::size_t width) {
    Bytes b(width, 0);
    for (std::size_t i = 0; i < width && s[i] != '\0'; ++i) b[i] = static_cast<std::uint8_t>(s[i]);
    return b;
}

}  // namespace tessaly::sim::testing
