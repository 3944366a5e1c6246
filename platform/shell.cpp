// The system shell, and programs started directly.
#include "platform/shell.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace shell
