// The board clock under sim/run: a start date, a speed-up that paces the interval timer, sleeps
// and the wall clock alike, children that continue the program's clock, clock files kept in the
// board's own shared memory, and libfaketime's shared lock that a killed process cannot keep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::SimBoard;

namespace {

RunOptions speed(int factor, const std::string& start = "") {
    RunOptions options;
    options.speed = factor;
    options.faketime = start;
    options.timeout_s = 20;
    return options;
}

// The daemons' pacing: a one-second ITIMER_REAL and 20 ms sleeps. At x10, ten ticks and ten
// board seconds pass per real second, and the loop still sleeps about 50 times per tick. A busy
// machine can only lose ticks (expiries that come while the probe waits to run merge into one)
// and loop passes; the bounds tell that from a part left unscaled, which is off by ten times.
TEST(BoardClock, SpeedUpPacesTheIntervalTimerSleepsAndWallClockAlike) {
    SimBoard board;
    const auto started = std::chrono::steady_clock::now();
    auto r = board.run("tick_probe", {"20"}, speed(10));
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(r.status, 0) << r.err;
    int ticks = 0;
    long passes = 0;
    long long wall_ms = 0, real_ms = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "ticks=%d passes=%ld wall_ms=%lld real_ms=%lld", &ticks, &passes, &wall_ms,
                          &real_ms),
              4)
        << r.out;
    EXPECT_EQ(ticks, 20);
    if (simtest::onMips()) {
        // Inside qemu even the raw monotonic clock is the emulator's faked one: real time is
        // judged from outside, launch included.
        EXPECT_LT(took, 10.0) << "ten ticks per real second";
    } else {
        EXPECT_GE(real_ms, 1900) << "ten ticks per real second";
        EXPECT_LT(real_ms, 10000) << "ten ticks per real second";
    }
    EXPECT_GE(wall_ms, 19000) << "one board second per tick";
    EXPECT_LT(wall_ms, 30000) << "one board second per tick";
    EXPECT_GT(passes, 20 * 5 * 2) << "sleeps sped up: five passes per tick at real speed";
}

// Board time runs through midnight: the children's date continues the program's clock (it would
// start again at 23:59:50 without FAKETIME_DONT_RESET).
TEST(BoardClock, StartsAtTheDateAndChildrenContinueIt) {
    SimBoard board;
    auto r = board.run("/bin/sh", {"-c", "date '+%a %F %T'; sleep 20; date '+%a %F %T'"},
                       speed(10, "@2026-12-14 23:59:50"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = r.out.substr(0, r.out.find('\n'));
    const std::string second = r.out.substr(r.out.find('\n') + 1);
    EXPECT_EQ(first.substr(0, 21), "Mon 2026-12-14 23:59:") << r.out;
    EXPECT_EQ(second.substr(0, 22), "Tue 2026-12-15 00:00:1") << r.out;
}

// libfaketime keeps its clock in shared memory named by the pid, in the board's private /dev/shm:
// a killed program leaves nothing on the machine, and programs side by side never meet there.
TEST(BoardClock, ClockFilesStayInTheBoardsOwnSharedMemory) {
    SimBoard board;
    auto lister = board.start("/bin/sh", {"-c", "ls /dev/shm; exec sleep 100"}, speed(10));
    auto other = board.start("/bin/sh", {"-c", "ls /dev/shm; exec sleep 100"}, speed(10));
    const std::string shm = "faketime_shm_" + std::to_string(lister->pid());
    ASSERT_TRUE(simtest::waitUntil([&] { return lister->outSoFar().find(shm) != std::string::npos; }, 10))
        << lister->outSoFar();
    ASSERT_TRUE(simtest::waitUntil([&] { return !other->outSoFar().empty(); }, 10));
    EXPECT_EQ(other->outSoFar().find(shm), std::string::npos) << other->outSoFar();
    EXPECT_NE(access(("/dev/shm/" + shm).c_str(), F_OK), 0) << "on the machine";
}

// Every process of the board shares libfaketime's lock with the board's first program. A process
// killed while it holds it (a probe the daemon ends as it starts) must not keep the board's later
// processes from starting: before, the shell below waited at its start for ever.
TEST(BoardClock, AProcessKilledHoldingTheClockLockStopsNoOtherFromStarting) {
    SIMTEST_SKIP_ON_MIPS("the lock is the host's libfaketime's; the MIPS programs' children are host processes");
    SimBoard board;
    auto r = board.run("shim_probe", {"clock-lock", "date +%F"}, speed(10, "@2026-12-14 08:00:00"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2026-12-14\nstatus=0\n") << r.err;
}

}  // namespace
