#pragma once
// Cuts a received byte stream into frames: find 10 02, read the length byte, take L + 8 bytes.
// Bytes before a start mark are skipped. A run whose end mark is not where its length says was a
// false start (a 10 02 inside garbage or a damaged length), so the search resumes one byte later.

#include <span>
#include <vector>

#include "link/frame.h"

namespace tessaly::sim {

class FrameAssembler {
  public:
    // Appends bytes and returns every frame they complete, in order.
    std::vector<Bytes> Feed(std::span<const std::uint8_t> bytes);
    void Clear() { buf_.clear(); }
    std::size_t Pending() const { return buf_.size(); }

  private:
    Bytes buf_;
};

}  // namespace tessaly::sim
