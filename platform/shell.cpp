// The system shell, programs started directly, and pipelines started in the background as owned
// process groups.
#include "platform/shell.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace shell {

int run(const char* command) {
    // Console lines printed before the command must come before the command's own output.
    std::fflush(stdout);
    int status = std::system(command);
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runWithOutput(const char* const argv[], int outFd) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // dup2 onto itself would keep the close-on-exec flag, so a descriptor that already is
        // 1 or 2 is released from it instead.
        if (outFd == STDOUT_FILENO || outFd == STDERR_FILENO) ::fcntl(outFd, F_SETFD, 0);
        if ((outFd != STDOUT_FILENO && ::dup2(outFd, STDOUT_FILENO) < 0) ||
            (outFd != STDERR_FILENO && ::dup2(outFd, STDERR_FILENO) < 0))
            ::_exit(127);
        // execvp takes the argument list without const, but never changes it.
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t startOwned(const char* command, int out_fd) {
    // The shell takes out_fd as its output by number and closes that number before the command
    // runs. Spawn file actions would do the same but take memory from the heap on every start.
    if (out_fd <= STDERR_FILENO) return -1;
    char script[kOwnedCommandSize + 32];
    const int len = std::snprintf(script, sizeof script, "exec >&%d %d>&-; %s", out_fd, out_fd, command);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof script) return -1;
    const int fd_flags = ::fcntl(out_fd, F_GETFD);
    if (fd_flags < 0 || ::fcntl(out_fd, F_SETFD, fd_flags & ~FD_CLOEXEC) != 0) return -1;

    posix_spawnattr_t attr;
    pid_t pid = -1;
    if (posix_spawnattr_init(&attr) == 0) {
        // The child starts with no signal blocked and the tick and child signals at their
        // defaults, whatever the daemon's own handling is.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGALRM);
        sigaddset(&defaults, SIGCHLD);
        const bool ok =
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
                0 &&
            posix_spawnattr_setpgroup(&attr, 0) == 0 && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
            posix_spawnattr_setsigdefault(&attr, &defaults) == 0;
        char sh[] = "sh", dash_c[] = "-c";
        char* argv[] = {sh, dash_c, script, nullptr};
        if (!ok || posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ) != 0) pid = -1;
        posix_spawnattr_destroy(&attr);
    }
    ::fcntl(out_fd, F_SETFD, fd_flags);
    return pid;
}

bool reaped(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    return r == pid || (r < 0 && errno == ECHILD);
}

ChildState childState(pid_t pid) {
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return ChildState::gone;
    return info.si_pid == pid ? ChildState::ended : ChildState::running;
}

bool signalGroup(pid_t pgid, int sig) { return pgid > 1 && ::kill(-pgid, sig) == 0; }

bool groupGone(pid_t pgid) { return pgid > 1 && ::kill(-pgid, 0) != 0 && errno == ESRCH; }

}  // namespace shell
