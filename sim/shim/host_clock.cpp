// The board's one clock in every program of a board that has ROOT/sim/clock: the wall-clock reads
// (gettimeofday, clock_gettime of CLOCK_REALTIME and CLOCK_REALTIME_COARSE, and so time(), which
// clock.cpp answers from CLOCK_REALTIME) give the board time of this machine's real clock.
// Programs started one after another under libfaketime each start its clock at their own start,
// so two programs of one board would disagree by the time between their starts times the
// speed-up; with the file they read one clock. The speed of sleeps, timers and CLOCK_MONOTONIC
// stays libfaketime's (and this library's timer scaling).
#include <sys/time.h>
#include <time.h>

#include "sim/board_clock.hpp"
#include "sim/shim/shim.hpp"

namespace {

// The board's clock, read once: a board gets its clock file before its first program starts.
const sim::BoardClock* boardClock() {
    static int state = 0;  // 0 not read yet, 1 no clock file, 2 read
    static sim::BoardClock clock;
    if (state == 0) {
        const char* root = shim::boardRoot();
        state = root[0] != '\0' && sim::readBoardClock(root, &clock) ? 2 : 1;
    }
    return state == 2 ? &clock : nullptr;
}

bool wallClock(clockid_t id) { return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE; }

}  // namespace

// The C library declares both noexcept and their pointer arguments non-null.
SHIM_EXPORT int clock_gettime(clockid_t id, timespec* ts) noexcept {
    const sim::BoardClock* clock = wallClock(id) ? boardClock() : nullptr;
    if (clock == nullptr) {
        static int (*real)(clockid_t, timespec*);
        return shim::next(real, "clock_gettime")(id, ts);
    }
    const int64_t ns = sim::boardNanos(*clock, sim::realNanos());
    ts->tv_sec = static_cast<time_t>(ns / 1000000000);
    ts->tv_nsec = static_cast<long>(ns % 1000000000);
    return 0;
}

SHIM_EXPORT int gettimeofday(timeval* tv, void* tz) noexcept {
    const sim::BoardClock* clock = boardClock();
    if (clock == nullptr) {
        static int (*real)(timeval*, void*);
        return shim::next(real, "gettimeofday")(tv, tz);
    }
    const int64_t ns = sim::boardNanos(*clock, sim::realNanos());
    tv->tv_sec = static_cast<time_t>(ns / 1000000000);
    tv->tv_usec = static_cast<suseconds_t>(ns % 1000000000 / 1000);
    return 0;
}
