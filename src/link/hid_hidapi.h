#pragma once
// The HID controller on Linux: hidapi's hidraw backend. Each reserved device is read on a thread of
// its own and its input reports are handed to the owner's thread in order. Arrival and removal are
// found by enumerating again on each udev event for hidraw devices and every kHidRescanMs, which
// also works where no device events reach the process (containers, no udev daemon).

#include <memory>
#include <span>

#include "link/hid_controller.h"

namespace tessaly {

inline constexpr int kHidRescanMs = 2000;

// Bytes of an output report (the report ID byte included) as a report descriptor declares them:
// the largest output report it describes. 0 when it declares none.
int OutputReportLengthOf(std::span<const std::uint8_t> descriptor);

// Null when hidapi cannot be initialised.
std::unique_ptr<HidController> MakeHidapiController(QObject* parent = nullptr);

}  // namespace tessaly
