// lanpowerd's PD alive check on the simulated board on the board clock: a hung device power-
// cycled and probed again, the not-alive report and the plain reset, the kill step after an
// address change, and probes that leave neither zombies nor stragglers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::countOf;
using simtest::SimBoard;
using simtest::setItem;
using simtest::sped;
using simtest::waitUntil;

namespace {

// The clock reading of a snapshot in which port 0 is powered and not rebooting, or -1.
int64_t rebootEndedAt(const std::string& snapshot) {
    long long time_s = -1;
    if (std::sscanf(snapshot.c_str(), "{\"time_s\":%lld", &time_s) != 1) return -1;
    const size_t port0 = snapshot.find("\"ports\":[{");
    const size_t rebooting = snapshot.find("\"alive_rebooting\":", port0);
    const size_t power = snapshot.find("\"power_state\":", port0);
    if (port0 == std::string::npos || rebooting == std::string::npos || power == std::string::npos) return -1;
    const bool powered = snapshot.compare(power + 14, 1, "2") == 0;
    const bool waiting = snapshot.compare(rebooting + 18, 1, "0") != 0;
    return powered && !waiting ? time_s : -1;
}

// Port 0 only: powered, checked every 4 s, rounds of 2 results, the device back 10 s after a
// power cycle.
void checkPortZero(SimBoard& board, int action, const std::string& address = "127.0.0.10") {
    setItem(board, "poe_admin", "1");
    setItem(board, "port_enable", "1,0,0,0");
    setItem(board, "alive_enable", "1,0,0,0");
    setItem(board, "alive_interval", "4,10,10,10");
    setItem(board, "port_alive_retry", "2,3,3,3");
    setItem(board, "port_alive_action", std::to_string(action) + ",0,0,0");
    setItem(board, "port_alive_reboot", "10,60,60,60");
    setItem(board, "port_alive_ip[0]", address);
}

void attach(SimBoard& board, int port, const std::string& address, const std::string& answers) {
    auto r = board.boardsim({"attach", std::to_string(port), "class=3", "ip=" + address, "boot=3000", "answers=" + answers});
    ASSERT_EQ(r.status, 0) << r.err;
}

// Index of the first element equal to what at or after from, or the size.
size_t find(const std::vector<std::string>& v, const std::string& what, size_t from = 0) {
    return static_cast<size_t>(std::find(v.begin() + static_cast<long>(std::min(from, v.size())), v.end(), what) -
                               v.begin());
}

int linesOf(const std::string& text) { return countOf(text, "\n"); }

// The board's syslog without the power-event history's copies of its lines (" seq=N" at the end,
// or the line that says some were held back): what the alive check itself sent.
std::string checkSyslog(const SimBoard& board) {
    std::istringstream in(board.read("/sim/syslog"));
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.find(" seq=") == std::string::npos && line.find(" poe_events: ") == std::string::npos) kept += line + "\n";
    return kept;
}

std::vector<simtest::BoardProcess> probesOf(const SimBoard& board, const std::string& address) {
    std::vector<simtest::BoardProcess> found;
    for (const auto& p : board.processes())
        if (p.command == "ping -c 1 -W 1 " + address) found.push_back(p);
    return found;
}

int zombiesOf(const SimBoard& board) {
    int n = 0;
    for (const auto& p : board.processes()) n += p.state == 'Z' ? 1 : 0;
    return n;
}

}  // namespace

TEST(LanpowerdAliveCheck, HungDeviceIsPowerCycledAndProbedAgainAfterItsReboot) {
    SimBoard board;
    checkPortZero(board, 1);
    attach(board, 0, "127.0.0.10", "1");
    simtest::RunOptions options = sped(10);
    options.trace_clock = true;
    auto daemon = board.start("lanpowerd", {"timer"}, options);
    ASSERT_TRUE(waitUntil([&] { return countOf(board.read("/sim/ping.log"), "-> answered") >= 2; }))
        << daemon->outSoFar();
    board.clearTrace();
    ASSERT_EQ(board.boardsim({"hang", "0"}).status, 0);

    ASSERT_TRUE(waitUntil([&] { return countOf(daemon->outSoFar(), "Device[0] will be turn off by alive check failed.\n") == 1; }))
        << daemon->outSoFar();
    EXPECT_TRUE(waitUntil([&] { return board.read("/tmp/poe_alive_result") == "2, 0, 0, 0\n"; }, 5));
    std::vector<std::string> traffic;
    size_t off = 0, on = 0;
    ASSERT_TRUE(waitUntil([&] {
        traffic = board.registerTraffic();
        off = find(traffic, "w 12 00");
        on = find(traffic, "w 12 03", off);
        return on < traffic.size();
    }, 30)) << daemon->outSoFar();
    const int probes_at_power_on = linesOf(board.read("/sim/ping.log"));
    EXPECT_EQ(traffic[off + 1], "w 14 ff");
    EXPECT_EQ(traffic[on + 1], "w 14 ff");
    // Ticks come every 2 s and the hold ends at the first one 31 s after the turn-off: the 16th,
    // or an earlier one when a busy machine absorbed a tick (the board seconds are judged below).
    const auto ticks_off = std::count(traffic.begin() + static_cast<long>(off), traffic.begin() + static_cast<long>(on),
                                      std::string("r 70"));
    EXPECT_LE(ticks_off, 16);

    // The snapshot of the tick that ended the reboot wait shows the port no longer rebooting, with
    // the clock that tick read; it is looked for from the power-on on, every 2 ms.
    // The probes are counted just before each look, so the count is of the wait, not of the ticks
    // after it.
    int64_t ok_at = -1;
    int probes_in_wait = 0;
    ASSERT_TRUE(waitUntil([&] {
        probes_in_wait = linesOf(board.read("/sim/ping.log")) - probes_at_power_on;
        return (ok_at = rebootEndedAt(board.read("/tmp/poe_status.json"))) > 0;
    }, 30, 2)) << "no snapshot showed the reboot wait ended\n" << daemon->outSoFar();
    EXPECT_EQ(countOf(daemon->outSoFar(), "Device[0] reboot ok.\n"), 1) << daemon->outSoFar();
    EXPECT_EQ(probes_in_wait, 0) << "no probe while the device reboots";
    // 12 s of reboot wait against 32 s held off, on the daemon's clock: the board time of the two
    // Operating Mode writes, and the reading of the tick that ended the wait.
    double off_at = -1, on_at = -1;
    for (const simtest::TraceLine& t : board.trace()) {
        if (t.op == "write" && t.reg == 0x12 && t.value == 0x00 && off_at < 0) off_at = t.clock;
        if (t.op == "write" && t.reg == 0x12 && t.value == 0x03 && off_at >= 0 && on_at < 0) on_at = t.clock;
    }
    // 31 s of the daemon's tick counter, which never runs ahead of the board clock; the two writes
    // may sit a little apart in their ticks.
    EXPECT_GT(on_at - off_at, 30.0);
    const double ratio = (static_cast<double>(ok_at) - on_at) / (on_at - off_at);
    EXPECT_GT(ratio, 0.2) << off_at << " " << on_at << " " << ok_at;
    EXPECT_LT(ratio, 0.65) << off_at << " " << on_at << " " << ok_at;

    // Powered off and on, the device answers again, and the check goes on probing it.
    ASSERT_TRUE(waitUntil([&] {
        std::istringstream log(board.read("/sim/ping.log"));
        std::string line;
        for (int k = 0; k < probes_at_power_on && std::getline(log, line);) ++k;
        while (std::getline(log, line))
            if (line.find("-> answered") != std::string::npos) return true;
        return false;
    })) << board.read("/sim/ping.log");
    const auto result = daemon->stop();
    const std::string out = result.out;
    EXPECT_LT(out.find("will be turn off"), out.find("Device[0] reboot ok."));
    EXPECT_EQ(countOf(out, "alive"), 1) << out;
    EXPECT_EQ(checkSyslog(board), "");
}

TEST(LanpowerdAliveCheck, ActionsThatKeepThePortPoweredReportOrOnlyReset) {
    struct Case {
        int action;
        bool reported;
    } cases[] = {{3, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("action " + std::to_string(c.action));
        SimBoard board;
        checkPortZero(board, c.action);
        attach(board, 0, "127.0.0.10", "0");
        auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
        ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_alive_result") == "2, 0, 0, 0\n"; }))
            << daemon->outSoFar();
        if (c.reported)
            ASSERT_TRUE(waitUntil([&] { return linesOf(checkSyslog(board)) >= 3; })) << daemon->outSoFar();
        else
            ASSERT_TRUE(waitUntil([&] { return countOf(board.read("/sim/ping.log"), "-> silent") >= 6; }));
        const auto result = daemon->stop();
        const std::string syslog = checkSyslog(board);
        const int reports = linesOf(syslog);
        // Probes started: one still running at the next start is ended before ping logs it.
        const int probes = countOf(board.read("/sim/spawns"), "; ping -c 1 -W 1 127.0.0.10 ");
        if (c.reported) {
            EXPECT_EQ(countOf(syslog, "6 Notice: [PD Alive Check] Port 1 is not alive.\n"), reports) << syslog;
            const int lines = countOf(result.out, "[SYSLOG] Port 0 is not alive.\n");
            EXPECT_GE(lines, reports);
            EXPECT_LE(lines, reports + 1);
            // Once per round of two failed results; the last round may be under way.
            EXPECT_GE(probes, 2 * reports);
            EXPECT_LE(probes, 2 * reports + 3);
        } else {
            EXPECT_EQ(syslog, "");
            EXPECT_EQ(countOf(result.out, "alive"), 0) << result.out;
        }
        EXPECT_EQ(countOf(result.out, "will be turn off"), 0);
        const auto traffic = board.registerTraffic();
        const size_t powered = find(traffic, "w 12 03");
        ASSERT_LT(powered, traffic.size());
        EXPECT_EQ(find(traffic, "w 12 00", powered), traffic.size()) << "the port stays powered";
        EXPECT_EQ(board.reg(0x12) & 3, 3);
    }
}

// The kill step ends the port's own lingering probe and nothing else: not the processes whose
// arguments merely hold the old address or 0.0.0.0. Until then the port runs one probe at a
// time: each start ends the one before.
TEST(LanpowerdAliveCheck, ReloadWithANewAddressEndsThePortsLingeringProbesOnly) {
    SimBoard board;
    checkPortZero(board, 4, "127.0.0.20");
    attach(board, 0, "127.0.0.20", "2");  // every ping of it hangs until it is killed
    const char* decoys[] = {"127.0.0.20", "0.0.0.0"};
    std::vector<std::unique_ptr<simtest::Process>> running;
    for (int k = 0; k < 2; ++k)
        running.push_back(board.start(
            "/bin/sh", {"-c", "while :; do touch \"$BOARD_ROOT/tmp/decoy_" + std::to_string(k) +
                                  "\"; sleep 1; done; : " + decoys[k]}));
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    // Held at board times, so however slowly a busy machine runs the board, what is looked at is
    // what the board did by then.
    board.holdUntil("+30");
    ASSERT_GE(countOf(board.read("/sim/ping.log"), "127.0.0.20 -> stalled"), 3) << daemon->outSoFar();
    ASSERT_EQ(probesOf(board, "127.0.0.20").size(), 1u);

    setItem(board, "port_alive_ip[0]", "127.0.0.21");
    board.write("/tmp/poe_reinit", "");
    board.holdUntil("+20");
    ASSERT_TRUE(probesOf(board, "127.0.0.20").empty()) << "lingering probes: " << probesOf(board, "127.0.0.20").size();
    ASSERT_GE(countOf(board.read("/sim/ping.log"), "127.0.0.21 -> silent"), 1);

    std::istringstream ended(board.read("/tmp/wait_for_kill"));
    int ids = 0;
    for (std::string line; std::getline(ended, line); ++ids) EXPECT_GT(std::atoi(line.c_str()), 1) << line;
    EXPECT_EQ(ids, 1) << "the group id of the probe ended, one a line";
    EXPECT_EQ(countOf(board.read("/sim/ping.log"), "127.0.0.20 -> interrupted"), 0)
        << "ended by SIGTERM, not interrupted";

    for (int k = 0; k < 2; ++k) std::remove(board.path("/tmp/decoy_" + std::to_string(k)).c_str());
    board.holdUntil("+2");
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(board.exists("/tmp/decoy_" + std::to_string(k))) << decoys[k] << " was ended";
        EXPECT_TRUE(running[k]->running());
    }
    EXPECT_TRUE(daemon->running());
}

TEST(LanpowerdAliveCheck, HundredsOfProbesLeaveNoZombieAndATickWithNoProbeDueStartsNothing) {
    SimBoard board;
    setItem(board, "poe_admin", "1");
    setItem(board, "port_enable", "1,1,1,1");
    setItem(board, "alive_enable", "1,1,1,1");
    // Ports 0 and 1 probe every tick and never read. Port 3 probes every 40 board seconds, so its
    // failed probe has ended, and its file stands, long before the next start replaces it, however
    // slow a busy machine makes the probe.
    setItem(board, "alive_interval", "2,2,4,40");
    setItem(board, "port_alive_retry", "3,3,3,3");
    setItem(board, "port_alive_action", "4,4,4,4");
    for (int p = 0; p < 4; ++p) {
        const std::string address = "127.0.0.3" + std::to_string(p);
        setItem(board, "port_alive_ip[" + std::to_string(p) + "]", address);
        attach(board, p, address, p % 2 == 0 ? "1" : "0");
    }
    auto daemon = board.start("lanpowerd", {"timer"}, sped(20));
    // Looked at every four board seconds, the board held there: however slowly a busy machine runs
    // the probes, the looks see what the board did by then.
    int most_zombies = 0;
    bool failed_file = false;
    for (int held = 0; held < 600 && countOf(board.read("/sim/spawns"), "; ping -c 1 -W 1 127.0.0.3") < 300;
         held += 4) {
        board.holdUntil("+4");
        most_zombies = std::max(most_zombies, zombiesOf(board));
        // A failed probe's file holds the ping's summary line, as outside readers expect.
        failed_file = failed_file ||
                      board.read("/tmp/alive_3") == "1 packets transmitted, 0 packets received, 100% packet loss\n";
    }
    EXPECT_TRUE(failed_file) << board.read("/tmp/alive_3");
    ASSERT_GE(countOf(board.read("/sim/spawns"), "; ping -c 1 -W 1 127.0.0.3"), 300) << daemon->outSoFar();
    // A probe that has ended waits at most until the next tick to be reaped.
    EXPECT_LE(most_zombies, 8);

    setItem(board, "alive_interval", "600,600,600,600");
    board.write("/tmp/poe_reinit", "");
    board.holdUntil("+4");
    ASSERT_FALSE(board.exists("/tmp/poe_reinit")) << daemon->outSoFar();
    const auto ticks = [&] {
        const auto t = board.registerTraffic();
        return std::count(t.begin(), t.end(), std::string("r 70"));
    };
    long from = ticks();
    board.holdUntil("+6");
    ASSERT_GE(ticks(), from + 3);
    // Settled: the last probes have ended and were reaped.
    board.holdUntil("+10");
    ASSERT_EQ(zombiesOf(board), 0);
    ASSERT_EQ(board.processes().size(), 1u) << board.processes().size() << " board processes";

    const int spawns = countOf(board.read("/sim/spawns"), "lanpowerd ");
    from = ticks();
    board.holdUntil("+20");
    ASSERT_GE(ticks(), from + 10);
    EXPECT_EQ(countOf(board.read("/sim/spawns"), "lanpowerd "), spawns) << "no process started by a steady tick";
    EXPECT_EQ(zombiesOf(board), 0);
    EXPECT_EQ(board.processes().size(), 1u) << "only the daemon runs";
    EXPECT_EQ(countOf(board.read("/sim/spawns"), "; ping -c 1 -W 1 127.0.0.3"), spawns)
        << "the daemon starts nothing but its probes";
}
