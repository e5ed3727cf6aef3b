// The edit history of the model: what makes one step, which edits are kept, the bound, and which
// reads of the unit start a new history.

#include <gtest/gtest.h>

#include "reply_test_host.h"

namespace tessaly {
namespace {

using reply_test::FakeReplyHost;
using reply_test::kUnitId;
using What = StepName::What;

struct EditHistoryModel : ::testing::Test {
    FakeReplyHost host;
    LUnitControl model{&host};
};

TEST_F(EditHistoryModel, WhatMakesOneStep) {
    const PresetImage start = model.image;
    // Nested steps join the outer one, which keeps the first name given.
    model.BeginStep();
    model.BeginStep({What::Link});
    model.SetGain(4, 10);
    model.EndStep();
    model.SetMute(5, true);
    model.EndStep();
    ASSERT_EQ(model.History().UndoCount(), 1u);
    EXPECT_EQ(model.History().UndoName(), (StepName{What::Link}));

    // A step that ends where it began is no step; nor are writes while the screen is refreshed.
    model.BeginStep();
    const std::uint16_t gain = model.gain(0);
    model.SetGain(0, 300);
    model.SetGain(0, gain);
    model.EndStep();
    host.updating = true;
    model.SetGain(1, 5);
    host.updating = false;
    // Neither are the test signal nor the working status, which say how the unit runs.
    model.SetTestSignal(2, 7);
    model.SetWorkStatus(1);
    EXPECT_EQ(model.History().UndoCount(), 1u);

    // A setter outside a step is a step of its own, named by it.
    model.SetPeqBand(6, 2, {100, 100, 20, 1}, true);
    EXPECT_EQ(model.History().UndoName(), (StepName{What::Peq, 6, 2}));
    ASSERT_TRUE(model.Undo());
    ASSERT_TRUE(model.Undo());
    EXPECT_FALSE(model.Undo());
    EXPECT_EQ(model.gain(4), start.U16(layout::OutputAt(0) + layout::kOutGain));
    EXPECT_EQ(model.muted(5), 0);
    // What was not recorded stays.
    EXPECT_EQ(model.gain(1), 5);
    EXPECT_EQ(model.toneMode(), 2);
    // A new edit drops what could have been redone.
    EXPECT_EQ(model.History().RedoCount(), 2u);
    model.SetDelay(7, 40);
    EXPECT_FALSE(model.History().CanRedo());
}

TEST_F(EditHistoryModel, TheOldestStepsGoBeyondTheBound) {
    const std::size_t extra = 5;
    for (std::size_t i = 1; i <= EditHistory::kMaxSteps + extra; ++i)
        model.SetDelay(4, static_cast<std::uint16_t>(i));
    EXPECT_EQ(model.History().UndoCount(), EditHistory::kMaxSteps);
    while (model.Undo()) {
    }
    EXPECT_EQ(model.delay(4), extra);
}

// Receives the nine program blocks of `img` as the unit sends them.
void ReadProgram(ReplyHandler& handler, const PresetImage& img) {
    for (int n = 0; n < kBlockCount; ++n) {
        Bytes f{
            kDle, kStx, kUnitId, 0x00, 1 + 1 + kBlockSize, code::kSelectStored, static_cast<std::uint8_t>(n)};
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            const std::size_t at = kBlockSize * static_cast<std::size_t>(n) + i;
            f.push_back(at < layout::kImageSize ? img.U8(at) : 0);
        }
        f.push_back(kDle);
        f.push_back(kEtx);
        f.push_back(XorOf(f));
        handler.OnFrameReceived(f);
    }
}

TEST_F(EditHistoryModel, OnlyTheReadConfirmingACopyKeepsTheHistory) {
    ReplyHandler handler{model, host, host};
    const Bytes ack{kDle, kStx, kUnitId, 0x00, 1, code::kAck, kDle, kEtx};
    auto acknowledge = [&](PendingStep step) {
        Bytes f = ack;
        f.push_back(XorOf(f));
        handler.pendingStep = step;
        handler.OnFrameReceived(f);
    };
    const struct {
        PendingStep before;  // None: the read of a connection
        bool kept;
    } rows[] = {{PendingStep::CopySent, true},
                {PendingStep::None, false},
                {PendingStep::RecallSent, false},
                {PendingStep::FactorySent, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.before));
        model.SetGain(2, static_cast<std::uint16_t>(model.gain(2) + 1));
        ASSERT_TRUE(model.History().CanUndo());
        if (r.before != PendingStep::None) acknowledge(r.before);
        ReadProgram(handler, model.image);
        EXPECT_EQ(model.History().CanUndo(), r.kept);
        model.StartNewHistory();
    }
}

}  // namespace
}  // namespace tessaly
