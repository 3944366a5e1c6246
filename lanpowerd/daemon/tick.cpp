// The SIGALRM handler and the loop's wait for it.
#include "lanpowerd/daemon/tick.hpp"

#include <csignal>
#include <signal.h>

#include "lanpowerd/core/records.hpp"

void onTick(int signal_number) {
    if (signal_number != SIGALRM) return;
    std::sig_atomic_t next = tick_seconds + 1;
    if (next == kSecondsPerDay) next = 0;
    tick_seconds = next;
    if (next % 2 == 0) poll_due = 1;
    reload_due = 1;
}

void waitForTick(void (*before_wait)()) {
    sigset_t wakers;
    sigemptyset(&wakers);
    sigaddset(&wakers, SIGALRM);
    sigaddset(&wakers, SIGTERM);
    sigaddset(&wakers, SIGINT);
    sigset_t open;
    sigprocmask(SIG_BLOCK, &wakers, &open);
    if (poll_due == 0 && reload_due == 0 && stop_signal == 0) {
        if (before_wait != nullptr) before_wait();
        // Atomically lets the signals in and sleeps: one held back since the test ends it at once.
        sigset_t waiting = open;
        sigdelset(&waiting, SIGALRM);
        sigdelset(&waiting, SIGTERM);
        sigdelset(&waiting, SIGINT);
        sigsuspend(&waiting);
    }
    sigprocmask(SIG_SETMASK, &open, nullptr);
}
