// Owned probes: started in a group of their own with their output on the given file, and
// reaped without waiting, so none is left as a zombie.
#include "lanpowerd/supervision/probes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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
        table.reap();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return table.held() == 0;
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

TEST(ProbeTable, HoldsAtMostItsCapacityAndReapsThemAll) {
    ProbeTable table;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int k = 0; k < ProbeTable::kCapacity; ++k) ASSERT_TRUE(table.start(k % 4, "true", null));
    EXPECT_FALSE(table.start(0, "true", null));
    close(null);
    EXPECT_TRUE(reapAll(table));
    // No zombie left: this process has no child any more.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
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
