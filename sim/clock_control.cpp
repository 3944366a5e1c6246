// The board clock's command line: print, join (sim/run), serve (the owner), until, go, step, speed.
#include "sim/clock_control.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/board_clock.hpp"
#include "sim/clock_members.hpp"
#include "sim/clock_owner.hpp"
#include "sim/clock_page.hpp"

namespace sim {

namespace {

// The words join, serve and stamp are accepted by clockCommand as well, but are not listed here.
constexpr char kUsage[] =
    "clock [until @YYYY-MM-DD HH:MM:SS[.ffffff] | until +SECONDS | go | step [+|-]SECONDS | step @DATE | "
    "speed N|max]";
constexpr int64_t kNs = 1000000000;

// Returns the exit status along with the message, so a caller can leave with "return usage(...)";
// fail does the same with status 1.
int usage(const char* what, const char* value) {
    std::fprintf(stderr, "boardsim: clock %s '%s' is not valid; usage: boardsim ROOT %s\n", what, value, kUsage);
    return 2;
}

int fail(const char* what) {
    std::fprintf(stderr, "boardsim: %s\n", what);
    return 1;
}

// Seconds with up to nine decimals, signed when sign is allowed; false on anything else.
bool parseSeconds(const char* text, bool sign, int64_t* ns) {
    const char* p = text;
    int64_t direction = 1;
    if (sign && (*p == '+' || *p == '-')) direction = *p++ == '-' ? -1 : 1;
    // At least one digit must come before the point: "0.5" passes, ".5" does not.
    if (*p < '0' || *p > '9') return false;
    int64_t whole = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        whole = whole * 10 + (*p - '0');
        // Checked after each digit, so whole cannot overflow however long the text is, and whole *
        // kNs (at most about 3.15e18) still fits in int64_t.
        if (whole > 100LL * 365 * 86400) return false;
    }
    int64_t fraction = 0, scale = kNs;
    if (*p == '.') {
        // scale shrinks tenfold per digit: ".25" adds 2 * 100000000 and 5 * 10000000, giving
        // 250000000 ns. It reaches 1 at the ninth digit, so a tenth stays unread and the end check
        // below refuses the text.
        for (++p; *p >= '0' && *p <= '9' && scale > 1; ++p) fraction += (*p - '0') * (scale /= 10);
    }
    if (*p != '\0') return false;
    *ns = direction * (whole * kNs + fraction);
    return true;
}

// Local time with the fraction cut, not rounded, to microseconds: 999999999 ns prints as .999999.
void formatWall(int64_t wall_ns, char* out, size_t size) {
    const time_t seconds = static_cast<time_t>(wall_ns / kNs);
    tm local{};
    localtime_r(&seconds, &local);
    const size_t n = strftime(out, size, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(out + n, size - n, ".%06" PRId64, wall_ns % kNs / 1000);
}

int printClock(const std::string& root) {
    ClockPage page;
    if (!page.open(root.c_str())) return fail("the board has no clock yet (sim/run starts it)");
    // The page keeps board time and an offset to the wall clock; their sum is the board's date.
    BoardNs elapsed;
    int64_t wall;
    page.now(&elapsed, &wall);
    char date[64];
    formatWall(static_cast<int64_t>(elapsed) + wall, date, sizeof date);
    const unsigned speed = page.get(page::kSpeed);
    // The owner is asked first, because the held flag says nothing about a board that no owner
    // moves.
    const char* state = !ownerRunning(root) ? "stopped (no program runs)" : page.get(page::kHeld) != 0 ? "held" : "running";
    const int64_t wall_ns = static_cast<int64_t>(elapsed) + wall;
    std::printf("%s @%" PRId64 ".%06" PRId64 " board %" PRIu64 ".%06" PRIu64 " s, speed %s%s, %s\n", date,
                wall_ns / kNs, wall_ns % kNs / 1000, elapsed / kNs, elapsed % kNs / 1000,
                speed == 0 ? "max" : std::to_string(speed).c_str(), speed == 0 ? "" : "x", state);
    return 0;
}

// Starts the owner as a daemon of its own (in a new session, its output nowhere, no descriptor of
// the caller's kept: a test runner waits for the pipes it handed out).
void startOwner(const std::string& root) {
    const pid_t first = fork();
    if (first != 0) {
        int status;
        // The first child exits as soon as it has forked, so this wait is short and leaves no
        // zombie; the owner itself is not the caller's child.
        if (first > 0) waitpid(first, &status, 0);
        return;
    }
    setsid();
    // The second child leads no session, so it cannot gain a controlling terminal. A failed fork
    // also ends here with 0; join notices it because kOwner stays 0.
    if (fork() != 0) _exit(0);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    // This also drops the copy of the join lock's descriptor: a flock lasts until every forked
    // copy is closed.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    char self[512];
    // readlink writes no terminating zero, hence the byte kept free for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) _exit(1);
    self[n] = '\0';
    execl(self, self, root.c_str(), "clock", "serve", static_cast<char*>(nullptr));
    // Reached when execl fails; _exit leaves alone the stdio buffers copied from the caller.
    _exit(1);
}

// sim/run's joining of the board: the clock page made or set, the owner started if none runs,
// launcher pid added to the members.
int join(const std::string& root, int argc, char** argv) {
    if (argc < 1) return usage("join", "");
    const int pid = std::atoi(argv[0]);
    unsigned speed = 1;
    bool speed_given = false;
    long long date = 0;
    bool date_given = false;
    for (int i = 1; i < argc; ++i) {
        // An option without its value fails the i + 1 < argc test and ends in the usage message.
        if (std::strcmp(argv[i], "--speed") == 0 && i + 1 < argc) {
            if (!parseSpeed(argv[++i], &speed)) return usage("join --speed", argv[i]);
            speed_given = true;
        } else if (std::strcmp(argv[i], "--faketime") == 0 && i + 1 < argc) {
            if (!parseDate(argv[++i], &date)) return usage("join --faketime", argv[i]);
            date_given = true;
        } else {
            return usage("join", argv[i]);
        }
    }
    // Held until the owner has announced itself, so two joins at once cannot both find no owner
    // and start one each. A running owner also needs this lock to end, so the answer of
    // ownerRunning stays good.
    const int lock = lockJoin(root);
    if (lock < 0) return fail("cannot lock the board clock");
    ClockPage page;
    const bool existed = page.open(root.c_str());
    if (!existed && !page.open(root.c_str(), true, date_given ? date : machineRealNanos())) {
        close(lock);
        return fail("cannot make the board clock's page");
    }
    const bool running = ownerRunning(root);
    // On an existing page the offset becomes date minus elapsed: at 5 s of board time, a date of
    // 100 s gives 95 s. While an owner runs, --faketime changes nothing.
    if (!running) {
        // A board with no program running takes the date and the pace of its next start.
        if (existed && date_given) page.publish(page.elapsed(), static_cast<int64_t>(date) - static_cast<int64_t>(page.elapsed()));
        // Without --speed this is 1, so a restarted board does not keep its last pace.
        page.set(page::kSpeed, speed);
        // Clears the flag but not the hold time, so a hold set by until before the first program
        // still applies.
        page.set(page::kHeld, 0);
    } else if (speed_given) {
        page.set(page::kSpeed, speed);
    }
    // Must come before startOwner: an owner that finds no live member ends at once.
    const bool added = addMember(root, pid);
    if (added) {
        // The count tells the owner to read the members again, so it goes up after the entry is in
        // place. The join lock keeps two joins from losing a count.
        page.set(page::kJoins, page.get(page::kJoins) + 1);
        page.poke();
    }
    if (added && !running) {
        startOwner(root);
        // Waits about 5 s at most for serveClock to write its pid into the page.
        for (int i = 0; i < 5000 && page.get(page::kOwner) == 0; ++i) usleep(1000);
    }
    close(lock);
    if (!added) return fail("cannot add the program to the board clock");
    return page.get(page::kOwner) != 0 ? 0 : fail("the board clock's owner did not start");
}

// Lets the board run until board time at, then holds it there; returns once every process waits.
int until(const std::string& root, BoardNs at) {
    ClockPage page;
    if (!page.open(root.c_str())) return fail("the board has no clock yet (sim/run starts it)");
    page.setHold(at);
    // Clears the flag of an earlier hold, which the loop below could otherwise take for this one.
    page.set(page::kHeld, 0);
    page.poke();
    // A board without programs stands still: the hold waits for them. However long the board's
    // programs take to get there, the wait is theirs: a limit belongs to the caller.
    while (ownerRunning(root)) {
        // The flag alone could belong to another hold, so board time must match too.
        if (page.get(page::kHeld) != 0 && page.elapsed() == at) return 0;
        usleep(1000);
    }
    return 0;
}

// Steps the wall clock by by ns, or to the date to (by unused) when to_date.
int step(const std::string& root, int64_t by, bool to_date, long long date) {
    // One step at a time: the page has room for a single amount, and the lock is kept until the
    // owner has answered.
    const int lock = lockJoin(root);
    ClockPage page;
    if (lock < 0 || !page.open(root.c_str(), true, machineRealNanos())) return fail("cannot make the board clock's page");
    if (to_date) by = static_cast<int64_t>(date) - page.wallNanos();
    // With no owner to take the request, the new offset is published here; board time stays as it
    // is.
    if (!ownerRunning(root)) {
        BoardNs elapsed;
        int64_t wall;
        page.now(&elapsed, &wall);
        page.publish(elapsed, wall + by);
        close(lock);
        return 0;
    }
    // The amount goes in before the count, because a changed count is what makes the owner read
    // it. A negative step survives the unsigned cast, as the owner casts it back.
    page.set64(page::kStepHi, static_cast<uint64_t>(by));
    const uint32_t asked = page.get(page::kStepCount) + 1;
    page.set(page::kStepCount, asked);
    page.poke();
    // The owner copies the count it served into kStepDone, so equality means this very step was
    // taken. Gives up after about 10 s, or when the owner is gone.
    for (int i = 0; i < 10000 && page.get(page::kStepDone) != asked && ownerRunning(root); ++i) usleep(1000);
    close(lock);
    return page.get(page::kStepDone) == asked ? 0 : fail("the board clock's owner did not take the step");
}

}  // namespace

bool parseSpeed(const char* text, unsigned* speed) {
    if (std::strcmp(text, "max") == 0) {
        *speed = 0;
        return true;
    }
    char* end;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    // strtol alone would take " 5", "+5" or "05"; the first-character test refuses these and "0",
    // which would otherwise mean max.
    if (text[0] < '1' || text[0] > '9' || *end != '\0' || errno != 0 || n > 9999) return false;
    *speed = static_cast<unsigned>(n);
    return true;
}

bool parseDate(const char* text, long long* ns) {
    tm local{};
    int used = 0;
    // %n is not counted among the six conversions; it records where the fraction, if any, starts.
    if (text[0] != '@' || std::sscanf(text + 1, "%4d-%2d-%2d %2d:%2d:%2d%n", &local.tm_year, &local.tm_mon,
                                      &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec, &used) != 6)
        return false;
    int64_t fraction = 0;
    const char* rest = text + 1 + used;
    if (*rest == '.') {
        int64_t f;
        // parseSeconds wants a leading digit, so ".25" is passed as "0.25".
        std::string digits = "0";  // appended, not "0" + rest: g++ 12 -O2 warns falsely (-Wrestrict) on that
        digits += rest;
        if (!parseSeconds(digits.c_str(), false, &f)) return false;
        fraction = f;
    } else if (*rest != '\0') {
        return false;
    }
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // Lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const time_t seconds = mktime(&local);
    if (seconds == static_cast<time_t>(-1)) return false;
    *ns = static_cast<long long>(seconds) * kNs + fraction;
    return true;
}

int clockCommand(const char* root_text, int argc, char** argv) {
    const std::string root = root_text;
    if (argc == 0) return printClock(root);
    const char* what = argv[0];
    if (std::strcmp(what, "serve") == 0 && argc == 1) return serveClock(root);
    if (std::strcmp(what, "join") == 0) return join(root, argc - 1, argv + 1);
    if (std::strcmp(what, "stamp") == 0 && argc == 1) {
        ClockPage page;
        if (!page.open(root.c_str())) return fail("the board has no clock yet (sim/run starts it)");
        char stamp[40];
        formatStamp(stamp, sizeof stamp, lineStampNanos(page));
        std::printf("%s\n", stamp + 1);
        return 0;
    }
    if (std::strcmp(what, "go") == 0 && argc == 1) {
        ClockPage page;
        if (!page.open(root.c_str())) return fail("the board has no clock yet (sim/run starts it)");
        // The held flag is left to the owner, which clears it on its next look.
        page.setHold(kNoHold);
        page.poke();
        return 0;
    }
    if (argc != 2) return usage("command", what);
    const char* value = argv[1];
    if (std::strcmp(what, "until") == 0) {
        // A hold set before the board's first program: its clock begins here, the date comes with it.
        ClockPage page;
        if (!page.open(root.c_str(), true, machineRealNanos())) return fail("cannot make the board clock's page");
        BoardNs elapsed;
        int64_t wall;
        page.now(&elapsed, &wall);
        int64_t ns = 0;
        long long date = 0;
        // The sign is already consumed and no second one is allowed, so "+-5" is refused.
        if (value[0] == '+' && parseSeconds(value + 1, false, &ns)) return until(root, elapsed + static_cast<BoardNs>(ns));
        if (parseDate(value, &date)) {
            // Date minus offset is board time: with 10 s elapsed and an offset of 1000 s, a date
            // of 1030 s holds at 30 s, while 1005 s gives 5 s and is refused.
            if (date - wall < static_cast<int64_t>(elapsed)) return usage("until (a time already passed)", value);
            return until(root, static_cast<BoardNs>(date - wall));
        }
        return usage("until", value);
    }
    if (std::strcmp(what, "step") == 0) {
        int64_t by = 0;
        long long date = 0;
        // A date must start with '@', which parseSeconds never accepts, so the order of the two
        // tries does not matter.
        if (parseDate(value, &date)) return step(root, 0, true, date);
        if (!parseSeconds(value, true, &by)) return usage("step", value);
        return step(root, by, false, 0);
    }
    if (std::strcmp(what, "speed") == 0) {
        unsigned speed = 0;
        if (!parseSpeed(value, &speed)) return usage("speed", value);
        ClockPage page;
        if (!page.open(root.c_str())) return fail("the board has no clock yet (sim/run starts it)");
        page.set(page::kSpeed, speed);
        // Wakes an owner waiting out the old pace, so that it works out its next move with the new
        // speed.
        page.poke();
        return 0;
    }
    return usage("command", what);
}

}  // namespace sim
