// Time for the board programs: sleeps (and, for the daemons, the wall clock).
#pragma once

namespace timing {

// Sleeps for ms milliseconds; a signal may end it early.
void sleepMillis(unsigned ms);
// Sleeps for whole seconds; a signal may end it early.
void sleepSeconds(unsigned seconds);
// Sleeps for whole seconds on the monotonic clock and resumes after signals, so the pause
// lasts its full length even under a ticking interval timer.
void pauseSeconds(unsigned seconds);

}  // namespace timing
