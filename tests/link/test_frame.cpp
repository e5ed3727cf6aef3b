/*
 * Pins the byte layout of a link frame from both sides: BuildFrame turns a command into bytes, and
 * LCmd's byte constructor reads them back, including damaged or truncated input.
 */
#include <gtest/gtest.h>

#include "link/frame.h"

using namespace tessaly;

namespace {
class Raw : public LCmd {
  public:
    Raw(std::uint8_t id, std::uint8_t cmd, Bytes payload) : LCmd(id, cmd) { Add(payload); }
};
}  // namespace

TEST(Frame, EmptyPayloadGivesNineBytesWithWorkedChecksum) {
    // The last byte is the XOR of the eight before it, marks included: 10^02^00^01^01^16^10^03 =
    // 17.
    EXPECT_EQ(BuildFrame(LCmd(1, 0x16)), (Bytes{0x10, 0x02, 0x00, 0x01, 0x01, 0x16, 0x10, 0x03, 0x17}));
}

TEST(Frame, PayloadWithEndMarkRoundTripsByLength) {
    const Bytes payload{0x10, 0x03, 0x10, 0x02, 0x00};
    const Bytes f = BuildFrame(Raw(7, 0x34, payload));
    // Nine bytes of overhead and no more: the 10 03 inside the payload is not escaped, so only the
    // length byte tells where the payload ends.
    ASSERT_EQ(f.size(), payload.size() + 9);
    EXPECT_EQ(f[4], payload.size() + 1);
    const LCmd back(f);
    EXPECT_EQ(back.GetCmd(), 0x34);
    EXPECT_EQ(back.GetData(), payload);
    // The parsed id is the source byte, never the destination it was sent to.
    EXPECT_EQ(back.GetId(), 0);
}

TEST(Frame, WrongChecksumParsesLikeCorrectFrame) {
    Bytes f{0x10, 0x02, 0x05, 0x00, 0x03, 0x14, 0xAA, 0xBB, 0x10, 0x03, 0x00};
    f.back() = XorOf(std::span(f).first(f.size() - 1));
    const LCmd good(f);
    // Flipping bits guarantees a mismatch, yet parsing doesn't reject it; detecting damage is left
    // to the caller.
    f.back() ^= 0x5A;
    const LCmd bad(f);
    EXPECT_EQ(bad.GetId(), 5);
    EXPECT_EQ(bad.GetCmd(), 0x14);
    EXPECT_EQ(bad.GetData(), good.GetData());
    EXPECT_EQ(bad.GetData(), (Bytes{0xAA, 0xBB}));
}

TEST(Frame, DamagedEndMarkIsTakenUnframed) {
    const Bytes f{0x10, 0x02, 0x05, 0x00, 0x02, 0x14, 0xAA, 0x10, 0x04, 0x00};
    const LCmd c(f);
    EXPECT_EQ(c.GetId(), 0);
    EXPECT_EQ(c.GetCmd(), 0x10);
    EXPECT_EQ(c.GetData(), (Bytes{0xAA}));
}

TEST(Frame, LengthBeyondTheBytesReadsOnlyWhatIsThere) {
    const Bytes shortRun{0x10, 0x02, 0x01, 0x00, 0xFF, 0x13, 0x41, 0x10, 0x03, 0x00};
    const LCmd c(shortRun);
    // Payload starts at byte 6 of 10, so the end mark and check byte count as data here.
    EXPECT_EQ(c.GetData().size(), 4u);
    EXPECT_EQ(LCmd(Bytes{}).GetCmd(), 0);
    EXPECT_TRUE(LCmd(Bytes{0x10, 0x02}).GetData().empty());
}

TEST(Frame, OversizedPayloadHasNoFrame) {
    // The length byte also counts the code: 254 + 1 = 255 still fits, 256 doesn't.
    EXPECT_NO_THROW(BuildFrame(Raw(1, 2, Bytes(254, 0))));
    EXPECT_THROW(BuildFrame(Raw(1, 2, Bytes(255, 0))), std::length_error);
}
