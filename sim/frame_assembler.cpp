#include "sim/frame_assembler.h"

#include <algorithm>

namespace tessaly::sim {

namespace {
constexpr std::uint8_t kStartMark[] = {kDle, kStx};

enum class Run { kFrame, kFalseStart, kIncomplete };

// What the bytes from `at` (a start mark) hold; `total` is the frame length when known.
Run Classify(const Bytes& buf, std::size_t at, std::size_t& total) {
    if (buf.size() - at <= frame::kLengthAt) return Run::kIncomplete;
    const std::size_t len = buf[at + frame::kLengthAt];
    if (len == 0) return Run::kFalseStart;
    total = len + kFrameOverhead;
    if (buf.size() - at < total) return Run::kIncomplete;
    const std::size_t end = at + len + frame::kEndMarkAfterLength;
    return buf[end] == kDle && buf[end + 1] == kEtx ? Run::kFrame : Run::kFalseStart;
}

std::size_t FindStart(const Bytes& buf, std::size_t from) {
    const auto it = std::search(buf.begin() + static_cast<std::ptrdiff_t>(from), buf.end(),
                                std::begin(kStartMark), std::end(kStartMark));
    return static_cast<std::size_t>(it - buf.begin());
}
}  // namespace

std::vector<Bytes> FrameAssembler::Feed(std::span<const std::uint8_t> bytes) {
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    std::vector<Bytes> frames;
    std::size_t at = FindStart(buf_, 0);
    while (at < buf_.size()) {
        std::size_t total = 0;
        const Run run = Classify(buf_, at, total);
        if (run == Run::kFrame) {
            frames.emplace_back(buf_.begin() + static_cast<std::ptrdiff_t>(at),
                                buf_.begin() + static_cast<std::ptrdiff_t>(at + total));
            at = FindStart(buf_, at + total);
        } else if (run == Run::kFalseStart) {
            at = FindStart(buf_, at + 1);
        } else {
            // A damaged length can promise more bytes than will ever come; a complete frame
            // further on proves this start false, so the sender's retry is not stuck behind it.
            std::size_t later = FindStart(buf_, at + 1);
            std::size_t laterTotal = 0;
            while (later < buf_.size() && Classify(buf_, later, laterTotal) != Run::kFrame)
                later = FindStart(buf_, later + 1);
            if (later == buf_.size()) break;
            at = later;
        }
    }
    // Keep a trailing 10: it may be the first half of the next start mark.
    if (at == buf_.size() && !buf_.empty() && buf_.back() == kDle) --at;
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(at));
    return frames;
}

}  // namespace tessaly::sim
