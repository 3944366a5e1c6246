// The board clock file: what it accepts, and the board time it gives.
#include "sim/board_clock.hpp"

#include <gtest/gtest.h>

namespace {

TEST(BoardClockFile, ReadsThreeWholeNumbers) {
    struct Case {
        const char* text;
        bool ok;
        sim::BoardClock clock;
    } cases[] = {
        {"1000000000 1797235170000000000 10\n", true, {1000000000, 1797235170000000000, 10}},
        {"5 6 1", true, {5, 6, 1}},
        {"5 6 0\n", false, {}},      // a clock that does not run
        {"5 6\n", false, {}},
        {"5 6 10 7\n", false, {}},   // something after the speed
        {"-5 6 10\n", false, {}},
        {"five 6 10\n", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        sim::BoardClock got{1, 2, 3};
        ASSERT_EQ(sim::parseBoardClock(c.text, &got), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(got.real_ns, c.clock.real_ns) << c.text;
        EXPECT_EQ(got.board_ns, c.clock.board_ns) << c.text;
        EXPECT_EQ(got.speed, c.clock.speed) << c.text;
    }
}

// Board time runs speed times as fast as the real clock from the pair of readings, also before it.
TEST(BoardClockFile, RunsAtItsSpeedFromItsReading) {
    const sim::BoardClock clock{1000000000, 1797235170000000000, 10};
    EXPECT_EQ(sim::boardNanos(clock, 1000000000), 1797235170000000000);
    EXPECT_EQ(sim::boardNanos(clock, 1250000000), 1797235172500000000);
    EXPECT_EQ(sim::boardNanos(clock, 900000000), 1797235169000000000);
}

TEST(BoardClockFile, StampsInMicroseconds) {
    char stamp[32];
    EXPECT_EQ(sim::formatStamp(stamp, sizeof stamp, 1797235172509999999), 19);
    EXPECT_STREQ(stamp, " @1797235172.509999");
}

}  // namespace
