/*
 * Gets the unit's vendor and product ID from typed text, where bad input yields nothing, or from
 * the settings, where it yields the default.
 */
#include "link/usb_id.h"

#include <QRegularExpression>
#include <QSettings>

namespace tessaly {

std::optional<UsbId> ParseUsbId(const QString& text) {
    // Four digits at most keep each half within 16 bits, so the casts lose nothing: "12:aBc" gives
    // 0x0012 and 0x0ABC.
    static const QRegularExpression form(QStringLiteral("^([0-9A-Fa-f]{1,4}):([0-9A-Fa-f]{1,4})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    return UsbId{static_cast<std::uint16_t>(m.captured(1).toUInt(nullptr, 16)),
                 static_cast<std::uint16_t>(m.captured(2).toUInt(nullptr, 16))};
}

UsbId StoredUsbId(const QSettings& settings) {
    bool vendorOk = false, productOk = false;
    // A missing key takes only its own default, while one unreadable half discards both.
    const uint vendor = settings.value(kUsbVendorIdKey, kDefaultUsbId.vendorId).toUInt(&vendorOk);
    const uint product = settings.value(kUsbProductIdKey, kDefaultUsbId.productId).toUInt(&productOk);
    // A damaged setting must not lock the program out of its unit: the default holds then.
    if (!vendorOk || !productOk || vendor > 0xFFFF || product > 0xFFFF) return kDefaultUsbId;
    return {static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
}

}  // namespace tessaly
