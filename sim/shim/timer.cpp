// Runs the real-time interval timer as fast as the sped-up board clock.
//
// libfaketime speeds up time() and sleeps but leaves setitimer alone, so under a speed-up a
// daemon paced by a one-second ITIMER_REAL and short sleeps would see its ticks at real-time
// pace. The launcher passes the speed-up in BOARDSIM_SPEED; ITIMER_REAL values and intervals
// are divided by it on the way in and multiplied on the way out, so the program sees the
// times it asked for.
#include <sys/time.h>

#include <cstdint>
#include <cstdlib>

#include "sim/shim/shim.hpp"

namespace {

using SetitimerFn = int (*)(int, const itimerval*, itimerval*);
using GetitimerFn = int (*)(int, itimerval*);

uint64_t toMicros(const timeval& tv) {
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

timeval fromMicros(uint64_t us) {
    timeval tv;
    tv.tv_sec = static_cast<time_t>(us / 1000000u);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000u);
    return tv;
}

// A non-zero time stays non-zero: zero would disarm the timer (what libfaketime's alarm() does).
timeval faster(const timeval& tv, uint64_t factor) {
    uint64_t us = toMicros(tv);
    if (us == 0) return tv;
    uint64_t scaled = us / factor;
    return fromMicros(scaled == 0 ? 1 : scaled);
}

timeval slower(const timeval& tv, uint64_t factor) {
    return fromMicros(toMicros(tv) * factor);
}

}  // namespace

uint64_t shim::speedFactor() {
    static const uint64_t factor = [] {
        const char* text = std::getenv("BOARDSIM_SPEED");
        long value = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
        return static_cast<uint64_t>(value > 1 ? value : 1);
    }();
    return factor;
}

SHIM_EXPORT int setitimer(int which, const itimerval* value, itimerval* old) {
    static SetitimerFn real_fn;
    const SetitimerFn real = shim::next(real_fn, "setitimer");
    uint64_t factor = shim::speedFactor();
    if (which != ITIMER_REAL || factor == 1 || value == nullptr) return real(which, value, old);
    itimerval scaled{faster(value->it_interval, factor), faster(value->it_value, factor)};
    int result = real(which, &scaled, old);
    if (result == 0 && old != nullptr) {
        old->it_interval = slower(old->it_interval, factor);
        old->it_value = slower(old->it_value, factor);
    }
    return result;
}

SHIM_EXPORT int getitimer(int which, itimerval* value) {
    static GetitimerFn real_fn;
    const GetitimerFn real = shim::next(real_fn, "getitimer");
    int result = real(which, value);
    uint64_t factor = shim::speedFactor();
    if (result == 0 && which == ITIMER_REAL && factor != 1 && value != nullptr) {
        value->it_interval = slower(value->it_interval, factor);
        value->it_value = slower(value->it_value, factor);
    }
    return result;
}
