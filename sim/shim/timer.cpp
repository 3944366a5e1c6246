// The interval timer and alarm on the board clock: ITIMER_REAL is kept in the clock page, and the
// clock's owner sends SIGALRM when the board clock reaches it. A process waiting for that signal
// (sigsuspend, pause) tells the owner it now waits.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include "sim/shim/board_time.hpp"

namespace {

using SetitimerFn = int (*)(int, const itimerval*, itimerval*);
using GetitimerFn = int (*)(int, itimerval*);

}  // namespace

SHIM_EXPORT int setitimer(int which, const itimerval* value, itimerval* old) {
    static SetitimerFn real_fn;
    return shim::boardSetitimer(shim::next(real_fn, "setitimer"), which, value, old);
}

SHIM_EXPORT int getitimer(int which, itimerval* value) {
    static GetitimerFn real_fn;
    return shim::boardGetitimer(shim::next(real_fn, "getitimer"), which, value);
}

// The C library's alarm sets the timer past this library.
SHIM_EXPORT unsigned int alarm(unsigned int seconds) {
    static unsigned int (*real)(unsigned int);
    sim::ClockPage* page = shim::clockPage();
    if (page == nullptr) return shim::next(real, "alarm")(seconds);
    uint64_t old = 0, old_interval = 0;
    shim::setBoardTimer(*page, static_cast<uint64_t>(seconds) * shim::kNanos, 0, &old, &old_interval);
    return static_cast<unsigned int>((old + shim::kNanos - 1) / shim::kNanos);
}

SHIM_EXPORT int sigsuspend(const sigset_t* mask) {
    static int (*real)(const sigset_t*);
    shim::announceWait();
    return shim::next(real, "sigsuspend")(mask);
}

SHIM_EXPORT int pause() {
    static int (*real)();
    shim::announceWait();
    return shim::next(real, "pause")();
}
