// Reading the board clock for the simulator's readers, and the stamps of its lines.
#include "sim/board_clock.hpp"

#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "sim/clock_page.hpp"

namespace sim {

// Turns real time into board time and makes the stamps for output lines. readBoardClock() pairs
// one real and one board time, and boardNanos() adds the real time passed since, multiplied by
// speed; with speed 0 the result stays at board_ns.
int64_t boardNanos(const BoardClock& clock, int64_t real_ns) {
    return clock.board_ns + (real_ns - clock.real_ns) * clock.speed;
}

bool readBoardClock(const char* root, BoardClock* out) {
    ClockPage page;
    if (!page.open(root)) return false;
    out->real_ns = machineRealNanos();
    out->board_ns = page.wallNanos();
    out->speed = 0;
    return true;
}

int64_t realNanos() { return machineRealNanos(); }

int64_t lineStampNanos() {
    static int state = 0;  // 0 not looked for yet, 1 none, 2 mapped
    static ClockPage page;
    // The choice is made on the first call and kept, so a later change of BOARD_ROOT has no effect
    // here.
    if (state == 0) {
        const char* root = std::getenv("BOARD_ROOT");
        state = root != nullptr && root[0] != '\0' && page.open(root) ? 2 : 1;
    }
    if (state == 1) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    return lineStampNanos(page);
}

int64_t lineStampNanos(ClockPage& page) {
    const int64_t line = page.fetchAdd(page::kLines);
    // Each step of the line counter adds one microsecond, the smallest unit formatStamp() prints.
    return page.wallNanos() + line * 1000;
}

int formatStamp(char* out, size_t size, int64_t ns) {
    // 1234567890 ns comes out as " @1.234567": the nanoseconds are cut, not rounded.
    const int n = std::snprintf(out, size, " @%" PRId64 ".%06" PRId64, ns / 1000000000, ns / 1000 % 1000000);
    return n < 0 ? 0 : n;
}

bool traceClockWanted() {
    const char* on = std::getenv("BOARDSIM_TRACE_CLOCK");
    return on != nullptr && on[0] == '1';
}

}  // namespace sim
