// Names and passwords cross between the screen and the unit's 8-bit code page.

#include <gtest/gtest.h>

#include <string>

#include "model/unit_text.h"

namespace tessaly {
namespace {

TEST(UnitText, EncodesTheCodePageAndReplacesTheRest) {
    const struct {
        QString text;
        std::string bytes;
    } rows[] = {
        {QStringLiteral("Drums"), "Drums"},
        {QStringLiteral("50%"), "50%"},
        {QStringLiteral("Bühne"), "B\xFChne"},
        {QStringLiteral("€ 5"), "\x80 5"},
        {QStringLiteral("Œuvre™"), "\x8Cuvre\x99"},
        {QStringLiteral("Ω"), "?"},               // Greek is not in the code page
        {QStringLiteral("日本"), "??"},           // one '?' per character, not per UTF-16 unit
        {QString::fromUcs4(U"\U0001F3B8"), "?"},  // outside the basic plane: still one byte
        {QString(), ""},
    };
    for (const auto& r : rows) EXPECT_EQ(ToUnitText(r.text), r.bytes) << r.text.toStdString();
}

TEST(UnitText, DecodesEveryByteAndRoundTripsTheDefinedOnes) {
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const QString shown = FromUnitText(one);
        ASSERT_EQ(shown.size(), 1) << b;
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        if (undefined) {
            EXPECT_EQ(shown, QStringLiteral("?")) << b;
        } else {
            EXPECT_EQ(ToUnitText(shown), one) << b;
        }
    }
    EXPECT_EQ(FromUnitText(std::string_view("A\0B", 3)), QString::fromUtf16(u"A\0B", 3));
}

}  // namespace
}  // namespace tessaly
