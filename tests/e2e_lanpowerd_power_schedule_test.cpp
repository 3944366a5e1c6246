// lanpowerd's weekly schedules and port power control on the simulated board: each scenario
// starts the board clock a minute before its edge (three real seconds for a busy machine to start
// the daemon), runs it paced, and reads from the trace the clock each poll tick read and the
// Operating Mode it wrote. A switch is judged by the tick that made it and what that tick read,
// never by when the machine got round to it.
#include <gtest/gtest.h>

#include <cstdio>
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

// A board time as the schedules see it: "Mon 08:00:01" and the clock in seconds.
struct BoardTime {
    std::string text;
    double clock;
};

BoardTime boardTime(double clock) {
    const time_t t = static_cast<time_t>(clock);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%a %H:%M:%S", &local);
    return {text, clock};
}

// One poll tick as the daemon saw it: the clock it read (its one wall clock reading, traced after
// its temperature read) and the Operating Mode it wrote last, -1 for none.
struct Tick {
    BoardTime read;
    int wrote;
};

// The daemon's complete poll ticks so far; the start-up's own writes, before the first tick, are
// left out, and so is a last tick that has not read the clock yet.
std::vector<Tick> ticksOf(const SimBoard& board) {
    std::vector<Tick> ticks;
    int daemon = 0;
    bool reading = false;
    for (const TraceLine& t : board.trace()) {
        if (t.op == "read" && t.reg == 0x70) {
            daemon = t.pid;
            reading = true;
            ticks.push_back({{"", -1}, -1});
        } else if (reading && t.op == "clock" && t.pid == daemon) {
            ticks.back().read = boardTime(static_cast<double>(t.seen));
            reading = false;
        } else if (!ticks.empty() && t.op == "write" && t.reg == 0x12 && t.pid == daemon) {
            ticks.back().wrote = t.value;
        }
    }
    if (reading) ticks.pop_back();
    return ticks;
}

std::string describe(const std::vector<Tick>& ticks) {
    std::string text = "ticks (clock read, Operating Mode written):";
    for (const Tick& t : ticks) {
        text += " " + t.read.text.substr(4);
        if (t.wrote >= 0) text += "=" + std::to_string(t.wrote);
    }
    return text;
}

// The ticks that wrote the Operating Mode.
std::vector<Tick> switchesOf(const std::vector<Tick>& ticks) {
    std::vector<Tick> switches;
    for (const Tick& t : ticks)
        if (t.wrote >= 0) switches.push_back(t);
    return switches;
}

// The clock of a start date "@YYYY-MM-DD HH:MM:SS" in local time, as the board reads it.
double clockOf(const std::string& start) {
    std::tm local{};
    strptime(start.c_str() + 1, "%Y-%m-%d %H:%M:%S", &local);
    local.tm_isdst = -1;
    return static_cast<double>(mktime(&local));
}

// The first tick that read the clock at or after edge: the one that makes a switch due there.
Tick firstTickFrom(const std::vector<Tick>& ticks, double edge) {
    for (const Tick& t : ticks)
        if (t.read.clock >= edge) return t;
    return {{"(none)", -1}, -1};
}

// Runs the daemon from start until it has read the clock at least seconds board seconds after it.
std::vector<Tick> runFor(SimBoard& board, const std::string& start, double seconds) {
    auto daemon = board.start("lanpowerd", {"timer"}, boardClockFrom(start));
    const double until = clockOf(start) + seconds;
    EXPECT_TRUE(waitUntil([&] {
        for (const TraceLine& t : board.trace())
            if (t.op == "clock" && static_cast<double>(t.seen) >= until) return true;
        return false;
    }, 30)) << daemon->outSoFar() << describe(ticksOf(board));
    daemon->stop();
    return ticksOf(board);
}

void attachTwoDevices(SimBoard& board) {
    ASSERT_EQ(board.boardsim({"attach", "0", "class=3", "current=150", "voltage=52", "power=7"}).status, 0);
    ASSERT_EQ(board.boardsim({"attach", "1", "class=2", "current=100", "voltage=52", "power=5"}).status, 0);
}

// Monday 08:00 to 18:00 on port 0: on in the first tick that reads 08:00, after ticks of 07:59
// that left it off; off in the first tick that reads 18:00. At start the scheduled port is
// switched off by the first tick, though the start-up powered it with the other enabled ports.
TEST(LanpowerdPowerSchedule, WindowOpensAtEightAndClosesAtSix) {
    SimBoard board;
    attachTwoDevices(board);
    setSchedule(board, 0, 1, 10800, 11800, 0);

    setItem(board, "port_enable", "2,0,0,0");
    std::vector<Tick> ticks = runFor(board, "@2026-12-14 07:59:00", 66);
    ASSERT_GE(ticks.size(), 3u) << describe(ticks);
    EXPECT_EQ(ticks[0].wrote, 0x00) << describe(ticks);
    EXPECT_EQ(ticks[0].read.text.substr(0, 9), "Mon 07:59") << describe(ticks);
    for (size_t k = 1; k < ticks.size() && ticks[k].read.text < "Mon 08:00"; ++k)
        EXPECT_EQ(ticks[k].wrote, -1) << "ticks of 07:59 leave the port off\n" << describe(ticks);
    EXPECT_EQ(firstTickFrom(ticks, clockOf("@2026-12-14 08:00:00")).wrote, 0x03) << describe(ticks);
    EXPECT_EQ(switchesOf(ticks).size(), 2u) << describe(ticks);

    board.clearTrace();
    setItem(board, "port_enable", "2,1,0,0");
    ticks = runFor(board, "@2026-12-14 17:59:00", 66);
    ASSERT_FALSE(ticks.empty()) << describe(ticks);
    EXPECT_EQ(ticks[0].wrote, 0x0F) << describe(ticks);
    EXPECT_EQ(firstTickFrom(ticks, clockOf("@2026-12-14 18:00:00")).wrote, 0x0C) << describe(ticks);
    EXPECT_EQ(switchesOf(ticks).size(), 2u) << describe(ticks);
}

// An always-on schedule with a reboot minute Wednesday 03:00: port 0 goes off in the first tick
// that reads the minute, stays off while the clock is less than 30 seconds past that reading and
// comes back in the first tick that reads 30 seconds past it, within the minute; port 1 (plain
// enabled) is never touched. The status files show the port unpowered, then powered.
TEST(LanpowerdPowerSchedule, RebootMinuteHoldsThePortOffForThirtySeconds) {
    SimBoard board;
    attachTwoDevices(board);
    setSchedule(board, 1, 4, 0, 0, 30300);
    setItem(board, "port_sched_index", "1,0,0,0");
    setItem(board, "port_enable", "2,1,0,0");
    auto daemon = board.start("lanpowerd", {"timer"}, boardClockFrom("@2026-12-16 02:59:00"));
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

    const std::vector<Tick> ticks = ticksOf(board);
    ASSERT_FALSE(ticks.empty()) << describe(ticks);
    EXPECT_EQ(ticks[0].wrote, 0x0F) << describe(ticks);
    const Tick off = firstTickFrom(ticks, clockOf("@2026-12-16 03:00:00"));
    EXPECT_EQ(off.wrote, 0x0C) << "the first tick of the reboot minute\n" << describe(ticks);
    const Tick on = firstTickFrom(ticks, off.read.clock + 30);
    EXPECT_EQ(on.wrote, 0x0F) << "the first tick 30 s after the switch-off\n" << describe(ticks);
    EXPECT_EQ(on.read.text.substr(0, 9), "Wed 03:00") << "within the reboot minute\n" << describe(ticks);
    EXPECT_EQ(switchesOf(ticks).size(), 3u) << describe(ticks);
}

// Saturday 23:59 to Sunday 00:00: the keys start again at 0, the always-on and enabled ports
// stay on, a window from Saturday 22:00 to Sunday 02:00 (start above end) never opens, and only
// the port whose window opens at Sunday 00:00 is switched, in the first tick that reads it.
TEST(LanpowerdPowerSchedule, WeekWrapsWithoutASpuriousSwitch) {
    SimBoard board;
    setSchedule(board, 0, 4, 0, 0, 30300);
    setSchedule(board, 1, 1, 62200, 200, 0);
    setSchedule(board, 2, 1, 0, 5, 0);
    setItem(board, "port_sched_index", "0,0,1,2");
    setItem(board, "port_enable", "1,2,2,2");
    const std::vector<Tick> ticks = runFor(board, "@2026-12-19 23:59:00", 68);
    ASSERT_FALSE(ticks.empty()) << describe(ticks);
    EXPECT_EQ(ticks[0].wrote, 0x0F) << describe(ticks);
    EXPECT_EQ(ticks[0].read.text.substr(0, 9), "Sat 23:59") << describe(ticks);
    const Tick midnight = firstTickFrom(ticks, clockOf("@2026-12-20 00:00:00"));
    EXPECT_EQ(midnight.wrote, 0xCF) << describe(ticks);
    EXPECT_EQ(midnight.read.text.substr(0, 9), "Sun 00:00") << describe(ticks);
    EXPECT_EQ(switchesOf(ticks).size(), 2u) << describe(ticks);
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

// The Operating Mode each tick left: its own write, else the one before it (-1 before any).
std::vector<int> modesAfter(const std::vector<Tick>& ticks) {
    std::vector<int> modes;
    int mode = -1;
    for (const Tick& t : ticks) modes.push_back(mode = t.wrote >= 0 ? t.wrote : mode);
    return modes;
}

// Whether the ports of mask were powered, then switched off, then powered again.
bool powerCycled(const std::vector<int>& modes, int mask) {
    int step = 0;  // 0 not yet on, 1 on, 2 cut, 3 on again
    for (int mode : modes) {
        if (mode < 0) continue;
        const bool on = (mode & mask) == mask;
        if ((step == 0 || step == 2) && on) ++step;
        if (step == 1 && !on) step = 2;
    }
    return step == 3;
}

// Index of the first tick that read the clock at or after edge, or the count.
size_t firstIndexFrom(const std::vector<Tick>& ticks, double edge) {
    size_t k = 0;
    while (k < ticks.size() && ticks[k].read.clock < edge) ++k;
    return k;
}

// A board past 2038 (Monday 2040-03-05, seconds beyond 32 bits; on the MIPS pass the board
// build's 64-bit time): port 0's window opens at 08:00 and port 1's reboot minute 08:01 holds it
// off for 30 s, each in the first tick that reads its edge; port 2's silent device is
// power-cycled after two rounds; a usage report is answered; and the snapshot's time_s is a clock
// reading of the daemon's ticks.
TEST(LanpowerdPast2038, SchedulesAliveCheckReportsAndSnapshotKeepTheBoardsTime) {
    SimBoard board;
    attachTwoDevices(board);
    ASSERT_EQ(board.boardsim({"attach", "2", "class=3", "ip=127.0.0.12", "boot=3000", "answers=0"}).status, 0);
    setSchedule(board, 0, 1, 10800, 11800, 0);
    setSchedule(board, 1, 4, 0, 0, 10801);
    setItem(board, "port_sched_index", "0,1,0,0");
    setItem(board, "port_enable", "2,2,1,0");
    setItem(board, "alive_enable", "0,0,1,0");
    setItem(board, "alive_interval", "10,10,4,10");
    setItem(board, "port_alive_retry", "3,3,2,3");
    setItem(board, "port_alive_action", "0,0,1,0");
    setItem(board, "port_alive_reboot", "60,60,10,60");
    setItem(board, "port_alive_ip[2]", "127.0.0.12");
    board.write("/tmp/ftp_report_capacity", "0.00/1.25/2.50/\n");
    board.write("/tmp/ftp_report_consumption", "0/3/6/\n");
    board.write("/tmp/report_ptr", "0\n");

    const std::string start = "@2040-03-05 07:59:00";
    auto daemon = board.start("lanpowerd", {"timer"}, boardClockFrom(start));
    board.write("/tmp/report_range", "0\n2\n");
    board.write("/tmp/need_report", "");
    ASSERT_TRUE(waitUntil([&] { return board.exists("/tmp/report_ready"); }, 30)) << daemon->outSoFar();
    EXPECT_EQ(board.read("/tmp/report_capacity"), "0.00/1.25/2.50/");
    EXPECT_EQ(board.read("/tmp/report_consumption"), "0/3/6/");
    // Until the daemon has read 08:01:40 and power-cycled port 2 (its check counts its own ticks,
    // which a busy machine may leave behind the board clock).
    const double until = clockOf("@2040-03-05 08:01:40");
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<Tick> ticks = ticksOf(board);
        return !ticks.empty() && ticks.back().read.clock >= until && powerCycled(modesAfter(ticks), 0x30);
    }, 120)) << daemon->outSoFar() << describe(ticksOf(board));
    const std::string snapshot = board.read("/tmp/poe_status.json");
    const auto result = daemon->stop();

    const std::vector<Tick> ticks = ticksOf(board);
    const std::vector<int> modes = modesAfter(ticks);
    ASSERT_GE(ticks.size(), 2u) << describe(ticks);
    EXPECT_GT(ticks[0].read.clock, 2147483647.0) << "a clock past 2038";
    EXPECT_EQ(ticks[0].read.text.substr(0, 9), "Mon 07:59") << describe(ticks);

    const size_t eight = firstIndexFrom(ticks, clockOf("@2040-03-05 08:00:00"));
    ASSERT_GT(eight, 0u) << describe(ticks);
    ASSERT_LT(eight, ticks.size()) << describe(ticks);
    EXPECT_EQ(modes[eight - 1] & 0x03, 0) << "port 0 off before 08:00\n" << describe(ticks);
    EXPECT_EQ(modes[eight] & 0x03, 0x03) << "port 0 on in the first tick of 08:00\n" << describe(ticks);

    const size_t reboot = firstIndexFrom(ticks, clockOf("@2040-03-05 08:01:00"));
    ASSERT_LT(reboot, ticks.size()) << describe(ticks);
    EXPECT_EQ(modes[reboot - 1] & 0x0C, 0x0C) << "port 1 on before its reboot minute\n" << describe(ticks);
    EXPECT_EQ(modes[reboot] & 0x0C, 0) << "port 1 off in the first tick of 08:01\n" << describe(ticks);
    const size_t back = firstIndexFrom(ticks, ticks[reboot].read.clock + 30);
    ASSERT_LT(back, ticks.size()) << describe(ticks);
    EXPECT_EQ(modes[back - 1] & 0x0C, 0) << "held for 30 s\n" << describe(ticks);
    EXPECT_EQ(modes[back] & 0x0C, 0x0C) << "back in the first tick 30 s on\n" << describe(ticks);

    EXPECT_TRUE(powerCycled(modes, 0x30)) << describe(ticks);
    EXPECT_GE(simtest::countOf(result.out, "Device[2] will be turn off by alive check failed.\n"), 1) << result.out;

    long long time_s = -1;
    ASSERT_EQ(std::sscanf(snapshot.c_str(), "{\"time_s\":%lld", &time_s), 1) << snapshot;
    bool read_by_a_tick = false;
    for (const Tick& t : ticks) read_by_a_tick = read_by_a_tick || static_cast<double>(time_s) == t.read.clock;
    EXPECT_TRUE(read_by_a_tick) << time_s << "\n" << describe(ticks);
    EXPECT_GE(static_cast<double>(time_s), clockOf("@2040-03-05 08:01:00")) << time_s;
}

}  // namespace
