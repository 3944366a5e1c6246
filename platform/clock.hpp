// Time for the board programs: sleeps and, for the daemons, the local wall clock.
#pragma once
#include <cstdint>
#include <ctime>

namespace timing {

// Sleeps for ms milliseconds; a signal may end it early.
void sleepMillis(unsigned ms);
// Sleeps for whole seconds; a signal may end it early.
void sleepSeconds(unsigned seconds);
// Sleeps for whole seconds on the monotonic clock and resumes after signals, so the pause
// lasts its full length even under a ticking interval timer.
void pauseSeconds(unsigned seconds);

// Loads the time-zone rules once (tzset). Called at start: the first local-time conversion
// would otherwise load them, and allocate, inside the daemon's first poll tick.
void loadTimeZone();

// One reading of the board's wall clock: seconds since 1970 and the same instant in local time.
struct WallClock {
    int64_t seconds;
    std::tm local;
};

// Reads the wall clock once (time()) and converts that reading (localtime_r); local is all zero
// if it cannot be converted.
WallClock wallNow();

// Week key of a local time: weekday (0 = Sunday) x 10000 + hour x 100 + minute. Saturday 23:59
// is 62359, so it fits 16 bits.
uint16_t weekKey(const std::tm& local);
// Second key of a local time: week key x 100 + second.
uint32_t secondKey(const std::tm& local);

// One reading of the wall clock in the forms the schedules and the reboot hold compare.
struct WeekTime {
    uint16_t week_key;
    uint32_t second_key;
};

// Both keys of one local time.
WeekTime weekTime(const std::tm& local);

}  // namespace timing
