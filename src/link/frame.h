#pragma once
// One command or reply in memory, and its frame on the wire:
// 10 02 src dst L cmd payload(L-1) 10 03 xor  (L + 8 bytes, no byte stuffing).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/frame_layout.h"

namespace tessaly {

class LCmd {
  public:
    LCmd() = default;
    LCmd(std::uint8_t id, std::uint8_t cmd) : id_(id), cmd_(cmd) {}
    // Parses the bytes of one received frame. Never fails: damaged end marks make the bytes
    // count as unframed (id 0, cmd = first byte), and a length byte that points past the end
    // yields only the payload bytes that are really there.
    explicit LCmd(std::span<const std::uint8_t> frame);
    virtual ~LCmd() = default;
    LCmd(const LCmd&) = default;
    LCmd& operator=(const LCmd&) = default;
    LCmd(LCmd&&) = default;
    LCmd& operator=(LCmd&&) = default;

    std::uint8_t GetId() const { return id_; }
    std::uint8_t GetCmd() const { return cmd_; }
    const Bytes& GetData() const { return data_; }

  protected:
    void Add(std::uint8_t b) { data_.push_back(b); }
    void Add16(std::uint16_t v) {
        data_.push_back(static_cast<std::uint8_t>(v & 0xFF));
        data_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void Add(std::span<const std::uint8_t> bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }

  private:
    std::uint8_t id_ = 0;
    std::uint8_t cmd_ = 0;
    Bytes data_;
};

// Throws std::length_error for a payload above kMaxPayload: such a command has no frame.
Bytes BuildFrame(const LCmd& cmd);

}  // namespace tessaly
