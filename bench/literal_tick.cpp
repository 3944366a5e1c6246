// The daemon's poll tick built the literal way, for bench/compare only (never installed):
//
//   literal_tick                 the main loop of the shell-command design: SIGALRM flags checked
//                                every 20 ms, the reload check once a second, and every second
//                                second the daemon's own poll tick (the same register traffic)
//                                with each file effect a shell command (bench/literal_files.cpp);
//                                runs until killed
//   literal_tick --paced WORK    the daemon's own loop (asleep until the tick), with poll ticks of
//                                WORK: "registers" is the poll tick with every file effect left
//                                out, "nothing" an empty one; the two differ by what the register
//                                traffic costs at the daemon's pace
//
// Run it on a simulated board (sim/run) whose chip a daemon has already initialised; it does
// no start-up of its own apart from the loop's. Its sleeps, like the tick's timer, run on the
// board's clock.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "bench/literal_files.hpp"
#include "lanpowerd/daemon/daemon.hpp"
#include "lanpowerd/daemon/poll_tick.hpp"
#include "lanpowerd/core/records.hpp"
#include "lanpowerd/daemon/tick.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

Lanpower lanpower;
PowerHistory history;

constexpr long kLoopMicros = 20000;

void sleepMicros(long us) {
    struct timespec t;
    t.tv_sec = us / 1000000;
    t.tv_nsec = (us % 1000000) * 1000;
    nanosleep(&t, nullptr);
}

[[noreturn]] void literalLoop() {
    poll_due = 1;
    std::printf("PoE ready.\n");
    files::writeNode(paths::proc("POE_READY").c_str(), "1\n");
    sleepMicros(1000000);
    startTickTimer();  // the daemon's own timer set-up
    for (;;) {
        if (reload_due) {
            // A reload check without a request is one status query of the request file.
            files::exists(paths::tmp("poe_reinit").c_str());
            reload_due = 0;
        }
        if (poll_due) {
            pollTick(lanpower, history);
            poll_due = 0;
        }
        sleepMicros(kLoopMicros);
    }
}

// The daemon's loop around a poll tick of the register traffic alone, or of nothing.
[[noreturn]] void pacedLoop(bool registers) {
    literal::writes = false;
    poll_due = 1;
    std::printf("PoE ready.\n");
    startTickTimer();  // the daemon's own timer set-up
    for (;;) {
        if (reload_due) {
            files::exists(paths::tmp("poe_reinit").c_str());
            reload_due = 0;
        }
        if (poll_due) {
            if (registers) pollTick(lanpower, history);
            poll_due = 0;
        }
        waitForTick();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!paths::init()) return 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 3 && std::strcmp(argv[1], "--paced") == 0) {
        if (std::strcmp(argv[2], "registers") == 0) pacedLoop(true);
        if (std::strcmp(argv[2], "nothing") == 0) pacedLoop(false);
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: literal_tick [--paced registers|nothing]\n");
        return 2;
    }
    literalLoop();
}
