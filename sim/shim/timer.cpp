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

#include "sim/shim/scaled_time.hpp"

namespace {

using SetitimerFn = int (*)(int, const itimerval*, itimerval*);
using GetitimerFn = int (*)(int, itimerval*);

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
    return shim::scaledSetitimer(shim::next(real_fn, "setitimer"), which, value, old);
}

SHIM_EXPORT int getitimer(int which, itimerval* value) {
    static GetitimerFn real_fn;
    return shim::scaledGetitimer(shim::next(real_fn, "getitimer"), which, value);
}
