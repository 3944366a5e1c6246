// modewatch on the simulated board under the sped-up clock: the switch node against the stored
// operation mode, the change sequence (store, commit, message, system LED, reboot) and its exits.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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

using Clock = std::chrono::steady_clock;

// Board seconds elapsed since a real-time point.
double boardSecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count() * kSpeed;
}

int countLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Records when a file is opened and closed again without being written: each such close is
// one read of the switch node by the watcher (the test itself never reads the node meanwhile).
class ReadRecorder {
  public:
    explicit ReadRecorder(const std::string& path) {
        fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        // Opens and closes alternate, so the kernel never merges two reads into one event.
        if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
        thread_ = std::thread([this] { loop(); });
    }
    ~ReadRecorder() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    std::vector<Clock::time_point> reads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }

  private:
    void loop() {
        alignas(struct inotify_event) char buf[4096];
        while (!stop_) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = read(fd_, buf, sizeof buf);
            for (ssize_t off = 0; off < n;) {
                auto* ev = reinterpret_cast<struct inotify_event*>(buf + off);
                if (ev->mask & IN_CLOSE_NOWRITE) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    reads_.push_back(Clock::now());
                }
                off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            }
        }
    }
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> reads_;
    std::thread thread_;
};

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
    ReadRecorder recorder(board.path("/proc/SWITCH_STATUS"));
    ASSERT_TRUE(recorder.ok());
    const auto started = Clock::now();
    auto watcher = board.start("modewatch", {}, fast());
    // 10 board seconds of start-up, then six turns.
    ASSERT_TRUE(waitUntil([&] { return recorder.reads().size() >= 7; }, 30)) << recorder.reads().size();
    auto r = watcher->stop();
    const auto reads = recorder.reads();

    EXPECT_EQ(r.out, "");
    EXPECT_EQ(reboots(), "");
    EXPECT_EQ(board.read("/proc/SYS_LED"), "");
    // The first look comes after the 5 + 3 + 2 seconds of start-up, then one every 3 seconds
    // (plus the little a turn takes).
    const double first = std::chrono::duration<double>(reads[0] - started).count() * kSpeed;
    EXPECT_GE(first, 9.5);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < reads.size(); ++i) {
        gaps.push_back(std::chrono::duration<double>(reads[i] - reads[i - 1]).count() * kSpeed);
        EXPECT_GE(gaps.back(), 2.5) << "read " << i;
    }
    // A busy machine may stretch a single turn; the typical one is 3 seconds.
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], 3.8);
}

TEST_F(ModewatchOnBoard, SwitchChangeIsStoredCommittedAndRebootsRepeatedly) {
    board.boardsim({"switch", "2"});
    ReadRecorder recorder(board.path("/proc/SWITCH_STATUS"));
    ASSERT_TRUE(recorder.ok());
    auto watcher = board.start("modewatch", {}, fast());
    ASSERT_TRUE(waitUntil([&] { return countLines(reboots()) >= 1; }, 20));
    // The store is written and committed right after the read; the message and the reboot follow
    // 2 seconds later.
    ASSERT_FALSE(recorder.reads().empty());
    EXPECT_GE(boardSecondsSince(recorder.reads()[0]), 1.8);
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
    ReadRecorder recorder(board.path("/proc/SWITCH_STATUS"));
    ASSERT_TRUE(recorder.ok());
    setenv("LD_LIBRARY_PATH", stub.c_str(), 1);
    auto watcher = board.start("modewatch", {}, fast());
    unsetenv("LD_LIBRARY_PATH");
    // A reboot would bring the board up in the old mode and reboot it again, for ever: the
    // watcher tries again at every turn instead, and says so once.
    ASSERT_TRUE(waitUntil([&] { return recorder.reads().size() >= 4; }, 30));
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
    ReadRecorder recorder(board.path("/proc/SWITCH_STATUS"));
    ASSERT_TRUE(recorder.ok());
    auto watcher = board.start("modewatch", {}, fast());
    ASSERT_TRUE(waitUntil([&] { return recorder.reads().size() >= 4; }, 30));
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
