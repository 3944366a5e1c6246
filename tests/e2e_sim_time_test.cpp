// The board clock under sim/run: it moves only while every process of the board waits, to the
// earliest time one of them waits for, so sleeps, the interval timer and the clock reads agree
// exactly, work takes no board time, programs started apart share the clock, and a test holds it,
// lets it go on and steps its wall clock.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::SimBoard;

namespace {

RunOptions clockOptions(int speed, const std::string& start = "") {
    RunOptions options;
    options.speed = speed;
    options.faketime = start;
    options.timeout_s = 60;
    return options;
}

// The daemons' pacing: a one-second ITIMER_REAL and 20 ms sleeps. On the board clock each tick
// comes after exactly 50 sleeps and the wall clock moves exactly one second per tick, paced or not,
// on the host and under qemu alike.
TEST(BoardClock, TheIntervalTimerSleepsAndWallClockAgreeExactly) {
    for (int speed : {simtest::kUnpaced, 10}) {
        SimBoard board;
        auto r = board.run("tick_probe", {"20"}, clockOptions(speed));
        ASSERT_EQ(r.status, 0) << r.err;
        int ticks = 0;
        long passes = 0;
        long long wall_ms = 0, real_ms = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "ticks=%d passes=%ld wall_ms=%lld real_ms=%lld", &ticks, &passes,
                              &wall_ms, &real_ms),
                  4)
            << r.out;
        EXPECT_EQ(ticks, 20) << "speed " << speed;
        EXPECT_EQ(wall_ms, 20000) << "speed " << speed;
        EXPECT_EQ(passes, 20 * 50) << "speed " << speed;
        if (speed == 10 && !simtest::onMips()) EXPECT_GE(real_ms, 2000) << "no faster than ten times real time";
    }
}

// Board time runs through midnight: the children's date continues the program's clock, and an
// hour's sleep takes no hour of real time (the test's timeout is a minute).
TEST(BoardClock, StartsAtTheDateAndChildrenContinueIt) {
    SimBoard board;
    auto r = board.run("/bin/sh", {"-c", "date '+%a %F %T'; sleep 20; date '+%a %F %T'; sleep 3600; date '+%T'"},
                       clockOptions(simtest::kUnpaced, "@2026-12-14 23:59:50"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Mon 2026-12-14 23:59:50\nTue 2026-12-15 00:00:10\n01:00:10\n");
}

// A process that works holds the clock: a shell counting for a while between two clock reads
// reads the same time twice.
TEST(BoardClock, WorkTakesNoBoardTime) {
    SimBoard board;
    auto r = board.run("/bin/sh",
                       {"-c", "date +%s.%N; i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done; date +%s.%N"},
                       clockOptions(simtest::kUnpaced, "@2026-12-14 08:00:00"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(r.out, first + "\n" + first + "\n");
}

// Two programs started by separate sim/runs share one clock: while the board is held, a second
// program reads the very time the first one's board stands at; a step moves both wall clocks, and
// the board goes on from the hold when let go.
TEST(BoardClock, ProgramsOfOneBoardShareTheClockAndATestHoldsAndStepsIt) {
    SimBoard board;
    board.holdUntil("+100");
    auto sleeper = board.start("/bin/sh", {"-c", "while :; do sleep 7; done"},
                               clockOptions(simtest::kUnpaced, "@2026-12-14 08:00:00"));
    board.holdUntil("@2026-12-14 08:01:40");
    EXPECT_DOUBLE_EQ(board.boardSeconds(), 100);
    auto r = board.run("/bin/date", {"+%T"}, clockOptions(simtest::kUnpaced));
    EXPECT_EQ(r.out, "08:01:40\n") << r.err;
    board.stepClock("-3600");
    r = board.run("/bin/date", {"+%T"}, clockOptions(simtest::kUnpaced));
    EXPECT_EQ(r.out, "07:01:40\n") << r.err;
    EXPECT_DOUBLE_EQ(board.boardSeconds(), 100) << "a step moves only the wall clock";
    board.holdUntil("+50");
    EXPECT_DOUBLE_EQ(board.boardSeconds(), 150);
    board.letGo();
    ASSERT_TRUE(simtest::waitUntil([&] { return board.boardSeconds() > 1000; }, 30));
    EXPECT_TRUE(sleeper->running());
}

// A held board still takes signals: the shell's trap runs at once, at the board time of the hold.
TEST(BoardClock, AHeldBoardStillTakesSignals) {
    SimBoard board;
    board.holdUntil("+5");
    auto shell = board.start("/bin/sh", {"-c", "trap 'date +%T; exit 0' USR1; sleep 3600 & wait"},
                             clockOptions(simtest::kUnpaced, "@2026-12-14 08:00:00"));
    board.holdUntil("@2026-12-14 08:00:05");
    kill(shell->hostPid(), SIGUSR1);
    ASSERT_TRUE(shell->wait(30));
    EXPECT_EQ(shell->stop().out, "08:00:05\n");
}

// An idle daemon on an unpaced board: an hour of poll ticks, every one of them.
TEST(BoardClock, AnIdleDaemonRunsABoardHourUnpaced) {
    SimBoard board;
    board.holdUntil("+3600");
    RunOptions options = clockOptions(simtest::kUnpaced, "@2026-12-14 08:00:00");
    options.trace_clock = true;
    auto daemon = board.start("lanpowerd", {"timer"}, options);
    board.holdUntil("@2026-12-14 09:00:00");
    int ticks = 0;
    for (const auto& t : board.trace()) ticks += t.op == "read" && t.reg == 0x70;
    EXPECT_EQ(ticks, 1799) << "a poll tick every two board seconds, the first at the start";
    EXPECT_TRUE(daemon->running());
}

}  // namespace
