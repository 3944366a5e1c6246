// The tick handler's counting, flags and wrap at a day, driven directly.
#include "lanpowerd/core/tick.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "lanpowerd/core/records.hpp"

namespace {

struct Flags {
    int seconds;
    bool poll;
    bool reload;
};

Flags tickFrom(int seconds, int signal_number = SIGALRM) {
    tick_seconds = seconds;
    poll_due = 0;
    reload_due = 0;
    onTick(signal_number);
    return {tick_seconds, poll_due == 1, reload_due == 1};
}

}  // namespace

TEST(OnTick, CountsSecondsRaisesFlagsAndWrapsAtADay) {
    struct Case {
        int before;
        int after;
        bool poll;
    } cases[] = {
        {0, 1, false}, {1, 2, true}, {2, 3, false}, {3, 4, true},
        {86398, 86399, false}, {86399, 0, true}, {0, 1, false},
    };
    for (auto c : cases) {
        Flags f = tickFrom(c.before);
        EXPECT_EQ(f.seconds, c.after) << "from " << c.before;
        EXPECT_EQ(f.poll, c.poll) << "from " << c.before;
        EXPECT_TRUE(f.reload) << "from " << c.before;
    }
}

TEST(OnTick, OtherSignalsChangeNothing) {
    Flags f = tickFrom(41, SIGUSR1);
    EXPECT_EQ(f.seconds, 41);
    EXPECT_FALSE(f.poll);
    EXPECT_FALSE(f.reload);
}

TEST(OnTick, FlagsStayRaisedUntilTheLoopClearsThem) {
    // A tick at an odd count during a pending poll tick leaves poll_due raised: requests are
    // absorbed, not queued or lost.
    tick_seconds = 4;
    poll_due = 1;
    onTick(SIGALRM);
    EXPECT_EQ(poll_due, 1);
    EXPECT_EQ(tick_seconds, 5);
}
