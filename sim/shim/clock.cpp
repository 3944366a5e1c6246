// The program's wall clock reading, time(): the seconds of CLOCK_REALTIME, the clock that stamps
// the trace, and with BOARDSIM_TRACE_CLOCK=1 each reading traced as "clock SECONDS".
//
// On the host libfaketime's own time() reads its faked CLOCK_REALTIME. Under qemu the guest's C
// library makes time() a CLOCK_REALTIME_COARSE read, which libfaketime's speed-up turns into a
// clock up to a tenth of a board second behind CLOCK_REALTIME (at x20): a tick stamped 08:00:00.05
// read 07:59:59. Taking the seconds of CLOCK_REALTIME here gives both targets one clock, and the
// traced reading is what a poll tick saw, for tests that judge the schedules' edges.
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
