#pragma once
// Which USB device is the unit: its vendor and product ID, written as the editor and the
// command-line tool both take it, and the stored setting both read.

#include <QString>
#include <optional>

#include "link/hid_controller.h"

class QSettings;

namespace tessaly {

// Settings keys and the value used while none is stored.
inline constexpr char kUsbVendorIdKey[] = "usb/vendorId";
inline constexpr char kUsbProductIdKey[] = "usb/productId";
// Stated once, in the build (TESSALY_USB_VID/PID), which also writes the package's udev rule.
inline constexpr UsbId kDefaultUsbId{TESSALY_USB_VID, TESSALY_USB_PID};

// "VID:PID", each one to four hexadecimal digits.
std::optional<UsbId> ParseUsbId(const QString& text);
// The ID stored in `settings`, else kDefaultUsbId.
UsbId StoredUsbId(const QSettings& settings);

}  // namespace tessaly
