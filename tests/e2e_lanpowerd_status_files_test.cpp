// lanpowerd's status files on the simulated board: what the attached devices imply after a poll
// tick, a port switched off through the store, the configuration lock, readers racing the
// writer, a planted symlink, a killed run's temporaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::Process;
using simtest::RunOptions;
using simtest::SimBoard;
using simtest::sped;
using simtest::waitUntil;
using simtest::countOf;

namespace {

using simtest::expectOk;

// Ten board seconds per real second: a poll tick every 0.2 s.
std::string portFile(int p) { return "/tmp/poe_single_port_status_" + std::to_string(p); }

std::string portText(const char* mode, int state, int klass) {
    return std::string("EnDis=") + mode + "\nStatus=" + std::to_string(state) + "\nClass=" + std::to_string(klass) +
           "\nMode=AF\n";
}

using Expected = std::vector<std::pair<std::string, std::string>>;

// Waits until every file holds its text (a tick writes them one after the other), then checks
// that reading, so a mismatch names the file. The procfs nodes are plain files on the simulated
// board, truncated and then written: a reader may catch one empty, so a snapshot is judged whole.
void expectFiles(const SimBoard& board, const Expected& files, double timeout_s = 20) {
    std::vector<std::string> seen(files.size());
    waitUntil([&] {
        bool all = true;
        for (std::size_t i = 0; i < files.size(); ++i) {
            seen[i] = board.read(files[i].first);
            all = all && seen[i] == files[i].second;
        }
        return all;
    }, timeout_s);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(seen[i], files[i].second) << files[i].first;
}

// A board with four different ports: 0 powers a class 3 device, 1 is enabled but empty, 2 powers
// a class 0 device, 3 has a device but is disabled in the store.
void setUpFourPorts(SimBoard& board) {
    expectOk(board.storectl({"defaults", "--force"}), "storectl defaults");
    expectOk(board.storectl({"set", "port_enable", "1,1,1,0"}), "storectl set");
    expectOk(board.storectl({"set", "port_priority", "2,0,1,0"}), "storectl set");
    expectOk(board.storectl({"set", "port_mode", "1,0,0,1"}), "storectl set");
    expectOk(board.boardsim({"attach", "0", "class=3", "current=122.07", "voltage=52", "power=13", "ip=127.0.0.10"}),
             "attach 0");
    // 4096 current steps: 499.99872 mA.
    expectOk(board.boardsim({"attach", "2", "class=0", "current=499.99872", "voltage=51", "power=6", "ip=127.0.0.12"}),
             "attach 2");
    expectOk(board.boardsim({"attach", "3", "class=2", "current=80", "voltage=50", "power=4", "ip=127.0.0.13"}),
             "attach 3");
    expectOk(board.boardsim({"temp", "45"}), "temp");
    expectOk(board.boardsim({"supply", "50.79"}), "supply");  // 0x2200 steps: 50.78784 V
}

}  // namespace

TEST(LanpowerdStatusFiles, AfterAPollTickEveryFileHoldsWhatTheDevicesImply) {
    SimBoard board;
    setUpFourPorts(board);
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return board.read(portFile(0)) == portText("Auto", 2, 3); }))
        << board.read(portFile(0)) << daemon->outSoFar();
    // A whole tick later every file carries the powered state.
    expectFiles(board, {
        {portFile(0), portText("Auto", 2, 3)},
        {portFile(1), portText("Auto", 1, 0)},
        {portFile(2), portText("Auto", 2, 0)},  // a class 0 device reports code 6
        {portFile(3), portText("Shutdown", 1, 0)},
        {"/tmp/poe_temp", "45, 0\n"},
        {"/tmp/poe_power_budget", "120\n"},
        {"/tmp/power_usage", "19\n"},
        {"/tmp/poe_power_supply", "50.79\n"},
        {"/tmp/poe_class", "3, 0, 0, 0\n"},
        {"/tmp/poe_deli", "2, 1, 2, 0\n"},
        {"/tmp/poe_status", "3, 2, 3, 12\n"},  // on, no device, on, disabled
        {"/tmp/poe_portcur", "122.07, 0.00, 500.00, 0.00\n"},
        {"/tmp/poe_portpwr", "13, 0, 6, 0\n"},
        {"/tmp/poe_alive_result", "0, 0, 0, 0\n"},
        {"/proc/POE_POWER_USAGE", "1\n"},
        {"/proc/POE_FAILED", "0\n"},
        {"/tmp/poe_enable", "0,0,0,0\n"},  // at start, whatever the settings
        {"/tmp/port_priority", "2,0,1,0\n"},
        {"/tmp/poe_port_mode", "1, 0, 0, 1\n"},
    });

    // Stopped between two ticks: a stop inside one leaves the temporary it was writing, as any
    // killed daemon does (the next start removes it).
    const int pid = daemon->hostPid();
    for (;;) {
        kill(pid, SIGSTOP);
        if (!board.exists("/tmp/poe_timer_lock")) break;
        kill(pid, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    daemon->stop(SIGKILL);
    // Every file was replaced whole; no temporary is left beside them.
    for (const auto& entry : std::filesystem::directory_iterator(board.path("/tmp")))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST(LanpowerdStatusFiles, MeasurementsFollowTheChipFailureAndFullPorts) {
    SimBoard board;
    expectOk(board.storectl({"defaults", "--force"}), "storectl defaults");
    for (int p = 0; p < 4; ++p)
        expectOk(board.boardsim({"attach", std::to_string(p), "class=4", "current=600", "voltage=53", "power=255",
                                 "ip=127.0.0." + std::to_string(20 + p)}),
                 "attach");
    expectOk(board.boardsim({"temp", "53"}), "temp");
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    expectFiles(board, {
        {"/tmp/power_usage", "1020\n"},
        {"/proc/POE_POWER_USAGE", "8\n"},
        {"/tmp/poe_portpwr", "255, 255, 255, 255\n"},
        {"/tmp/poe_temp", "53, 0\n"},
    });

    // 255 in the temperature register: the failure flag, and the last good temperature stays.
    board.setFault("temp-failure", true);
    ASSERT_TRUE(waitUntil([&] { return board.read("/proc/POE_FAILED") == "1\n"; })) << board.read("/proc/POE_FAILED");
    board.clearTrace();
    ASSERT_TRUE(waitUntil([&] {
        auto t = board.registerTraffic();
        return std::count(t.begin(), t.end(), "r 70") >= 2;  // a whole tick under the fault
    }));
    expectFiles(board, {{"/tmp/poe_temp", "53, 0\n"}, {"/proc/POE_FAILED", "1\n"}}, 2);

    board.setFault("temp-failure", false);
    expectOk(board.boardsim({"temp", "-27"}), "temp");
    expectFiles(board, {{"/tmp/poe_temp", "-27, 0\n"}, {"/proc/POE_FAILED", "0\n"}});
    daemon->stop();
}

TEST(LanpowerdStatusFiles, PortSwitchedOffInTheStoreShowsUnpoweredAfterTheReload) {
    SimBoard board;
    setUpFourPorts(board);
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_deli") == "2, 1, 2, 0\n"; }))
        << board.read("/tmp/poe_deli") << daemon->outSoFar();

    expectOk(board.storectl({"set", "port_enable", "0,1,1,0"}), "storectl set");
    expectOk(board.storectl({"reload"}), "storectl reload");
    // The reload request goes within a second; a couple of ticks later both files say so.
    ASSERT_TRUE(waitUntil([&] { return !board.exists("/tmp/poe_reinit"); })) << daemon->outSoFar();
    expectFiles(board, {
        {"/tmp/poe_deli", "0, 1, 2, 0\n"},
        {portFile(0), portText("Shutdown", 1, 0)},
        {portFile(2), portText("Auto", 2, 0)},
        {"/tmp/poe_portcur", "0.00, 0.00, 500.00, 0.00\n"},
        {"/tmp/power_usage", "6\n"},
    }, 5);
    daemon->stop();
}

TEST(LanpowerdStatusFiles, ConfigLockLeavesThePortRegistersAndFilesAlone) {
    SimBoard board;
    setUpFourPorts(board);
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_deli") == "2, 1, 2, 0\n"; }))
        << board.read("/tmp/poe_deli") << daemon->outSoFar();

    board.write("/tmp/poe_config_lock", "");
    ASSERT_TRUE(waitUntil([&] { return countOf(daemon->outSoFar(), "config lock\n") >= 1; }));
    const std::string port0 = board.read(portFile(0));
    // The device goes away while the lock is held: only the measurements see it.
    expectOk(board.boardsim({"detach", "0"}), "detach");
    board.clearTrace();
    const int locked = countOf(daemon->outSoFar(), "config lock\n");
    ASSERT_TRUE(waitUntil([&] { return countOf(daemon->outSoFar(), "config lock\n") >= locked + 3; }));

    const auto traffic = board.registerTraffic();
    for (const char* pass_register : {"r 12", "r 0c", "r 0d", "r 0e", "r 0f", "r 75", "r 76"})
        EXPECT_EQ(std::count(traffic.begin(), traffic.end(), pass_register), 0) << pass_register;
    // Register 16 is still read once per tick by the measurements, never four more times.
    EXPECT_LE(std::count(traffic.begin(), traffic.end(), "r 10"), std::count(traffic.begin(), traffic.end(), "r 70") + 1);
    EXPECT_GE(std::count(traffic.begin(), traffic.end(), "r 70"), 2);

    EXPECT_EQ(board.read(portFile(0)), port0);
    EXPECT_EQ(board.read("/tmp/poe_deli"), "2, 1, 2, 0\n") << "the lists keep the last complete pass";
    EXPECT_EQ(board.read("/tmp/poe_portcur"), "0.00, 0.00, 500.00, 0.00\n") << "measured under the lock";
    EXPECT_EQ(board.read("/tmp/power_usage"), "6\n");

    // Lists are still written in every tick: a removed one comes back.
    ASSERT_EQ(::unlink(board.path("/tmp/poe_class").c_str()), 0);
    ASSERT_TRUE(waitUntil([&] { return board.exists("/tmp/poe_class"); }));
    EXPECT_EQ(board.read("/tmp/poe_class"), "3, 0, 0, 0\n");

    ::unlink(board.path("/tmp/poe_config_lock").c_str());
    expectFiles(board, {{portFile(0), portText("Auto", 1, 0)}, {"/tmp/poe_deli", "1, 1, 2, 0\n"}});
    daemon->stop();
}

TEST(LanpowerdStatusFiles, AReaderNeverFindsTheDeliveryFileMissingOrEmpty) {
    SimBoard board;
    setUpFourPorts(board);
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    const std::string path = board.path("/tmp/poe_deli");
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_deli") == "2, 1, 2, 0\n"; })) << daemon->outSoFar();

    std::set<ino_t> versions;  // each rewrite is a new file
    int reads = 0, missing = 0, short_reads = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((reads < 400 || versions.size() < 5) && std::chrono::steady_clock::now() < end) {
        ++reads;
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            ++missing;
            continue;
        }
        struct stat st;
        ::fstat(fd, &st);
        versions.insert(st.st_ino);
        char text[64];
        ssize_t n = ::read(fd, text, sizeof text);
        ::close(fd);
        if (n != 11 || std::string(text, 11) != "2, 1, 2, 0\n") ++short_reads;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_GE(reads, 400);
    EXPECT_GE(versions.size(), 5u) << "the file was rewritten while it was read";
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(short_reads, 0);
    daemon->stop();
}

TEST(LanpowerdStatusFiles, APlantedSymlinkIsReplacedAndItsTargetKept) {
    SimBoard board;
    setUpFourPorts(board);
    board.write("/etc/precious", "keep me\n");
    ASSERT_EQ(::symlink(board.path("/etc/precious").c_str(), board.path("/tmp/poe_temp").c_str()), 0);

    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return board.read("/tmp/poe_temp") == "45, 0\n"; }))
        << board.read("/tmp/poe_temp") << daemon->outSoFar();
    struct stat st;
    ASSERT_EQ(::lstat(board.path("/tmp/poe_temp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(board.read("/etc/precious"), "keep me\n");
    daemon->stop();
}

TEST(LanpowerdStatusFiles, StartRemovesTheTemporariesOfAKilledRunOnly) {
    SimBoard board;
    setUpFourPorts(board);
    // A first run writes every file it publishes.
    auto first = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return board.exists("/tmp/poe_alive_result"); })) << first->outSoFar();
    first->stop(SIGKILL);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(board.path("/tmp")))
        // The kill may leave the timer lock (a flag) and a temporary of its own; neither is published.
        if (entry.is_regular_file() && entry.path().filename() != "poe_timer_lock" &&
            entry.path().extension() != ".tmp")
            written.push_back(entry.path().filename());
    ASSERT_FALSE(written.empty());

    // Each file gets a temporary whose writer is gone; one more belongs to a process that runs.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    for (const auto& name : written) board.write("/tmp/" + name + "." + std::to_string(gone) + ".tmp", "1\n");
    // A writer that runs as long as the program: pid 1 (in the board's namespace, its first
    // process). The program sees no process outside its namespace.
    const std::string running = "/tmp/poe_deli.1.tmp";
    board.write(running, "1\n");

    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return daemon->outSoFar().find("PoE ready.") != std::string::npos; }))
        << daemon->outSoFar();
    daemon->stop();
    for (const auto& name : written)
        EXPECT_FALSE(board.exists("/tmp/" + name + "." + std::to_string(gone) + ".tmp")) << name;
    EXPECT_TRUE(board.exists(running));
}
