// A short lossy-link soak: random edits of every kind through the real engine to the simulated
// unit, which loses and damages frames. The link recovers every loss by itself, or the user is told
// by a link error; the unit never silently ends up with another program than the editor shows. On a
// line that only loses and alters reply bytes, every damaged answer is known as one and sent for
// again at once: no reply time-out runs out and nothing fails.

#include <gtest/gtest.h>

#include "testing/soak.h"

using namespace tessaly::test;

namespace {

class Soak : public ::testing::TestWithParam<SoakConfig> {};

TEST_P(Soak, UnitEndsEqualToTheModelOrTheUserWasTold) {
    const SoakConfig cfg = GetParam();
    const SoakResult r = RunSoak(cfg);
    RecordProperty("figures", Describe(cfg, r));
    std::cout << Describe(cfg, r) << "\n";
    ASSERT_TRUE(r.readOut);
    EXPECT_TRUE(r.settled);
    EXPECT_EQ(r.handlerFailures, 0u);
    EXPECT_GT(r.stats.retransmissions, 0u);  // the faults really struck
    if (r.linkErrors == 0) {
        EXPECT_EQ(r.editsMade, cfg.edits);
        EXPECT_EQ(r.differingBytes, 0);
    }
    if (cfg.dropFrames == 0) {
        EXPECT_EQ(r.linkErrors, 0u);
        EXPECT_EQ(r.stats.timeouts, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Link, Soak,
                         ::testing::Values(SoakConfig{.edits = 2000, .dropFrames = 0.02, .seed = 7},
                                           SoakConfig{.edits = 1000, .dropFrames = 0.20, .seed = 8},
                                           SoakConfig{.edits = 1000,
                                                      .dropFrames = 0,
                                                      .dropBytes = 0.001,
                                                      .corruptBytes = 0.001,
                                                      .timeoutMs = 1000,
                                                      .seed = 9}),
                         [](const auto& info) {
                             if (info.param.dropFrames == 0) return "NoisyLine";
                             return info.param.dropFrames > 0.1 ? "TwentyPercent" : "TwoPercent";
                         });

}  // namespace
