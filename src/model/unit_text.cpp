/*
 * Converts names between Qt's Unicode strings and the unit's single bytes, both ways through one
 * table for 0x80..0x9F. Outside that range byte and code point are the same number and need no
 * lookup.
 */
#include "model/unit_text.h"

#include <QList>
#include <array>

namespace tessaly {
namespace {

// 0x80..0x9F; zero marks the bytes the code page leaves undefined. Every other byte equals its
// Unicode code point.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// U+20AC is table entry 0 and becomes byte 0x80; U+0081 is not in the table and ends as '?'.
char ByteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] != 0 && kHighControls[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

std::string ToUnitText(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    // UCS-4 keeps a character beyond U+FFFF whole, so it costs one '?' and not one per surrogate.
    for (const char32_t c : text.toUcs4()) out.push_back(ByteOf(c));
    return out;
}

QString FromUnitText(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char b : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the range test
        // below.
        const auto u = static_cast<unsigned char>(b);
        if (u < 0x80 || u >= 0xA0) {
            out.append(QChar(static_cast<char16_t>(u)));
        } else {
            const char16_t c = kHighControls[u - 0x80];
            out.append(c != 0 ? QChar(c) : QChar(u'?'));
        }
    }
    return out;
}

}  // namespace tessaly
