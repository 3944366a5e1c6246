// The board clock's owner: looks at the board's threads in /proc and moves the clock.
#include "sim/clock_owner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "sim/clock_members.hpp"

namespace sim {

bool waitingState(char state) {
    return state == 'S' || state == 'T' || state == 't' || state == 'Z' || state == 'X' || state == 'I' ||
           state == 'P';
}

bool settled(const std::vector<ThreadState>& first, const std::vector<ThreadState>& second) {
    if (first.size() != second.size()) return false;
    for (size_t i = 0; i < first.size(); ++i) {
        const ThreadState &a = first[i], &b = second[i];
        if (a.tid != b.tid || a.switches != b.switches || !waitingState(a.state) || !waitingState(b.state))
            return false;
    }
    return true;
}

BoardNs nextStop(BoardNs now, const std::vector<BoardNs>& deadlines, BoardNs hold) {
    BoardNs to = kNoDeadline;
    for (BoardNs d : deadlines)
        if (d != kNoDeadline && d > now && (to == kNoDeadline || d < to)) to = d;
    return to != kNoDeadline && hold != kNoHold && hold > now && hold < to ? hold : to;
}

int64_t pacedMoveAt(int64_t previous_move_real, BoardNs from, BoardNs to, uint32_t speed) {
    if (speed == 0 || to <= from) return previous_move_real;
    return previous_move_real + static_cast<int64_t>((to - from) / speed);
}

BoardNs nextExpiry(BoardNs deadline, BoardNs interval, BoardNs at) {
    if (interval == 0) return kNoDeadline;
    BoardNs next = deadline + interval;
    if (next <= at) next += (at - next) / interval * interval + interval;
    return next;
}

namespace {

// What a look at the board found: its threads in a fixed order, and each process's pid namespace
// and pid there, by its pid on this machine.
struct Look {
    std::vector<ThreadState> threads;
    struct Process {
        int pid;
        uint32_t ns, ns_pid;
    };
    std::vector<Process> processes;
    bool busy = false;  // a thread that holds the clock was seen (a first look stops there)
};

bool readText(const std::string& path, char* text, size_t size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t used = 0;
    for (ssize_t n; used < size - 1 && (n = read(fd, text + used, size - 1 - used)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        used += static_cast<size_t>(n);
    }
    close(fd);
    text[used] = '\0';
    return used > 0;
}

uint64_t fieldNumber(const char* status, const char* name) {
    const char* at = std::strstr(status, name);
    return at == nullptr ? 0 : std::strtoull(at + std::strlen(name), nullptr, 10);
}

uint32_t namespaceOf(int pid) {
    char link[64];
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/pid";
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return 0;
    link[n] = '\0';
    const char* open_bracket = std::strchr(link, '[');
    return open_bracket == nullptr ? 0 : static_cast<uint32_t>(std::strtoul(open_bracket + 1, nullptr, 10));
}

// Adds process pid, its threads and (through each thread's children) every descendant. Without
// ids the look ends at the first thread that holds the clock: a busy board is told cheaply.
void lookAt(int pid, bool with_ids, Look& look, int depth) {
    if (depth > 64 || (look.busy && !with_ids)) return;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) return;
    std::vector<int> tids;
    while (const dirent* e = readdir(tasks))
        if (e->d_name[0] != '.') tids.push_back(std::atoi(e->d_name));
    closedir(tasks);
    std::sort(tids.begin(), tids.end());
    std::vector<int> children;
    char text[4096];
    for (int tid : tids) {
        const std::string task = dir + "/" + std::to_string(tid);
        if (!readText(task + "/status", text, sizeof text)) continue;
        ThreadState t;
        t.tid = tid;
        if (const char* s = std::strstr(text, "State:\t")) t.state = s[7];
        // A thread waiting for a file lock holds the clock: the lock's holder runs, on the board or
        // outside it (a test or boardsim reading the state and trace under their lock), and board
        // time passing meanwhile would skip the waiting program's ticks. 'L' is no waiting state.
        char wchan[64];
        if (t.state == 'S' && readText(task + "/wchan", wchan, sizeof wchan) && std::strstr(wchan, "lock_inode_wait"))
            t.state = 'L';
        t.switches = fieldNumber(text, "voluntary_ctxt_switches:\t") + fieldNumber(text, "nonvoluntary_ctxt_switches:\t");
        look.threads.push_back(t);
        if (!waitingState(t.state)) {
            look.busy = true;
            if (!with_ids) return;
        }
        if (with_ids && tid == pid) {
            const char* ns_pid = std::strstr(text, "NSpid:\t");
            const char* line_end = ns_pid != nullptr ? std::strchr(ns_pid, '\n') : nullptr;
            if (line_end != nullptr) {
                const char* last = line_end;
                while (last > ns_pid && last[-1] != '\t' && last[-1] != ' ') --last;
                look.processes.push_back({pid, namespaceOf(pid), static_cast<uint32_t>(std::atoi(last))});
            }
        }
        char kids[4096];
        if (readText(task + "/children", kids, sizeof kids))
            for (char* p = kids; *p != '\0';) {
                char* end;
                const long child = std::strtol(p, &end, 10);
                if (end == p) break;
                children.push_back(static_cast<int>(child));
                p = end;
            }
    }
    for (int child : children) lookAt(child, with_ids, look, depth + 1);
}

Look lookAtBoard(const std::vector<int>& members, bool with_ids) {
    Look look;
    for (int pid : members) lookAt(pid, with_ids, look, 0);
    return look;
}

// The board's members, read again when a program joined (the page counts the joins) or one of
// them no longer runs, and at least every 50 ms: reading them all at every look cost the owner as
// much as the look.
class Members {
public:
    Members(const std::string& root, ClockPage& page) : root_(root), page_(page) {}
    const std::vector<int>& get() {
        const uint32_t joins = page_.get(page::kJoins);
        const int64_t now = machineMonotonicNanos();
        if (joins != joins_ || now - read_at_ >= kRereadNs || !std::all_of(live_.begin(), live_.end(), processRuns)) {
            joins_ = joins;  // taken before the read: a join meanwhile is read again next time
            live_ = liveMembers(root_);
            read_at_ = now;
        }
        return live_;
    }

private:
    static constexpr int64_t kRereadNs = 50000000;
    std::string root_;
    ClockPage& page_;
    std::vector<int> live_;
    uint32_t joins_ = 0;
    int64_t read_at_ = -kRereadNs;
};

class Owner {
public:
    Owner(std::string root, ClockPage& page) : root_(std::move(root)), page_(page) {}
    // Returns the descriptor holding the join lock once no member is left.
    int run();

private:
    // Waits for a poke, at most timeout_ns of real time.
    void waitForPoke(uint32_t raw, int64_t timeout_ns) {
        futexWait(page_.word(page::kPoke), raw, timeout_ns);
    }
    void applySteps();
    // Moves the clock to to, re-arming and signalling the timers that came due.
    void move(BoardNs to, int64_t wall_offset, const Look& look);
    // The live slots' deadlines; a slot whose process is gone is freed.
    std::vector<BoardNs> deadlines(const Look& look);

    std::string root_;
    ClockPage& page_;
    Members members_{root_, page_};
    int64_t previous_move_real_ = 0;
    uint8_t missed_[page::kSlotCount] = {};  // looks in a row that missed each slot's process
};

void Owner::applySteps() {
    const uint32_t asked = page_.get(page::kStepCount);
    if (asked == page_.get(page::kStepDone)) return;
    BoardNs elapsed;
    int64_t wall;
    page_.now(&elapsed, &wall);
    page_.publish(elapsed, wall + static_cast<int64_t>(page_.get64(page::kStepHi)));
    page_.set(page::kStepDone, asked);
    page_.wakeWaiters();
}

std::vector<BoardNs> Owner::deadlines(const Look& look) {
    std::vector<BoardNs> out;
    for (int i = 0; i < page::kSlotCount; ++i) {
        const SlotView s = page_.slot(i);
        if (s.pid == 0 || s.ns == 0) continue;
        const bool live = std::any_of(look.processes.begin(), look.processes.end(), [&](const Look::Process& p) {
            return p.ns == s.ns && p.ns_pid == s.pid;
        });
        if (!live) {
            // Freed only when two looks in a row missed it: a process that claimed its slot after
            // this look was taken (a program just started, or a fork of one woken from outside)
            // keeps it, and is in the next look.
            if (++missed_[i] < 2) continue;
            const int base = page::kSlots + i * page::kSlotWords;
            page_.set(base + page::kSlotNs, 0);
            page_.set(base + page::kSlotPid, 0);
            missed_[i] = 0;
            continue;
        }
        missed_[i] = 0;
        out.push_back(s.sleep);
        out.push_back(s.timer);
    }
    return out;
}

void Owner::move(BoardNs to, int64_t wall_offset, const Look& look) {
    std::vector<int> alarms;
    for (int i = 0; i < page::kSlotCount; ++i) {
        const SlotView s = page_.slot(i);
        if (s.pid == 0 || s.ns == 0 || s.timer == kNoDeadline || s.timer > to) continue;
        const int base = page::kSlots + i * page::kSlotWords;
        page_.set64(base + page::kTimerHi, nextExpiry(s.timer, s.interval, to));
        for (const Look::Process& p : look.processes)
            if (p.ns == s.ns && p.ns_pid == s.pid) alarms.push_back(p.pid);
    }
    // The signals go out before the sleepers wake: a process whose sleep ends at its timer's
    // expiry then takes both at once, the same way every run.
    page_.set(page::kLines, 0);
    page_.publish(to, wall_offset);
    previous_move_real_ = machineMonotonicNanos();
    for (int pid : alarms) kill(pid, SIGALRM);
    page_.wakeWaiters();
}

int Owner::run() {
    constexpr int64_t kIdlePollNs = 20000000;  // nothing announced: look again after this long
    int64_t busy_poll_ns = 100000;
    previous_move_real_ = machineMonotonicNanos();
    for (;;) {
        const uint32_t poke_raw = *page_.word(page::kPoke);
        const std::vector<int> members = members_.get();
        if (members.empty()) {
            const int join = lockJoin(root_);
            if (liveMembers(root_).empty() || join < 0) return join;
            close(join);
            continue;
        }
        applySteps();
        const Look first = lookAtBoard(members, false);
        const Look second = first.busy ? first : lookAtBoard(members, true);
        if (first.busy || !settled(first.threads, second.threads)) {
            page_.set(page::kHeld, 0);
            waitForPoke(poke_raw, busy_poll_ns);
            busy_poll_ns = std::min<int64_t>(busy_poll_ns * 2, 4000000);
            continue;
        }
        busy_poll_ns = 100000;
        const std::vector<BoardNs> due = deadlines(second);
        BoardNs now;
        int64_t wall_offset;
        page_.now(&now, &wall_offset);
        const BoardNs hold = page_.hold();
        if (hold != kNoHold && now >= hold) {
            page_.set(page::kHeld, 1);
            waitForPoke(poke_raw, kIdlePollNs);
            continue;
        }
        page_.set(page::kHeld, 0);
        const BoardNs to = nextStop(now, due, hold);
        if (to == kNoDeadline) {
            waitForPoke(poke_raw, kIdlePollNs);
            continue;
        }
        const int64_t at = pacedMoveAt(previous_move_real_, now, to, page_.get(page::kSpeed));
        if (at > machineMonotonicNanos()) {
            // Waiting for the pace: a program's new wait pokes, and the move looks at the board
            // again first; meanwhile only the members' end, which no poke announces, is looked for.
            for (int64_t wait; (wait = at - machineMonotonicNanos()) > 0 && *page_.word(page::kPoke) == poke_raw &&
                               members_.get() == members;)
                waitForPoke(poke_raw, std::min(wait, kIdlePollNs));
            continue;
        }
        move(to, wall_offset, second);
    }
}

}  // namespace

int serveClock(const std::string& root) {
    const std::string lock_path = root + "/sim/clock.lock";
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return 1;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) return 0;
    ClockPage page;
    if (!page.open(root.c_str())) return 1;
    page.set(page::kOwner, static_cast<uint32_t>(getpid()));
    Owner owner(root, page);
    const int join = owner.run();
    page.set(page::kOwner, 0);
    page.set(page::kHeld, 0);
    // The owner's lock goes before the join lock: a program joining next starts a new owner.
    close(lock);
    if (join >= 0) close(join);
    return 0;
}

}  // namespace sim
