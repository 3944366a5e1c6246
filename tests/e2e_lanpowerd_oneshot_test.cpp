// lanpowerd's one-shot forms on the simulated board: console texts, exit status and the exact
// device traffic.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::SimBoard;
using simtest::sped;
using simtest::waitUntil;

namespace {

// Runs the one-shot commands against a simulated board and compares everything they leave behind.
// A Case pairs an argument list with its expected results, and expectCase runs one Case on a board
// that the rows of a table share. The tests cover ordinary and malformed command lines, then a
// device that cannot be opened or read in full. The last one starts two commands in the background
// and holds them with a lock file until it is removed.
struct Case {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> traffic;  // register reads and writes, in order
    std::string written;               // exact text of the one write, if any
};

void expectCase(SimBoard& board, const Case& c) {
    // Only the trace is reset between rows. Register values set by the test must survive, since
    // several rows read the same register.
    board.clearTrace();
    auto r = board.run("lanpowerd", c.args);
    std::string label;
    for (auto& a : c.args) label += a + " ";
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(board.registerTraffic(), c.traffic) << label;
    // An empty text skips this check, but an unexpected write still fails as an extra "w" entry in
    // the traffic. The loop keeps the last write's text.
    if (!c.written.empty()) {
        std::string text;
        for (auto& t : board.trace())
            if (t.op == "write") text = t.text;
        EXPECT_EQ(text, c.written) << label;
    }
}

// Expected alone when the address is absent or there are too many arguments, and after the s_temp
// line when an address was given but the rest does not fit.
const std::string kUsage =
    "CMD: cmd poe [r|w] ADDR\n"
    "  ADDR: 1 octet(0-1F, 30-58, 70-9F, CB-CC)\n"
    "    example: cmd poe r 2D\n";

}  // namespace

TEST(LanpowerdOneShot, CommandLinesGiveTheirTextsAndRegisterTraffic) {
    SimBoard board;
    // Distinct nonzero values expose a read of the wrong register. Register 0 holds A0 so that
    // "zz", which ends up at address 0, differs from a failed read, which prints 0.
    board.setReg(0x2D, 0x3F);
    board.setReg(0x05, 0x07);
    board.setReg(0x00, 0xA0);
    // Budgets keep their low byte: 300 is 0x12c, so 2c is written, and -1 gives ff. Addresses lose
    // a leading 0x and keep two digits, so 0x1ff selects 1f. The written text is "D" and the value
    // in hex, right-aligned to four columns.
    const Case cases[] = {
        {{}, "", {}, ""},
        {{"foo"}, "[main:3316]out of case: foo\nCMD: lanpowerd [timer|poe_budget|poe]\n", {}, ""},
        {{"TIMER"}, "[main:3316]out of case: TIMER\nCMD: lanpowerd [timer|poe_budget|poe]\n", {}, ""},
        {{"poe_budget", "300"}, "Set PoE Budget = 300\n", {"w 89 2c"}, "D  2c"},
        {{"poe_budget", "abc"}, "Set PoE Budget = abc\n", {"w 89 00"}, "D   0"},
        {{"poe_budget", "-1"}, "Set PoE Budget = -1\n", {"w 89 ff"}, "D  ff"},
        {{"poe_budget"}, "CMD: lanpowerd poe_budget N\n", {}, ""},
        {{"poe", "r", "0x2d"}, "s_temp:2d, reg:2D\npd_read(2D):3F\n", {"r 2d"}, ""},
        {{"poe", "r", "2D"}, "s_temp:2D, reg:2D\npd_read(2D):3F\n", {"r 2d"}, ""},
        {{"poe", "r", "2d7"}, "s_temp:2d, reg:2D\npd_read(2D):3F\n", {"r 2d"}, ""},
        {{"poe", "r", "5"}, "s_temp:05, reg:5\npd_read(5):7\n", {"r 05"}, ""},
        {{"poe", "r", "0x5"}, "s_temp:05, reg:5\npd_read(5):7\n", {"r 05"}, ""},
        {{"poe", "r", "zz"}, "s_temp:zz, reg:0\npd_read(0):A0\n", {"r 00"}, ""},
        {{"poe", "w", "12", "0x3"}, "s_temp:12, reg:12\npd_write(12, 0)\n", {"w 12 00"}, "D   0"},
        {{"poe", "w", "12", "5"}, "s_temp:12, reg:12\npd_write(12, 5)\n", {"w 12 05"}, "D   5"},
        {{"poe", "w", "12", "ff"}, "s_temp:12, reg:12\npd_write(12, FF)\n", {"w 12 ff"}, "D  ff"},
        {{"poe", "w", "0x1ff", "2d7"}, "s_temp:1f, reg:1F\npd_write(1F, 2D)\n", {"w 1f 2d"}, "D  2d"},
        {{"poe", "w", "12"}, "s_temp:12, reg:12\n" + kUsage, {}, ""},
        {{"poe", "r", "12", "34"}, "s_temp:12, reg:12\n" + kUsage, {}, ""},
        {{"poe"}, kUsage, {}, ""},
        {{"poe", "r"}, kUsage, {}, ""},
        {{"poe", "x", "12"}, "s_temp:12, reg:12\n" + kUsage, {}, ""},
        {{"poe", "r", "12", "34", "56"}, kUsage, {}, ""},
    };
    for (const auto& c : cases) expectCase(board, c);
}

// Failure messages belong on standard output with status 0, because expectCase also requires an
// empty error stream. The traffic stays empty.
TEST(LanpowerdOneShot, DeviceFailuresAreReportedAndTheCommandsStillEnd) {
    SimBoard board;
    const std::string device = board.root() + "/dev/rtl_i2c_pd";
    board.setFault("device-missing", true);
    const Case missing[] = {
        {{"poe_budget", "5"}, "Can't open write " + device + "\nSet PoE Budget 5 failed\n", {}, ""},
        {{"poe", "r", "12"}, "s_temp:12, reg:12\nCan't open read " + device + "\npd_read(12):0\n", {}, ""},
        {{"poe", "w", "12", "5"}, "s_temp:12, reg:12\npd_write(12, 5)\nCan't open write " + device + "\n", {}, ""},
    };
    for (const auto& c : missing) expectCase(board, c);
    // Cleared first, or the open would fail before the short read could happen.
    board.setFault("device-missing", false);

    // With 0x33 in the register, the printed 0 can only be the fallback for the failed read.
    board.setReg(0x12, 0x33);
    board.setFault("short-read", true);
    expectCase(board, {{"poe", "r", "12"}, "s_temp:12, reg:12\nError reading from device!\npd_read(12):0\n", {}, ""});
}

// The commands wait for the lock as long as it exists; one that has waited five board seconds
// says once, on the error stream, what it waits for.
TEST(LanpowerdOneShot, CommandsWaitForTheTimerLock) {
    SimBoard board;
    // Must exist before either command starts, or one could reach the device at once.
    board.write("/tmp/poe_timer_lock", "");
    const int speed = 10;  // five board seconds are half a real one
    auto read = board.start("lanpowerd", {"poe", "r", "12"}, sped(speed));
    auto budget = board.start("lanpowerd", {"poe_budget", "300"}, sped(speed));
    // Three board seconds at most since they started: waiting, and nothing said yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(read->running());
    EXPECT_TRUE(budget->running());
    EXPECT_EQ(read->errSoFar(), "");
    EXPECT_TRUE(board.trace().empty()) << "no device access while the lock exists";

    const std::string notice =
        "waiting for " + board.path("/tmp/poe_timer_lock") + " to go away (the daemon's poll tick holds it)\n";
    // Comparing the whole stream means a repeated notice would not match.
    ASSERT_TRUE(waitUntil([&] { return read->errSoFar() == notice && budget->errSoFar() == notice; }))
        << read->errSoFar() << budget->errSoFar();
    // Ten more board seconds: still waiting, and still the one line.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(read->running());
    EXPECT_TRUE(board.trace().empty());

    std::remove(board.path("/tmp/poe_timer_lock").c_str());
    // Both commands must finish by themselves once the lock is gone, before stop collects their
    // results.
    ASSERT_TRUE(read->wait(10));
    ASSERT_TRUE(budget->wait(10));
    auto r1 = read->stop();
    auto r2 = budget->stop();
    EXPECT_EQ(r1.out, "s_temp:12, reg:12\npd_read(12):0\n");
    EXPECT_EQ(r2.out, "Set PoE Budget = 300\n");
    // Equality at the end shows that the notice was not repeated during the further ten board
    // seconds.
    EXPECT_EQ(r1.err, notice);
    EXPECT_EQ(r2.err, notice);
    EXPECT_EQ(r1.status, 0);
    EXPECT_EQ(r2.status, 0);
}
