// lanpowerd's main loop on the simulated board on the board clock: poll ticks every two
// board seconds under the timer lock, reload checks every second, reloads requested through the
// store CLI, one-shot commands waiting for a tick, and a daemon without device or store.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::SimBoard;
using simtest::setItem;
using simtest::waitUntil;
using simtest::countOf;
using simtest::sped;

namespace {

// Files appearing in and leaving the board's /tmp, in the order the kernel reports them. A file
// replaced atomically shows as "moved"; an optional callback runs on the watcher thread right as
// an event arrives.
class TmpWatch {
public:
    struct Event {
        std::string kind;  // created, deleted, moved
        std::string name;
    };

    explicit TmpWatch(const std::string& dir, std::function<void(const Event&)> on_event = {})
        : on_event_(std::move(on_event)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO);
        thread_ = std::thread([this] { run(); });
    }
    ~TmpWatch() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }

private:
    void run() {
        alignas(struct inotify_event) char buffer[8192];
        while (!stop_) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<struct inotify_event*>(buffer + at);
                Event event{e->mask & IN_CREATE ? "created" : e->mask & IN_DELETE ? "deleted" : "moved",
                            e->len ? e->name : ""};
                if (on_event_) on_event_(event);
                {
                    std::lock_guard<std::mutex> hold(mutex_);
                    events_.push_back(event);
                }
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
            }
        }
    }

    int fd_;
    std::function<void(const Event&)> on_event_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Event> events_;
    std::thread thread_;
};

const char kLock[] = "poe_timer_lock";
const char kRequest[] = "poe_reinit";

bool is(const TmpWatch::Event& e, const char* kind, const char* name) { return e.kind == kind && e.name == name; }

std::vector<std::string> writesAndChipInitReads(const std::vector<std::string>& traffic) {
    std::vector<std::string> picked;
    for (const auto& t : traffic)
        if (t[0] == 'w' || t == "r 7f" || t == "r 7e" || t == "r 44") picked.push_back(t);
    return picked;
}

}  // namespace

// The first poll tick comes before the first timer expiry (a request file present from the start
// is taken only at that expiry); poll ticks then follow every two board seconds, each one under
// the timer lock, and everything else (reloads, the files they publish) happens outside it.
TEST(LanpowerdDaemonLoop, PollTicksEveryTwoSecondsUnderTheLockReloadsEverySecondOutsideIt) {
    SimBoard board;
    const int speed = 5;  // a board second is 0.2 s
    TmpWatch watch(board.path("/tmp"));
    board.write("/tmp/poe_reinit", "");
    RunOptions options = sped(speed);
    options.trace_clock = true;
    auto daemon = board.start("lanpowerd", {"timer"}, options);
    ASSERT_TRUE(waitUntil([&] { return !board.exists("/tmp/poe_reinit"); })) << daemon->outSoFar();

    // Reload requests at odd moments; each is taken at the next reload check (below).
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(130 + 37 * i));
        board.write("/tmp/poe_reinit", "");
        ASSERT_TRUE(waitUntil([&] { return !board.exists("/tmp/poe_reinit"); }, 5)) << daemon->outSoFar();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    auto result = daemon->stop();
    // A file written after the stop is seen in the event list: every event of the daemon has
    // arrived before it.
    board.write("/tmp/end_of_run", "");
    ASSERT_TRUE(waitUntil([&] {
        const auto seen = watch.events();
        return !seen.empty() && seen.back().name == "end_of_run";
    }, 5));

    const auto events = watch.events();
    bool locked = false;
    int ticks = 0, reloads = 0, tick_files = 0;
    std::set<std::string> reload_files = {"poe_enable", "port_priority", "poe_port_mode"};
    bool first_request_taken = false;
    int ticks_while_requested = -1;  // poll ticks begun since the request file appeared
    for (const auto& e : events) {
        if (is(e, "created", kRequest)) ticks_while_requested = 0;
        if (is(e, "created", kLock) && ticks_while_requested >= 0) ++ticks_while_requested;
        if (is(e, "created", kLock)) {
            EXPECT_FALSE(locked) << "lock created twice";
            locked = true;
            ++ticks;
        } else if (is(e, "deleted", kLock)) {
            EXPECT_TRUE(locked) << "lock removed without a tick";
            locked = false;
        } else if (is(e, "deleted", kRequest)) {
            EXPECT_FALSE(locked) << "a reload inside a poll tick";
            if (!first_request_taken) EXPECT_EQ(ticks, 1) << "the first poll tick runs before the first expiry";
            first_request_taken = true;
            ++reloads;
            // Reload checks come every board second and poll ticks every second one, so at most
            // one tick can begin before a request is taken. Judged by order, not by the clock.
            if (reloads > 1) EXPECT_LE(ticks_while_requested, 1) << "reload " << reloads;
            ticks_while_requested = -1;
        } else if (e.kind == "moved" && e.name == "poe_events") {
            // The event history is written when something happened: at start, at a reload or in
            // a poll tick.
        } else if (e.kind == "moved" && reload_files.count(e.name)) {
            EXPECT_FALSE(locked) << e.name << " written inside a poll tick";
        } else if (e.kind == "moved") {
            EXPECT_TRUE(locked) << e.name << " written outside a poll tick";
            ++tick_files;
        }
    }
    // The stop may land inside a poll tick, which leaves the lock behind as any killed daemon
    // does (a restarted daemon's first tick takes it over): the lock is there exactly when a tick
    // was cut short.
    EXPECT_EQ(locked, board.exists("/tmp/poe_timer_lock"));
    EXPECT_EQ(reloads, 6);
    EXPECT_GT(tick_files, 0);
    // Intervals of two board seconds, never one, on the daemon's own clock: the board time of each
    // tick's first register access. A busy machine may absorb a tick, which lengthens one interval,
    // and may start one late, which shortens the next; the typical interval stays two seconds.
    std::vector<double> intervals;
    double last = -1;
    for (const simtest::TraceLine& t : board.trace())
        if (t.op == "read" && t.reg == 0x70) {
            if (last >= 0) intervals.push_back(t.clock - last);
            last = t.clock;
        }
    ASSERT_GE(intervals.size(), 5u) << result.out;
    std::sort(intervals.begin(), intervals.end());
    EXPECT_GT(intervals[intervals.size() / 2], 1.5) << ::testing::PrintToString(intervals);
    EXPECT_LT(intervals[intervals.size() / 2], 2.5) << ::testing::PrintToString(intervals);
    EXPECT_EQ(countOf(result.out, "PD Init\n"), 7) << "one at start, one per reload";
}

// A one-shot command started while a poll tick holds the lock waits for the tick to end. The
// daemon is stopped right as it takes the lock, so the tick lasts as long as the test needs.
TEST(LanpowerdDaemonLoop, OneShotCommandStartedDuringATickWaitsForIt) {
    SimBoard board;
    board.setReg(0x2D, 0x5A);
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    const int pid = daemon->hostPid();
    std::atomic<bool> catch_tick{false};
    TmpWatch watch(board.path("/tmp"), [&](const TmpWatch::Event& e) {
        if (catch_tick && is(e, "created", kLock)) {
            kill(pid, SIGSTOP);
            catch_tick = false;
        }
    });
    ASSERT_TRUE(waitUntil([&] { return board.exists("/tmp/poe_deli"); })) << daemon->outSoFar();

    // Stopped inside a register access, the daemon would keep the board's state locked; such a
    // catch, and one after the tick had ended, is let go and the next tick caught.
    const int state = open(board.path("/sim/state").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(state, 0);
    bool held = false;
    for (int attempt = 0; attempt < 50 && !held; ++attempt) {
        catch_tick = true;
        ASSERT_TRUE(waitUntil([&] { return !catch_tick; }, 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the stop has taken hold
        held = board.exists("/tmp/poe_timer_lock") && flock(state, LOCK_EX | LOCK_NB) == 0;
        if (held) flock(state, LOCK_UN);
        else kill(pid, SIGCONT);
    }
    close(state);
    ASSERT_TRUE(held);

    board.clearTrace();
    auto oneshot = board.start("lanpowerd", {"poe", "r", "2d"}, sped(10));
    EXPECT_FALSE(oneshot->wait(0.5)) << "finished while the lock was held: " << oneshot->outSoFar();
    EXPECT_TRUE(board.registerTraffic().empty());
    kill(pid, SIGCONT);
    ASSERT_TRUE(oneshot->wait(10));
    auto shot = oneshot->stop();
    EXPECT_EQ(shot.out, "s_temp:2d, reg:2D\npd_read(2D):5A\n");
    EXPECT_TRUE(daemon->running());
    daemon->stop();
}

// A reload requested through the store CLI reprograms what changed and removes the request;
// an unchanged store reprograms nothing.
TEST(LanpowerdDaemonLoop, ReloadThroughTheStoreCliReprogramsWhatChanged) {
    SimBoard board;
    setItem(board, "poe_admin", "1");
    setItem(board, "poe_limit_mode", "2");
    setItem(board, "port_enable", "1,1,1,1");
    setItem(board, "port_alloc", "16,17,18,19");
    const int speed = 4;
    auto daemon = board.start("lanpowerd", {"timer"}, sped(speed));
    ASSERT_TRUE(waitUntil([&] { return board.exists("/tmp/poe_deli"); })) << daemon->outSoFar();

    struct Case {
        const char* name;
        std::vector<std::string> set;  // item and value, or nothing
        std::vector<std::string> traffic;
    } cases[] = {
        {"unchanged", {}, {}},
        {"only port_alloc[1]", {"port_alloc", "16,33,18,19"}, {"w 82 21", "w 12 f3", "w 12 ff", "w 14 ff"}},
        // The reload programs what port_enable asks for; the next tick's power decision then
        // turns off scheduled port 2 (no on-window) and clears the disabled ports' fields.
        {"only port_enable", {"port_enable", "1,0,2,0"}, {"w 12 33", "w 14 ff", "w 12 03", "w 14 ff"}},
        // Port 2 is now decided off, so the reload keeps it in Shutdown; the tick changes nothing.
        {"poe_limit_mode to 4", {"poe_limit_mode", "4"},
         {"r 7f", "w 7f 03", "w 12 00", "r 44", "w 44 00", "w 12 00", "w 12 03", "w 14 ff"}},
    };
    board.setReg(0x7F, 0x00);
    board.setReg(0x44, 0x00);
    for (const Case& c : cases) {
        if (!c.set.empty()) setItem(board, c.set[0], c.set[1]);
        const int inits = countOf(daemon->outSoFar(), "PD Init\n");
        board.clearTrace();
        auto r = board.storectl({"reload"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The request goes when the reload is done: its traffic is complete by then.
        ASSERT_TRUE(waitUntil([&] { return !board.exists("/tmp/poe_reinit"); }, 5)) << c.name;
        EXPECT_EQ(countOf(daemon->outSoFar(), "PD Init\n"), inits + 1) << c.name;
        // Then two more poll ticks begin: no tick runs inside the reload, so the first tick after
        // it, with its power decisions, has ended by then.
        auto tickStarts = [&] {
            const auto traffic = board.registerTraffic();
            return std::count(traffic.begin(), traffic.end(), std::string("r 70"));
        };
        const auto ticks = tickStarts();
        ASSERT_TRUE(waitUntil([&] { return tickStarts() >= ticks + 2; }, 5)) << c.name;
        EXPECT_EQ(writesAndChipInitReads(board.registerTraffic()), c.traffic) << c.name;
    }
    EXPECT_TRUE(daemon->running());
    daemon->stop();
}

TEST(LanpowerdDaemonLoop, WithoutTheDeviceItKeepsRunningAndReportsEachAccess) {
    SimBoard board;
    board.setFault("device-missing", true);
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return countOf(daemon->outSoFar(), "PoE ready.\n") == 1; })) << daemon->outSoFar();
    const std::string device = board.path("/dev/rtl_i2c_pd");
    // Several poll ticks later the daemon still runs and still tries the chip.
    const int reads = countOf(daemon->outSoFar(), "Can't open read " + device + "\n");
    ASSERT_TRUE(waitUntil([&] { return countOf(daemon->outSoFar(), "Can't open read " + device + "\n") > reads + 20; }))
        << daemon->outSoFar();
    board.write("/tmp/poe_reinit", "");
    ASSERT_TRUE(waitUntil([&] { return !board.exists("/tmp/poe_reinit"); }, 5));
    EXPECT_TRUE(daemon->running());
    auto result = daemon->stop();

    const std::string write_failed = "Can't open write " + device + "\n";
    EXPECT_EQ(result.out.find("apmib_init\ninitData\npoeConfigInit\nPD Init\n" + write_failed), 0u) << result.out;
    EXPECT_NE(result.out.find("PD Init Done!\nPD Init Done!\nPoE ready.\n"), std::string::npos) << result.out;
    EXPECT_TRUE(board.exists("/tmp/poe_deli")) << "the ticks publish what they could not read";
}

TEST(LanpowerdDaemonLoop, WithoutTheStoreItKeepsRunningWithPoeOff) {
    SimBoard board;
    ASSERT_EQ(std::remove(board.path("/etc/apmib.store").c_str()), 0);
    board.setReg(0x12, 0xFF);
    board.clearTrace();
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    ASSERT_TRUE(waitUntil([&] { return board.exists("/tmp/poe_deli"); })) << daemon->outSoFar();
    board.write("/tmp/poe_reinit", "");
    ASSERT_TRUE(waitUntil([&] { return !board.exists("/tmp/poe_reinit"); }, 5));
    EXPECT_EQ(countOf(daemon->outSoFar(), "PD Init\n"), 2);
    EXPECT_TRUE(daemon->running());
    auto result = daemon->stop();

    EXPECT_EQ(result.out.find("apmib_init\ninitData\npoeConfigInit\nPD Init\nPD Init Done!\nPD Init Done!\nPoE ready.\n"),
              0u)
        << result.out;
    EXPECT_NE(result.err.find("apmib.store"), std::string::npos) << result.err;
    // Each load names the item it stopped at: one line at start, one for the reload.
    EXPECT_EQ(countOf(result.err, "poeConfigInit: store item 16128 (poe_admin) could not be read"), 2) << result.err;
    auto traffic = writesAndChipInitReads(board.registerTraffic());
    // PoE stays off: the start writes the budget and Shutdown, and a reload keeps it so.
    EXPECT_EQ(traffic, (std::vector<std::string>{"w 89 90", "w 12 00", "w 12 00"}));
    EXPECT_EQ(board.reg(0x12), 0x00);
    for (const char* file : {"/tmp/poe_enable", "/tmp/port_priority", "/tmp/poe_port_mode"})
        EXPECT_FALSE(board.exists(file)) << file;
}
