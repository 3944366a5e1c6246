// The poll tick's publishing step alone, timed, for bench/compare only (never installed):
//
//   publish_step [--registers] [N]           the daemon's own file effects (platform/files.cpp)
//   publish_step_literal [--registers] [N]   each file effect a shell command (bench/literal_files.cpp)
//
// Both run the same code, linked with the one or the other set of file effects. The step is what
// a poll tick does after the register pass, publishTickStatus: the supply voltage read and
// published, the six lists, the usage level and the JSON snapshot. It runs N times (default 100), 2 ms
// apart so each starts from a sleep as in the daemon, and the program prints "cpu_us" and the CPU of
// one step in microseconds: the process's own (CLOCK_PROCESS_CPUTIME_ID) plus that of the children it
// waited for (getrusage RUSAGE_CHILDREN), read before and after each step and summed.
// --registers times the step's register traffic alone (the two reads of the supply voltage), which the
// simulated board's preload library answers inside the process; bench/compare takes it off.
//
// Run it on a simulated board (sim/run) whose chip a daemon has already initialised. The record
// it publishes is filled once, untimed, by the register pass of a poll tick.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

#include "lanpowerd/core/records.hpp"
#include "lanpowerd/daemon/poll_tick.hpp"
#include "lanpowerd/status/measurements.hpp"
#include "lanpowerd/status/port_status.hpp"
#include "platform/paths.hpp"
#include "pse/register_access.hpp"
#include "pse/registers.hpp"

namespace {

Lanpower lanpower;

long long nanos(const struct timeval& t) { return t.tv_sec * 1000000000LL + t.tv_usec * 1000LL; }

// CPU of this process and of the children it has waited for, in nanoseconds.
long long cpuNanos() {
    struct timespec own;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    struct rusage children;
    getrusage(RUSAGE_CHILDREN, &children);
    return own.tv_sec * 1000000000LL + own.tv_nsec + nanos(children.ru_utime) + nanos(children.ru_stime);
}

void publishingStep(Lanpower& lp) { publishTickStatus(lp, std::time(nullptr), 0); }

}  // namespace

int main(int argc, char** argv) {
    if (!paths::init()) return 1;
    bool registers = false;
    long n = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--registers") == 0) {
            registers = true;
        } else {
            char* end = nullptr;
            n = std::strtol(argv[i], &end, 10);
            if (*end != '\0' || n < 1 || n > 100000) {
                std::fprintf(stderr, "usage: %s [--registers] [N]\n", argv[0]);
                return 2;
            }
        }
    }
    Lanpower& lp = lanpower;
    readTemperature(lp.pse_status);
    readPowerBudget(lp.pse_status);
    measurePorts(lp.pse_status);
    pollPortStatus(lp.pse_status);

    const struct timespec pause = {0, 2000000};
    long long total = 0;
    for (long i = 0; i < n; ++i) {
        nanosleep(&pause, nullptr);
        const long long before = cpuNanos();
        if (registers) {
            pd_read(reg::kSupplyVoltageHigh);
            pd_read(reg::kSupplyVoltageLow);
        } else {
            publishingStep(lp);
        }
        total += cpuNanos() - before;
    }
    std::printf("cpu_us %.1f\n", static_cast<double>(total) / n / 1000);
    return 0;
}
