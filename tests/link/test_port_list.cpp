/*
 * Checks how a port's number is read from its name, how a list is sorted by it, and where ports
 * given by the caller are placed.
 */
#include <gtest/gtest.h>

#include "link/port_list.h"

using namespace tessaly;

namespace {

struct NumberRow {
    const char* name;
    int number;
};

class PortNumberOf : public ::testing::TestWithParam<NumberRow> {};

TEST_P(PortNumberOf, IsTheNumberAtTheEnd) {
    EXPECT_EQ(PortNumber(GetParam().name), GetParam().number);
}

// Digits count only at the very end: rfcomm0x gives -1, as do names without digits, which keeps
// them apart from a real 0.
INSTANTIATE_TEST_SUITE_P(PortList, PortNumberOf,
                         ::testing::Values(NumberRow{"ttyUSB0", 0}, NumberRow{"ttyS12", 12},
                                           NumberRow{"COM3", 3}, NumberRow{"/dev/pts/107", 107},
                                           NumberRow{"ttyACM", -1}, NumberRow{"rfcomm0x", -1},
                                           NumberRow{"", -1}));

TEST(PortList, SortsByNumberThenNameWithUnnumberedLast) {
    std::vector<SerialPortEntry> ports;
    for (const char* n : {"ttyUSB10", "ttyX", "ttyUSB2", "ttyUSB0", "ttyS0", "ttyS2"})
        ports.push_back({n, n, PortNumber(n)});
    SortPorts(ports);
    QStringList order;
    for (const auto& p : ports) order << p.name;
    // Equal numbers go by name, so ttyS0 precedes ttyUSB0; 10 follows 2 numerically; ttyX goes
    // last although its -1 is the smallest.
    EXPECT_EQ(order, (QStringList{"ttyS0", "ttyUSB0", "ttyS2", "ttyUSB2", "ttyUSB10", "ttyX"}));
}

TEST(PortList, GivenPortsComeFirstInTheirOrderAndOnce) {
    const auto ports = ListSerialPorts({"/dev/pts/9", "/dev/pts/3", "/dev/pts/9"});
    // Other entries may follow the two given, so only a minimum is required, which also keeps the
    // indexing below in bounds.
    ASSERT_GE(ports.size(), 2u);
    EXPECT_EQ(ports[0].location, "/dev/pts/9");
    EXPECT_EQ(ports[1].location, "/dev/pts/3");
    for (std::size_t i = 2; i < ports.size(); ++i) EXPECT_NE(ports[i].location, "/dev/pts/9");
}

}  // namespace
