// Sleeps through nanosleep, which the simulated board's sped-up clock shortens; the local wall
// clock and its week and second keys.
#include "platform/clock.hpp"

#include <ctime>

namespace timing {

void sleepMillis(unsigned ms) {
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&t, nullptr);
}

void sleepSeconds(unsigned seconds) { sleepMillis(seconds * 1000U); }

void pauseSeconds(unsigned seconds) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec end = now;
    end.tv_sec += seconds;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Differences only: 64-bit division would pull in libgcc on the board.
        struct timespec t;
        t.tv_sec = end.tv_sec - now.tv_sec;
        t.tv_nsec = end.tv_nsec - now.tv_nsec;
        if (t.tv_nsec < 0) {
            t.tv_nsec += 1000000000L;
            t.tv_sec -= 1;
        }
        if (t.tv_sec < 0 || (t.tv_sec == 0 && t.tv_nsec == 0)) return;
        nanosleep(&t, nullptr);  // a signal ends it early; the loop sleeps the rest
    }
}

void loadTimeZone() { tzset(); }

WallClock wallNow() {
    const time_t now = time(nullptr);
    WallClock clock{static_cast<int64_t>(now), std::tm{}};
    if (localtime_r(&now, &clock.local) == nullptr) clock.local = std::tm{};
    return clock;
}

uint16_t weekKey(const std::tm& local) {
    return static_cast<uint16_t>(local.tm_wday * 10000 + local.tm_hour * 100 + local.tm_min);
}

uint32_t secondKey(const std::tm& local) {
    return static_cast<uint32_t>(weekKey(local)) * 100U + static_cast<uint32_t>(local.tm_sec);
}

WeekTime weekTime(const std::tm& local) { return WeekTime{weekKey(local), secondKey(local)}; }

}  // namespace timing
