// Captures syslog into ROOT/sim/syslog, one "<priority> <message>" line per call (with the trace
// clock on, BOARDSIM_TRACE_CLOCK=1, ended by " @<s>.<us>" of the board time, as a trace line).
//
// Every entry point a program may import is covered: syslog and vsyslog, and the fortified
// __syslog_chk and __vsyslog_chk that g++ emits with _FORTIFY_SOURCE. openlog and closelog do
// nothing, so no program ever talks to the host's log. Without BOARD_ROOT the calls go on to libc.
#include <fcntl.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/board_clock.hpp"
#include "sim/shim/shim.hpp"

namespace {

const char* boardRoot() {
    const char* root = shim::boardRoot();
    return root[0] != '\0' ? root : nullptr;
}

// Appends one line with a single write, so lines of concurrent processes never interleave.
// The file is opened by system call, past any open hook of the preload library.
void capture(const char* root, int priority, const char* format, va_list ap) {
    char line[1024];
    int head = std::snprintf(line, sizeof line, "%d ", LOG_PRI(priority));
    int body = std::vsnprintf(line + head, sizeof line - head - 1, format, ap);
    size_t len = head + (body < 0 ? 0 : std::strlen(line + head));
    // A message ending in a line feed must still give exactly one line.
    while (len > static_cast<size_t>(head) && line[len - 1] == '\n') --len;
    if (sim::traceClockWanted()) {  // the board time of the call, as the device trace stamps it
        len += static_cast<size_t>(sim::formatStamp(line + len, sizeof line - len - 1, sim::lineStampNanos()));
        if (len > sizeof line - 2) len = sizeof line - 2;
    }
    line[len++] = '\n';

    char path[512];
    if (std::snprintf(path, sizeof path, "%s/sim/syslog", root) >= static_cast<int>(sizeof path)) return;
    int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd < 0) return;
    ssize_t ignored = syscall(SYS_write, fd, line, len);
    (void)ignored;
    syscall(SYS_close, fd);
}

// Shared by all entry points; called directly so no other library's syslog can come between.
void logMessage(int priority, const char* format, va_list ap) {
    int saved = errno;  // %m prints the caller's errno
    if (const char* root = boardRoot()) {
        errno = saved;
        capture(root, priority, format, ap);
    } else {
        static void (*real)(int, const char*, va_list);
        errno = saved;
        shim::next(real, "vsyslog")(priority, format, ap);
    }
    errno = saved;
}

}  // namespace

SHIM_EXPORT void vsyslog(int priority, const char* format, va_list ap) { logMessage(priority, format, ap); }

SHIM_EXPORT void __vsyslog_chk(int priority, int /*flag*/, const char* format, va_list ap) {
    logMessage(priority, format, ap);
}

SHIM_EXPORT void syslog(int priority, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    logMessage(priority, format, ap);
    va_end(ap);
}

SHIM_EXPORT void __syslog_chk(int priority, int /*flag*/, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    logMessage(priority, format, ap);
    va_end(ap);
}

SHIM_EXPORT void openlog(const char* ident, int option, int facility) {
    if (boardRoot() != nullptr) return;
    static void (*real)(const char*, int, int);
    shim::next(real, "openlog")(ident, option, facility);
}

SHIM_EXPORT void closelog() {
    if (boardRoot() != nullptr) return;
    static void (*real)();
    shim::next(real, "closelog")();
}
