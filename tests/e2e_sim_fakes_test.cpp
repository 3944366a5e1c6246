// The board's stand-ins for the world around the programs: the fake ping (busybox's texts,
// answers from the board's devices and internet, the silent probe's timeout on the board clock),
// the fake reboot, the eth0 link request and the syslog capture.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::SimBoard;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Round-trip times differ from run to run; everything else must match byte for byte.
std::string maskTimes(const std::string& text) {
    static const std::regex times("[0-9]+\\.[0-9]{3}");
    return std::regex_replace(text, times, "T");
}

RunOptions fast() {
    RunOptions options;
    options.speed = 10;
    return options;
}

// A powered, booted device with the address on port 0, answering or not.
void attachDevice(SimBoard& board, const std::string& ip, bool answers, int boot_ms = 0) {
    auto r = board.boardsim({"attach", "0", "class=2", "current=80", "voltage=50", "power=4", "ip=" + ip,
                             std::string("answers=") + (answers ? "1" : "0"), "boot=" + std::to_string(boot_ms)});
    ASSERT_EQ(r.status, 0) << r.err;
    board.setReg(0x12, 0x03);  // port 0 Auto: powered
}

// Real busybox ping against loopback in the board's own network namespace, once answered and
// once with echo replies switched off there (1 s, the real -W), and the fake for the same outcome.
TEST(FakePing, PrintsWhatBusyboxPrints) {
    const std::string ignore = "echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all && ";
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "silent");
        SimBoard board;
        auto real = board.run("/bin/sh", {"-c", (answered ? "" : ignore) + "exec busybox ping -c 1 -W 1 127.0.0.1"});
        attachDevice(board, "127.0.0.1", answered);
        auto fake = board.run("ping", {"-c", "1", "-W", "1", "127.0.0.1"}, fast());
        EXPECT_EQ(maskTimes(fake.out), maskTimes(real.out));
        EXPECT_EQ(fake.err, real.err);
        EXPECT_EQ(fake.status, real.status);
        EXPECT_EQ(fake.status, answered ? 0 : 1);
    }
}

// The outcomes the programs see, in the order of ping.log: a device answers only while powered,
// booted and willing; other addresses of the board's networks never answer; the public
// target answers while the internet is up.
TEST(FakePing, AnswersFromTheBoard) {
    SimBoard board;
    auto ping = [&](const std::string& ip) { return board.run("ping", {"-c", "1", "-W", "1", ip}, fast()).status; };
    ASSERT_EQ(board.boardsim({"attach", "2", "class=2", "current=80", "voltage=50", "power=4", "ip=127.0.0.5",
                              "answers=1", "boot=3000"})
                  .status,
              0);
    EXPECT_EQ(ping("127.0.0.5"), 1);  // port in Shutdown: unpowered
    board.setReg(0x12, 0x30);           // port 2 Auto
    // Three board seconds of boot: silent at power-on, answering after.
    auto booting = board.run("/bin/sh", {"-c", "ping -c 1 -W 1 127.0.0.5 >/dev/null; echo $?; sleep 3;"
                                               "ping -c 1 -W 1 127.0.0.5 >/dev/null; echo $?"},
                             fast());
    EXPECT_EQ(booting.out, "1\n0\n");
    EXPECT_EQ(ping("127.0.0.6"), 1);  // nobody there
    ASSERT_EQ(board.boardsim({"internet", "up"}).status, 0);
    EXPECT_EQ(ping("9.9.9.9"), 0);
    EXPECT_EQ(ping("127.0.0.6"), 1);  // the internet does not answer for the board's own network
    ASSERT_EQ(board.boardsim({"internet", "down"}).status, 0);
    EXPECT_EQ(ping("9.9.9.9"), 1);
    board.boardsim({"detach", "2"});
    EXPECT_EQ(ping("127.0.0.5"), 1);

    EXPECT_EQ(lines(board.read("/sim/ping.log")),
              (std::vector<std::string>{
                  "-c 1 -W 1 127.0.0.5 -> silent", "-c 1 -W 1 127.0.0.5 -> silent", "-c 1 -W 1 127.0.0.5 -> answered",
                  "-c 1 -W 1 127.0.0.6 -> silent", "-c 1 -W 1 9.9.9.9 -> answered", "-c 1 -W 1 127.0.0.6 -> silent",
                  "-c 1 -W 1 9.9.9.9 -> silent", "-c 1 -W 1 127.0.0.5 -> silent"}));
}

// Busybox waits -W seconds for a silent probe's reply, and with "-c 1 -w 1" its default of 10 s,
// as inetwatch's probe does; answered probes end at once. Measured on the board clock, where
// process starts under load add a little.
TEST(FakePing, SilentProbeTakesItsTimeoutOnTheBoardClock) {
    SimBoard board;
    ASSERT_EQ(board.boardsim({"internet", "up"}).status, 0);
    auto seconds = [&](const std::string& args) {
        auto r = board.run("/bin/sh",
                           {"-c", "a=$(date +%s%N); ping " + args + " >/dev/null; echo $(( ($(date +%s%N) - a) / 1000000 ))"},
                           fast());
        return std::stod(r.out) / 1000;
    };
    const double silent_w = seconds("-c 1 -W 5 127.0.0.9");
    EXPECT_GE(silent_w, 5.0);
    EXPECT_LT(silent_w, 9.0);
    const double silent_deadline = seconds("127.0.0.9 -c 1 -w 1");
    EXPECT_GE(silent_deadline, 10.0);
    EXPECT_LT(silent_deadline, 15.0);
    EXPECT_LT(seconds("9.9.9.9 -c 1 -w 1"), 4.0);
}

TEST(FakeReboot, RecordsTheCallAndReturns) {
    SimBoard board;
    auto r = board.run("/bin/sh", {"-c", "reboot; echo still here"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "still here\n");
    EXPECT_EQ(board.read("/sim/reboot.log"), "reboot\n");
}

// shim_probe sends the request as inetwatch does: the area holds the 32-bit value 4 in the
// machine's byte order before it (4 0 0 0 on the PC, 0 0 0 4 on the big-endian board).
TEST(BoardLink, AnswersTheEth0RequestFromTheState) {
    SimBoard board;
    const bool big_endian = simtest::onMips();
    const std::string sent = big_endian ? "0 0 0 4" : "4 0 0 0";
    const std::string swapped = big_endian ? "4 0 0 0" : "0 0 0 4";
    const std::string rest = big_endian ? " 0 4" : " 0 0";  // the bytes the driver leaves
    const std::string not_supported = big_endian ? "122" : "95";  // EOPNOTSUPP
    struct Case {
        std::vector<std::string> setting;
        std::vector<std::string> args;
        std::string shown;
    } cases[] = {
        {{"link", "1", "2"}, {"link", "eth0"}, "result=0 errno=0 area=1 2" + rest},
        {{"link", "1", "1"}, {"link", "eth0"}, "result=0 errno=0 area=1 1" + rest},
        {{"link", "0", "0"}, {"link", "eth0"}, "result=0 errno=0 area=0 0" + rest},
        // The value in the other byte order is a query the driver does not know.
        {{"link", "1", "2"}, {"link", "eth0", "swapped"}, "result=-1 errno=22 area=" + swapped},
        {{"link", "fail", "on"}, {"link", "eth0"}, "result=-1 errno=" + not_supported + " area=" + sent},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(board.boardsim(c.setting).status, 0);
        auto r = board.run("shim_probe", c.args);
        EXPECT_EQ(r.out, c.shown + "\n") << c.setting[1] << " " << c.setting[2] << " " << c.args.size();
    }
    // Other interfaces go to the kernel, which knows no such request: the area stays as sent.
    board.boardsim({"link", "fail", "off"});
    auto other = board.run("shim_probe", {"link", "lo"});
    EXPECT_NE(other.out.find("result=-1"), std::string::npos) << other.out;
    EXPECT_NE(other.out.find("area=" + sent), std::string::npos) << other.out;
}

// Fortified syslog and vsyslog calls land as "<priority> <message>", facility dropped, one line each.
TEST(BoardSyslog, CapturesLinesWithTheirPriority) {
    SimBoard board;
    ASSERT_EQ(board.run("shim_probe", {"syslog"}).status, 0);
    EXPECT_EQ(board.read("/sim/syslog"),
              "6 Notice: [PD Alive Check] Port 2 is not alive.\n"
              "3 open failed: No such file or directory\n");
}

}  // namespace
