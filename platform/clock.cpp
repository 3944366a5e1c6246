// Sleeps through nanosleep, which the simulated board's sped-up clock shortens.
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
        long long left_ns = (static_cast<long long>(end.tv_sec) - now.tv_sec) * 1000000000LL +
                            (end.tv_nsec - now.tv_nsec);
        if (left_ns <= 0) return;
        struct timespec t;
        t.tv_sec = static_cast<time_t>(left_ns / 1000000000LL);
        t.tv_nsec = static_cast<long>(left_ns % 1000000000LL);
        nanosleep(&t, nullptr);  // a signal ends it early; the loop sleeps the rest
    }
}

}  // namespace timing
