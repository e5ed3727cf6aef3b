// The conversation's rules as the link applies them: which frame may answer which, how short a
// reply may be, and what counts as a whole frame.

#include <gtest/gtest.h>

#include "protocol/codes.h"
#include "protocol/frame_layout.h"

using namespace tessaly;

namespace {

// Address 0 is the editor and 1 the unit. Answer swaps the two, as a reply travels the other way.
Bytes Request(std::uint8_t code, Bytes payload = {}) {
    return EncodeFrame(0, 1, code, payload);
}
Bytes Answer(std::uint8_t code, Bytes payload = {}) {
    return EncodeFrame(1, 0, code, payload);
}

// The name becomes the suffix of the generated test, so it must be unique and made of letters,
// digits or underscores.
struct AnswerRow {
    const char* name;
    Bytes request;
    Bytes reply;
    bool answers;
};

class MayAnswer : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(MayAnswer, FollowsTheUnitsReplyTable) {
    const AnswerRow& row = GetParam();
    // The code:: prefix is needed because the fixture class has the same name as the function.
    EXPECT_EQ(code::MayAnswer(row.request, row.reply), row.answers);
}

// The rows cover replies where any frame will do, replies that must carry one code, and replies
// whose first payload byte must repeat the request's. A kReadBlock request is answered under
// kSelectStored: block 4 accepts {4, 9} and refuses {3, 9}. A kSelectStored request itself takes
// an acknowledgement, so a matching code and number are not enough there.
INSTANTIATE_TEST_SUITE_P(
    Protocol, MayAnswer,
    ::testing::Values(
        AnswerRow{"ParameterTakesAnyFrame", Request(code::kGain, {5, 0, 1}), Answer(code::kLevels), true},
        AnswerRow{"PollTakesAnyFrame", Request(code::kPoll), Answer(code::kLockState), true},
        AnswerRow{"UnknownCodeTakesAnyFrame", Request(200), Answer(code::kAck), true},
        AnswerRow{"HelloNeedsHello", Request(code::kHello), Answer(code::kAck), false},
        AnswerRow{"HelloAnswered", Request(code::kHello), Answer(code::kHello), true},
        AnswerRow{"StoreNeedsAck", Request(code::kStore, {3}), Answer(code::kSlotTable), false},
        AnswerRow{"StoreAcked", Request(code::kStore, {3}), Answer(code::kAck), true},
        AnswerRow{"ReadBlockAnsweredByItsBlock", Request(code::kReadBlock, {4}),
                  Answer(code::kSelectStored, {4, 9}), true},
        AnswerRow{"ReadBlockNotByAnother", Request(code::kReadBlock, {4}),
                  Answer(code::kSelectStored, {3, 9}), false},
        AnswerRow{"ReadBlockNotByAck", Request(code::kReadBlock, {4}), Answer(code::kAck), false},
        AnswerRow{"StoredBlockEchoes", Request(code::kReadStoredBlock, {8}),
                  Answer(code::kReadStoredBlock, {8}), true},
        AnswerRow{"NameForAnotherSlot", Request(code::kReadName, {7}), Answer(code::kReadName, {6}), false},
        AnswerRow{"DownloadEchoesBlock", Request(code::kDownload, {2, 5}), Answer(code::kDownload, {2}),
                  true},
        AnswerRow{"SelectStoredIsAcked", Request(code::kSelectStored, {4}), Answer(code::kSelectStored, {4}),
                  false},
        AnswerRow{"EchoNeedsAPayload", Request(code::kReadName, {0}), Answer(code::kReadName), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The sizes add up from what a reply carries: 25 is three bytes for eight channels plus a flag
// byte, 51 a block number plus 50 image bytes, and 15 a slot number plus a 14-character name.
TEST(Protocol, MinimumPayloadsCoverWhatTheReplyHandlingReads) {
    EXPECT_EQ(code::MinReplyPayload(code::kLockState), 7u);
    EXPECT_EQ(code::MinReplyPayload(code::kLevels), 25u);
    EXPECT_EQ(code::MinReplyPayload(code::kSelectStored), 51u);
    EXPECT_EQ(code::MinReplyPayload(code::kReadName), 15u);
    EXPECT_EQ(code::MinReplyPayload(code::kSlotTable), 30u);
    EXPECT_EQ(code::MinReplyPayload(code::kReadEeprom), 34u);
    EXPECT_EQ(code::MinReplyPayload(code::kAck), 0u);
    EXPECT_EQ(code::MinReplyPayload(code::kIdentity), 0u);  // a short identity is refused by its text
}

TEST(Protocol, WholeFramesAreTold) {
    // The fixed frame the editor sends to look for units: command 0x16 to address 1.
    const Bytes worked = EncodeFrame(0, 1, 0x16, {});
    // After the start mark 10 02 come sender, receiver, a length of 1 that counts the code and
    // payload, and the code. The end mark 10 03 follows, then the XOR of the eight bytes before
    // it, 0x17.
    EXPECT_EQ(worked, (Bytes{0x10, 0x02, 0x00, 0x01, 0x01, 0x16, 0x10, 0x03, 0x17}));
    EXPECT_TRUE(FrameIntact(worked));

    Bytes wrongCheck = worked;
    wrongCheck.back() ^= 1;
    // The check byte is recomputed after the end mark is changed, so the end mark is the sole
    // reason for refusal.
    Bytes wrongEnd = worked;
    wrongEnd[7] = 0x04;
    wrongEnd.back() = XorOf(std::span(wrongEnd).first(8));
    // The length is zero and the check byte 0x00 is the correct XOR, so what fails this frame is
    // the absence of a command code.
    const Bytes noCode{0x10, 0x02, 0x01, 0x00, 0x00, 0x10, 0x03, 0x00};
    for (const Bytes& f : {wrongCheck, wrongEnd, noCode, Bytes(worked.begin(), worked.end() - 1)})
        EXPECT_FALSE(FrameIntact(f));
}

}  // namespace
