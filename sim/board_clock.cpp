// Reading and applying the board's one clock (ROOT/sim/clock).
#include "sim/board_clock.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

bool parseBoardClock(const char* text, BoardClock* out) {
    BoardClock c;
    int used = 0;
    if (std::sscanf(text, "%" SCNd64 " %" SCNd64 " %" SCNd64 "%n", &c.real_ns, &c.board_ns, &c.speed, &used) != 3)
        return false;
    for (const char* rest = text + used; *rest != '\0'; ++rest)
        if (*rest != '\n' && *rest != ' ') return false;
    if (c.speed < 1 || c.real_ns < 0 || c.board_ns < 0) return false;
    *out = c;
    return true;
}

int64_t boardNanos(const BoardClock& clock, int64_t real_ns) {
    return clock.board_ns + (real_ns - clock.real_ns) * clock.speed;
}

bool readBoardClock(const char* root, BoardClock* out) {
    char path[512];
    if (std::snprintf(path, sizeof path, "%s/sim/clock", root) >= static_cast<int>(sizeof path)) return false;
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd < 0) return false;
    char text[128];
    ssize_t n;
    do {
        n = syscall(SYS_read, fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    syscall(SYS_close, fd);
    if (n <= 0) return false;
    text[n] = '\0';
    return parseBoardClock(text, out);
}

int64_t realNanos() {
    timespec now{};
#if defined(__LP64__)
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
#else
    // A 32-bit program's system call takes another timespec; the board's (MIPS) programs run
    // under qemu, whose own clock is the faked one anyway.
    clock_gettime(CLOCK_REALTIME, &now);
#endif
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int formatStamp(char* out, size_t size, int64_t ns) {
    const int n = std::snprintf(out, size, " @%" PRId64 ".%06" PRId64, ns / 1000000000, ns / 1000 % 1000000);
    return n < 0 ? 0 : n;
}

bool traceClockWanted() {
    const char* on = std::getenv("BOARDSIM_TRACE_CLOCK");
    return on != nullptr && on[0] == '1';
}

}  // namespace sim
