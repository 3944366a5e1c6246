// The system shell.
#include "platform/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace shell {

int run(const char* command) {
    // Console lines printed before the command must come before the command's own output.
    std::fflush(stdout);
    int status = std::system(command);
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace shell
