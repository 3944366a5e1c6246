// The one-second tick of the daemon: the SIGALRM handler and the loop's wait for it. The
// counters they share are declared with the records.
#pragma once
#include <cstdint>

// tick_seconds runs 0 .. kSecondsPerDay - 1 and then starts again at 0.
constexpr int kSecondsPerDay = 86400;

// SIGALRM handler: advances tick_seconds (wrapping at a day), raises poll_due on even counts
// (0 included) and reload_due on every tick. Touches nothing else; ignores other signals.
void onTick(int signal_number);

// Sleeps until the next signal unless poll_due, reload_due or stop_signal is already raised.
// SIGALRM, SIGTERM and SIGINT are held back from the flag test to the wait (sigsuspend), so one
// that comes in between wakes the wait instead of being missed; the signal mask is as before on return. Returns after one
// wake-up, whatever signal it was. before_wait, when given, runs between the test and the wait
// (a test hook).
void waitForTick(void (*before_wait)() = nullptr);
