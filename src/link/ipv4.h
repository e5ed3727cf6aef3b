#pragma once
// An IPv4 address as the unit's commands carry it: four octets, the first one first.

#include <array>
#include <cstdint>

namespace tessaly {

using Ipv4 = std::array<std::uint8_t, 4>;

// The address as one number, its first octet most significant, and back.
constexpr std::uint32_t AddressValue(const Ipv4& a) {
    return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}

constexpr Ipv4 Ipv4Of(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

}  // namespace tessaly
