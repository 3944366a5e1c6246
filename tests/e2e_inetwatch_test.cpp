// inetwatch on the simulated board on the board clock: the published internet state
// follows the simulated internet, the link LED follows the simulated link, and every probe is
// answered by the board's fake ping.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::SimBoard;
using simtest::waitUntil;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class InetwatchOnBoard : public ::testing::Test {
  protected:
    std::string fileOr(const std::string& p) { return board.exists(p) ? board.read(p) : "(missing)"; }
    std::string internetStatus() { return fileOr("/tmp/internet_status"); }
    std::string internetLed() { return fileOr("/proc/INTERNET_LED"); }
    std::string linkLed() { return fileOr("/proc/G5_GL_LED"); }
    bool internetShows(const std::string& v) { return internetStatus() == v && internetLed() == v; }
    // The outcome of the fake ping's last call ("answered", "silent", ...), or "" before any.
    std::string lastPing() {
        auto log = lines(fileOr("/sim/ping.log"));
        if (log.empty()) return "";
        auto& last = log.back();
        return last.substr(last.rfind(' ') + 1);
    }

    SimBoard board;
};

TEST_F(InetwatchOnBoard, FollowsTheInternetAndTheLink) {
    board.boardsim({"internet", "up"});
    board.boardsim({"link", "1", "2"});
    RunOptions fast;
    fast.speed = 10;
    auto watcher = board.start("inetwatch", {}, fast);

    // Each state is published only after a probe with that outcome.
    ASSERT_TRUE(waitUntil([&] { return internetShows("1\n"); }, 20)) << internetStatus();
    EXPECT_EQ(lastPing(), "answered");
    ASSERT_TRUE(waitUntil([&] { return linkLed() == "1\n"; }, 10)) << linkLed();

    board.boardsim({"internet", "down"});
    ASSERT_TRUE(waitUntil([&] { return internetShows("0\n"); }, 20)) << internetStatus();
    EXPECT_EQ(lastPing(), "silent");

    board.boardsim({"link", "1", "1"});
    ASSERT_TRUE(waitUntil([&] { return linkLed() == "0\n"; }, 10)) << linkLed();

    board.boardsim({"internet", "up"});
    board.boardsim({"link", "1", "2"});
    ASSERT_TRUE(waitUntil([&] { return internetShows("1\n") && linkLed() == "1\n"; }, 20)) << internetStatus();

    // A refused link request leaves the exchange area as sent: no link.
    board.boardsim({"link", "fail", "on"});
    ASSERT_TRUE(waitUntil([&] { return linkLed() == "0\n"; }, 10)) << linkLed();
    ASSERT_TRUE(waitUntil([&] { return watcher->outSoFar().find("device ioctl error:\n") != std::string::npos; }, 10));
    auto r = watcher->stop();

    // Every line the program printed is the refused request's; nothing else went wrong.
    for (const auto& line : lines(r.out)) EXPECT_EQ(line, "device ioctl error:");
    // Every probe was the fake ping's, always the same command, and the outcomes followed the
    // simulated internet: answered, then silent, then answered again.
    const auto log = lines(board.read("/sim/ping.log"));
    ASSERT_GE(log.size(), 3u);
    std::vector<std::string> phases;
    for (const auto& line : log) {
        const auto arrow = line.rfind(" -> ");
        ASSERT_NE(arrow, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, arrow), "9.9.9.9 -c 1 -w 1") << line;
        const std::string outcome = line.substr(arrow + 4);
        if (phases.empty() || phases.back() != outcome) phases.push_back(outcome);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"answered", "silent", "answered"}));
}

TEST_F(InetwatchOnBoard, APlantedProbeFileLinkIsReplacedNotWrittenThrough) {
    // A symlink where the probe output goes, pointing at a file the program may write.
    board.write("/tmp/port_priority", "0,1,2,0\n");
    ASSERT_EQ(symlink(board.path("/tmp/port_priority").c_str(), board.path("/tmp/internet_detect").c_str()), 0);
    // The internet stays down, so the probe file is read and removed, and a refused link request
    // makes inetwatch print a line each round: after two of them a second probe has run.
    board.boardsim({"internet", "down"});
    board.boardsim({"link", "fail", "on"});
    RunOptions fast;
    fast.speed = 10;
    auto watcher = board.start("inetwatch", {}, fast);
    ASSERT_TRUE(waitUntil([&] { return simtest::countOf(watcher->outSoFar(), "device ioctl error:") >= 2; }, 20));
    auto r = watcher->stop();
    EXPECT_EQ(board.read("/tmp/port_priority"), "0,1,2,0\n");
    EXPECT_EQ(internetStatus(), "0\n");
    EXPECT_EQ(lastPing(), "silent") << "the probe ran, with its output in a file of its own";
    EXPECT_EQ(r.out.find("Can't open file"), std::string::npos) << r.out;
}

TEST_F(InetwatchOnBoard, StartRemovesTheTemporaryOfAKilledRunOnly) {
    // A temporary of the status file whose writer is gone, and one whose writer still runs.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string stale = "/tmp/internet_status." + std::to_string(gone) + ".tmp";
    // A writer that runs as long as the program: pid 1 (in the board's namespace, its first
    // process). The program sees no process outside its namespace.
    const std::string running = "/tmp/internet_status.1.tmp";
    board.write(stale, "1\n");
    board.write(running, "1\n");
    board.boardsim({"internet", "up"});
    RunOptions fast;
    fast.speed = 10;
    auto watcher = board.start("inetwatch", {}, fast);
    ASSERT_TRUE(waitUntil([&] { return internetShows("1\n"); }, 20)) << internetStatus();
    watcher->stop();
    EXPECT_FALSE(board.exists(stale));
    EXPECT_TRUE(board.exists(running));
}

}  // namespace
