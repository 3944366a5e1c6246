// The program's wall clock reading, time(): the seconds of CLOCK_REALTIME, the clock that stamps
// the trace, and with BOARDSIM_TRACE_CLOCK=1 each reading traced as "clock SECONDS", for tests
// that judge the schedules' edges by what a poll tick saw.
#include <time.h>

#include "sim/shim/shim.hpp"
#include "sim/state.hpp"

void shim::traceClockReading(long long seconds) {
    if (!sim::traceClock()) return;
    useOwnFileCalls();
    sim::Session session(boardRoot());
    session.trace("clock %lld", seconds);
}

SHIM_EXPORT time_t time(time_t* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    shim::traceClockReading(static_cast<long long>(now.tv_sec));
    if (out != nullptr) *out = now.tv_sec;
    return now.tv_sec;
}
