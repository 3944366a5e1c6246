// Sleeps on the board clock: nanosleep, clock_nanosleep, sleep and usleep wait until the board
// clock reaches their end, however long that takes in real time.
#include <time.h>
#include <unistd.h>

#include "sim/shim/board_time.hpp"

namespace {

using ClockNanosleepFn = int (*)(clockid_t, int, const timespec*, timespec*);
using NanosleepFn = int (*)(const timespec*, timespec*);
ClockNanosleepFn real_clock_nanosleep;
NanosleepFn real_nanosleep;

}  // namespace

SHIM_EXPORT int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remaining) {
    return shim::boardClockNanosleep(shim::next(real_clock_nanosleep, "clock_nanosleep"), clock, flags, request,
                                     remaining);
}

SHIM_EXPORT int nanosleep(const timespec* request, timespec* remaining) {
    if (shim::clockPage() == nullptr) return shim::next(real_nanosleep, "nanosleep")(request, remaining);
    return shim::boardNanosleep(shim::next(real_clock_nanosleep, "clock_nanosleep"), request, remaining);
}

// The C library's sleep and usleep call its own nanosleep, past this library: they are taken here.
SHIM_EXPORT unsigned int sleep(unsigned int seconds) {
    timespec request{static_cast<time_t>(seconds), 0};
    timespec remaining{};
    if (nanosleep(&request, &remaining) == 0) return 0;
    return static_cast<unsigned int>(remaining.tv_sec) + (remaining.tv_nsec > 0 ? 1 : 0);
}

SHIM_EXPORT int usleep(useconds_t micros) {
    const timespec request = shim::fromNanos<timespec>(static_cast<uint64_t>(micros) * 1000u);
    return nanosleep(&request, nullptr);
}
