// The board clock as readers see it, and the stamps of its lines.
#include "sim/board_clock.hpp"

#include <gtest/gtest.h>

namespace {

// A reading maps any real time to the board time it read: the clock moves only when the board
// waits, never with real time; a clock that ran with real time would move by the difference.
TEST(BoardClockFile, AReadingStandsStillWithRealTime) {
    const sim::BoardClock reading{1000000000, 1797235170000000000, 0};
    EXPECT_EQ(sim::boardNanos(reading, 1250000000), 1797235170000000000);
    const sim::BoardClock running{1000000000, 1797235170000000000, 1};
    EXPECT_EQ(sim::boardNanos(running, 1250000000), 1797235170250000000);
}

TEST(BoardClockFile, StampsInMicroseconds) {
    char stamp[32];
    EXPECT_EQ(sim::formatStamp(stamp, sizeof stamp, 1797235172509999999), 19);
    EXPECT_STREQ(stamp, " @1797235172.509999");
}

}  // namespace
