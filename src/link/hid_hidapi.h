#pragma once
// The HID controller on Linux: hidapi's hidraw backend. Each reserved device is read on a thread of
// its own, which hands its input reports to the device's sink in order. Arrival and removal are
// found by enumerating again on each udev event for hidraw devices and every kHidRescanMs, which
// also works where no device events reach the process (containers, no udev daemon).

#include <memory>
#include <span>
#include <string>

#include "link/hid_controller.h"

namespace tessaly {

inline constexpr int kHidRescanMs = 2000;

// Bytes of an output report (the report ID byte included) as a report descriptor declares them:
// the largest output report it describes. 0 when it declares none.
int OutputReportLengthOf(std::span<const std::uint8_t> descriptor);

// An opened device handle as a reserved device uses it. hidapi's calls on one handle must never
// overlap: a read and a write both free and replace the handle's error text, so a failing write
// while the device is pulled out could free it twice. The device makes every call here but
// WaitInput under one mutex of its own; tests stand in for hidapi behind this.
class HidHandle {
  public:
    virtual ~HidHandle() = default;
    // Waits up to `ms` for an input report or a failure, without touching the handle, so that a
    // write never waits for a read. False when the time ran out.
    virtual bool WaitInput(int ms) = 0;
    // One input report waiting now, into `buf`: its length, 0 when none waits, -1 on failure.
    virtual int Read(std::span<std::uint8_t> buf) = 0;
    // One output report; true when the whole report was taken.
    virtual bool Write(std::span<const std::uint8_t> report) = 0;
    // The text of the last failure.
    virtual std::string Error() = 0;
    virtual void Close() = 0;
};

// A reserved device on `handle`, read on a thread of its own into `sink` until it is destroyed.
std::shared_ptr<HidDevice> StartHidapiDevice(HidDeviceInfo info, std::unique_ptr<HidHandle> handle,
                                             int reportLength, HidReportSink& sink);

// Null when hidapi cannot be initialised.
std::unique_ptr<HidController> MakeHidapiController(QObject* parent = nullptr);

}  // namespace tessaly
