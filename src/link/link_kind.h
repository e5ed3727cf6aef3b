#pragma once
// The kinds of link to a unit. Plain C++: the model names the active link without knowing engines.

namespace tessaly {

enum class LinkKind { Serial, Usb, Network };

// Which kind of link is in use, or none (offline).
enum class ActiveLink { None, Serial, Usb, Network };

}  // namespace tessaly
