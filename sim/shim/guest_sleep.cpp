// Sleeps as fast as the sped-up board clock, for a MIPS program under qemu.
//
// On the host libfaketime shortens a program's sleeps. Under qemu it sits in the emulator: the
// guest's clock reads reach the host's C library and are faked, but the guest's sleeps are system
// calls the emulator makes itself and run at real speed. This part of the preload library, built
// only for the guest, divides sleeps by BOARDSIM_SPEED (timer.cpp does the interval timer), so a
// daemon paced by sleeps keeps pace with its clock. A remaining time handed back is multiplied
// again, so the program sees board time throughout.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "sim/shim/scaled_time.hpp"

namespace {

using ClockNanosleepFn = int (*)(clockid_t, int, const timespec*, timespec*);
ClockNanosleepFn real_clock_nanosleep;

}  // namespace

SHIM_EXPORT int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remaining) {
    return shim::scaledClockNanosleep(shim::next(real_clock_nanosleep, "clock_nanosleep"), clock_gettime, clock, flags,
                                      request, remaining);
}

SHIM_EXPORT int nanosleep(const timespec* request, timespec* remaining) {
    const int error = clock_nanosleep(CLOCK_REALTIME, 0, request, remaining);
    if (error == 0) return 0;
    errno = error;
    return -1;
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
