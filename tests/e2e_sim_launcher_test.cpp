// The launcher sim/run: nothing starts unless ping and reboot are the board's fakes; a program
// runs in its own network and process namespaces with the board's environment and exit status,
// and signals to the launcher's group reach it; a sanitized program keeps its runtime while its
// children run without it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::SimBoard;

namespace {

// Sets an environment variable for the programs started meanwhile, then removes it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

void writeScript(const std::string& path) {
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), 0755);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string ownNetworkNamespace() {
    char buf[64] = {};
    ssize_t n = readlink("/proc/self/ns/net", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, n) : "";
}

TEST(Launcher, RefusesUnlessPingAndRebootAreTheFakes) {
    struct Case {
        const char* what;
        bool fake_ping, fake_reboot, ping_on_board_path;
        const char* named;  // what the refusal must name
    } cases[] = {
        {"no fakes at all", false, false, false, "'ping'"},
        {"no fake reboot", true, false, false, "'reboot'"},
        {"another ping later on PATH", false, true, true, "/sim/bin/ping"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimBoard board;
        const std::string fakes = board.path("/fakes-under-test");
        mkdir(fakes.c_str(), 0755);
        if (c.fake_ping) writeScript(fakes + "/ping");
        if (c.fake_reboot) writeScript(fakes + "/reboot");
        if (c.ping_on_board_path) {
            mkdir(board.path("/sim/bin").c_str(), 0755);
            writeScript(board.path("/sim/bin/ping"));
        }
        ScopedEnv env("BOARDSIM_FAKES_DIR", fakes);
        auto r = board.run("/bin/sh", {"-c", "touch " + board.path("/tmp/started")});
        EXPECT_EQ(r.status, 125);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_FALSE(board.exists("/tmp/started"));
    }
}

// A wrong command line is named with what was wrong (status 125, nothing started).
TEST(Launcher, NamesWhatIsWrongWithItsCommandLine) {
    SimBoard board;
    struct Case {
        std::string args;
        const char* named;
    } cases[] = {
        {"--bogus -- /bin/true", "unknown option '--bogus'"},
        {"/bin/true", "'--' must come before the program ('/bin/true')"},
        {"--speed 2", "'--' and a PROGRAM are missing"},
        {"--", "PROGRAM is missing after '--'"},
        {"--speed 0 -- /bin/true", "--speed takes a whole factor from 1 to 9999 or max, not '0'"},
        {"--clock-file f -- /bin/true", "boardsim ROOT clock step"},
        {"-- no-such-program", "program 'no-such-program' not found in "},
    };
    const std::string err = board.path("/err");
    for (const Case& c : cases) {
        const std::string command = "BOARDSIM_BUILD_DIR=" + std::string(SIMTEST_BUILD_DIR) + " /bin/bash " +
                                    SIMTEST_SIM_DIR + "/run " + board.root() + " " + c.args + " 2>" + err;
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 125) << c.args;
        std::ifstream in(err);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find(c.named), std::string::npos) << c.args << ": " << said;
    }
}

TEST(Launcher, RunsTheProgramInItsOwnNetworkNamespaceWithOnlyLoopbackUp) {
    SimBoard board;
    auto r = board.run("/bin/sh", {"-c", "readlink /proc/self/ns/net; busybox ip -o link show"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    EXPECT_NE(out[0], ownNetworkNamespace());
    EXPECT_NE(out[1].find(": lo: <LOOPBACK,UP"), std::string::npos) << out[1];
}

TEST(Launcher, GivesTheProgramTheBoardsEnvironment) {
    SimBoard board;
    auto r = board.run("/bin/bash", {"-c",
                                     "echo $BOARD_ROOT; for t in ping reboot ps grep awk kill; do type -P $t; done;"
                                     "readlink $(type -P ps)"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), 8u) << r.out;
    EXPECT_EQ(out[0], board.root());
    EXPECT_EQ(out[1].substr(out[1].rfind("/fakes/")), "/fakes/ping");
    EXPECT_EQ(out[2].substr(out[2].rfind("/fakes/")), "/fakes/reboot");
    const char* applets[] = {"ps", "grep", "awk", "kill"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[3 + i], board.path("/sim/bin/") + applets[i]);
    EXPECT_EQ(out[7].substr(out[7].rfind('/')), "/busybox");
}

// A descriptor the caller leaves open (ctest does) would shift the numbers the program opens.
TEST(Launcher, StartsTheProgramWithOnlyTheStandardDescriptors) {
    SimBoard board;
    const int leaked = open("/dev/null", O_RDONLY);  // inherited: no O_CLOEXEC
    ASSERT_GE(leaked, 3);
    auto r = board.run("/bin/sh", {"-c", "ls /proc/$$/fd"});
    close(leaked);
    EXPECT_EQ(r.out, "0\n1\n2\n");
}

TEST(Launcher, EndsWithTheProgramsStatus) {
    SimBoard board;
    struct Case {
        const char* script;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const Case& c : cases) EXPECT_EQ(board.run("/bin/sh", {"-c", c.script}).status, c.status) << c.script;
}

// A kill step's ps | grep | kill on the board can reach nothing of the machine: ps lists the
// board's first process, the program and its children only, and kill cannot name anything else.
// The program's own pid (its getpid, what the harness reports) is the board's numbering.
TEST(Launcher, PsAndKillInsideTheBoardReachOnlyItsOwnProcesses) {
    SimBoard board;
    auto ps = board.run("ps", {});
    ASSERT_EQ(ps.status, 0) << ps.err;
    auto listing = lines(ps.out);
    ASSERT_EQ(listing.size(), 3u) << "the namespace's first process and ps itself:\n" << ps.out;
    EXPECT_EQ(std::atoi(listing[1].c_str()), 1) << ps.out;
    EXPECT_NE(listing[1].find("sim/board-init"), std::string::npos) << ps.out;
    EXPECT_EQ(listing[2].substr(listing[2].size() - 3), "/ps") << ps.out;

    auto p = board.start("/bin/sh", {"-c", "echo $$; ps; exec sleep 100"});
    ASSERT_TRUE(simtest::waitUntil([&] { return lines(p->outSoFar()).size() >= 4; }, 10)) << p->outSoFar();
    const int program = p->pid();
    const int host = p->hostPid();
    auto out = lines(p->outSoFar());
    EXPECT_EQ(out[0], std::to_string(program));
    std::vector<int> listed;
    for (size_t i = 2; i < out.size(); ++i) listed.push_back(std::atoi(out[i].c_str()));
    EXPECT_EQ(listed, (std::vector<int>{1, program, program + 1})) << p->outSoFar();
    EXPECT_EQ(p->outSoFar().find("e2e_sim_launcher"), std::string::npos) << "the test runner is listed";
    // The same process, numbered by the machine.
    std::ifstream status("/proc/" + std::to_string(host) + "/status");
    std::string line;
    while (std::getline(status, line) && line.rfind("NSpid:", 0) != 0) {
    }
    EXPECT_EQ(line.substr(line.find_last_of(" \t") + 1), std::to_string(program)) << line;
    p->stop();

    // A process of the machine, started here so that a kill reaching it would harm nothing else.
    const pid_t outside = fork();
    if (outside == 0) {
        execl("/bin/sleep", "sleep", "100", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(outside, 0);
    auto r = board.run("kill", {"-KILL", std::to_string(outside)});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(waitpid(outside, nullptr, WNOHANG), 0) << "the process outside the board was killed";
    kill(outside, SIGKILL);
    waitpid(outside, nullptr, 0);
}

// Signals sent to the launcher's process group reach the program, and the launcher ends with the
// program's status: 0 when it catches the signal and exits, 128 + signal when the signal ends it.
TEST(Launcher, PassesSignalsToItsGroupOnToTheProgram) {
    SimBoard board;
    struct Case {
        int sig;
        bool caught;
    } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}, {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.caught ? ", caught" : ""));
        const std::string trap = c.caught ? "trap 'exit 0' TERM INT HUP; " : "";
        auto p = board.start("/bin/sh", {"-c", trap + "echo ready; while :; do sleep 0.05; done"});
        ASSERT_TRUE(simtest::waitUntil([&] { return !p->outSoFar().empty(); }, 10));
        EXPECT_EQ(p->stop(c.sig).status, c.caught ? 0 : 128 + c.sig);
    }
}

// shim_probe is built with AddressSanitizer. Its children get the shim but not libasan (a plain
// child with it hangs).
TEST(Launcher, SanitizedProgramRunsChildrenWithoutItsRuntime) {
    SimBoard board;
    RunOptions options;
    options.speed = simtest::kUnpaced;
    options.faketime = "@2026-03-02 10:00:00";
    options.timeout_s = 20;
    auto r = board.run("shim_probe",
                       {"system", "echo \"$LD_PRELOAD\"; ps >/dev/null && echo ps ran; "
                                  "ping -c 1 -W 1 127.0.0.9 >/dev/null; echo ping $?"},
                       options);
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_EQ(out[0].find("libasan"), std::string::npos) << out[0];
    EXPECT_NE(out[0].find("libboardsim_shim.so"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], "ps ran");
    EXPECT_EQ(out[2], "ping 1");
    EXPECT_EQ(out[3], "status=0");
}

// The MIPS passes run the board build's programs in qemu-mips, whose system() starts the host
// shell, with the C library of that build: glibc's libc.so.6 from the cross sysroot, or on the
// musl pass musl's libc.so (which is its dynamic linker too).
TEST(Launcher, RunsTheProgramsOfTheTarget) {
    SimBoard board;
    auto r = board.run("shim_probe", {"system", "readlink /proc/$PPID/exe; "
                                                "grep -o '/[^ ]*/libc\\.so[.0-9]*$' /proc/$PPID/maps | sort -u"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_FALSE(out.empty());
    const std::string& runner = out[0];
    if (!simtest::onMips()) {
        EXPECT_EQ(runner.substr(runner.rfind('/') + 1), "shim_probe") << runner;
        return;
    }
    EXPECT_NE(runner.find("qemu-mips"), std::string::npos) << runner;
    const std::string guest_libc = simtest::onMusl() ? "/lib/libc.so" : "/usr/mips-linux-gnu/lib/libc.so.6";
    bool mapped = false;
    for (const auto& line : out)
        mapped = mapped || (line.size() >= guest_libc.size() &&
                            line.compare(line.size() - guest_libc.size(), guest_libc.size(), guest_libc) == 0);
    EXPECT_TRUE(mapped) << "no " << guest_libc << " among the C libraries qemu mapped:\n" << r.out;
}

TEST(Launcher, SanitizedProgramStillReportsItsFaults) {
    SIMTEST_SKIP_ON_MIPS("the board's build has no AddressSanitizer");
    SimBoard board;
    auto r = board.run("shim_probe", {"overflow"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("AddressSanitizer: heap-buffer-overflow"), std::string::npos) << r.err;
}

}  // namespace
