// Clock reads on the board clock: clock_gettime of the wall clocks gives the board's wall time,
// of the monotonic and boot clocks the board time since the board began; gettimeofday and time
// (clock.cpp) follow. CPU-time clocks stay the kernel's.
//
// Built into the host's preload library, and alone into libboardsim_clock.so, which sim/run
// preloads into qemu-mips: qemu answers a MIPS program's clock system calls with these very C
// library calls, so the guest reads the same clock through any C library and any time_t size.
#include <sys/time.h>
#include <time.h>

#include "sim/shim/board_time.hpp"

namespace {

bool boardNow(clockid_t id, int64_t* ns) {
    sim::ClockPage* page = shim::clockPage();
    if (page == nullptr || !shim::boardClockId(id)) return false;
    sim::BoardNs elapsed;
    int64_t wall_offset;
    page->now(&elapsed, &wall_offset);
    *ns = static_cast<int64_t>(elapsed) + (shim::wallClockId(id) ? wall_offset : 0);
    return true;
}

}  // namespace

// The C library declares both noexcept and their pointer arguments non-null.
SHIM_EXPORT int clock_gettime(clockid_t id, timespec* ts) noexcept {
    int64_t ns;
    if (!boardNow(id, &ns)) {
        static int (*real)(clockid_t, timespec*);
        return shim::next(real, "clock_gettime")(id, ts);
    }
    *ts = shim::fromNanos<timespec>(static_cast<uint64_t>(ns));
    return 0;
}

SHIM_EXPORT int gettimeofday(timeval* tv, void* tz) noexcept {
    int64_t ns;
    if (!boardNow(CLOCK_REALTIME, &ns)) {
        static int (*real)(timeval*, void*);
        return shim::next(real, "gettimeofday")(tv, tz);
    }
    tv->tv_sec = static_cast<time_t>(ns / 1000000000);
    tv->tv_usec = static_cast<suseconds_t>(ns % 1000000000 / 1000);
    return 0;
}

#ifdef BOARDSIM_CLOCK_ONLY
SHIM_EXPORT time_t time(time_t* out) noexcept {
    int64_t ns;
    if (!boardNow(CLOCK_REALTIME, &ns)) {
        static time_t (*real)(time_t*);
        return shim::next(real, "time")(out);
    }
    const time_t now = static_cast<time_t>(ns / 1000000000);
    if (out != nullptr) *out = now;
    return now;
}
#endif
