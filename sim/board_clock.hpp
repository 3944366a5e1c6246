// The board clock as the simulator's readers see it (the live view, the stamps of trace, syslog,
// console and reboot lines): the board's wall time from its clock page (sim/clock_page.hpp).
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

// A reading of the board clock: at this machine's real time real_ns the board's wall clock read
// board_ns. The board clock moves only when every process of the board waits, so a reader maps any
// later real time to the same board time (speed 0); a clock that runs with real time has speed 1.
struct BoardClock {
    int64_t real_ns = 0;
    int64_t board_ns = 0;
    int64_t speed = 0;
};

// The board's time at the real time real_ns.
int64_t boardNanos(const BoardClock& clock, int64_t real_ns);

// Reads the board's clock page under ROOT (by system call, past the preload library's hooks);
// false when the board has none.
bool readBoardClock(const char* root, BoardClock* out);

// This machine's real clock (CLOCK_REALTIME) by system call, past the preload library.
int64_t realNanos();

// " @<seconds>.<microseconds>" of a time in ns since the epoch: the stamp that ends a trace,
// syslog, console or reboot line when the trace clock is on. Microseconds keep apart two lines one
// program writes within a board millisecond. Returns the length written.
int formatStamp(char* out, size_t size, int64_t ns);

// The stamp of a trace, syslog, console or reboot line written now: the board's wall time, plus
// one microsecond for each line the board stamped since its clock last moved. Work takes no board
// time, so the lines of one board instant would share a stamp; so they keep the order in which
// the board's programs wrote them (the same order every run of one program). Without a board
// clock, this process's CLOCK_REALTIME.
int64_t lineStampNanos();
// The same on a given board clock page.
class ClockPage;
int64_t lineStampNanos(ClockPage& page);

// Whether this process stamps its lines: BOARDSIM_TRACE_CLOCK=1.
bool traceClockWanted();

}  // namespace sim
