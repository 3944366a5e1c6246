// Test-only program paced like the board's daemons: a one-second ITIMER_REAL tick and 20 ms
// sleeps. "tick_probe N" runs until N ticks came, then prints the ticks, the loop passes, how far
// the wall clock (the board clock) moved and how much real time passed, in
// milliseconds.
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

volatile std::sig_atomic_t g_ticks = 0;

void onTick(int) { g_ticks = g_ticks + 1; }

long long wallMillis() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The host's own monotonic clock: a system call, past the preload library. A 32-bit C
// library with a 64-bit timespec only (musl) has the 64-bit call alone, whose timespec it matches.
#ifdef SYS_clock_gettime
constexpr long kClockGettime = SYS_clock_gettime;
#else
constexpr long kClockGettime = SYS_clock_gettime64;
#endif

long long realMillis() {
    timespec ts{};
    syscall(kClockGettime, CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 10;
    std::signal(SIGALRM, onTick);
    const long long start = wallMillis();
    const long long real_start = realMillis();
    itimerval timer{{1, 0}, {1, 0}};
    if (setitimer(ITIMER_REAL, &timer, nullptr) != 0) {
        std::perror("setitimer");
        return 1;
    }
    long passes = 0;
    while (g_ticks < wanted) {
        usleep(20000);
        ++passes;
    }
    std::printf("ticks=%d passes=%ld wall_ms=%lld real_ms=%lld\n", static_cast<int>(g_ticks), passes,
                wallMillis() - start, realMillis() - real_start);
    return 0;
}
