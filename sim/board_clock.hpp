// The one clock of a board: ROOT/sim/clock holds "<real ns> <board ns> <speed>", meaning that when
// this machine's real clock read <real ns> the board's clock read <board ns>, and that the board's
// clock runs <speed> times as fast. Whoever starts a board's programs may write it before the first
// one starts (tools/demo does); the preload library then gives every program of that board this
// clock, and the live view and the demo stamp what they see with it. Without the file each program
// keeps the clock it was started with.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

struct BoardClock {
    int64_t real_ns = 0;
    int64_t board_ns = 0;
    int64_t speed = 1;
};

// Parses the file's text: three whole numbers, the speed at least 1. False on anything else.
bool parseBoardClock(const char* text, BoardClock* out);

// The board's time at the real time real_ns.
int64_t boardNanos(const BoardClock& clock, int64_t real_ns);

// Reads ROOT/sim/clock by system call (past the preload library's hooks); false when it is
// missing or malformed.
bool readBoardClock(const char* root, BoardClock* out);

// This machine's real clock (CLOCK_REALTIME) by system call, past a faked clock in the process.
int64_t realNanos();

// " @<seconds>.<microseconds>" of a time in ns since the epoch: the stamp that ends a trace,
// syslog, console or reboot line when the trace clock is on. Microseconds keep apart two lines one
// program writes within a board millisecond (a sped-up clock's millisecond is a fraction of a real
// one). Returns the length written.
int formatStamp(char* out, size_t size, int64_t ns);

// Whether this process stamps its lines: BOARDSIM_TRACE_CLOCK=1.
bool traceClockWanted();

}  // namespace sim
