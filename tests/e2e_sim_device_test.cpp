// The simulated board itself: the PSE bridge device as programs see it through the preload
// library (texts, trace lines with their process, faults), the boardsim CLI, and that nothing
// else a program opens is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::RunResult;
using simtest::SimBoard;

namespace {

// Runs probe_device (or another build) with the steps; returns its output and pid.
struct Probe {
    RunResult result;
    int pid;
};

// The pid is taken while the process object still runs, because traceOf needs it to tell the
// probe's trace lines from others. A probe still running after 30 s is recorded as a failure, but
// stop() still runs, so the caller always gets a result to compare. EXPECT is used since a gtest
// ASSERT cannot return from a function that has a return value.
Probe probe(SimBoard& board, const std::vector<std::string>& steps, const std::string& program = "probe_device") {
    auto p = board.start(program, steps);
    const int pid = p->pid();
    EXPECT_TRUE(p->wait(30));
    return {p->stop(), pid};
}

// The trace file's lines with "<pid> " taken off the front of the probe's own lines.
std::vector<std::string> traceOf(SimBoard& board, int pid) {
    // Callers clear the trace just before starting their probe. Lines left by an earlier process
    // carry another pid and would fail the prefix check below.
    std::vector<std::string> lines;
    std::istringstream in(board.read("/sim/trace"));
    const std::string head = std::to_string(pid) + " ";
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 is a prefix test: it yields 0 only when the line begins with
        // "<pid> ".
        EXPECT_EQ(line.rfind(head, 0), 0u) << "a line of another process: " << line;
        lines.push_back(line.substr(head.size()));
    }
    return lines;
}

TEST(SimDevice, AnswersSelectReadWritePinAndTracesEachAccessWithItsProcess) {
    SimBoard board;
    board.setReg(0x2D, 0x3F);
    // Cleared after the register is set up, so that the trace and registerTraffic below hold only
    // what the probe did.
    board.clearTrace();
    // Numbers in the steps are hexadecimal. The write text is "D" and the value padded to four
    // places, five characters in all, hence "write 5" in the output.
    auto p = probe(board, {"open", "select", "2d", "read", "write", "D  2c", "read", "select", "5", "write", "D   5",
                           "pin", "19", "0", "pin", "31", "1", "close"});
    EXPECT_EQ(p.result.status, 0) << p.result.err;
    EXPECT_EQ(p.result.out,
              "open 3\nselect 0\nread 14 \"  3f PD69104B\\n\"\nwrite 5\nread 14 \"  2c PD69104B\\n\"\nselect 0\n"
              "write 5\npin 0\npin 0\nclose 0\n");
    // A pin step supplies the low byte of the request: "19" becomes 8004d019 and "31" becomes
    // 8004d031, followed by the argument.
    EXPECT_EQ(traceOf(board, p.pid), (std::vector<std::string>{
                                          "open",
                                          "select 2d",
                                          "read 2d 3f \"  3f PD69104B\\n\"",
                                          "write 2d 2c \"D  2c\"",
                                          "read 2d 2c \"  2c PD69104B\\n\"",
                                          "select 05",
                                          "write 05 05 \"D   5\"",
                                          "pin 8004d019 0",
                                          "pin 8004d031 1",
                                          "close",
                                      }));
    EXPECT_EQ(board.reg(0x2D), 0x2C);
    EXPECT_EQ(board.reg(0x05), 0x05);
    // Selects, pins, open and close leave no entry here; the ten trace lines reduce to four
    // register accesses.
    EXPECT_EQ(board.registerTraffic(), (std::vector<std::string>{"r 2d", "w 2d 2c", "r 2d", "w 05 05"}));
    const auto parsed = board.trace();
    // Must be an ASSERT, because the checks below index up to element 8: 2 is the first read, 7
    // and 8 are the two pin calls.
    ASSERT_EQ(parsed.size(), 10u);
    EXPECT_EQ(parsed[2].pid, p.pid);
    EXPECT_EQ(parsed[2].text, "  3f PD69104B\n");
    EXPECT_EQ(parsed[7].request, 0x8004D019UL);
    EXPECT_EQ(parsed[8].arg, 1);
}

TEST(SimDevice, OnlyTheExactWriteTextChangesARegister) {
    SimBoard board;
    // The accepted form is "D" plus exactly four places holding lower-case hex, padded with spaces
    // or zeros, up to ff. "D 1ff" has the right length but too large a value, "D 2c " is padded on
    // the wrong side, and "D  2c\n" is one character too long.
    const struct {
        std::string text;
        int value;  // -1: malformed, the register keeps 0x77
    } cases[] = {
        {"D   0", 0x00}, {"D   5", 0x05}, {"D  2d", 0x2D}, {"D  ff", 0xFF}, {"D 0ff", 0xFF},
        {"D2c", -1},     {"D  2C", -1},   {"d  2c", -1},   {"D 2c ", -1},   {"D    ", -1},
        {"D 1ff", -1},   {"D  2c\n", -1}, {"D 2 c", -1},   {"", -1},
    };
    // One process writes every text, each after putting 0x77 back, and reads the register after it.
    std::vector<std::string> steps = {"open", "select", "40"};
    // Writing 0x77 first makes a rejected text visible: the following read shows 77 rather than
    // whatever the previous case stored.
    for (const auto& c : cases) steps.insert(steps.end(), {"write", "D  77", "write", c.text, "read"});
    steps.push_back("close");
    board.clearTrace();
    auto p = probe(board, steps);
    const auto lines = traceOf(board, p.pid);
    // Open, select and close give 3 lines, and each case gives 3 more (reset, tested write, read).
    // With 14 cases that is 45. A wrong count would shift the index arithmetic below, so the test
    // stops here.
    ASSERT_EQ(lines.size(), 3 + 3 * std::size(cases));
    // The probe prints one line per step, with the newline inside a read's text escaped, so one
    // getline consumes one step.
    std::istringstream out(p.result.out);
    std::string line;
    std::getline(out, line);  // open
    std::getline(out, line);  // select
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The trace escapes a newline to keep one access on one line. Only one text in the table
        // contains a newline, so it is the only one translated.
        const std::string escaped = c.text == "D  2c\n" ? "D  2c\\n" : c.text;
        const int value = c.value < 0 ? 0x77 : c.value;
        char written[64], read[64];
        // For a malformed case the value is -1 and this text is meaningless, but it is then not
        // used: the comparison below picks the write-malformed form instead.
        std::snprintf(written, sizeof written, "write 40 %02x \"%s\"", c.value, escaped.c_str());
        // The device pads the value to four places, so 0x2d reads as "  2d PD69104B" and 0 as "
        // 0 PD69104B".
        std::snprintf(read, sizeof read, "read 40 %02x \"%4x PD69104B\\n\"", value, value);
        EXPECT_EQ(lines[2 + 3 * i], "write 40 77 \"D  77\"");
        EXPECT_EQ(lines[3 + 3 * i], c.value < 0 ? "write-malformed 40 \"" + escaped + "\"" : written) << c.text;
        EXPECT_EQ(lines[4 + 3 * i], read) << c.text;
        std::getline(out, line);  // the reset
        std::getline(out, line);
        EXPECT_EQ(line, c.value < 0 ? "write -1 Invalid argument" : "write 5") << c.text;
        std::getline(out, line);  // the read
    }
}

TEST(SimDevice, FaultsFailTheirAccessAndAreTraced) {
    SimBoard board;
    board.setReg(0x12, 0x33);
    // Each fault is checked from both sides: what the program gets and what the trace records.
    // temp-failure also reads register 12, to show that only register 70 turns to ff while others
    // keep their value.
    const struct {
        const char* fault;
        std::vector<std::string> steps;
        std::string out;
        std::vector<std::string> trace;
    } cases[] = {
        {"device-missing", {"open"}, "open -1 No such file or directory\n", {"open-fail"}},
        {"short-read",
         {"open", "select", "12", "read", "close"},
         "open 3\nselect 0\nread 0 \"\"\nclose 0\n",
         {"open", "select 12", "read-short 12", "close"}},
        {"pin-refused",
         {"open", "pin", "27", "0", "close"},
         "open 3\npin -1 Operation not permitted\nclose 0\n",
         {"open", "pin-refused 8004d027 0", "close"}},
        {"temp-failure",
         {"open", "select", "70", "read", "select", "12", "read", "close"},
         "open 3\nselect 0\nread 14 \"  ff PD69104B\\n\"\nselect 0\nread 14 \"  33 PD69104B\\n\"\nclose 0\n",
         {"open", "select 70", "read 70 ff \"  ff PD69104B\\n\"", "select 12", "read 12 33 \"  33 PD69104B\\n\"",
          "close"}},
    };
    for (const auto& c : cases) {
        board.setFault(c.fault, true);
        // Needed for each case, since every case runs a new process and traceOf rejects lines with
        // the previous one's pid.
        board.clearTrace();
        auto p = probe(board, c.steps);
        EXPECT_EQ(p.result.out, c.out) << c.fault;
        EXPECT_EQ(traceOf(board, p.pid), c.trace) << c.fault;
        // The board is shared by the cases, so a fault left on would spill into the next one.
        board.setFault(c.fault, false);
    }
    // Back to normal once the faults are off.
    board.clearTrace();
    // Register 70 reads 39 again, so temp-failure changed only the answer and did not store ff in
    // the chip.
    auto p = probe(board, {"open", "select", "70", "read", "close"});
    EXPECT_EQ(p.result.out, "open 3\nselect 0\nread 14 \"  39 PD69104B\\n\"\nclose 0\n");
}

TEST(SimDevice, OtherRequestsAndFilesAreLeftAlone) {
    SimBoard board;
    const std::string file = board.path("/tmp/plain");
    board.clearTrace();
    // An unknown request on the device fails; a device request on a file that is not the device
    // goes to the kernel; a file opened while the device is open, and one that reuses the closed
    // device's number, read and write their own bytes.
    // qemu answers a request it does not know with ENOSYS before it looks at the file.
    const std::string passed_on = simtest::onMips() ? "Function not implemented" : "Bad file descriptor";
    // Select 300 is refused because it lies beyond ff, the last register. The select, read and pin
    // after the second file step come when the device is closed, so the shim must not answer them
    // from its earlier state.
    auto p = probe(board, {"open", "ioctl", "5401", "0", "select", "300", "file", file, "hello", "close", "file", file,
                           "again", "select", "12", "read", "pin", "19", "0"});
    EXPECT_EQ(p.result.out,
              "open 3\nioctl -1 Invalid argument\nselect -1 Invalid argument\nfile 5 \"hello\"\nclose 0\n"
              "file 5 \"again\"\nselect -1 " + passed_on + "\nread -1 \"\"\npin -1 " + passed_on + "\n");
    EXPECT_EQ(board.read("/tmp/plain"), "again");
    // Neither the two refused requests nor anything done to the plain file or after the close
    // leaves a trace line.
    EXPECT_EQ(traceOf(board, p.pid), (std::vector<std::string>{"open", "close"}));
}

TEST(SimDevice, FortifiedLargeFileAndStdioFormsReachTheDevice) {
    SimBoard board;
    board.setReg(0x12, 0xE4);
    board.clearTrace();
    // Both opens return 3, as the kernel hands out the lowest free number: this also shows that
    // fclose really released the device's descriptor.
    auto p = probe(board, {"fopen", "select", "12", "read", "fclose", "openat", "select", "12", "read", "close", "file",
                           board.path("/tmp/plain"), "x"},
                   "probe_device_fortified");
    EXPECT_EQ(p.result.out,
              "fopen 3\nselect 0\nread 14 \"  e4 PD69104B\\n\"\nfclose 0\nopenat 3\nselect 0\n"
              "read 14 \"  e4 PD69104B\\n\"\nclose 0\nfile 1 \"x\"\n");
    // Two passes of open, select, read and close, 4 lines each. The plain file adds none.
    EXPECT_EQ(traceOf(board, p.pid).size(), 8u);
}

TEST(SimDevice, ConcurrentProcessesNeitherTearNorLoseTraceLines) {
    SimBoard board;
    constexpr int kProcesses = 4, kCycles = 40;
    std::vector<std::string> steps;
    for (int i = 0; i < kCycles; ++i) steps.insert(steps.end(), {"open", "select", "70", "read", "close"});
    board.clearTrace();
    std::vector<std::unique_ptr<simtest::Process>> running;
    // All processes are started before the first is waited for, so that their accesses overlap.
    for (int i = 0; i < kProcesses; ++i) running.push_back(board.start("probe_device", steps));
    std::map<int, std::vector<std::string>> per_pid;
    for (auto& p : running) {
        ASSERT_TRUE(p->wait(30));
        EXPECT_EQ(p->stop().status, 0);
        // The bare lookup inserts an empty list for this pid. A process whose lines were all lost
        // is then still caught by the size check below, and a line with an unknown pid stands out.
        per_pid[p->pid()];
    }
    for (const auto& t : board.trace()) {
        ASSERT_TRUE(per_pid.count(t.pid)) << t.pid;
        per_pid[t.pid].push_back(t.op);
    }
    for (const auto& [pid, ops] : per_pid) {
        // Each process must have 4 * 40 = 160 lines. Lines of different processes may interleave
        // in the file, but within one pid the order must hold. The exact count also keeps the
        // four-step slices below within the list.
        ASSERT_EQ(ops.size(), static_cast<size_t>(4 * kCycles)) << pid;
        for (size_t i = 0; i < ops.size(); i += 4)
            EXPECT_EQ((std::vector<std::string>(ops.begin() + i, ops.begin() + i + 4)),
                      (std::vector<std::string>{"open", "select", "read", "close"}));
    }
}

TEST(SimDevice, BoardsimChangesTheChipAndPrintsWhatChanged) {
    SimBoard board;
    // The port is still in Shutdown, so attaching reports only the port line and no register
    // change.
    auto attach = board.boardsim({"attach", "0", "class=3", "current=150", "voltage=53", "power=7", "ip=127.0.0.2"});
    EXPECT_EQ(attach.status, 0) << attach.err;
    EXPECT_EQ(attach.out, "port 0: class 3, 150.00 mA, 53.00 V, 7 W, ip 127.0.0.2, answers ping, boot 0 ms\n");

    // One mode write powers port 0, and the registers that follow from it change too. With the low
    // byte first, 33:32 holds 0x237b = 9083 for the 53 V given at attach.
    auto mode = board.boardsim({"reg", "set", "12", "3"});
    EXPECT_EQ(mode.out,
              "reg 0c: 00 -> 30\nreg 10: 00 -> 11\nreg 12: 00 -> 03\nreg 30: 00 -> cd\nreg 31: 00 -> 04\n"
              "reg 32: 00 -> 7b\nreg 33: 00 -> 23\nreg 75: cc -> c3\nreg 92: 00 -> 07\nreg 97: 00 -> 0f\n"
              "port 0: class 3, 150.00 mA, 53.00 V, 7 W, ip 127.0.0.2, answers ping, boot 0 ms, powered\n");
    EXPECT_EQ(board.boardsim({"reg", "get", "10"}).out, "11\n");

    // A program sees the same chip.
    auto p = probe(board, {"open", "select", "0c", "read", "close"});
    EXPECT_EQ(p.result.out, "open 3\nselect 0\nread 14 \"  30 PD69104B\\n\"\nclose 0\n");

    // The order matters, as the cases share one board. The second "internet up" changes nothing
    // because the first already did, and detach starts from the register values the mode write
    // above produced. Register 12 is absent from detach's list: the port keeps its mode with
    // nothing attached.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"temp", "40"}, "reg 70: 39 -> 46\n"},
        {{"supply", "48"}, "reg 71: d0 -> 22\nreg 72: 22 -> 20\n"},
        {{"fault", "short-read", "on"}, "fault short-read: off -> on\n"},
        {{"link", "1", "2"}, "link: flag 0 code 0 -> flag 1 code 2\n"},
        {{"link", "fail", "on"}, "link fail: off -> on\n"},
        {{"internet", "up"}, "internet: down -> up\n"},
        {{"internet", "up"}, "nothing changed\n"},
        {{"switch", "0"}, "switch: 1 -> 0\n"},
        {{"detach", "0"},
         "reg 0c: 30 -> 00\nreg 10: 11 -> 00\nreg 30: cd -> 00\nreg 31: 04 -> 00\nreg 32: 7b -> 00\n"
         "reg 33: 23 -> 00\nreg 75: c3 -> c2\nreg 92: 07 -> 00\nreg 97: 0f -> 00\nport 0: nothing attached, unpowered\n"},
    };
    for (const auto& c : cases) {
        auto r = board.boardsim(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
    EXPECT_EQ(board.read("/proc/SWITCH_STATUS"), "0\n");

    // Bad input changes nothing and says how to use the command.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"reg", "set", "100", "1"}, {"attach", "4"}, {"attach", "1", "class=5"}, {"temp", "hot"}, {"fault", "x", "on"}}) {
        // Usage errors end with status 2 and write only to stderr, so stdout stays a plain list of
        // changes.
        auto r = board.boardsim(bad);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    EXPECT_EQ(board.reg(0x10), 0x00);
}

// modewatch reads the switch node every few seconds and ends on an empty read: flipping the
// switch must never let a reader see the node empty, not even for a moment.
TEST(SimDevice, SwitchNodeNeverReadsEmptyWhileBoardsimChangesIt) {
    SimBoard board;
    const std::string node = board.path("/proc/SWITCH_STATUS");
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, empty{0};
    // The lambda holds references to this function's locals, so the thread must be joined before
    // they go out of scope.
    std::thread reader([&] {
        while (!done) {
            const int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC);
            char text[32];
            // A failed open counts as empty too, so replacing the node by removing and recreating
            // it would also be caught.
            const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text) : -1;
            if (fd >= 0) close(fd);
            ++reads;
            if (n <= 0) ++empty;
        }
    });
    // The node starts at 1 and the loop begins with 2, so each call is a real change. The last
    // round, i = 59, writes 1, which the final check expects.
    for (int i = 0; i < 60; ++i) board.boardsim({"switch", i % 2 == 0 ? "2" : "1"});
    // Must come before join, or the reader would loop forever.
    done = true;
    reader.join();
    // Guards against passing with nothing tested, if the reader never got to run.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(empty, 0) << "of " << reads << " reads";
    EXPECT_EQ(board.read("/proc/SWITCH_STATUS"), "1\n");
}

TEST(SimDevice, CreateMakesTheBoardTree) {
    SimBoard board;
    for (const char* node : {"POE_RESET", "POE_READY", "POE_FAILED", "POE_POWER_USAGE", "INTERNET_LED", "G5_GL_LED",
                             "SYS_LED"})
        EXPECT_EQ(board.read(std::string("/proc/") + node), "") << node;
    EXPECT_EQ(board.read("/proc/SWITCH_STATUS"), "1\n");
    EXPECT_TRUE(board.exists("/tmp"));
    EXPECT_TRUE(board.exists("/sim/state"));
    EXPECT_EQ(board.read("/sim/trace"), "");
    // The starting values other tests rely on: the boardsim test expects register 12 to leave 00
    // and register 75 to leave cc.
    EXPECT_EQ(board.reg(0x12), 0x00);
    EXPECT_EQ(board.reg(0x75), 0xCC);
}

}  // namespace
