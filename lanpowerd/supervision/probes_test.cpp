// Owned probes: started in a group of their own with their output on the given file, one
// running per port, ended by group with SIGTERM and then SIGKILL, and reaped without waiting, so
// none is left running or as a zombie.
#include "lanpowerd/supervision/probes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool reapAll(ProbeTable& table) {
    for (int k = 0; k < 500 && table.held() != 0; ++k) {
        table.sweep();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return table.held() == 0;
}

// True while a process of the group runs (a zombie left by it counts as gone).
bool groupRuns(long pgid) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = 0;
        long ppid = 0, group = 0;
        fields >> state >> ppid >> group;
        if (group == pgid && state != 'Z') return true;
    }
    return false;
}

// Waits up to 5 s for cond, looking every 10 ms.
bool soon(const std::function<bool()>& cond) {
    for (int k = 0; k < 500; ++k) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// The pid a probe wrote into its file: its shell's, which is its group's id.
long pidIn(const std::string& path) {
    long pid = 0;
    soon([&] { return (std::istringstream(slurp(path)) >> pid) && pid > 0; });
    return pid;
}

}  // namespace

TEST(ProbeTable, RunsEachProbeInItsOwnGroupIntoItsFileAndReapsIt) {
    char dir[] = "/tmp/probes_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/alive_1";
    const std::string target = std::string(dir) + "/target";
    std::ofstream(target) << "kept\n";
    ASSERT_EQ(symlink(target.c_str(), out.c_str()), 0);  // planted: replaced, not followed
    const int fd = files::createFresh(out.c_str());
    ASSERT_GE(fd, 0);
    ProbeTable table;
    ASSERT_TRUE(table.start(1, "echo $$ $(cut -d' ' -f5 /proc/$$/stat)", fd));
    close(fd);
    EXPECT_EQ(table.held(), 1);
    ASSERT_TRUE(reapAll(table));
    std::istringstream fields(slurp(out));
    long pid = 0, pgid = 0;
    fields >> pid >> pgid;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(pid, pgid) << "the probe leads a group of its own";
    EXPECT_NE(pgid, static_cast<long>(getpgrp()));
    EXPECT_EQ(slurp(target), "kept\n");
    std::system(("rm -rf " + std::string(dir)).c_str());
}

// Probes that ignore SIGTERM: each start ends the port's previous probe, the ended ones get
// SIGKILL at the next sweep, a port with no room left starts nothing while the other ports
// start theirs, and in the end every group is gone and reaped.
TEST(ProbeTable, APortRunsOneProbeAndItsEndedProbesAreKilledAtTheNextSweep) {
    char dir[] = "/tmp/probes_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ProbeTable table;
    std::vector<long> groups;
    const auto startStubborn = [&](int port) {
        const std::string out = std::string(dir) + "/probe_" + std::to_string(groups.size());
        const int fd = files::createFresh(out.c_str());
        const bool started = fd >= 0 && table.start(port, "trap '' TERM; echo $$; exec sleep 30", fd);
        close(fd);
        if (started) groups.push_back(pidIn(out));
        return started;
    };
    for (int k = 0; k < ProbeTable::kPerPort; ++k) ASSERT_TRUE(startStubborn(0)) << k;
    EXPECT_FALSE(startStubborn(0)) << "port 0 has no room left";
    ASSERT_TRUE(startStubborn(1)) << "port 1 starts all the same";
    EXPECT_EQ(table.held(), ProbeTable::kPerPort + 1);
    for (long g : groups) EXPECT_TRUE(groupRuns(g)) << g << " ignores SIGTERM";

    table.sweep();  // SIGKILL for port 0's probes, all ended; port 1's probe runs on
    for (int k = 0; k < ProbeTable::kPerPort; ++k)
        EXPECT_TRUE(soon([&] { return !groupRuns(groups[k]); })) << "ended probe " << k << " killed";
    EXPECT_TRUE(groupRuns(groups.back()));
    EXPECT_TRUE(soon([&] {
        table.sweep();
        return table.held() == 1;
    }));
    ASSERT_TRUE(startStubborn(0)) << "room again";

    const pid_t ended[] = {table.endRunning(0), table.endRunning(1)};
    EXPECT_EQ(ended[0], groups.back());
    EXPECT_EQ(ended[1], groups[ProbeTable::kPerPort]);
    EXPECT_EQ(table.endRunning(1), 0) << "nothing left running";
    EXPECT_TRUE(reapAll(table));
    for (long g : groups) EXPECT_FALSE(groupRuns(g)) << g;
    // No zombie left: this process has no child any more.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    std::system(("rm -rf " + std::string(dir)).c_str());
}

// A probe whose shell ended on its own is over: what it left in its group is killed with it, and
// its group is held until that is gone.
TEST(ProbeTable, WhatAFinishedProbeLeftInItsGroupIsKilled) {
    char dir[] = "/tmp/probes_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/alive_2";
    const int fd = files::createFresh(out.c_str());
    ProbeTable table;
    ASSERT_TRUE(table.start(2, "(trap '' TERM; exec sleep 30) & echo $$", fd));
    close(fd);
    const long group = pidIn(out);
    // The shell has ended (a zombie until the sweep) and left its background child behind.
    EXPECT_TRUE(soon([&] { return slurp("/proc/" + std::to_string(group) + "/stat").find(") Z ") != std::string::npos; }));
    EXPECT_TRUE(groupRuns(group));
    EXPECT_TRUE(reapAll(table));
    EXPECT_FALSE(groupRuns(group));
    std::system(("rm -rf " + std::string(dir)).c_str());
}

// A probe starts with no signal blocked, whatever the daemon blocks around its tick, and holds
// none of the daemon's descriptors: not another file, not the output's own number.
TEST(ProbeTable, AProbeStartsWithNoSignalBlockedAndNoneOfTheDaemonsDescriptors) {
    char dir[] = "/tmp/probes_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/alive_0";
    const int other = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = files::createFresh(out.c_str());
    ASSERT_GE(other, 0);
    ASSERT_GE(fd, 0);
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, &before);
    ProbeTable table;
    const std::string command = "grep SigBlk /proc/self/status; for n in " + std::to_string(other) + " " +
                                std::to_string(fd) + "; do [ -e /proc/$$/fd/$n ] && echo open $n; done; true";
    const bool started = table.start(0, command.c_str(), fd);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    EXPECT_TRUE(started);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "the daemon's own descriptor closes at exec again";
    close(fd);
    close(other);
    ASSERT_TRUE(reapAll(table));
    EXPECT_EQ(slurp(out), "SigBlk:\t0000000000000000\n");
    std::system(("rm -rf " + std::string(dir)).c_str());
}
