// The guest C library's 64-bit time entry points, which a board program built with a 64-bit
// time_t (_TIME_BITS=64) calls: __time64, __ioctl_time64, __setitimer64, __getitimer64,
// __nanosleep64 and __clock_nanosleep_time64 get the hooks that time, ioctl, setitimer,
// getitimer, nanosleep and clock_nanosleep get in clock.cpp, ioctl.cpp, timer.cpp and
// sleep.cpp. This file is built with _TIME_BITS=64, so the C library's headers give each
// hook below its 64-bit name (glibc only: musl gives its own 64-bit names, which the hooks of
// those files already catch); with a C library that has no such names it holds nothing.
#include <sys/ioctl.h>
#include <sys/time.h>
#include <time.h>

#include <cstdarg>

#include "sim/shim/ioctl_parts.hpp"
#include "sim/shim/board_time.hpp"

#if defined(__GLIBC__) && defined(__USE_TIME_BITS64)

namespace {

using SetitimerFn = int (*)(int, const itimerval*, itimerval*);
using GetitimerFn = int (*)(int, itimerval*);
using ClockNanosleepFn = int (*)(clockid_t, int, const timespec*, timespec*);
ClockNanosleepFn real_clock_nanosleep;

}  // namespace

SHIM_EXPORT time_t time(time_t* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    shim::traceClockReading(static_cast<long long>(now.tv_sec));
    if (out != nullptr) *out = now.tv_sec;
    return now.tv_sec;
}

SHIM_EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    static shim::IoctlFn real_ioctl;
    return shim::boardIoctl(fd, request, arg, shim::next(real_ioctl, "__ioctl_time64"));
}

SHIM_EXPORT int setitimer(int which, const itimerval* value, itimerval* old) {
    static SetitimerFn real_fn;
    return shim::boardSetitimer(shim::next(real_fn, "__setitimer64"), which, value, old);
}

SHIM_EXPORT int getitimer(int which, itimerval* value) {
    static GetitimerFn real_fn;
    return shim::boardGetitimer(shim::next(real_fn, "__getitimer64"), which, value);
}

SHIM_EXPORT int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remaining) {
    return shim::boardClockNanosleep(shim::next(real_clock_nanosleep, "__clock_nanosleep_time64"), clock, flags,
                                     request, remaining);
}

SHIM_EXPORT int nanosleep(const timespec* request, timespec* remaining) {
    static int (*real_nanosleep)(const timespec*, timespec*);
    if (shim::clockPage() == nullptr) return shim::next(real_nanosleep, "__nanosleep64")(request, remaining);
    return shim::boardNanosleep(shim::next(real_clock_nanosleep, "__clock_nanosleep_time64"), request, remaining);
}

#endif
