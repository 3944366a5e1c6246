// modewatch on the simulated board on the board clock: the switch node against the stored
// operation mode, the change sequence (store, commit, message, system LED, reboot) and its exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::countOf;
using simtest::RunOptions;
using simtest::SimBoard;
using simtest::waitUntil;

namespace {

// Board seconds pass ten times faster than real ones.
constexpr int kSpeed = 10;
const std::string kChangeMessage = "Operation Mode change, Reboot system now!\n\n";

RunOptions fast() {
    RunOptions o;
    o.speed = kSpeed;
    return o;
}

int countLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// The watcher's clock (the board's, traced) at each open of a /proc node, in order.
std::vector<double> opensOf(const SimBoard& board, const std::string& node) {
    std::vector<double> at;
    for (const simtest::TraceLine& t : board.trace())
        if (t.op == "node" && t.text == node) at.push_back(t.clock);
    return at;
}

// The paced board clock from a start date, each node the watcher opens traced with its clock.
RunOptions tracedFrom(const std::string& start) {
    RunOptions o = fast();
    o.faketime = start;
    o.trace_clock = true;
    return o;
}

// The clock of a start date "@YYYY-MM-DD HH:MM:SS" in local time, as the board reads it.
double clockOf(const std::string& start) {
    std::tm local{};
    strptime(start.c_str() + 1, "%Y-%m-%d %H:%M:%S", &local);
    local.tm_isdst = -1;
    return static_cast<double>(mktime(&local));
}

class ModewatchOnBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(board.storectl({"set", "192", "1"}).status, 0);
        board.boardsim({"switch", "1"});
    }
    std::string storedMode() { return board.storectl({"get", "192"}).out; }
    std::string reboots() { return board.exists("/sim/reboot.log") ? board.read("/sim/reboot.log") : ""; }

    SimBoard board;
};

TEST_F(ModewatchOnBoard, SwitchAtTheStoredModeIsReadEveryThreeSecondsAndChangesNothing) {
    const std::string start = "@2026-12-14 10:00:00";
    auto watcher = board.start("modewatch", {}, tracedFrom(start));
    // 10 board seconds of start-up, then six turns.
    ASSERT_TRUE(waitUntil([&] { return opensOf(board, "/proc/SWITCH_STATUS").size() >= 7; }, 30))
        << opensOf(board, "/proc/SWITCH_STATUS").size();
    auto r = watcher->stop();
    const auto reads = opensOf(board, "/proc/SWITCH_STATUS");

    EXPECT_EQ(r.out, "");
    EXPECT_EQ(reboots(), "");
    EXPECT_EQ(board.read("/proc/SYS_LED"), "");
    // On the watcher's own clock: the first look comes after the 5 + 3 + 2 seconds of start-up,
    // then one every 3 seconds plus the little a turn takes. Sleeps never end early; a busy
    // machine may stretch a single turn, the typical one is 3 seconds.
    EXPECT_GE(reads[0] - clockOf(start), 10.0);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < reads.size(); ++i) {
        gaps.push_back(reads[i] - reads[i - 1]);
        EXPECT_GE(gaps.back(), 3.0) << "read " << i;
    }
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], 3.8) << ::testing::PrintToString(gaps);
}

TEST_F(ModewatchOnBoard, SwitchChangeIsStoredCommittedAndRebootsRepeatedly) {
    board.boardsim({"switch", "2"});
    auto watcher = board.start("modewatch", {}, tracedFrom("@2026-12-14 10:00:00"));
    ASSERT_TRUE(waitUntil([&] { return countLines(reboots()) >= 1; }, 20));
    // The store is written and committed right after the read; the message, the system LED and
    // the reboot follow 2 seconds later on the watcher's clock.
    const auto reads = opensOf(board, "/proc/SWITCH_STATUS");
    const auto leds = opensOf(board, "/proc/SYS_LED");
    ASSERT_FALSE(reads.empty());
    ASSERT_FALSE(leds.empty());
    EXPECT_GE(leds[0] - reads[0], 2.0);
    EXPECT_EQ(watcher->outSoFar(), kChangeMessage);
    EXPECT_EQ(board.read("/proc/SYS_LED"), "0\n");
    EXPECT_EQ(storedMode(), "2\n");

    // The stored mode is read once only: while the board stays up, every turn repeats the change.
    ASSERT_TRUE(waitUntil([&] { return countLines(reboots()) >= 2; }, 20));
    auto r = watcher->stop();
    EXPECT_EQ(r.out.substr(0, 2 * kChangeMessage.size()), kChangeMessage + kChangeMessage);
}

TEST_F(ModewatchOnBoard, LongSwitchLineIsReadAsItsFirst31Characters) {
    // 30 blanks and "2", then characters beyond the 31 that must not count ("200000000").
    board.write("/proc/SWITCH_STATUS", std::string(30, ' ') + "200000000x\n");
    auto watcher = board.start("modewatch", {}, fast());
    ASSERT_TRUE(waitUntil([&] { return countLines(reboots()) >= 1; }, 20));
    watcher->stop();
    EXPECT_EQ(storedMode(), "2\n");
}

TEST_F(ModewatchOnBoard, EmptySwitchNodeEndsWith255) {
    board.write("/proc/SWITCH_STATUS", "");
    auto r = board.run("modewatch", {}, fast());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(reboots(), "");
}

TEST_F(ModewatchOnBoard, MissingStoredModeEndsWith255) {
    ASSERT_EQ(board.storectl({"remove", "192"}).status, 0);
    board.boardsim({"switch", "2"});
    auto r = board.run("modewatch", {}, fast());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "modewatch get Opmode error!\n");
    EXPECT_EQ(reboots(), "");
    EXPECT_EQ(board.read("/proc/SYS_LED"), "");
}

TEST_F(ModewatchOnBoard, RefusedStoreWriteIsReportedOnceAndRebootsNothing) {
    // A store library whose set always fails, found before the real one (built with modewatch
    // into lib/apmib-failing-set/ of the build whose programs run).
    const auto stub = std::filesystem::path(simtest::programLibDir()) / "apmib-failing-set";
    ASSERT_TRUE(std::filesystem::exists(stub / "libapmib.so")) << stub;
    board.boardsim({"switch", "2"});
    setenv("LD_LIBRARY_PATH", stub.c_str(), 1);
    auto watcher = board.start("modewatch", {}, tracedFrom("@2026-12-14 10:00:00"));
    unsetenv("LD_LIBRARY_PATH");
    // A reboot would bring the board up in the old mode and reboot it again, for ever: the
    // watcher tries again at every turn instead, and says so once.
    ASSERT_TRUE(waitUntil([&] { return opensOf(board, "/proc/SWITCH_STATUS").size() >= 4; }, 30));
    auto r = watcher->stop();
    EXPECT_EQ(r.out, "modewatch set Opmode error!\n");
    EXPECT_EQ(reboots(), "");
    EXPECT_EQ(board.read("/proc/SYS_LED"), "");
    EXPECT_EQ(storedMode(), "1\n");
}

TEST_F(ModewatchOnBoard, CommitThatFailsIsTriedAgainAndRebootsOnceItWorks) {
    // A directory where the store's lock file belongs: the store reads, but no commit can write it.
    const std::string lock = board.path("/etc/apmib.store.lock");
    std::filesystem::remove(lock);
    ASSERT_TRUE(std::filesystem::create_directory(lock));
    board.boardsim({"switch", "2"});
    auto watcher = board.start("modewatch", {}, tracedFrom("@2026-12-14 10:00:00"));
    ASSERT_TRUE(waitUntil([&] { return opensOf(board, "/proc/SWITCH_STATUS").size() >= 4; }, 30));
    EXPECT_EQ(watcher->outSoFar(), "modewatch set Opmode error!\n");
    EXPECT_EQ(countOf(watcher->errSoFar(), "\n"), 1) << "the store's cause, once: " << watcher->errSoFar();
    EXPECT_EQ(reboots(), "");
    EXPECT_EQ(storedMode(), "1\n");

    // Once the store can be written, the next turn stores the mode and reboots.
    std::filesystem::remove(lock);
    ASSERT_TRUE(waitUntil([&] { return countLines(reboots()) >= 1; }, 20));
    auto r = watcher->stop();
    EXPECT_EQ(r.out.substr(0, 28 + kChangeMessage.size()), "modewatch set Opmode error!\n" + kChangeMessage);
    EXPECT_EQ(storedMode(), "2\n");
    EXPECT_EQ(board.read("/proc/SYS_LED"), "0\n");
}

}  // namespace
