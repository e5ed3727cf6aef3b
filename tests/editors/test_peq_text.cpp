// The band editor's step texts.

#include <gtest/gtest.h>

#include "editors/peq_text.h"

namespace tessaly {
namespace {

TEST(FrequencyRule, ShownHertzBelowOneKilohertzElseKilohertz) {
    // Steps count from 1 kHz (index 170).
    const struct {
        int step;
        const char* text;
    } rows[] = {{0, "1.00KHz"}, {-170, "19.7Hz"}, {-1, "977.2Hz"}, {130, "20.16KHz"}};
    for (const auto& r : rows) EXPECT_EQ(FreqStepText(r.step).toStdString(), r.text) << r.step;
}

}  // namespace
}  // namespace tessaly
