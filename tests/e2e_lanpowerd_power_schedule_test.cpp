// lanpowerd's weekly schedules and port power control on the simulated board: each scenario
// starts the board clock a few seconds before its edge, runs it sped up, and reads the board time
// of every Operating Mode write from the stamped register trace. How soon a switch follows its
// edge is judged by the order of the ticks, not by board seconds, which a busy machine stretches.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::SimBoard;
using simtest::TraceLine;
using simtest::setItem;
using simtest::waitUntil;

namespace {

// Twenty board seconds per real second: a poll tick every 0.1 s real, a scenario of a minute in
// 3 s. Runs at x50 passed as well; x20 leaves room for a busy machine.
constexpr int kSpeed = 20;

RunOptions boardClockFrom(const std::string& start) {
    RunOptions options;
    options.faketime = start;
    options.speed = kSpeed;
    options.timeout_s = 60;
    options.trace_clock = true;
    return options;
}

// A schedule record's 16 entries: the values given, then zeros.
std::string entries(const std::vector<int>& first) {
    std::string text;
    for (int e = 0; e < 16; ++e) {
        if (e > 0) text += ",";
        text += std::to_string(e < static_cast<int>(first.size()) ? first[e] : 0);
    }
    return text;
}

void setSchedule(SimBoard& board, int k, int mode, int start, int end, int reboot) {
    const std::string record = "[" + std::to_string(k) + "]";
    setItem(board, "sched_mode" + record, entries({mode}));
    setItem(board, "sched_start" + record, entries({start}));
    setItem(board, "sched_end" + record, entries({end}));
    setItem(board, "sched_reboot" + record, entries({reboot}));
}

// A board time as the schedules see it: "Mon 08:00:01", seconds since Sunday 00:00, and the
// clock as stamped.
struct BoardTime {
    std::string text;
    long week_seconds;
    double clock;
};

BoardTime boardTime(double clock) {
    const time_t t = static_cast<time_t>(clock);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%a %H:%M:%S", &local);
    return {text, local.tm_wday * 86400L + local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec, clock};
}

// One write of the Operating Mode register by a poll tick.
struct Switch {
    BoardTime at;
    int value;
};

// What the poll ticks did so far: the board time at which each began (its temperature read) and
// the Operating Mode writes. The start-up's own writes, before the first tick, are left out.
struct Ticks {
    std::vector<BoardTime> starts;
    std::vector<Switch> switches;
};

Ticks ticksOf(const SimBoard& board) {
    Ticks ticks;
    for (const TraceLine& t : board.trace()) {
        if (t.op == "read" && t.reg == 0x70) ticks.starts.push_back(boardTime(t.clock));
        if (!ticks.starts.empty() && t.op == "write" && t.reg == 0x12)
            ticks.switches.push_back({boardTime(t.clock), t.value});
    }
    return ticks;
}

std::string describe(const Ticks& ticks) {
    std::string text = "ticks:";
    for (const BoardTime& t : ticks.starts) text += " " + t.text.substr(4);
    text += "\nswitches:";
    for (const Switch& s : ticks.switches) text += " " + s.at.text + "=" + std::to_string(s.value);
    return text;
}

// The clock of a start date "@YYYY-MM-DD HH:MM:SS" in local time, as the board reads it.
double clockOf(const std::string& start) {
    std::tm local{};
    strptime(start.c_str() + 1, "%Y-%m-%d %H:%M:%S", &local);
    local.tm_isdst = -1;
    return static_cast<double>(mktime(&local));
}

// How many ticks began at or after from and before until. A tick that begins at or after an edge
// reads the clock there, so a switch due at the edge comes, at the latest, in the first such
// tick: at most one begins between the edge and the switch.
int ticksBegunBetween(const Ticks& ticks, double from, double until) {
    int n = 0;
    for (const BoardTime& t : ticks.starts)
        if (t.clock >= from && t.clock < until) ++n;
    return n;
}

// The board clock at the start of the tick that made switch s.
double tickOf(const Ticks& ticks, const Switch& s) {
    double begun = -1;
    for (const BoardTime& t : ticks.starts)
        if (t.clock <= s.at.clock) begun = t.clock;
    return begun;
}

// Runs the daemon from start until a tick begins at least seconds board seconds after it.
Ticks runFor(SimBoard& board, const std::string& start, double seconds) {
    auto daemon = board.start("lanpowerd", {"timer"}, boardClockFrom(start));
    const double until = clockOf(start) + seconds;
    EXPECT_TRUE(waitUntil([&] {
        for (const TraceLine& t : board.trace())
            if (t.op == "read" && t.reg == 0x70 && t.clock >= until) return true;
        return false;
    }, 30)) << daemon->outSoFar() << describe(ticksOf(board));
    daemon->stop();
    return ticksOf(board);
}

constexpr long at(int wday, int hour, int minute, int second) {
    return wday * 86400L + hour * 3600L + minute * 60L + second;
}

void attachTwoDevices(SimBoard& board) {
    ASSERT_EQ(board.boardsim({"attach", "0", "class=3", "current=150", "voltage=52", "power=7"}).status, 0);
    ASSERT_EQ(board.boardsim({"attach", "1", "class=2", "current=100", "voltage=52", "power=5"}).status, 0);
}

// Monday 08:00 to 18:00 on port 0: on at the first tick of 08:00, not in the ticks of 07:59; off
// at the first tick of 18:00. At start the scheduled port is switched off by the first tick,
// though the start-up powered it with the other enabled ports.
TEST(LanpowerdPowerSchedule, WindowOpensAtEightAndClosesAtSix) {
    SimBoard board;
    attachTwoDevices(board);
    setSchedule(board, 0, 1, 10800, 11800, 0);

    setItem(board, "port_enable", "2,0,0,0");
    Ticks ticks = runFor(board, "@2026-12-14 07:59:40", 26);
    ASSERT_EQ(ticks.switches.size(), 2u) << describe(ticks);
    EXPECT_EQ(ticks.switches[0].value, 0x00) << describe(ticks);
    EXPECT_EQ(ticks.switches[0].at.text.substr(0, 9), "Mon 07:59") << describe(ticks);
    EXPECT_EQ(ticks.switches[1].value, 0x03) << describe(ticks);
    EXPECT_GE(ticks.switches[1].at.week_seconds, at(1, 8, 0, 0)) << describe(ticks);
    EXPECT_LE(ticksBegunBetween(ticks, clockOf("@2026-12-14 08:00:00"), ticks.switches[1].at.clock), 1)
        << "the first tick of 08:00\n" << describe(ticks);
    int ticks_at_0759 = 0;
    for (const BoardTime& t : ticks.starts)
        if (t.week_seconds > ticks.switches[0].at.week_seconds && t.week_seconds < at(1, 8, 0, 0)) ++ticks_at_0759;
    EXPECT_GE(ticks_at_0759, 1) << "ticks of 07:59 that left the port off\n" << describe(ticks);

    board.clearTrace();
    setItem(board, "port_enable", "2,1,0,0");
    ticks = runFor(board, "@2026-12-14 17:59:40", 26);
    ASSERT_EQ(ticks.switches.size(), 2u) << describe(ticks);
    EXPECT_EQ(ticks.switches[0].value, 0x0F) << describe(ticks);
    EXPECT_EQ(ticks.switches[1].value, 0x0C) << describe(ticks);
    EXPECT_GE(ticks.switches[1].at.week_seconds, at(1, 18, 0, 0)) << describe(ticks);
    EXPECT_LE(ticksBegunBetween(ticks, clockOf("@2026-12-14 18:00:00"), ticks.switches[1].at.clock), 1)
        << describe(ticks);
}

// An always-on schedule with a reboot minute Wednesday 03:00: port 0 goes off in the first tick
// of the minute, stays off for about 30 board seconds and comes back within the minute; port 1
// (plain enabled) is never touched. The status files show the port unpowered, then powered.
TEST(LanpowerdPowerSchedule, RebootMinuteHoldsThePortOffForThirtySeconds) {
    SimBoard board;
    attachTwoDevices(board);
    setSchedule(board, 1, 4, 0, 0, 30300);
    setItem(board, "port_sched_index", "1,0,0,0");
    setItem(board, "port_enable", "2,1,0,0");
    auto daemon = board.start("lanpowerd", {"timer"}, boardClockFrom("@2026-12-16 02:59:40"));
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_deli").rfind("2, 2,", 0) == 0; }, 30))
        << board.read("/tmp/poe_deli") << daemon->outSoFar();
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_deli").rfind("0, 2,", 0) == 0; }, 30))
        << board.read("/tmp/poe_deli") << describe(ticksOf(board));
    EXPECT_EQ(board.read("/tmp/poe_single_port_status_0").rfind("EnDis=Shutdown\nStatus=1\n", 0), 0u)
        << board.read("/tmp/poe_single_port_status_0");
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_deli").rfind("2, 2,", 0) == 0; }, 30))
        << board.read("/tmp/poe_deli") << describe(ticksOf(board));
    EXPECT_EQ(board.read("/tmp/poe_single_port_status_0").rfind("EnDis=Auto\nStatus=2\n", 0), 0u)
        << board.read("/tmp/poe_single_port_status_0");
    daemon->stop();

    const Ticks ticks = ticksOf(board);
    ASSERT_EQ(ticks.switches.size(), 3u) << describe(ticks);
    EXPECT_EQ(ticks.switches[0].value, 0x0F) << describe(ticks);
    EXPECT_EQ(ticks.switches[1].value, 0x0C) << describe(ticks);
    EXPECT_EQ(ticks.switches[2].value, 0x0F) << describe(ticks);
    const Switch& off = ticks.switches[1];
    const Switch& on = ticks.switches[2];
    const double minute = clockOf("@2026-12-16 03:00:00");
    EXPECT_GE(off.at.clock, minute) << describe(ticks);
    EXPECT_LE(ticksBegunBetween(ticks, minute, off.at.clock), 1) << "the first tick of the reboot minute\n"
                                                                  << describe(ticks);
    // Held while the clock is less than 30 seconds above the stamp: the whole second that the
    // switching tick read, somewhere between its start and its write. So the port comes back no
    // sooner than 30 seconds after that tick began, and in the first tick that begins 30 seconds
    // after the second of the write.
    EXPECT_GE(on.at.clock, std::floor(tickOf(ticks, off)) + 30) << describe(ticks);
    EXPECT_LE(ticksBegunBetween(ticks, std::floor(off.at.clock) + 30, on.at.clock), 1) << describe(ticks);
    EXPECT_EQ(on.at.text.substr(0, 9), "Wed 03:00") << "within the reboot minute\n" << describe(ticks);
}

// Saturday 23:59 to Sunday 00:00: the keys start again at 0, the always-on and enabled ports
// stay on, a window from Saturday 22:00 to Sunday 02:00 (start above end) never opens, and only
// the port whose window opens at Sunday 00:00 is switched.
TEST(LanpowerdPowerSchedule, WeekWrapsWithoutASpuriousSwitch) {
    SimBoard board;
    setSchedule(board, 0, 4, 0, 0, 30300);
    setSchedule(board, 1, 1, 62200, 200, 0);
    setSchedule(board, 2, 1, 0, 5, 0);
    setItem(board, "port_sched_index", "0,0,1,2");
    setItem(board, "port_enable", "1,2,2,2");
    const Ticks ticks = runFor(board, "@2026-12-19 23:59:40", 28);
    ASSERT_EQ(ticks.switches.size(), 2u) << describe(ticks);
    EXPECT_EQ(ticks.switches[0].value, 0x0F) << describe(ticks);
    EXPECT_EQ(ticks.switches[0].at.text.substr(0, 9), "Sat 23:59") << describe(ticks);
    EXPECT_EQ(ticks.switches[1].value, 0xCF) << describe(ticks);
    EXPECT_EQ(ticks.switches[1].at.text.substr(0, 9), "Sun 00:00") << describe(ticks);
    EXPECT_LE(ticksBegunBetween(ticks, clockOf("@2026-12-20 00:00:00"), ticks.switches[1].at.clock), 1)
        << describe(ticks);
}

// PoE switched on for the board by a reload: the reload itself writes no Operating Mode (here it
// only reprograms the changed priorities), and the first tick after it powers every enabled port.
TEST(LanpowerdPowerSchedule, ReloadTurningPoeOnPowersTheEnabledPortsInOneTick) {
    SimBoard board;
    attachTwoDevices(board);
    setItem(board, "poe_admin", "0");
    setItem(board, "port_enable", "1,1,0,1");
    auto daemon = board.start("lanpowerd", {"timer"}, simtest::sped(kSpeed));
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_deli").rfind("0, 0,", 0) == 0; }, 30))
        << board.read("/tmp/poe_deli") << daemon->outSoFar();

    setItem(board, "poe_admin", "1");
    setItem(board, "port_priority", "1,0,0,0");
    board.clearTrace();
    ASSERT_EQ(board.storectl({"reload"}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_deli").rfind("2, 2,", 0) == 0; }, 30))
        << board.read("/tmp/poe_deli") << daemon->outSoFar();
    daemon->stop();

    // From the reload's write on: the next tick begins and its power control writes, before
    // any other tick.
    const std::vector<std::string> traffic = board.registerTraffic();
    std::vector<std::string> after;
    bool reloaded = false;
    for (const std::string& t : traffic) {
        if (t == "w 80 01") reloaded = true;
        if (reloaded && (t == "r 70" || t[0] == 'w')) after.push_back(t);
    }
    ASSERT_GE(after.size(), 4u) << ::testing::PrintToString(traffic);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 4),
              (std::vector<std::string>{"w 80 01", "r 70", "w 12 cf", "w 14 ff"}))
        << ::testing::PrintToString(traffic);
    EXPECT_EQ(board.read("/tmp/poe_single_port_status_1").rfind("EnDis=Auto\nStatus=2\n", 0), 0u)
        << board.read("/tmp/poe_single_port_status_1");
}

}  // namespace
