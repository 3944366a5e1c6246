// The console lines of a board's program with the board time of their writing, when the trace
// clock is on (BOARDSIM_TRACE_CLOCK=1): ROOT/sim/console gets "<pid> <program>: <line> @<s>.<us>"
// for every line the program writes through stdout or stderr, and the lines go on to the program's
// own output unchanged. A reader of the program's output file alone cannot tell when a line was
// written; this record can. Only the program sim/run started records, not the shell, ping or
// reboot it starts: the first process that loads this library marks the environment of its
// children.
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/board_clock.hpp"
#include "sim/shim/shim.hpp"

// Only glibc lets a program's standard streams be replaced (musl's are constants): a musl
// program keeps no console record.
#ifdef __GLIBC__

namespace {

struct Console {
    int fd;
    char partial[512];  // the line written so far; a longer line is cut
    size_t len;
};
Console g_out{STDOUT_FILENO, {}, 0};
Console g_err{STDERR_FILENO, {}, 0};

// Appends one line to ROOT/sim/console with a single write, so lines of concurrent programs never
// interleave; by system call, past the library's own hooks.
void record(const char* text, size_t len) {
    char line[1024];
    int n = std::snprintf(line, sizeof line, "%d %s: %.*s", static_cast<int>(getpid()), program_invocation_short_name,
                          static_cast<int>(len), text);
    if (n < 0) return;
    size_t used = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    used += static_cast<size_t>(sim::formatStamp(line + used, sizeof line - used - 1, sim::lineStampNanos()));
    if (used > sizeof line - 2) used = sizeof line - 2;
    line[used++] = '\n';
    char path[512];
    if (std::snprintf(path, sizeof path, "%s/sim/console", shim::boardRoot()) >= static_cast<int>(sizeof path)) return;
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd < 0) return;
    const ssize_t ignored = syscall(SYS_write, fd, line, used);
    (void)ignored;
    syscall(SYS_close, fd);
}

// The stdio stream's output: passed on to the descriptor, then recorded line by line.
ssize_t writeConsole(void* cookie, const char* data, size_t size) {
    Console& c = *static_cast<Console*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = syscall(SYS_write, c.fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < done; ++i) {
        if (data[i] == '\n') {
            record(c.partial, c.len);
            c.len = 0;
        } else if (c.len < sizeof c.partial) {
            c.partial[c.len++] = data[i];
        }
    }
    return done > 0 || size == 0 ? static_cast<ssize_t>(done) : -1;
}

FILE* consoleStream(Console& c) {
    const cookie_io_functions_t calls = {nullptr, writeConsole, nullptr, nullptr};
    return fopencookie(&c, "w", calls);
}

__attribute__((constructor)) void recordConsole() {
    if (!sim::traceClockWanted() || shim::boardRoot()[0] == '\0') return;
    if (std::getenv("BOARDSIM_CONSOLE_OWNER") != nullptr) return;  // a child of the board's program
    setenv("BOARDSIM_CONSOLE_OWNER", "1", 1);
    if (FILE* out = consoleStream(g_out)) stdout = out;
    if (FILE* err = consoleStream(g_err)) {
        std::setvbuf(err, nullptr, _IONBF, 0);
        stderr = err;
    }
}

}  // namespace

#endif  // __GLIBC__
