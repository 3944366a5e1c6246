// The fault matrix: one row per fault the board meets (device, store, /tmp, ping, locks, kills,
// concurrent writers, planted symlinks, device losses at decision ticks, clock steps), each played on a simulated board with the daemon at
// speed. For every row the programs keep running, say what failed, lose no stored value, leave
// nothing half-written, and recover within a few poll ticks of the fault clearing.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::countOf;
using simtest::Process;
using simtest::RunOptions;
using simtest::SimBoard;
using simtest::sped;
using simtest::waitUntil;

namespace {

constexpr int kSpeed = 10;  // a poll tick every 0.2 s of real time
// Poll ticks allowed from the fault clearing to the files showing the board as it is: the tick
// under way when it clears, the one that sees it, and one spare.
constexpr int kRecoveryTicks = 3;

// Every file the daemon writes under /tmp.
const char* const kDaemonFiles[] = {
    "poe_temp",     "poe_power_budget", "power_usage",  "poe_power_supply", "poe_class",
    "poe_deli",     "poe_status",       "poe_portcur",  "poe_portpwr",      "poe_alive_result",
    "poe_enable",   "port_priority",    "poe_port_mode", "poe_single_port_status_0", "poe_single_port_status_1",
    "poe_single_port_status_2", "poe_single_port_status_3", "poe_status.json", "poe_events",
};

// One row's board: defaults in the store, a class 3 device on port 0, the chip at 45 degC, the
// internet up; the daemon (and, where a row needs it, inetwatch) at speed.
struct Bench {
    SimBoard board;
    std::unique_ptr<Process> daemon;
    std::unique_ptr<Process> watcher;  // inetwatch, for the rows that need it
    std::vector<std::string> mounts;   // undone at the end, innermost first
    std::string out;                   // what the daemon said up to its last stop

    Bench() {
        expectOk(board.storectl({"defaults", "--force"}), "storectl defaults");
        expectOk(board.boardsim({"attach", "0", "class=3", "current=122.07", "voltage=52", "power=13",
                                 "ip=127.0.0.10"}), "attach");
        expectOk(board.boardsim({"temp", "45"}), "temp");
        expectOk(board.boardsim({"internet", "up"}), "internet");
    }
    ~Bench() {
        if (daemon) daemon->stop(SIGKILL);
        if (watcher) watcher->stop(SIGKILL);
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }

    static void expectOk(const simtest::RunResult& r, const std::string& what) {
        EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
    }

    void startDaemon() { daemon = board.start("lanpowerd", {"timer"}, sped(kSpeed)); }
    void startWatcher() { watcher = board.start("inetwatch", {}, sped(kSpeed)); }
    // Everything the daemon said so far, both streams, across restarts.
    std::string said() const { return out + (daemon ? daemon->outSoFar() + daemon->errSoFar() : ""); }

    std::string tmp(const std::string& name) const { return board.read("/tmp/" + name); }
    std::string store() const { return board.read("/etc/apmib.store"); }

    // The published state of the board as it is: port 0 powered, the others enabled and empty,
    // the chip at degC and working.
    bool shows(int degC) const {
        return tmp("poe_deli") == "2, 1, 1, 1\n" && tmp("poe_temp") == std::to_string(degC) + ", 0\n" &&
               board.node("POE_FAILED") == "0\n";
    }

    // Poll ticks seen in the device trace since it was last cleared: each tick reads the
    // temperature register once.
    int ticks() const {
        int n = 0;
        for (const auto& t : board.trace()) n += t.op == "select" && t.reg == 0x70;
        return n;
    }
    // Waits for n more poll ticks of a daemon that reaches the device.
    bool passTicks(int n) {
        const int start = ticks();
        return waitUntil([&] { return ticks() >= start + n; }, 30);
    }
    // Waits for the board to recover after a fault cleared and checks that it took a few ticks.
    void expectRecovery(const std::function<bool()>& recovered, const std::string& what) {
        board.clearTrace();
        ASSERT_TRUE(waitUntil(recovered, 30)) << what << " not seen after the fault cleared\n" << said();
        EXPECT_LE(ticks(), kRecoveryTicks) << what << " took more poll ticks than allowed";
    }

    // Nothing half-written: no temporary left beside the files, and every status file the daemon
    // has written is one whole text ending in a line feed.
    void expectNothingHalfWritten() const {
        for (const char* dir : {"/tmp", "/etc"}) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(board.path(dir), ec)) {
                const std::string name = e.path().filename();
                if (name.find(".tmp") == std::string::npos) continue;
                // A running writer's temporary is renamed within moments; one that stays was left.
                const auto path = e.path();
                EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(path); }, 10)) << "left behind: " << path;
            }
        }
        for (const char* name : kDaemonFiles) {
            if (!board.exists(std::string("/tmp/") + name)) continue;
            const std::string text = tmp(name);
            EXPECT_TRUE(!text.empty() && text.back() == '\n') << name << " holds \"" << text << "\"";
        }
    }

    // A private mount namespace for this test process and what it starts, so /tmp can be a small
    // tmpfs and tools can vanish without touching the machine. False when it cannot be had.
    static bool ownMountNamespace() {
        static bool done = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return done;
    }
    bool mountTmpfs(const std::string& where, const char* options) {
        if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) return false;
        mounts.push_back(where);
        return true;
    }
};

// A row of the matrix: its name and its scenario.
struct Row {
    const char* name;
    std::function<void(Bench&)> play;
};

// A device fault switched on in the steady state and off again.
void deviceFault(Bench& b, const char* fault, const char* says, const std::function<bool()>& shows_fault) {
    b.startDaemon();
    ASSERT_TRUE(waitUntil([&] { return b.shows(45); })) << b.said();
    const std::string before = b.store();
    b.board.setFault(fault, true);
    ASSERT_TRUE(waitUntil(shows_fault, 30)) << fault << " never showed\n" << b.said();
    if (says != nullptr) EXPECT_GE(countOf(b.said(), says), 1) << b.said();
    ASSERT_TRUE(b.daemon->running());
    b.board.setFault(fault, false);
    b.expectRecovery([&] { return b.shows(45); }, "the board's state");
    EXPECT_EQ(b.store(), before);
}

// A store fault at start: the daemon runs on without settings, says why once (says; nullptr when
// the row looks at files only), leaves the store as it found it, and loads the settings at the
// first reload after the store is mended.
void storeFault(Bench& b, const std::function<void()>& damage, const char* says) {
    damage();
    const std::string damaged = b.store();
    b.startDaemon();
    ASSERT_TRUE(b.passTicks(3)) << b.said();
    EXPECT_FALSE(b.board.exists("/tmp/poe_enable")) << "settings published from a store that could not be read";
    if (says != nullptr) EXPECT_EQ(countOf(b.said(), says), 1) << b.said();
    EXPECT_EQ(b.store(), damaged) << "the daemon changed the store it could not read";
    ASSERT_TRUE(b.daemon->running());
    Bench::expectOk(b.board.storectl({"defaults", "--force"}), "storectl defaults");
    b.board.write("/tmp/poe_reinit", "");
    b.expectRecovery([&] { return b.tmp("port_priority") == "0,0,0,0\n" && b.shows(45); }, "the settings");
}

// /tmp unwritable while the temperature changes: the files keep their last whole text, and the
// new temperature shows within a few ticks of /tmp taking writes again.
// says: a text the daemon prints exactly once in the episode ("" when the row looks at files only).
void tmpFault(Bench& b, const std::function<void(const std::string&)>& break_tmp,
              const std::function<void(const std::string&)>& mend_tmp, const std::string& says = "") {
    if (!Bench::ownMountNamespace()) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
    const std::string tmp = b.board.path("/tmp");
    ASSERT_TRUE(b.mountTmpfs(tmp, "size=256k,mode=1777")) << std::strerror(errno);
    b.startDaemon();
    ASSERT_TRUE(waitUntil([&] { return b.shows(45); })) << b.said();
    const std::string before = b.store();
    break_tmp(tmp);
    Bench::expectOk(b.board.boardsim({"temp", "50"}), "temp");
    ASSERT_TRUE(b.passTicks(4)) << b.said();
    EXPECT_EQ(b.tmp("poe_temp"), "45, 0\n") << "the last whole text stays while /tmp takes no writes";
    b.expectNothingHalfWritten();
    ASSERT_TRUE(b.daemon->running());
    mend_tmp(tmp);
    b.expectRecovery([&] { return b.shows(50); }, "the new temperature");
    EXPECT_EQ(b.store(), before);
    if (!says.empty()) EXPECT_EQ(countOf(b.said(), says), 1) << b.said();
}

void makeReadOnly(const std::string& tmp) {
    // The kernel refuses (EBUSY) while a file there is open for writing: the daemon's temporary
    // in the middle of its write. The remount goes through once that write is done.
    int error = EBUSY;
    waitUntil([&] {
        error = ::mount(nullptr, tmp.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0 ? 0 : errno;
        return error != EBUSY;
    }, 10);
    ASSERT_EQ(error, 0) << std::strerror(error);
}

void makeWritable(const std::string& tmp) {
    ASSERT_EQ(::mount(nullptr, tmp.c_str(), nullptr, MS_REMOUNT, "size=256k,mode=1777"), 0) << std::strerror(errno);
}

// A timer lock left by a daemon that died mid-tick: a one-shot command waits for it and says
// once which file it waits for; the next daemon's first tick clears it.
void staleTimerLock(Bench& b) {
    b.board.write("/tmp/poe_timer_lock", "");
    auto oneshot = b.board.start("lanpowerd", {"poe", "r", "12"}, sped(kSpeed));
    // Five board seconds into the wait it says which file holds it up, and goes on waiting.
    ASSERT_TRUE(waitUntil([&] { return countOf(oneshot->errSoFar(), "poe_timer_lock") > 0; }, 30));
    ASSERT_FALSE(oneshot->wait(4.0 / kSpeed)) << "a one-shot command ran through a held lock";
    EXPECT_EQ(countOf(oneshot->errSoFar(), "poe_timer_lock"), 1) << oneshot->errSoFar();
    b.startDaemon();
    b.board.clearTrace();
    ASSERT_TRUE(oneshot->wait(30)) << "the one-shot command still waits";
    EXPECT_LE(b.ticks(), kRecoveryTicks);
    EXPECT_NE(oneshot->stop().out.find("pd_read(12):"), std::string::npos);
    ASSERT_TRUE(waitUntil([&] { return b.shows(45); })) << b.said();
}

// The pid of a process that has ended: a writer that no longer runs.
int deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Every named /tmp file points somewhere else before the programs start: an existing file that
// must keep its text, or a name that must not come into being. The daemon, inetwatch, a store
// commit and a reload request then write them; afterwards no link is left and nothing was
// written through one.
void plantedSymlinks(Bench& b, const std::vector<std::string>& names) {
    const std::string victim = b.board.path("/victim");
    b.board.write("/victim", "keep\n");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string target = i % 2 ? victim : b.board.path("/created_" + names[i]);
        ASSERT_EQ(::symlink(target.c_str(), b.board.path("/tmp/" + names[i]).c_str()), 0) << names[i];
    }
    // A crashed commit's temporary that is a link: the next commit removes it, never writes it.
    const std::string leftover = "/etc/apmib.store." + std::to_string(deadPid()) + ".tmp";
    ASSERT_EQ(::symlink(victim.c_str(), b.board.path(leftover).c_str()), 0);
    b.startDaemon();
    b.startWatcher();
    ASSERT_TRUE(waitUntil([&] { return b.shows(45) && b.tmp("internet_status") == "1\n"; }, 30)) << b.said();
    Bench::expectOk(b.board.storectl({"set", "port_desc", "1", "after"}), "set");
    Bench::expectOk(b.board.storectl({"reload"}), "reload");
    ASSERT_TRUE(b.passTicks(2));
    EXPECT_EQ(b.board.read("/victim"), "keep\n");
    for (const auto& e : std::filesystem::directory_iterator(b.board.root()))
        EXPECT_EQ(e.path().filename().string().rfind("created_", 0), std::string::npos) << e.path();
    for (const auto& name : names) {
        struct stat st;
        if (::lstat(b.board.path("/tmp/" + name).c_str(), &st) == 0)
            EXPECT_FALSE(S_ISLNK(st.st_mode)) << name << " is still the planted link";
    }
}

// ---- Hostile inputs, clock steps and racing requesters ----------------------------------------

// The board's clock as the daemon read it at each poll tick since the trace was last cleared
// (its temperature read, stamped with the program's own clock).
std::vector<double> tickClocks(const SimBoard& board) {
    std::vector<double> clocks;
    for (const auto& t : board.trace())
        if (t.op == "read" && t.reg == 0x70 && t.clock > 0) clocks.push_back(t.clock);
    return clocks;
}

// The time_s of the snapshot as it stands, or -1.
long long snapshotTime(const Bench& b) {
    const std::string json = b.tmp("poe_status.json");
    const auto at = json.find("\"time_s\":");
    return at == std::string::npos ? -1 : std::atoll(json.c_str() + at + 9);
}

// The board clock's pace for the rows that judge the pace: a poll tick every second of real
// time, so a daemon that a busy machine leaves waiting for a moment still keeps it.
constexpr int kPaceSpeed = 2;

// The snapshot and the timer lock keep their pace over the next n poll ticks, judged by the
// daemon's own clock: each tick begins within 4 board seconds of the one before, the snapshot's
// time_s moves on with them, and a one-shot command, which waits for the timer lock, completes.
void expectPace(Bench& b, int n, const std::string& what) {
    b.board.clearTrace();
    const long long first = snapshotTime(b);
    auto oneshot = b.board.start("lanpowerd", {"poe", "r", "12"}, sped(kPaceSpeed));
    ASSERT_TRUE(waitUntil([&] { return static_cast<int>(tickClocks(b.board).size()) >= n; }, 30))
        << what << ": the poll ticks stopped\n" << b.said();
    const std::vector<double> clocks = tickClocks(b.board);
    for (std::size_t i = 1; i < clocks.size(); ++i)
        EXPECT_LE(clocks[i] - clocks[i - 1], 4.0) << what << ": a poll tick " << clocks[i] - clocks[i - 1]
                                                  << " board seconds after the one before";
    ASSERT_TRUE(waitUntil([&] { return snapshotTime(b) >= first + 2 * (n - 2); }, 30))
        << what << ": the snapshot stays at time_s " << snapshotTime(b) << " from " << first;
    EXPECT_LE(std::abs(static_cast<double>(snapshotTime(b)) - clocks.back()), 4.0) << what;
    ASSERT_TRUE(oneshot->wait(30)) << what << ": a one-shot command still waits for the timer lock";
    EXPECT_NE(oneshot->stop().out.find("pd_read(12):"), std::string::npos) << what;
}

// The inputs that other components place under /tmp and the daemon reads.
const char* const kReadInputs[] = {"ftp_report_capacity", "ftp_report_consumption", "report_ptr", "report_range",
                                   "alive_0"};

// What is planted at an input's name.
enum class Hostile { kZeroLink, kFifo, kDirectory, kHugeFile };

// Puts kind at the board path (whatever was there goes first); false when it is there already.
bool plant(Bench& b, Hostile kind, const std::string& name) {
    const std::string path = b.board.path("/tmp/" + name);
    struct stat st;
    const bool there = ::lstat(path.c_str(), &st) == 0;
    switch (kind) {
        case Hostile::kZeroLink:
            if (there && S_ISLNK(st.st_mode)) return false;
            break;
        case Hostile::kFifo:
            if (there && S_ISFIFO(st.st_mode)) return false;
            break;
        case Hostile::kDirectory:
            if (there && S_ISDIR(st.st_mode)) return false;
            break;
        case Hostile::kHugeFile:
            if (there && S_ISREG(st.st_mode) && st.st_size == (100L << 20)) return false;
            break;
    }
    // Made under a name of its own, then renamed over the input: the name is never missing, which
    // to the daemon would be a new episode. A directory cannot replace a file that way; the
    // daemon never removes one, so it is planted once.
    const std::string made = path + ".planting";
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
    bool ok = false;
    switch (kind) {
        case Hostile::kZeroLink: ok = ::symlink("/dev/zero", made.c_str()) == 0; break;
        case Hostile::kFifo: ok = ::mkfifo(made.c_str(), 0644) == 0; break;
        case Hostile::kDirectory:
            std::filesystem::remove_all(path, ec);
            return ::mkdir(path.c_str(), 0755) == 0;
        case Hostile::kHugeFile:
            // One sparse 100 MB file, hard-linked at every name: no disk, the same size to read.
            ok = ::link(b.board.path("/huge").c_str(), made.c_str()) == 0;
            break;
    }
    return ok && ::rename(made.c_str(), path.c_str()) == 0;
}

// Keeps kind planted at names (and a usage report request standing) while it lives: the
// daemon's probes replace the alive file and each answered request removes the flag.
class Planter {
public:
    Planter(Bench& b, Hostile kind, std::vector<std::string> names) : b_(b), kind_(kind), names_(std::move(names)) {
        for (const auto& n : names_) plant(b_, kind_, n);
        b_.board.write("/tmp/need_report", "");
        thread_ = std::thread([this] {
            while (!stop_) {
                for (const auto& n : names_) plant(b_, kind_, n);
                if (!b_.board.exists("/tmp/need_report")) b_.board.write("/tmp/need_report", "");
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~Planter() {
        stop_ = true;
        thread_.join();
        for (const auto& n : names_) {
            std::error_code ec;
            std::filesystem::remove_all(b_.board.path("/tmp/" + n), ec);
        }
        std::remove(b_.board.path("/tmp/need_report").c_str());
    }

private:
    Bench& b_;
    Hostile kind_;
    std::vector<std::string> names_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The console line the alive check says once when its file is no file.
constexpr char kNotAFile[] = "Device[0] alive file ";

// A hostile kind at every input the daemon reads, before start-up and again mid-run: the chip is
// programmed, the poll ticks, the snapshot and the timer lock keep their pace, no probe of the
// answering device on port 0 counts as failed for a result that was no file (said once instead),
// and the board's state shows again once the entries are gone.
void hostileInputs(Bench& b, Hostile kind) {
    if (kind == Hostile::kHugeFile) {
        std::ofstream(b.board.path("/huge")) << "5\n7\n12.5/3/\n";
        ASSERT_EQ(::truncate(b.board.path("/huge").c_str(), 100L << 20), 0);
    }
    Bench::expectOk(b.board.storectl({"set", "alive_enable", "1,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_alive_ip", "0", "127.0.0.10"}), "set");
    Bench::expectOk(b.board.storectl({"set", "alive_interval", "4,10,10,10"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_alive_retry", "1,3,3,3"}), "set");
    // Report only: a failed round says so and leaves the port powered.
    Bench::expectOk(b.board.storectl({"set", "port_alive_action", "3,0,0,0"}), "set");
    // A 100 MB file of zeros at the alive file is a probe's file whose line is no summary: a failed
    // probe, as an empty one is. Only the other kinds are no result at all.
    const bool counts_nothing = kind != Hostile::kHugeFile;
    {
        Planter planted(b, kind, {std::begin(kReadInputs), std::end(kReadInputs)});
        RunOptions options = sped(kPaceSpeed);
        options.trace_clock = true;
        b.daemon = b.board.start("lanpowerd", {"timer"}, options);
        ASSERT_TRUE(waitUntil([&] { return b.said().find("PoE ready.") != std::string::npos; }, 30))
            << "start-up stopped before programming the chip\n" << b.said();
        expectPace(b, 6, "at start-up");
    }
    // A round of a real probe's result, which ends the episode of the alive file.
    ASSERT_TRUE(waitUntil([&] { return b.shows(45) && b.tmp("poe_alive_result").rfind("1, ", 0) == 0; }, 30))
        << b.said();
    const std::size_t before = b.said().size();
    {
        Planter planted(b, kind, {"report_range", "alive_0"});
        expectPace(b, 8, "mid-run");
        if (counts_nothing) EXPECT_EQ(countOf(b.said().substr(before), kNotAFile), 1) << b.said().substr(before);
    }
    b.expectRecovery([&] { return b.shows(45); }, "the board's state");
    if (counts_nothing) EXPECT_EQ(countOf(b.said(), "is not alive"), 0) << b.said();
    ASSERT_TRUE(b.daemon->running());
}

// The board clock stepped back while a reboot minute's hold runs: the daemon started inside the
// minute, the board held at 03:00:40 (behind it the hold's stamp, taken at 03:00:25 or later), its
// wall clock stepped back 25 s there, and the board then running on out of the minute. Port 0 is
// switched off once and on once.
void clockStepBackInRebootMinute(Bench& b) {
    // Always on, reboot minute Wednesday 03:00, for port 0.
    Bench::expectOk(b.board.storectl({"set", "sched_mode", "1", "4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "sched_reboot", "1", "30300,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_sched_index", "1,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_enable", "2,1,1,1"}), "set");
    b.board.holdUntil("+15");
    RunOptions options = sped(simtest::kUnpaced);
    options.trace_clock = true;
    options.faketime = "@2026-12-16 03:00:25";
    b.daemon = b.board.start("lanpowerd", {"timer"}, options);
    // The clock as the daemon's ticks read it, in seconds of the day.
    auto secondOfDay = [](double clock) {
        const time_t t = static_cast<time_t>(clock);
        std::tm local{};
        localtime_r(&t, &local);
        return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    };
    auto lastTick = [&] {
        const auto clocks = tickClocks(b.board);
        return clocks.empty() ? -1 : secondOfDay(clocks.back());
    };
    b.board.holdUntil("@2026-12-16 03:00:40");
    ASSERT_EQ(b.tmp("poe_deli").rfind("0, ", 0), 0u) << b.said();
    ASSERT_EQ(lastTick(), 3 * 3600 + 40);
    // 25 board seconds back: behind the stamp (taken at 03:00:25 or later), inside the minute.
    b.board.stepClock("-25");
    b.board.holdUntil("@2026-12-16 03:01:06");
    ASSERT_GE(lastTick(), 3 * 3600 + 60 + 5) << "a poll tick out of the minute\n" << b.said();
    // The switches of the poll ticks, from the state the start-up's programming left.
    int offs = 0, ons = 0;
    bool was_on = false, ticking = false;
    for (const auto& t : b.board.trace()) {
        ticking = ticking || (t.op == "read" && t.reg == 0x70);
        if (t.op != "write" || t.reg != 0x12) continue;
        const bool on = (t.value & 0x03) == 0x03;
        offs += ticking && was_on && !on;
        ons += ticking && !was_on && on;
        was_on = on;
    }
    EXPECT_EQ(offs, 1) << "port 0 switched off more than once in its reboot minute\n" << b.said();
    EXPECT_EQ(ons, 1);
    EXPECT_EQ(b.tmp("poe_deli").substr(0, 3), "2, ");
}

// A reload that sets port_enable 3 (on, as any value but 0 and 2) on a powered port: the port
// stays powered, as power control keeps it, with no decision changing.
void reloadEnablesWithThree(Bench& b) {
    b.startDaemon();
    ASSERT_TRUE(waitUntil([&] { return b.shows(45); })) << b.said();
    Bench::expectOk(b.board.storectl({"set", "--force", "port_enable", "3,1,1,1"}), "set");
    Bench::expectOk(b.board.storectl({"reload"}), "reload");
    ASSERT_TRUE(waitUntil([&] { return !b.board.exists("/tmp/poe_reinit"); }, 30));
    ASSERT_TRUE(b.passTicks(3));
    EXPECT_EQ(b.board.reg(0x12) & 0x03, 0x03) << "port 0 left in Shutdown";
    EXPECT_TRUE(b.shows(45)) << b.tmp("poe_deli") << b.tmp("poe_temp") << b.board.node("POE_FAILED");
}

// Port 0 leaves schedule mode during its reboot minute; its device then stops answering, and the
// alive check's power cycle switches the port off and on again.
void leaveScheduleModeInRebootMinute(Bench& b) {
    Bench::expectOk(b.board.storectl({"set", "sched_mode", "1", "4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "sched_reboot", "1", "30300,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_sched_index", "1,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_enable", "2,1,1,1"}), "set");
    Bench::expectOk(b.board.storectl({"set", "alive_enable", "1,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_alive_ip", "0", "127.0.0.10"}), "set");
    Bench::expectOk(b.board.storectl({"set", "alive_interval", "4,10,10,10"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_alive_retry", "1,3,3,3"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_alive_action", "1,0,0,0"}), "set");
    RunOptions options = sped(kSpeed);
    options.faketime = "@2026-12-16 02:59:50";
    b.daemon = b.board.start("lanpowerd", {"timer"}, options);
    ASSERT_TRUE(waitUntil([&] { return b.tmp("poe_deli").rfind("0, ", 0) == 0; }, 30)) << b.said();
    Bench::expectOk(b.board.storectl({"set", "port_enable", "1,1,1,1"}), "set");
    Bench::expectOk(b.board.storectl({"reload"}), "reload");
    ASSERT_TRUE(waitUntil([&] { return b.tmp("poe_deli").rfind("2, ", 0) == 0; }, 30)) << b.said();
    Bench::expectOk(b.board.boardsim({"attach", "0", "class=3", "current=122.07", "voltage=52", "power=13",
                                      "ip=127.0.0.10", "answers=0"}), "attach");
    ASSERT_TRUE(waitUntil([&] { return countOf(b.said(), "will be turn off") >= 1; }, 30)) << b.said();
    ASSERT_TRUE(waitUntil([&] { return b.tmp("poe_deli").rfind("0, ", 0) == 0; }, 30))
        << "the alive check's power cycle did not switch the port\n" << b.said();
}

// One requester's exchange as docs/interfaces.md asks: its turn among the requesters, the old
// ready flag removed, the range and then the flag written, the answers read once the ready flag
// is there. Gives the consumption answer.
std::string requestRange(SimBoard& board, std::mutex& turn, int first, int last) {
    std::lock_guard<std::mutex> mine(turn);
    std::remove(board.path("/tmp/report_ready").c_str());
    board.write("/tmp/report_range", std::to_string(first) + "\n" + std::to_string(last) + "\n");
    board.write("/tmp/need_report", "");
    if (!waitUntil([&] { return board.exists("/tmp/report_ready"); }, 30)) return "<no answer>";
    return board.read("/tmp/report_consumption");
}

// Two requesters, 30 requests each, interleaved: every answer is the requester's own range.
void twoRequesters(Bench& b) {
    std::string history;
    for (int i = 0; i < 336; ++i) history += std::to_string(1000 + i) + "/";
    b.board.write("/tmp/ftp_report_consumption", history);
    b.board.write("/tmp/ftp_report_capacity", history);
    b.startDaemon();
    ASSERT_TRUE(waitUntil([&] { return b.shows(45); })) << b.said();
    std::mutex turn;
    std::vector<std::string> wrong[2];
    auto requester = [&](int who) {
        std::mt19937 rng(who + 1);
        for (int k = 0; k < 30; ++k) {
            const int first = who * 100 + k, last = first + static_cast<int>(rng() % 3);
            std::string want;
            for (int e = first; e <= last; ++e) want += std::to_string(1000 + e) + "/";
            const std::string got = requestRange(b.board, turn, first, last);
            if (got != want) wrong[who].push_back(std::to_string(first) + ".." + std::to_string(last) + ": " + got);
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        }
    };
    std::thread one(requester, 0), two(requester, 1);
    one.join();
    two.join();
    for (int who = 0; who < 2; ++who)
        EXPECT_TRUE(wrong[who].empty()) << "requester " << who << " got " << wrong[who].size()
                                        << " answers not its own, first " << wrong[who].front();
    EXPECT_FALSE(b.board.exists("/tmp/need_report"));
}

std::string repoBuildDir() {
    // tests/ of the build holds this program; the fake commands lie in fakes/ beside it.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

const Row kRows[] = {
    {"DeviceMissingAtStartThenAttached",
     [](Bench& b) {
         b.board.setFault("device-missing", true);
         b.startDaemon();
         ASSERT_TRUE(waitUntil([&] { return b.tmp("poe_deli") == "0, 0, 0, 0\n"; }, 30)) << b.said();
         EXPECT_GE(countOf(b.said(), "Can't open"), 1);
         b.board.setFault("device-missing", false);
         b.expectRecovery([&] { return b.shows(45); }, "the powered device");
     }},
    {"DeviceVanishesAndReturns",
     [](Bench& b) {
         deviceFault(b, "device-missing", "Can't open read", [&] { return b.tmp("poe_deli") == "0, 0, 0, 0\n"; });
     }},
    {"ShortReads",
     [](Bench& b) {
         deviceFault(b, "short-read", "Error reading from device!", [&] { return b.tmp("poe_deli") == "0, 0, 0, 0\n"; });
     }},
    {"TemperatureFailure",
     [](Bench& b) {
         // The failure flag is what says it; the last good temperature stays published.
         deviceFault(b, "temp-failure", nullptr, [&] {
             return b.board.node("POE_FAILED") == "1\n" && b.tmp("poe_temp") == "45, 0\n";
         });
     }},
    {"StoreMissing",
     [](Bench& b) { storeFault(b, [&] { std::remove(b.board.path("/etc/apmib.store").c_str()); }, "apmib: "); }},
    {"StoreCorrupt",
     [](Bench& b) {
         storeFault(b, [&] {
             std::string text = b.store();
             text[text.size() / 2] ^= 0x01;  // one bit: the checksum no longer fits
             b.board.write("/etc/apmib.store", text);
         }, "checksum mismatch");
     }},
    {"StoreItemMissing",
     [](Bench& b) {
         storeFault(b, [&] { Bench::expectOk(b.board.storectl({"remove", "port_mode"}), "remove"); }, "port_mode");
     }},
    {"TmpFull",
     [](Bench& b) {
         tmpFault(b,
                  [](const std::string& tmp) {
                      FILE* f = std::fopen((tmp + "/filler").c_str(), "w");
                      ASSERT_NE(f, nullptr);
                      static char block[4096];
                      while (std::fwrite(block, 1, sizeof block, f) == sizeof block && std::fflush(f) == 0) {
                      }
                      std::fclose(f);
                  },
                  [](const std::string& tmp) { std::remove((tmp + "/filler").c_str()); }, "poe_temp");
     }},
    {"TmpReadOnly", [](Bench& b) { tmpFault(b, makeReadOnly, makeWritable, "poe_temp"); }},
    {"PingMissing",
     [](Bench& b) {
         if (!Bench::ownMountNamespace()) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
         // The fake commands copied into a tmpfs of this test's own over the build's: the same
         // files for every program started, and ping can be taken away and given back there,
         // also for programs in mount namespaces of their own.
         namespace fs = std::filesystem;
         const std::string fakes = repoBuildDir() + "/fakes";
         const std::string copies = b.board.path("/fakes-copy");
         fs::copy(fakes, copies);
         ASSERT_TRUE(b.mountTmpfs(fakes, "size=64m")) << fakes << ": " << std::strerror(errno);
         fs::copy(copies, fakes, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
         b.startDaemon();
         b.startWatcher();
         ASSERT_TRUE(waitUntil([&] { return b.tmp("internet_status") == "1\n"; }, 30))
             << b.watcher->outSoFar() << b.watcher->errSoFar();
         fs::rename(fakes + "/ping", fakes + "/ping.away");
         ASSERT_TRUE(waitUntil([&] { return b.tmp("internet_status") == "0\n"; }, 30));
         ASSERT_TRUE(b.watcher->running());
         fs::rename(fakes + "/ping.away", fakes + "/ping");
         b.expectRecovery([&] { return b.tmp("internet_status") == "1\n"; }, "the internet state");
     }},
    {"StaleTimerLock", [](Bench& b) { staleTimerLock(b); }},
    {"DaemonKilledMidTickAndRestarted",
     [](Bench& b) {
         b.startDaemon();
         ASSERT_TRUE(waitUntil([&] { return b.shows(45); })) << b.said();
         const std::string before = b.store();
         // Killed while its tick holds the lock (there a few milliseconds a tick), then a temporary
         // half-written by it.
         ASSERT_TRUE(waitUntil([&] { return b.board.exists("/tmp/poe_timer_lock"); }, 30, 2));
         const int dead = b.daemon->pid();
         auto r = b.daemon->stop(SIGKILL);
         b.out += r.out + r.err;
         b.board.write("/tmp/poe_temp." + std::to_string(dead) + ".tmp", "4");
         b.board.write("/tmp/wait_for_kill." + std::to_string(dead) + ".tmp", "12");
         Bench::expectOk(b.board.boardsim({"temp", "50"}), "temp");
         b.startDaemon();
         b.expectRecovery([&] { return b.shows(50) && !b.board.exists("/tmp/poe_timer_lock"); }, "the restarted daemon");
         EXPECT_EQ(b.store(), before);
     }},
    {"StorectlKilledMidCommit",
     [](Bench& b) {
         b.startDaemon();
         std::mt19937 rng(17);
         std::string value = "\"start\"\n";
         Bench::expectOk(b.board.storectl({"set", "port_desc", "0", "start"}), "set");
         const std::string others = b.board.storectl({"get", "port_enable"}).out;
         std::vector<int> killed;  // the writers' pids, which name their temporaries
         for (int i = 0; i < 12; ++i) {
             const std::string next = "v" + std::to_string(i);
             auto writer = b.board.start("storectl", {"set", "port_desc", "0", next});
             std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
             killed.push_back(writer->pid());
             writer->stop(SIGKILL);
             // The store is whole: the old value or the new one, and every other item kept.
             auto got = b.board.storectl({"get", "port_desc", "0"});
             ASSERT_EQ(got.status, 0) << "killed at round " << i << ": " << got.err;
             EXPECT_TRUE(got.out == value || got.out == "\"" + next + "\"\n") << got.out;
             value = got.out;
             EXPECT_EQ(b.board.storectl({"get", "port_enable"}).out, others);
         }
         // The next commit goes through and takes whatever a killed one left. A killed writer's
         // board pid is the machine pid of its namespace's first process, which the machine reaps
         // a moment after the kill; until then it still counts as a running writer.
         ASSERT_TRUE(waitUntil([&] {
             for (int pid : killed)
                 if (kill(pid, 0) == 0 || errno != ESRCH) return false;
             return true;
         }));
         Bench::expectOk(b.board.storectl({"set", "port_desc", "0", "end"}), "set");
         EXPECT_EQ(b.board.storectl({"get", "port_desc", "0"}).out, "\"end\"\n");
         ASSERT_TRUE(b.daemon->running());
         b.expectNothingHalfWritten();
     }},
    {"ConcurrentCommitsWhileReloading",
     [](Bench& b) {
         b.startDaemon();
         ASSERT_TRUE(waitUntil([&] { return b.shows(45); })) << b.said();
         std::vector<std::unique_ptr<Process>> writers;
         for (int p = 0; p < 4; ++p) {
             writers.push_back(b.board.start("storectl", {"set", "port_desc", std::to_string(p), "d" + std::to_string(p)}));
             writers.push_back(b.board.start("storectl", {"set", "port_alive_ip", std::to_string(p),
                                                          "127.0.0." + std::to_string(40 + p)}));
             writers.push_back(b.board.start("storectl", {"reload"}));
         }
         for (auto& w : writers) {
             ASSERT_TRUE(w->wait(30));
             auto r = w->stop();
             EXPECT_EQ(r.status, 0) << r.err;
         }
         for (int p = 0; p < 4; ++p) {
             EXPECT_EQ(b.board.storectl({"get", "port_desc", std::to_string(p)}).out, "\"d" + std::to_string(p) + "\"\n");
             EXPECT_EQ(b.board.storectl({"get", "port_alive_ip", std::to_string(p)}).out,
                       "127.0.0." + std::to_string(40 + p) + "\n");
         }
         b.expectRecovery([&] { return !b.board.exists("/tmp/poe_reinit") && b.shows(45); }, "the reloads");
     }},
    {"PlantedSymlinksAtReplacedFiles",
     [](Bench& b) {
         std::vector<std::string> names(std::begin(kDaemonFiles), std::end(kDaemonFiles));
         names.push_back("internet_status");
         plantedSymlinks(b, names);
     }},
    {"PlantedSymlinksAtCreatedFiles",
     [](Bench& b) { plantedSymlinks(b, {"poe_timer_lock", "poe_reinit", "internet_detect"}); }},
};

// The rows of hostile inputs, clock steps and racing requesters.
const Row kHostileRows[] = {
    {"HostileZeroLinkAtEveryInput", [](Bench& b) { hostileInputs(b, Hostile::kZeroLink); }},
    {"HostileFifoAtEveryInput", [](Bench& b) { hostileInputs(b, Hostile::kFifo); }},
    {"HostileDirectoryAtEveryInput", [](Bench& b) { hostileInputs(b, Hostile::kDirectory); }},
    {"HostileHugeFileAtEveryInput", [](Bench& b) { hostileInputs(b, Hostile::kHugeFile); }},
    {"ClockSteppedBackInARebootMinute", [](Bench& b) { clockStepBackInRebootMinute(b); }},
    {"TwoReportRequesters", [](Bench& b) { twoRequesters(b); }},
    {"ReloadEnablesAPortWithThree", [](Bench& b) { reloadEnablesWithThree(b); }},
    {"PortLeavesScheduleModeInItsRebootMinute", [](Bench& b) { leaveScheduleModeInRebootMinute(b); }},
};

// Rows print as their names in test output.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class FaultMatrix : public testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, KeepsRunningLosesNothingAndRecovers) {
    const Row& row = GetParam();
    Bench b;
    row.play(b);
    if (HasFatalFailure() || IsSkipped()) return;
    // What every row ends with: the daemon still runs, the store is whole, nothing is half-written.
    if (b.daemon) EXPECT_TRUE(b.daemon->running()) << b.said();
    if (b.watcher) EXPECT_TRUE(b.watcher->running());
    EXPECT_EQ(b.board.storectl({"show"}).status, 0);
    b.expectNothingHalfWritten();
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The alive check's probes under faults: a device whose pings never end on port 1 beside an
// answering device on port 0. Port 0 is power-cycled when a round of 8 probes all fail; port 1
// only reports. Time is counted in the daemon's poll ticks (2 board seconds each).
struct ProbeBench : Bench {
    ProbeBench() {
        for (const auto& [item, value] : std::vector<std::pair<std::string, std::string>>{
                 {"alive_enable", "1,1,0,0"}, {"alive_interval", "4,4,10,10"}, {"port_alive_retry", "8,2,3,3"},
                 {"port_alive_action", "1,3,0,0"}, {"port_alive_reboot", "10,10,60,60"},
                 {"port_alive_ip[0]", "127.0.0.10"}, {"port_alive_ip[1]", "127.0.0.11"}})
            simtest::setItem(board, item, value);
        expectOk(board.boardsim({"attach", "1", "class=2", "ip=127.0.0.11", "answers=2"}), "attach");
    }
    // The port's probes running now (zombies, which have no command, left out).
    std::vector<int> probesOf(const std::string& address) const {
        std::vector<int> pids;
        for (const auto& p : board.processes())
            if (p.command == "ping -c 1 -W 1 " + address) pids.push_back(p.pid);
        return pids;
    }
};

// The whole row's end: the daemon still runs, the store is whole, nothing is half-written.
void expectWhole(Bench& b) {
    if (b.daemon) EXPECT_TRUE(b.daemon->running()) << b.said();
    EXPECT_EQ(b.board.storectl({"show"}).status, 0);
    b.expectNothingHalfWritten();
}

// 10 board minutes (300 poll ticks) beside a port whose every probe stalls: the answering device
// is never power-cycled, every one of its probes is answered, and the stalled port never holds
// more than its running probe, the one it has just ended and, for a moment, the one it killed. The
// board runs unpaced and is looked at once a board minute, held there.
TEST(FaultMatrixProbes, StalledPingsBesideAnAnsweringDevice) {
    ProbeBench b;
    b.board.holdUntil("+20");
    RunOptions options = sped(simtest::kUnpaced);
    options.faketime = "@2026-12-14 08:00:00";
    b.daemon = b.board.start("lanpowerd", {"timer"}, options);
    b.board.holdUntil("@2026-12-14 08:00:20");
    ASSERT_GE(countOf(b.board.read("/sim/ping.log"), "127.0.0.11 -> stalled"), 2) << b.said();
    const int answered_before = countOf(b.board.read("/sim/ping.log"), "127.0.0.10 -> answered");
    std::size_t most_stalled = 0;
    // Looked at once a board minute, each time a board second further into the probes' 4 s cycle.
    for (int minute = 1; minute <= 10; ++minute) {
        b.board.clearTrace();  // only keeps the trace file short
        const int second = 20 + minute % 4;
        b.board.holdUntil("@2026-12-14 08:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":" +
                          std::to_string(second));
        most_stalled = std::max(most_stalled, b.probesOf("127.0.0.11").size());
    }
    const std::string said = b.said();
    EXPECT_EQ(countOf(said, "Device[0]"), 0) << said;
    EXPECT_EQ(countOf(said, "alive probe"), 0) << "every probe started\n" << said;
    EXPECT_GE(countOf(said, "[SYSLOG] Port 1 is not alive.\n"), 10) << "the stalled port's rounds fail";
    EXPECT_EQ(b.tmp("poe_alive_result").substr(0, 1), "1") << "port 0's last round passed";
    // A probe every 4 s for 600 s: 150, each answered within the board time its ping takes (the
    // one started at the last instant may not have answered yet).
    EXPECT_GE(countOf(b.board.read("/sim/ping.log"), "127.0.0.10 -> answered") - answered_before, 149);
    EXPECT_LE(most_stalled, 3u);
    EXPECT_EQ(b.tmp("poe_deli").substr(0, 3), "2, ") << "port 0 powered all along";
    expectWhole(b);
}

// The probe ignores SIGTERM (its ping runs with the signal ignored, as after `trap '' TERM`) and
// stalls. Across four reloads, every probe process that runs when a reload is asked for is gone
// three poll ticks (at most 5 board seconds) after the reload is done.
TEST(FaultMatrixProbes, ProbeIgnoringSigtermAndFourReloads) {
    ProbeBench b;
    // The fake commands copied beside the board, ping behind a wrapper that ignores SIGTERM and
    // keeps ping's name, and the launcher pointed at the copies.
    namespace fs = std::filesystem;
    const std::string fakes = b.board.path("/fakes-term");
    fs::copy(repoBuildDir() + "/fakes", fakes, fs::copy_options::recursive);
    fs::rename(fakes + "/ping", fakes + "/ping.real");
    b.board.write("/fakes-term/ping", "#!/bin/bash\ntrap '' TERM\nexec -a ping " + fakes + "/ping.real \"$@\"\n");
    fs::permissions(fakes + "/ping", fs::perms::owner_all);
    ASSERT_EQ(::setenv("BOARDSIM_FAKES_DIR", fakes.c_str(), 1), 0);
    struct Unset {
        ~Unset() { ::unsetenv("BOARDSIM_FAKES_DIR"); }
    } unset;

    b.startDaemon();
    for (int reload = 0; reload < 4; ++reload) {
        SCOPED_TRACE("reload " + std::to_string(reload + 1));
        ASSERT_TRUE(waitUntil([&] { return !b.probesOf("127.0.0.11").empty(); }, 30)) << b.said();
        ASSERT_TRUE(b.passTicks(2));
        const std::vector<int> before = b.probesOf("127.0.0.11");
        b.board.write("/tmp/poe_reinit", "");
        ASSERT_TRUE(waitUntil([&] { return !b.board.exists("/tmp/poe_reinit"); }, 30)) << b.said();
        b.board.clearTrace();
        ASSERT_TRUE(b.passTicks(3));
        const std::vector<int> after = b.probesOf("127.0.0.11");
        for (int pid : before)
            EXPECT_EQ(std::count(after.begin(), after.end(), pid), 0) << "probe " << pid << " outlived the reload";
    }
    EXPECT_GE(countOf(b.board.read("/sim/ping.log"), "127.0.0.11 -> stalled"), 8);
    EXPECT_EQ(countOf(b.board.read("/sim/ping.log"), "127.0.0.11 -> interrupted"), 0) << "killed, never interrupted";
    EXPECT_LE(b.probesOf("127.0.0.11").size(), 3u);
    expectWhole(b);
}
INSTANTIATE_TEST_SUITE_P(HostileRows, FaultMatrix, testing::ValuesIn(kHostileRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---- Decisions that must reach the chip: device losses at decision ticks, clock steps around a
// reboot hold, something other than a file at a request's name --------------------------------

// The latest board clock stamped on a trace line since the trace was cleared (the program's
// wall clock, trace_clock), as seconds of the day; -1 before any.
int lastTraceSecond(const SimBoard& board) {
    double latest = -1;
    for (const auto& t : board.trace()) latest = std::max(latest, t.clock);
    if (latest < 0) return -1;
    const time_t t = static_cast<time_t>(latest);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

constexpr int hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

// The history's lines that hold what.
int historyLines(const Bench& b, const std::string& what) { return countOf(b.tmp("poe_events"), what); }

// The PSE device away from board time from until board time until (its failed opens are stamped
// too) around the poll tick that changes port 0's decision; the daemon runs from start (Wednesday)
// with the settings given. While it is away nothing says the switch happened (the history has no
// line saying); within one poll tick of its return register 0x12 holds port 0's decision
// (powered: on), and the history then says it once.
void deviceAwayAroundDecision(Bench& b, const std::vector<std::pair<std::string, std::vector<std::string>>>& settings,
                              const std::string& start, int from, int until, bool on, const std::string& says) {
    for (const auto& [item, args] : settings) {
        std::vector<std::string> set{"set", item};
        set.insert(set.end(), args.begin(), args.end());
        Bench::expectOk(b.board.storectl(set), "set " + item);
    }
    RunOptions options = sped(kSpeed);
    options.faketime = "@2026-12-16 " + start;
    options.trace_clock = true;
    // The board is held at from and at until, so the fault spans the deciding tick however busy
    // the machine is.
    const int start_s = hms(std::stoi(start.substr(0, 2)), std::stoi(start.substr(3, 2)), std::stoi(start.substr(6, 2)));
    b.board.holdUntil("+" + std::to_string(from - start_s));
    b.daemon = b.board.start("lanpowerd", {"timer"}, options);
    const auto at = [](int second_of_day) {
        char text[32];
        std::snprintf(text, sizeof text, "@2026-12-16 %02d:%02d:%02d", second_of_day / 3600, second_of_day / 60 % 60,
                      second_of_day % 60);
        return std::string(text);
    };
    b.board.holdUntil(at(from));
    b.board.setFault("device-missing", true);
    b.board.holdUntil(at(until));
    EXPECT_EQ(historyLines(b, says), 0) << "the history says the switch while the chip was away\n"
                                        << b.tmp("poe_events");
    b.board.setFault("device-missing", false);
    b.board.clearTrace();
    b.board.letGo();
    // The first tick that begins after the return, and the next: the first one's pass is done.
    ASSERT_TRUE(b.passTicks(2)) << b.said();
    EXPECT_EQ(b.board.reg(0x12) & 0x03, on ? 0x03 : 0x00)
        << "register 0x12 is " << int(b.board.reg(0x12)) << " a tick after the device returned\n" << b.said();
    EXPECT_EQ(historyLines(b, says), 1) << b.tmp("poe_events");
    const std::string json = b.tmp("poe_status.json");
    const auto port0 = json.find("{\"port\":0,");
    ASSERT_NE(port0, std::string::npos) << json;
    EXPECT_EQ(json.substr(json.find("\"port_off\":", port0) + 11, 1), on ? "0" : "1") << json;
}

// Port 0 follows Wednesday 08:00 to 18:00.
const std::vector<std::pair<std::string, std::vector<std::string>>> kWindowSettings = {
    {"sched_mode", {"0", "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}},
    {"sched_start", {"0", "30800,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}},
    {"sched_end", {"0", "31800,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}},
    {"port_sched_index", {"0,0,0,0"}},
    {"port_enable", {"2,1,1,1"}},
};

// Port 0's device hangs: the alive check switches the port off, and the device goes away around
// the tick 31 s later that switches it on again.
void deviceAwayAtTheAliveCheckOn(Bench& b) {
    for (const auto& [item, value] : std::vector<std::pair<std::string, std::string>>{
             {"alive_enable", "1,0,0,0"}, {"alive_interval", "4,10,10,10"}, {"port_alive_retry", "1,3,3,3"},
             {"port_alive_action", "1,0,0,0"}, {"port_alive_reboot", "10,10,10,10"}})
        Bench::expectOk(b.board.storectl({"set", item, value}), "set " + item);
    Bench::expectOk(b.board.storectl({"set", "port_alive_ip", "0", "127.0.0.10"}), "set");
    Bench::expectOk(b.board.boardsim({"attach", "0", "class=3", "current=122.07", "voltage=52", "power=13",
                                      "ip=127.0.0.10", "answers=0"}), "attach");
    RunOptions options = sped(kSpeed);
    options.trace_clock = true;
    // The board goes a board second at a time until the power cycle's off, then is held at board
    // times around its on, so the fault spans that tick however busy the machine is.
    b.board.holdUntil("+1");
    b.daemon = b.board.start("lanpowerd", {"timer"}, options);
    for (int s = 0; s < 120 && !(countOf(b.said(), "will be turn off") >= 1 && (b.board.reg(0x12) & 0x03) == 0); ++s)
        b.board.holdUntil("+1");
    ASSERT_EQ(b.board.reg(0x12) & 0x03, 0) << "no power cycle\n" << b.said();
    const double off = b.board.boardSeconds();
    b.board.holdUntil("+" + std::to_string(static_cast<int>(off + 28 - b.board.boardSeconds())));
    b.board.setFault("device-missing", true);
    b.board.holdUntil("+8");
    EXPECT_EQ(historyLines(b, "event=on cause=alive-check"), 0) << b.tmp("poe_events");
    EXPECT_EQ(countOf(b.said(), "reboot ok"), 0) << b.said();
    b.board.setFault("device-missing", false);
    b.board.clearTrace();
    b.board.letGo();
    ASSERT_TRUE(b.passTicks(2)) << b.said();
    EXPECT_EQ(b.board.reg(0x12) & 0x03, 0x03) << "port 0 left in Shutdown after its power cycle\n" << b.said();
    EXPECT_EQ(historyLines(b, "event=on cause=alive-check"), 1) << b.tmp("poe_events");
}

// Port 0 always on with a reboot minute Wednesday 03:00; the daemon starts at 02:59:50 and the
// clock is stepped by step seconds once the ticks reach 03:00:00 + after. Port 0 is switched off
// once and on once, and the hold between lasts 30 ± 2 seconds of the daemon's ticks (a tick each
// two seconds, which a step does not move).
void clockStepAroundRebootHold(Bench& b, int after, int step) {
    Bench::expectOk(b.board.storectl({"set", "sched_mode", "1", "4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "sched_reboot", "1", "30300,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_sched_index", "1,0,0,0"}), "set");
    Bench::expectOk(b.board.storectl({"set", "port_enable", "2,1,1,1"}), "set");
    RunOptions options = sped(kSpeed);
    options.faketime = "@2026-12-16 02:59:50";
    options.trace_clock = true;
    char at[32];
    std::snprintf(at, sizeof at, "@2026-12-16 03:00:%02d", after);
    b.board.holdUntil("+" + std::to_string(10 + after));  // from the start at 02:59:50
    b.daemon = b.board.start("lanpowerd", {"timer"}, options);
    b.board.holdUntil(at);
    b.board.stepClock((step >= 0 ? "+" : "") + std::to_string(step));
    b.board.letGo();
    // Well past the hold in the daemon's time, whichever way the clock went.
    const int until = hms(3, 1, 10) + std::max(step, 0);
    ASSERT_TRUE(waitUntil([&] { return lastTraceSecond(b.board) >= until; }, 60)) << b.said();
    int offs = 0, ons = 0, ticks = 0, off_tick = 0, on_tick = 0;
    bool was_on = false, ticking = false;
    for (const auto& t : b.board.trace()) {
        if (t.op == "read" && t.reg == 0x70) ++ticks, ticking = true;
        if (t.op != "write" || t.reg != 0x12) continue;
        const bool on = (t.value & 0x03) == 0x03;
        if (ticking && was_on && !on) ++offs, off_tick = ticks;
        if (ticking && !was_on && on) ++ons, on_tick = ticks;
        was_on = on;
    }
    EXPECT_EQ(offs, 1) << "port 0 switched off " << offs << " times\n" << b.said();
    EXPECT_EQ(ons, 1);
    EXPECT_NEAR(2 * (on_tick - off_tick), 30, 2) << "the hold in the daemon's seconds";
    EXPECT_EQ(b.board.reg(0x12) & 0x03, 0x03);
}

// Something other than a file at a request's name from the start, beside a hung device on port 0:
// it is said once and never taken, the alive check power-cycles the device on time (its first
// round fails at the first probe: within 10 poll ticks), the history gains no line for it, and
// once it is gone a request is taken as before.
void directoryAtRequestName(Bench& b, const std::string& name) {
    ASSERT_EQ(::mkdir(b.board.path("/tmp/" + name).c_str(), 0755), 0);
    for (const auto& [item, value] : std::vector<std::pair<std::string, std::string>>{
             {"alive_enable", "1,0,0,0"}, {"alive_interval", "4,10,10,10"}, {"port_alive_retry", "1,3,3,3"},
             {"port_alive_action", "1,0,0,0"}})
        Bench::expectOk(b.board.storectl({"set", item, value}), "set " + item);
    Bench::expectOk(b.board.storectl({"set", "port_alive_ip", "0", "127.0.0.10"}), "set");
    Bench::expectOk(b.board.boardsim({"attach", "0", "class=3", "current=122.07", "voltage=52", "power=13",
                                      "ip=127.0.0.10", "answers=0"}), "attach");
    b.startDaemon();
    ASSERT_TRUE(waitUntil([&] { return b.ticks() >= 1; }, 30)) << b.said();
    int off_tick = -1;
    ASSERT_TRUE(waitUntil([&] {
        if ((b.board.reg(0x12) & 0x03) == 0 && countOf(b.said(), "will be turn off") >= 1) off_tick = b.ticks();
        return off_tick >= 0;
    }, 60)) << "the alive check never power-cycled the hung device\n" << b.said();
    EXPECT_LE(off_tick, 10) << "poll ticks to the power cycle";
    ASSERT_TRUE(b.passTicks(10));
    EXPECT_EQ(historyLines(b, "event=reload"), 0) << b.tmp("poe_events");
    EXPECT_FALSE(b.board.exists("/tmp/report_ready")) << "a request answered that nobody made";
    EXPECT_EQ(countOf(b.said(), "/tmp/" + name + " is not a regular file, no request"), 1) << b.said();
    ASSERT_EQ(::rmdir(b.board.path("/tmp/" + name).c_str()), 0);
    if (name == "poe_reinit") {
        Bench::expectOk(b.board.storectl({"reload"}), "reload");
        ASSERT_TRUE(waitUntil([&] { return !b.board.exists("/tmp/poe_reinit"); }, 30)) << b.said();
        EXPECT_EQ(historyLines(b, "event=reload"), 1) << b.tmp("poe_events");
    } else {
        b.board.write("/tmp/report_range", "0\n1\n");
        b.board.write("/tmp/need_report", "");
        ASSERT_TRUE(waitUntil([&] { return b.board.exists("/tmp/report_ready"); }, 30)) << b.said();
        EXPECT_FALSE(b.board.exists("/tmp/need_report"));
    }
}

// A directory at inetwatch's probe output name: replaced, and the internet shown as it is.
void directoryAtProbeOutput(Bench& b, bool with_entry) {
    ASSERT_EQ(::mkdir(b.board.path("/tmp/internet_detect").c_str(), 0755), 0);
    if (with_entry) b.board.write("/tmp/internet_detect/kept", "x\n");
    b.startWatcher();
    ASSERT_TRUE(waitUntil([&] { return b.tmp("internet_status") == "1\n"; }, 30))
        << b.watcher->outSoFar() << b.watcher->errSoFar();
    EXPECT_EQ(std::filesystem::is_directory(b.board.path("/tmp/internet_detect")), with_entry)
        << "an empty directory is replaced; one that holds something is left alone";
    Bench::expectOk(b.board.boardsim({"internet", "down"}), "internet");
    ASSERT_TRUE(waitUntil([&] { return b.tmp("internet_status") == "0\n"; }, 30));
}

const Row kDecisionRows[] = {
    {"DeviceAwayWhenAWindowOpens",
     [](Bench& b) {
         deviceAwayAroundDecision(b, kWindowSettings, "07:59:40", hms(7, 59, 58), hms(8, 0, 2), true,
                                  "port=0 event=on cause=schedule");
     }},
    {"DeviceAwayWhenAWindowCloses",
     [](Bench& b) {
         deviceAwayAroundDecision(b, kWindowSettings, "17:59:40", hms(17, 59, 58), hms(18, 0, 2), false,
                                  "port=0 event=off cause=schedule");
     }},
    {"DeviceAwayWhenTheAliveCheckPowersOn", [](Bench& b) { deviceAwayAtTheAliveCheckOn(b); }},
    {"RebootHoldClockBack6sAfterItsStart", [](Bench& b) { clockStepAroundRebootHold(b, 1, -6); }},
    {"RebootHoldClockBack3sBehindItsStart", [](Bench& b) { clockStepAroundRebootHold(b, 1, -3); }},
    {"RebootHoldClockBack3s", [](Bench& b) { clockStepAroundRebootHold(b, 10, -3); }},
    {"RebootHoldClockBack25s", [](Bench& b) { clockStepAroundRebootHold(b, 26, -25); }},
    {"RebootHoldClockForward25s", [](Bench& b) { clockStepAroundRebootHold(b, 4, 25); }},
    {"DirectoryAtPoeReinitBesideAHungDevice", [](Bench& b) { directoryAtRequestName(b, "poe_reinit"); }},
    {"DirectoryAtNeedReportBesideAHungDevice", [](Bench& b) { directoryAtRequestName(b, "need_report"); }},
    {"EmptyDirectoryAtTheProbeOutput", [](Bench& b) { directoryAtProbeOutput(b, false); }},
    {"DirectoryWithAnEntryAtTheProbeOutput", [](Bench& b) { directoryAtProbeOutput(b, true); }},
};
INSTANTIATE_TEST_SUITE_P(DecisionRows, FaultMatrix, testing::ValuesIn(kDecisionRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The power-event history under faults: within its bound, never torn for a reader, and nothing
// in it that did not happen.

// What is wrong with a history text: a line not of the history's form, a gap in the numbers, more
// than 256 lines, a last line without its line feed. Empty when nothing is.
std::string historyProblems(const std::string& text) {
    static const std::regex kLine(
        R"(^[0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} port=([0-3]|-) event=[a-z-]+ cause=[a-z-]+)"
        R"(( [a-z_]+=[a-z0-9_,-]+)? seq=([0-9]+)$)");
    std::string problems;
    if (!text.empty() && text.back() != '\n') problems += "no line feed at the end\n";
    std::istringstream in(text);
    std::string line;
    int lines = 0;
    unsigned long last = 0;
    while (std::getline(in, line)) {
        ++lines;
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) {
            problems += "not a history line: " + line + "\n";
            continue;
        }
        const unsigned long seq = std::stoul(m[3]);
        if (last != 0 && seq != last + 1) problems += "gap before: " + line + "\n";
        last = seq;
    }
    if (lines > 256) problems += std::to_string(lines) + " lines\n";
    return problems;
}

// The lines after the first `after` lines of text, without time and number: "P WORD CAUSE [k=v]".
std::vector<std::string> eventWords(const std::string& text, size_t after = 0) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n) {
        if (n < after) continue;
        std::string out;
        std::istringstream parts(line);
        std::string token;
        for (int field = 0; parts >> token; ++field) {
            if (field < 3 || token.rfind("seq=", 0) == 0) continue;
            for (const char* key : {"port=", "event=", "cause="})
                if (token.rfind(key, 0) == 0) token = token.substr(std::string(key).size());
            out += (out.empty() ? "" : " ") + token;
        }
        words.push_back(out);
    }
    return words;
}

// Reads the history over and over while a row plays, as a technician's tool would, and notes
// every read that found it missing (after it first existed) or not whole.
class HistoryReader {
public:
    explicit HistoryReader(std::string path) : path_(std::move(path)), thread_([this] { loop(); }) {}
    ~HistoryReader() { finish(); }
    // Stops reading; gives what went wrong, or "".
    std::string finish() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        return problems_;
    }
    int reads() const { return reads_; }

private:
    void loop() {
        bool seen = false;
        while (!stop_) {
            std::ifstream in(path_);
            if (!in) {
                if (seen && problems_.empty()) problems_ = "the history was missing for a reader\n";
                continue;
            }
            seen = true;
            std::ostringstream text;
            text << in.rdbuf();
            ++reads_;
            const std::string wrong = historyProblems(text.str());
            if (!wrong.empty() && problems_.empty()) problems_ = "a reader found: " + wrong;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string path_;
    std::atomic<bool> stop_{false};
    std::string problems_;
    std::atomic<int> reads_{0};
    std::thread thread_;
};

// A fault the history must name, and exactly the lines it must add for one episode of it.
struct HistoryRow {
    const char* name;
    const char* fault;
    std::vector<std::string> lines;
};

void PrintTo(const HistoryRow& row, std::ostream* os) { *os << row.name; }

class FaultMatrixHistory : public testing::TestWithParam<HistoryRow> {};

TEST_P(FaultMatrixHistory, NamesTheFaultAndNothingFalse) {
    const HistoryRow& row = GetParam();
    Bench b;
    b.startDaemon();
    ASSERT_TRUE(waitUntil([&] { return b.shows(45) && countOf(b.tmp("poe_events"), "event=detected") == 1; })) << b.said();
    ASSERT_TRUE(b.passTicks(1));
    const size_t before = eventWords(b.tmp("poe_events")).size();
    HistoryReader reader(b.board.path("/tmp/poe_events"));
    // Three episodes of the fault, each over a few ticks, while a reader reads along.
    for (int episode = 0; episode < 3; ++episode) {
        b.board.setFault(row.fault, true);
        if (std::string(row.fault) == "device-missing" || std::string(row.fault) == "short-read") {
            // A tick that reaches no device leaves no trace; wait by the history instead.
            ASSERT_TRUE(waitUntil([&] { return countOf(b.tmp("poe_events"), "event=chip-lost") == episode + 1; }, 30))
                << b.said();
        } else {
            ASSERT_TRUE(b.passTicks(2));
        }
        b.board.setFault(row.fault, false);
        b.expectRecovery([&] { return b.shows(45); }, "the board's state");
        ASSERT_TRUE(b.passTicks(1));
    }
    EXPECT_EQ(reader.finish(), "");
    EXPECT_GT(reader.reads(), 0);
    const std::string text = b.tmp("poe_events");
    EXPECT_EQ(historyProblems(text), "");
    std::vector<std::string> expected;
    for (int episode = 0; episode < 3; ++episode) expected.insert(expected.end(), row.lines.begin(), row.lines.end());
    // Only the fault and its end: no port lost or found on reads that failed.
    EXPECT_EQ(eventWords(text, before), expected) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FaultMatrixHistory,
    testing::Values(HistoryRow{"DeviceVanishes", "device-missing", {"- chip-lost no-answer", "- chip-back answer"}},
                    HistoryRow{"ShortReads", "short-read", {"- chip-lost no-answer", "- chip-back answer"}},
                    HistoryRow{"TemperatureFailure", "temp-failure",
                               {"- temperature failure-value value=255", "- temperature reading celsius=45"}}),
    [](const testing::TestParamInfo<HistoryRow>& info) { return std::string(info.param.name); });

// A history an earlier run left with more lines than the bound, foreign lines and a torn end: the
// next daemon keeps the newest 256 whole lines, numbers on, and a reader never finds it torn.
TEST(FaultMatrixHistoryTakeover, KeepsTheBoundOverARestartAndAKillMidRun) {
    Bench b;
    std::string planted;
    for (int seq = 1; seq <= 300; ++seq) {
        planted += std::to_string(1797235000 + seq) + " 2026-12-14 08:00:00 port=" + std::to_string(seq % 4) +
                   " event=on cause=schedule seq=" + std::to_string(seq) + "\n";
        if (seq == 150) planted += "garbage that is no history line\n";
    }
    planted += "1797235301 2026-12-14 08:00:00 port=0 eve";  // torn by a power loss mid-write
    b.board.write("/tmp/poe_events", planted);
    b.startDaemon();
    ASSERT_TRUE(waitUntil([&] { return countOf(b.tmp("poe_events"), "event=detected") == 1; })) << b.said();
    // From the daemon's first write on, a reader finds the history whole at every read.
    HistoryReader reader(b.board.path("/tmp/poe_events"));
    // Killed mid-run and started again: the history goes on from where it was.
    b.daemon->stop(SIGKILL);
    b.startDaemon();
    ASSERT_TRUE(waitUntil([&] { return countOf(b.tmp("poe_events"), "event=detected") == 2; })) << b.said();
    EXPECT_EQ(reader.finish(), "");
    const std::string text = b.tmp("poe_events");
    EXPECT_EQ(historyProblems(text), "");
    EXPECT_EQ(countOf(text, "\n"), 256) << text;
    const std::vector<std::string> words = eventWords(text);
    // Each start: its line, then port 0 powered with its device and the empty ports 1 to 3.
    const std::vector<std::string> start = {"- start restart", "0 on startup", "0 detected device class=3",
                                            "1 on startup", "2 on startup", "3 on startup"};
    std::vector<std::string> both = start;
    both.insert(both.end(), start.begin(), start.end());
    EXPECT_EQ(std::vector<std::string>(words.end() - 12, words.end()), both) << text;
    EXPECT_NE(text.find(" seq=312\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" seq=57\n"), std::string::npos) << "the newest 256 of 312";
    EXPECT_EQ(text.find(" seq=56\n"), std::string::npos);
    EXPECT_EQ(text.find("garbage"), std::string::npos);
}

// A pipe planted where the history belongs holds up neither the start nor the first tick: the
// daemon starts a history of its own in its place.
TEST(FaultMatrixHistoryTakeover, APlantedPipeIsReplacedNotRead) {
    Bench b;
    ASSERT_EQ(::mkfifo(b.board.path("/tmp/poe_events").c_str(), 0644), 0) << std::strerror(errno);
    b.startDaemon();
    // Read only once it is a file again: opening the pipe would hold up the test itself.
    const auto replaced = [&] {
        struct stat st {};
        return ::lstat(b.board.path("/tmp/poe_events").c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    ASSERT_TRUE(waitUntil([&] { return replaced() && countOf(b.tmp("poe_events"), "event=detected") == 1; })) << b.said();
    const std::vector<std::string> words = eventWords(b.tmp("poe_events"));
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], "- start boot");
}

}  // namespace

// Histories an earlier run (or someone else) left at /tmp/poe_events: the daemon keeps only the
// lines of its own form, the newest 256 of them wherever they stand, numbers on from the highest
// number the file holds, and the snapshot names only lines the file holds.

// One history line of the written form, numbered seq.
std::string plantedLine(unsigned long long seq) {
    return std::to_string(1797235000 + seq % 100000) + " 2026-12-14 08:00:00 port=" + std::to_string(seq % 4) +
           " event=on cause=schedule seq=" + std::to_string(seq) + "\n";
}

// The snapshot's event_seq, or -1 before there is one.
long long snapshotSeq(const Bench& b) {
    const std::string json = b.tmp("poe_status.json");
    const size_t at = json.find("\"event_seq\":");
    return at == std::string::npos ? -1 : std::stoll(json.substr(at + 12));
}

// The sequence numbers of a history text, in file order.
std::vector<unsigned long long> seqsOf(const std::string& text) {
    std::vector<unsigned long long> seqs;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) seqs.push_back(std::stoull(line.substr(line.rfind(" seq=") + 5)));
    return seqs;
}

struct PlantedHistory {
    const char* name;
    std::function<std::string()> file;
    unsigned long long first_kept;  // the oldest line kept
    unsigned long long highest;     // the highest number the file holds; the start line is next
};

void PrintTo(const PlantedHistory& row, std::ostream* os) { *os << row.name; }

class FaultMatrixPlantedHistory : public testing::TestWithParam<PlantedHistory> {};

TEST_P(FaultMatrixPlantedHistory, KeepsItsOwnLinesAndNumbersOn) {
    const PlantedHistory& row = GetParam();
    Bench b;
    b.board.write("/tmp/poe_events", row.file());
    b.startDaemon();
    ASSERT_TRUE(waitUntil([&] { return countOf(b.tmp("poe_events"), "event=detected") == 1 && b.shows(45); }))
        << b.said();
    ASSERT_TRUE(b.passTicks(1));
    const std::string text = b.tmp("poe_events");
    EXPECT_EQ(historyProblems(text), "") << text.substr(0, 2000);
    const std::vector<unsigned long long> seqs = seqsOf(text);
    ASSERT_FALSE(seqs.empty());
    EXPECT_LE(seqs.size(), 256u);
    EXPECT_EQ(seqs.front(), row.first_kept);
    // The planted lines kept, then this run's own from the number after the highest on.
    const std::vector<std::string> words = eventWords(text);
    const auto start = std::find(words.begin(), words.end(), "- start restart");
    ASSERT_NE(start, words.end()) << text;
    EXPECT_EQ(seqs[static_cast<size_t>(start - words.begin())], row.highest + 1) << text;
    for (size_t i = 1; i < seqs.size(); ++i) EXPECT_GT(seqs[i], seqs[i - 1]) << "numbers only grow";
    // The snapshot names the newest line the file holds.
    ASSERT_TRUE(waitUntil([&] { return static_cast<unsigned long long>(snapshotSeq(b)) == seqsOf(b.tmp("poe_events")).back(); }))
        << b.tmp("poe_status.json");
    EXPECT_EQ(countOf(text, "garbage"), 0);
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FaultMatrixPlantedHistory,
    testing::Values(
        // The highest 32-bit number: the next is 4294967296, not 0, and the snapshot follows.
        PlantedHistory{"WrappingNumber",
                       [] { return plantedLine(4294967294ULL) + plantedLine(4294967295ULL); },
                       4294967294ULL, 4294967295ULL},
        // Lines of another form among the daemon's: none of them is kept, and none sets the
        // numbering (0099 would, read as 99).
        PlantedHistory{"ForeignLines",
                       [] {
                           return plantedLine(40) + "9 event=on seq=77\n" + "5 event=z seq=0099\n" + plantedLine(41) +
                                  std::string("1797235000 2026-12-14 08:00:00 port=1 event=on\0 cause=schedule seq=98\n", 70) +
                                  "garbage seq=97\n" + plantedLine(42);
                       },
                       40, 42},
        // 5,000 lines, far more than the first read of an earlier version took: the newest 256
        // from the file's end, numbered on from 5000.
        PlantedHistory{"FiveThousandLines",
                       [] {
                           std::string file;
                           for (unsigned long long seq = 1; seq <= 5000; ++seq) file += plantedLine(seq);
                           return file;
                       },
                       5000 - 256 + 1 + 6, 5000}),
    [](const testing::TestParamInfo<PlantedHistory>& info) { return std::string(info.param.name); });

// A directory at /tmp/poe_events: the daemon says once that it cannot write the history, the
// snapshot names no line meanwhile, and once the directory is gone the file holds every line
// and the snapshot catches up.
TEST(FaultMatrixPlantedHistory, ADirectoryAtItsNameHoldsTheNumberBack) {
    Bench b;
    ASSERT_TRUE(std::filesystem::create_directories(b.board.path("/tmp/poe_events/inside")));
    b.startDaemon();
    ASSERT_TRUE(waitUntil([&] { return b.shows(45); })) << b.said();
    ASSERT_TRUE(b.passTicks(3));
    EXPECT_EQ(snapshotSeq(b), 0) << "no line was written";
    EXPECT_EQ(countOf(b.said(), "cannot write " + b.board.path("/tmp/poe_events")), 1) << b.said();
    std::filesystem::remove_all(b.board.path("/tmp/poe_events"));
    ASSERT_TRUE(waitUntil([&] { return snapshotSeq(b) > 0; })) << b.said();
    const std::string text = b.tmp("poe_events");
    EXPECT_EQ(historyProblems(text), "");
    const std::vector<std::string> words = eventWords(text);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], "- start boot");
    EXPECT_EQ(seqsOf(text).front(), 1u);
    // Read after the file: the snapshot never names a line beyond it.
    EXPECT_LE(static_cast<unsigned long long>(snapshotSeq(b)), seqsOf(b.tmp("poe_events")).back());
}
