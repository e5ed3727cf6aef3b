/*
 * Feeds byte chunks, cut as a link might deliver them, to a FrameAssembler and checks which whole
 * frames come out and in what order. One assembler lives through all the chunks of a case, so what
 * it keeps between calls is part of the result. The cases mix good frames with noise, split marks,
 * false starts and damaged frames, where the assembler must find its way back to the next good
 * frame.
 */
#include <gtest/gtest.h>

#include "sim/frame_assembler.h"
#include "sim_test_util.h"

using namespace tessaly;
using tessaly::sim::FrameAssembler;
using tessaly::sim::testing::EditorFrame;

namespace {

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kHello = EditorFrame(0x10);  // 10 02 00 01 01 10 10 03 ..: 10 inside
const Bytes kGain = EditorFrame(0x34, {4, 0x18, 0x01});
const Bytes kTricky = EditorFrame(0x3D, {4, 0x10, 0x03, 0x10, 0x02, 0, 0, 0, 0});  // marks in the payload

// The chunks are fed one after another, and frames lists what they must yield together; how the
// frames spread over the single Feed calls is not checked.
struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<Bytes> frames;
};

class Assembly : public ::testing::TestWithParam<Case> {};

TEST_P(Assembly, YieldsTheFramesInOrder) {
    FrameAssembler a;
    std::vector<Bytes> got;
    for (const Bytes& chunk : GetParam().chunks) {
        const auto frames = a.Feed(chunk);
        got.insert(got.end(), frames.begin(), frames.end());
    }
    EXPECT_EQ(got, GetParam().frames);
}

std::vector<Bytes> ByteByByte(const Bytes& b) {
    std::vector<Bytes> out;
    for (std::uint8_t x : b) out.push_back({x});
    return out;
}

// In FalseStartWithHugeLength the length byte 0xF0 claims 240 more bytes. An assembler that simply
// waited for them would swallow the real frame behind it.
INSTANTIATE_TEST_SUITE_P(
    Sim, Assembly,
    ::testing::Values(
        Case{"Whole", {kGain}, {kGain}},
        Case{"ByteByByte", ByteByByte(Cat({kHello, kTricky})), {kHello, kTricky}},
        Case{"BackToBack", {Cat({kHello, kGain, kTricky})}, {kHello, kGain, kTricky}},
        Case{"GarbageBefore", {Cat({{0x00, 0x10, 0x03, 0xFF, 0x10}, kGain})}, {kGain}},
        Case{"StartMarkSplitAcrossReads",
             {{0x55, 0x10}, Cat({{0x02}, Bytes(kGain.begin() + 2, kGain.end())})},
             {kGain}},
        // A stray 10 02 whose length byte points past everything that follows.
        Case{"FalseStartWithHugeLength", {Cat({{0x10, 0x02, 0x00, 0x01, 0xF0}, kHello})}, {kHello}},
        Case{"FalseStartWithZeroLength", {Cat({{0x10, 0x02, 0x00, 0x01, 0x00}, kHello})}, {kHello}},
        // A frame cut short by lost bytes, followed by the sender's retry.
        Case{"TruncatedThenRetry", {Bytes(kGain.begin(), kGain.end() - 3), kGain}, {kGain}},
        Case{"DamagedEndMarkSkipped",
             {Cat({Bytes(kGain.begin(), kGain.end() - 2), {0x04, 0x00}, kHello})},
             {kHello}},
        Case{"IncompleteWaits", {Bytes(kGain.begin(), kGain.end() - 1)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameAssemblerTest, KeepsOnlyWhatMayStillBecomeAFrame) {
    FrameAssembler a;
    a.Feed(Bytes{0x01, 0x02, 0x03});
    EXPECT_EQ(a.Pending(), 0u);
    // The first four bytes are the start mark and both addresses. They may still grow into a
    // frame, so they stay pending, whereas the noise above is dropped at once.
    a.Feed(Bytes(kGain.begin(), kGain.begin() + 4));
    EXPECT_EQ(a.Pending(), 4u);
    EXPECT_EQ(a.Feed(Bytes(kGain.begin() + 4, kGain.end())), std::vector<Bytes>{kGain});
    EXPECT_EQ(a.Pending(), 0u);
}

}  // namespace
