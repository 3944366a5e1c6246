// The register reads of one steady poll tick, in order: temperature, budget, the measured ports'
// current and voltage pairs (low byte first) and power, the port status pass, the supply voltage
// (high byte first).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::SimBoard;
using simtest::sped;
using simtest::waitUntil;

TEST(LanpowerdPollTick, ReadsTheRegistersInTheirOrder) {
    SimBoard board;
    ASSERT_EQ(board.storectl({"set", "port_enable", "1,1,1,1"}).status, 0);
    ASSERT_EQ(board.boardsim({"attach", "0", "class=3", "current=150", "voltage=52", "power=7"}).status, 0);
    ASSERT_EQ(board.boardsim({"attach", "2", "class=4", "current=400", "voltage=52", "power=21"}).status, 0);
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_deli") == "2, 1, 2, 1\n"; })) << daemon->outSoFar();

    // Poll ticks are all the daemon does now; each begins with the temperature read.
    board.clearTrace();
    auto ticks = [&] {
        std::vector<std::vector<std::string>> split;
        for (const auto& t : board.registerTraffic()) {
            if (t == "r 70") split.emplace_back();
            if (!split.empty()) split.back().push_back(t);
        }
        return split;
    };
    ASSERT_TRUE(waitUntil([&] { return ticks().size() >= 3; })) << daemon->outSoFar();
    daemon->stop();

    const std::vector<std::string> expected = {
        "r 70", "r 89", "r 10",                                  // temperature, budget, measured ports
        "r 30", "r 31", "r 32", "r 33", "r 92",                  // port 0: current, voltage, power
        "r 38", "r 39", "r 3a", "r 3b", "r 94",                  // port 2
        "r 12",                                                  // port modes
        "r 10", "r 0c", "r 10", "r 10", "r 0e", "r 10",          // power state of each port, class if powered
        "r 75", "r 76",                                          // status codes
        "r 72", "r 71",                                          // supply voltage
    };
    EXPECT_EQ(ticks()[1], expected) << "a whole tick between two others";
}

// With one program and nothing done to the board from outside, the board clock makes a run
// repeatable: the device trace of the daemon's first board minute, stamps included, is the same
// run after run (the pid aside).
TEST(LanpowerdPollTick, ARunIsTheSameRunAfterRun) {
    auto traced = [] {
        SimBoard board;
        EXPECT_EQ(board.boardsim({"attach", "0", "class=3", "current=150", "voltage=52", "power=7"}).status, 0);
        board.holdUntil("+60");
        RunOptions options = sped(simtest::kUnpaced);
        options.faketime = "@2026-12-14 08:00:00";
        options.trace_clock = true;
        auto daemon = board.start("lanpowerd", {"timer"}, options);
        board.holdUntil("@2026-12-14 08:01:00");
        std::vector<std::string> lines;
        std::string text = board.read("/sim/trace");
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = text.substr(at, end - at);
            lines.push_back(line.substr(line.find(' ') + 1));
        }
        daemon->stop();
        return lines;
    };
    const std::vector<std::string> first = traced();
    ASSERT_GT(first.size(), 60u * 20) << "a minute of poll ticks";
    EXPECT_EQ(traced(), first);
}
