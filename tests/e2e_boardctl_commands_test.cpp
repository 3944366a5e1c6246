// boardctl's command lines on the simulated board: console texts on both streams, exit status and
// every device access they make (or that they make none).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::SimBoard;

namespace {

const std::string kHelp =
    "\n========PD69104B read write register command==========\n"
    "read command \n"
    "read Operating Mode register 0x12\n"
    "EX:\n"
    "boardctl r 0012 \n"
    "\nwrite command \n"
    "write Operating Mode register 0x12 set 00\n"
    "EX:\n"
    "boardctl w 0012 0000\n";

const std::string kUsage =
    "usage: boardctl r REG | w REG VALUE | poe_show | "
    "PIN_72_30W|PIN_74_60W|PIN_75_90W|PIN_76_120W|PIN_77_SYS|PIN_208_INTERNET|PIN_68_P5GL|"
    "PIN_211_POE_RESET|PIN_60_30W|PIN_212_120W 1|0 | RESET_BOTTOM|SWITCH|V1|V2|POE_RESET_TEST | "
    "I2C_CRASH | I2C_CRASH_ALWAYS\n";

const std::string kOpenFailureOut = "strerror(2): No such file or directory \n";
const std::string kOpenFailureErr = "open: No such file or directory\n";

// The device accesses of a run, one short word each: "open", "open-fail", "r 12",
// "w 12 05 D   5", "read-short 12", "pin 8004d021 0", "pin-refused ...", "close". Selects are left out: every
// read and write shows its register already.
std::vector<std::string> accesses(const SimBoard& board) {
    std::vector<std::string> out;
    char line[160];
    for (const auto& t : board.trace()) {
        if (t.op == "read") {
            std::snprintf(line, sizeof line, "r %02x", t.reg);
        } else if (t.op == "read-short") {
            std::snprintf(line, sizeof line, "read-short %02x", t.reg);
        } else if (t.op == "write") {
            std::snprintf(line, sizeof line, "w %02x %02x %s", t.reg, t.value, t.text.c_str());
        } else if (t.op == "pin" || t.op == "pin-refused") {
            std::snprintf(line, sizeof line, "%s %08lx %ld", t.op.c_str(), t.request, t.arg);
        } else if (t.op == "select") {
            continue;
        } else {
            std::snprintf(line, sizeof line, "%s", t.op.c_str());
        }
        out.emplace_back(line);
    }
    return out;
}

std::string label(const std::vector<std::string>& args) {
    std::string text = "boardctl";
    for (const auto& a : args) text += " '" + a + "'";
    return text;
}

struct Case {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> access;
    std::string err = "";
    int status = 0;
};

void expectCases(SimBoard& board, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        board.clearTrace();
        const auto r = board.run("boardctl", c.args);
        EXPECT_EQ(r.out, c.out) << label(c.args);
        EXPECT_EQ(r.err, c.err) << label(c.args);
        EXPECT_EQ(r.status, c.status) << label(c.args);
        EXPECT_EQ(accesses(board), c.access) << label(c.args);
    }
}

}  // namespace

TEST(BoardctlCommands, CommandLinesGiveTheirTextsStatusAndDeviceAccesses) {
    SimBoard board;
    board.setReg(0x12, 0x3F);
    const std::vector<std::string> read12 = {"open", "r 12", "close"};
    expectCases(board, {
        // Register read: the last two of four hex digits give the register.
        {{"r", "0012"}, "read register=0x3f\n", read12},
        {{"r", "FF12"}, "read register=0x3f\n", read12},
        {{"r", "0012xyz"}, "read register=0x3f\n", read12},
        {{"r", "12"}, "0x12 is error address !!!\n" + kHelp, {}},
        {{"r", "0x12"}, "0x0x12 is error address !!!\n" + kHelp, {}},
        {{"r", "0012", "1"}, "PD69104B i2c r command use error!!!\n" + kHelp, {}},
        {{"r"}, "PD69104B i2c r command use error!!!\n" + kHelp, {}},
        // Register write: nothing printed on success; the value goes out as "D%4x".
        {{"w", "0012", "0005"}, "", {"open", "w 12 05 D   5", "close"}},
        {{"w", "AB12", "12ff"}, "", {"open", "w 12 ff D  ff", "close"}},
        {{"w", "0012", "00G0"}, "0x00G0 is error address !!!\n" + kHelp, {}},
        {{"w", "0x12", "00G0"}, "0x0x12 is error address !!!\n" + kHelp, {}},
        {{"w", "0012", "5"}, "0x5 is error address !!!\n" + kHelp, {}},
        {{"w", "0012"}, "PD69104B i2c w command use error!!!\n" + kHelp, {}},
        {{"w", "0012", "0005", "0006"}, "PD69104B i2c w command use error!!!\n" + kHelp, {}},
        // Keywords are exact and case-sensitive; anything else ends silently.
        {{"R", "0012"}, "", {}},
        {{"i2c_crash"}, "", {}},
        {{"POE_SHOW"}, "", {}},
        {{""}, "", {}},
        {{}, kUsage, {}},
        // Pin requests: one request with argument 0, the handle left to the end of the program.
        {{"PIN_77_SYS", "1"}, "", {"open", "pin 8004d021 0"}},
        {{"PIN_77_SYS", "0"}, "", {"open", "pin 8004d022 0"}},
        {{"PIN_77_SYS", "1", "extra"}, "", {"open", "pin 8004d021 0"}},
        {{"PIN_77_SYS", "2"}, "", {"open"}},
        {{"PIN_77_SYS", "on"}, "", {"open"}},
        {{"PIN_77_SYS", ""}, "", {"open"}},
        {{"PIN_77_SYS"}, "usage: boardctl PIN_77_SYS 1|0\n", {}},
        {{"PIN_72_30W", "1"}, "", {"open", "pin 8004d019 0"}},
        {{"PIN_212_120W", "0"}, "", {"open", "pin 8004d031 0"}},
        {{"PIN_211_POE_RESET", "0"}, "", {"open", "pin 8004d02c 0"}},
        {{"V1", "0"}, "", {"open", "pin 8004d029 0"}},
        {{"RESET_BOTTOM"}, "", {"open", "pin 8004d027 0"}},
        {{"POE_RESET_TEST"}, "", {"open", "pin 8004d02d 0"}},
    });
    EXPECT_EQ(board.reg(0x12), 0xFF) << "the last successful write";
}

TEST(BoardctlCommands, MissingDeviceGivesTheOpenFailureReportWhereTheToolOpensItItself) {
    SimBoard board;
    board.setFault("device-missing", true);
    const std::string device = board.path("/dev/rtl_i2c_pd");
    expectCases(board, {
        {{"PIN_77_SYS", "1"}, kOpenFailureOut, {"open-fail"}, kOpenFailureErr, 1},
        // The device is opened before the word is looked at.
        {{"PIN_77_SYS", "2"}, kOpenFailureOut, {"open-fail"}, kOpenFailureErr, 1},
        {{"V2"}, kOpenFailureOut, {"open-fail"}, kOpenFailureErr, 1},
        {{"poe_show"}, kOpenFailureOut, {"open-fail"}, kOpenFailureErr, 1},
        // A command-line error is found before any device access.
        {{"PIN_77_SYS"}, "usage: boardctl PIN_77_SYS 1|0\n", {}},
        // The register commands go through the shared register access, which reports and goes on.
        {{"r", "0012"}, "Can't open read " + device + "\nread register=0x0\n", {"open-fail"}},
        {{"w", "0012", "0005"}, "Can't open write " + device + "\n", {"open-fail"}},
    });
}

TEST(BoardctlCommands, FailedReadsAndRefusedPinRequests) {
    SimBoard board;
    board.setReg(0x12, 0x3F);
    board.setFault("short-read", true);
    board.setFault("pin-refused", true);
    expectCases(board, {
        {{"r", "0012"}, "Error reading from device!\nread register=0x0\n", {"open", "read-short 12", "close"}},
        {{"PIN_77_SYS", "1"}, "", {"open", "pin-refused 8004d021 0", "close"},
         "ioctl error!!\n: Operation not permitted\n", 255},
        {{"SWITCH"}, "", {"open", "pin-refused 8004d028 0", "close"}, "ioctl error!!\n: Operation not permitted\n",
         255},
        // A word that selects nothing sends nothing, so nothing is refused.
        {{"PIN_77_SYS", "2"}, "", {"open"}},
    });
}

TEST(BoardctlBusTests, OnePassReadsEveryRegisterUpToCB) {
    SimBoard board;
    board.setReg(0x00, 0x0A);
    board.setReg(0x12, 0x3F);
    board.setReg(0xCB, 0xFF);
    board.setReg(0xCC, 0x77);
    board.clearTrace();
    const auto r = board.run("boardctl", {"I2C_CRASH"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    std::vector<std::string> lines;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "every line ends with a line break";
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 204u);
    EXPECT_EQ(lines.front(), "read register 0 : data=0XA");
    EXPECT_EQ(lines[0x12], "read register 12 : data=0X3F");
    EXPECT_EQ(lines.back(), "read register CB : data=0XFF");

    const auto traffic = board.registerTraffic();
    ASSERT_EQ(traffic.size(), 204u);
    char expected[8];
    for (int reg = 0; reg <= 0xCB; ++reg) {
        std::snprintf(expected, sizeof expected, "r %02x", reg);
        EXPECT_EQ(traffic[reg], expected);
    }
}

TEST(BoardctlBusTests, OnePassGoesOnPastFailedReads) {
    SimBoard board;
    board.setReg(0x12, 0x3F);
    board.setFault("short-read", true);
    const auto r = board.run("boardctl", {"I2C_CRASH"});
    EXPECT_EQ(r.status, 0);
    std::string expected;
    char line[64];
    for (int reg = 0; reg <= 0xCB; ++reg) {
        std::snprintf(line, sizeof line, "Error reading from device!\nread register %X : data=0X0\n", reg);
        expected += line;
    }
    EXPECT_EQ(r.out, expected);
}

TEST(BoardctlBusTests, EndlessTestReadsOperatingModeUntilStopped) {
    SimBoard board;
    board.clearTrace();
    auto process = board.start("boardctl", {"I2C_CRASH_ALWAYS"});
    // Wait for the reads to start, then let it run on a little: it must not end by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (board.registerTraffic().size() < 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(board.registerTraffic().size(), 50u) << "no reads within 20 s";
    EXPECT_TRUE(process->running());

    const auto r = process->stop(SIGTERM);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const auto traffic = board.registerTraffic();
    for (const auto& t : traffic) ASSERT_EQ(t, "r 12");
    EXPECT_FALSE(process->running());
    // Stopped means stopped: no more reads after it ended.
    EXPECT_EQ(board.registerTraffic().size(), traffic.size());
}
