// Fake reboot of the simulated board: records the call in ROOT/sim/reboot.log and returns (with the
// trace clock on, BOARDSIM_TRACE_CLOCK=1, each line ends in " @<s>.<us>" of the board time).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/board_clock.hpp"
#include "sim/state.hpp"

int main(int argc, char** argv) {
    const char* root = std::getenv("BOARD_ROOT");
    char path[512];
    if (root == nullptr || root[0] == '\0' || !sim::simPath(path, sizeof path, root, "reboot.log")) {
        std::fprintf(stderr, "reboot: BOARD_ROOT is not set: this reboot only works on a simulated board\n");
        return 1;
    }
    std::string line = "reboot";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    if (sim::traceClockWanted()) {  // the board clock
        char stamp[32];
        sim::formatStamp(stamp, sizeof stamp, sim::lineStampNanos());
        line += stamp;
    }
    line += "\n";
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::perror(path);
        return 1;
    }
    close(fd);
    return 0;
}
