// Start-up and main loop of the daemon.
#include "lanpowerd/daemon/daemon.hpp"

#include <csignal>
#include <cstdio>
#include <sys/time.h>

#include "apmib/apmib.h"
#include "lanpowerd/core/chip_init.hpp"
#include "lanpowerd/core/events.hpp"
#include "lanpowerd/daemon/reload.hpp"
#include "lanpowerd/daemon/poll_tick.hpp"
#include "lanpowerd/daemon/tick.hpp"
#include "lanpowerd/status/status_writes.hpp"
#include "lanpowerd/supervision/alive_check.hpp"
#include "lanpowerd/supervision/reports.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

// Everything the daemon keeps, for the life of the process; zero at start.
Lanpower lanpower;
// The power-event history, continued from what an earlier run left.
EventHistory history;

}  // namespace

void announceReady() {
    std::printf("PoE ready.\n");
    files::writeNode(paths::proc("POE_READY").c_str(), "1\n");
}

void startTickTimer() {
    struct sigaction action {};
    action.sa_handler = onTick;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls of the loop resume; the sleeps end early, which the loop allows.
    action.sa_flags = SA_RESTART;
    struct itimerval interval {};
    interval.it_value.tv_sec = 1;
    interval.it_interval.tv_sec = 1;
    if (sigaction(SIGALRM, &action, nullptr) != 0 || setitimer(ITIMER_REAL, &interval, nullptr) != 0)
        std::printf("Set poe_timer failed!!\n");
}

void mainLoop(Lanpower& lp, EventHistory& events) {
    poll_due = 1;
    announceReady();
    timing::sleepSeconds(1);
    startTickTimer();
    for (;;) {
        // A flag is cleared only after its work: a tick that raises it meanwhile is absorbed.
        if (reload_due) {
            reloadCheck(lp);
            publishEvents(lp.event_watch, events);  // a reload's lines, at the reload
            reportRequest(lp.report_store);
            reload_due = 0;
        }
        if (poll_due) {
            pollTick(lp, events);
            poll_due = 0;
        }
        waitForTick();  // asleep until the next tick, with no window to miss it
    }
}

void startDaemon() {
    std::printf("apmib_init\n");
    apmib_init();  // a store that cannot be opened shows as failed reads below
    removeStaleStatusTemporaries();
    removeStaleAliveTemporaries();
    timing::loadTimeZone();  // the poll tick's local time then allocates nothing
    // After the clean-up: the history an earlier run wrote is continued, not started afresh.
    const bool continued = loadEventHistory(history);
    const timing::WallClock start = timing::wallNow();
    noteStart(lanpower.event_watch, eventTime(start.seconds, start.local), continued);
    publishEvents(lanpower.event_watch, history);
    files::writeNode(paths::proc("POE_RESET").c_str(), "1\n");
    timing::sleepSeconds(1);
    initData(lanpower);
    poeConfigInit(lanpower, apmib_get);
    takeStartSnapshot(lanpower);
    pdInitReport(lanpower, false);
    std::printf("PD Init Done!\n");  // the line appears twice at start
    mainLoop(lanpower, history);
}
