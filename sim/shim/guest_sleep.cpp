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

#include "sim/shim/shim.hpp"

namespace {

using ClockNanosleepFn = int (*)(clockid_t, int, const timespec*, timespec*);
ClockNanosleepFn real_clock_nanosleep;

constexpr uint64_t kNanos = 1000000000u;

uint64_t toNanos(const timespec& ts) {
    return static_cast<uint64_t>(ts.tv_sec) * kNanos + static_cast<uint64_t>(ts.tv_nsec);
}

timespec fromNanos(uint64_t ns) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / kNanos);
    ts.tv_nsec = static_cast<long>(ns % kNanos);
    return ts;
}

// One relative sleep of board time on clock: real time divided by the speed-up (never rounded
// down to nothing); the time left after an interruption comes back in board time. Returns an
// error number as clock_nanosleep does.
int sleepBoardTime(clockid_t clock, uint64_t board_ns, timespec* remaining) {
    const uint64_t factor = shim::speedFactor();
    uint64_t real_ns = board_ns / factor;
    if (real_ns == 0 && board_ns != 0) real_ns = 1;
    const timespec request = fromNanos(real_ns);
    timespec left{};
    const int error = shim::next(real_clock_nanosleep, "clock_nanosleep")(clock, 0, &request, &left);
    if (error == EINTR && remaining != nullptr) *remaining = fromNanos(toNanos(left) * factor);
    return error;
}

bool valid(const timespec* ts) {
    return ts != nullptr && ts->tv_sec >= 0 && ts->tv_nsec >= 0 && ts->tv_nsec < 1000000000L;
}

}  // namespace

SHIM_EXPORT int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* remaining) {
    if (shim::speedFactor() == 1 || !valid(request))
        return shim::next(real_clock_nanosleep, "clock_nanosleep")(clock, flags, request, remaining);
    if ((flags & TIMER_ABSTIME) == 0) return sleepBoardTime(clock, toNanos(*request), remaining);
    // An absolute end is a time of the (faked) clock: sleep for what is left of it.
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return errno;
    const uint64_t end = toNanos(*request), start = toNanos(now);
    return end <= start ? 0 : sleepBoardTime(clock, end - start, nullptr);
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
    const timespec request = fromNanos(static_cast<uint64_t>(micros) * 1000u);
    return nanosleep(&request, nullptr);
}
