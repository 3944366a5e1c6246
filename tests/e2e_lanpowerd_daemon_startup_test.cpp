// lanpowerd's start-up on the simulated board: console lines, procfs nodes and the exact register
// traffic of the chip initialisation, with its one-second Shutdown pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::SimBoard;
using simtest::setItem;
using simtest::waitUntil;
using simtest::sped;

namespace {

// The register traffic before the first poll tick, which starts by reading the temperature.
std::vector<std::string> startTraffic(const SimBoard& board) {
    auto traffic = board.registerTraffic();
    traffic.erase(std::find(traffic.begin(), traffic.end(), "r 70"), traffic.end());
    return traffic;
}

bool pollTickSeen(const SimBoard& board) {
    auto traffic = board.registerTraffic();
    return std::find(traffic.begin(), traffic.end(), "r 70") != traffic.end();
}

const char* const kStartLines =
    "apmib_init\n"
    "initData\n"
    "poeConfigInit\n"
    "PD Init\n"
    "PD Init Done!\n"
    "PD Init Done!\n"
    "PoE ready.\n";

}  // namespace

TEST(LanpowerdDaemonStartup, ProgramsTheChipInOrderWithTheOneSecondPause) {
    SimBoard board;
    setItem(board, "poe_admin", "1");
    setItem(board, "poe_limit_mode", "2");
    setItem(board, "poe_reg7e_flag", "0");
    setItem(board, "port_enable", "1,0,2,0");
    setItem(board, "port_mode", "1,0,0,1");
    setItem(board, "port_alloc", "10,11,12,200");  // only the low 6 bits reach the chip: 200 -> 8
    setItem(board, "port_priority", "2,0,1,0");
    board.setReg(0x7F, 0xA6);
    board.setReg(0x7E, 0x40);
    board.setReg(0x44, 0x06);
    board.setReg(0x12, 0xAA);
    board.clearTrace();

    // Four board seconds per real second: the pause is a quarter of a second. Its length is read
    // from the daemon's own clock at the two writes.
    RunOptions options = sped(4);
    options.trace_clock = true;
    auto daemon = board.start("lanpowerd", {"timer"}, options);
    ASSERT_TRUE(waitUntil([&] { return pollTickSeen(board); })) << daemon->outSoFar();
    auto result = daemon->stop();

    EXPECT_EQ(startTraffic(board),
              (std::vector<std::string>{"w 89 90", "r 7f", "w 7f a4", "r 7e", "w 7e 41", "w 81 0a", "w 82 0b",
                                        "w 83 0c", "w 84 08", "w 80 12", "r 44", "w 44 09", "w 12 00", "w 12 33",
                                        "w 14 ff"}));
    double shutdown_at = -1, final_at = -1;
    for (const simtest::TraceLine& t : board.trace()) {
        if (t.op == "write" && t.reg == 0x12 && t.value == 0x00 && shutdown_at < 0) shutdown_at = t.clock;
        if (t.op == "write" && t.reg == 0x12 && t.value == 0x33 && final_at < 0) final_at = t.clock;
    }
    ASSERT_GE(shutdown_at, 0) << "all ports in Shutdown before the final byte";
    // On the board clock the pause is exactly its second (a stamp's microseconds only order the
    // lines of one board instant).
    EXPECT_EQ(std::lround((final_at - shutdown_at) * 1000), 1000)
        << "one board second between the two Operating Mode writes";

    EXPECT_EQ(result.out.substr(0, std::string(kStartLines).size()), kStartLines) << result.out;
    EXPECT_EQ(board.read("/proc/POE_RESET"), "1\n");
    EXPECT_EQ(board.read("/proc/POE_READY"), "1\n");
}

TEST(LanpowerdDaemonStartup, WithPoeOffOnlyTheBudgetAndShutdownAreWritten) {
    SimBoard board;
    setItem(board, "poe_admin", "0");
    setItem(board, "port_enable", "1,1,1,1");
    board.setReg(0x12, 0xFF);
    board.clearTrace();
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return pollTickSeen(board); })) << daemon->outSoFar();
    auto result = daemon->stop();

    EXPECT_EQ(startTraffic(board), (std::vector<std::string>{"w 89 90", "w 12 00"}));
    EXPECT_EQ(board.reg(0x12), 0x00);
    EXPECT_EQ(result.out.substr(0, std::string(kStartLines).size()), kStartLines) << result.out;
}

// A driver that comes up after the daemon: the start-up initialisation could not reach the
// device, so the reload checks repeat it until one does; the chip then gets the whole start-up
// traffic and the attached device is powered, without a restart.
TEST(LanpowerdDaemonStartup, ADeviceMissingAtStartIsProgrammedWhenItAppears) {
    SimBoard board;
    setItem(board, "poe_admin", "1");
    setItem(board, "poe_limit_mode", "2");
    setItem(board, "poe_reg7e_flag", "0");
    setItem(board, "port_enable", "1,0,2,0");
    // Port 2 follows an always-on schedule, so its power decision keeps it on.
    setItem(board, "sched_mode[0]", "4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    setItem(board, "port_mode", "1,0,0,1");
    setItem(board, "port_alloc", "10,11,12,200");
    setItem(board, "port_priority", "2,0,1,0");
    ASSERT_EQ(board.boardsim({"attach", "0", "class=3", "current=150", "voltage=52", "power=7", "ip=127.0.0.10"}).status, 0);
    board.setReg(0x7F, 0xA6);
    board.setReg(0x7E, 0x40);
    board.setReg(0x44, 0x06);
    board.setFault("device-missing", true);

    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    const std::string write_failed = "Can't open write " + board.path("/dev/rtl_i2c_pd") + "\n";
    // Ready, and a few reload checks have found the device still missing.
    ASSERT_TRUE(waitUntil([&] {
        const std::string out = daemon->outSoFar();
        return out.find("PoE ready.\n") != std::string::npos && simtest::countOf(out, write_failed) >= 20;
    })) << daemon->outSoFar();
    EXPECT_EQ(board.read("/tmp/poe_deli"), "0, 0, 0, 0\n");

    board.clearTrace();
    board.setFault("device-missing", false);
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_deli") == "2, 0, 1, 0\n"; }))
        << board.read("/tmp/poe_deli") << daemon->outSoFar();
    auto result = daemon->stop();

    auto traffic = board.registerTraffic();
    const auto init = std::find(traffic.begin(), traffic.end(), "w 89 90");
    ASSERT_NE(init, traffic.end());
    // Reload checks come every board second and poll ticks every second one: at most one tick
    // (each begins by reading 0x70) can run before the check that finds the device.
    EXPECT_LE(std::count(traffic.begin(), init, "r 70"), 1);
    // The initialisation leaves the ports as the chip last took them (none was switched on, the
    // first power decision's write having failed); the next poll tick switches ports 0 and 2 on.
    const std::vector<std::string> start = {"w 89 90", "r 7f", "w 7f a4", "r 7e", "w 7e 41", "w 81 0a",
                                            "w 82 0b", "w 83 0c", "w 84 08", "w 80 12", "r 44", "w 44 09",
                                            "w 12 00", "w 12 00", "w 14 ff"};
    ASSERT_GE(traffic.end() - init, static_cast<long>(start.size()));
    EXPECT_EQ(std::vector<std::string>(init, init + static_cast<long>(start.size())), start);
    const auto on = std::find(init + static_cast<long>(start.size()), traffic.end(), "w 12 33");
    ASSERT_NE(on, traffic.end());
    EXPECT_LE(std::count(init, on, "r 70"), 1) << "more than the next poll tick before the switch";
    EXPECT_EQ(on + 1 != traffic.end() ? *(on + 1) : "", "w 14 ff");
    EXPECT_EQ(std::count(traffic.begin(), traffic.end(), "w 89 90"), 1) << "programmed once";
    EXPECT_EQ(simtest::countOf(result.out, "PD Init\n"), 2) << result.out;
    EXPECT_EQ(board.reg(0x12), 0x33);
}
