// Start-up and main loop of the daemon.
#include "lanpowerd/daemon/daemon.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/time.h>
#include <syslog.h>

#include "apmib/apmib.h"
#include "lanpowerd/core/chip_init.hpp"
#include "lanpowerd/daemon/reload.hpp"
#include "lanpowerd/daemon/poll_tick.hpp"
#include "lanpowerd/daemon/tick.hpp"
#include "lanpowerd/history/event_views.hpp"
#include "lanpowerd/status/status_writes.hpp"
#include "lanpowerd/supervision/alive_board.hpp"
#include "lanpowerd/supervision/reports.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

// Everything the daemon keeps, for the life of the process; zero at start.
Lanpower lanpower;
// The power-event history, continued from what an earlier run left.
PowerHistory history;

// Ends the daemon as the signal it was asked to end by would have: the parent sees the same
// end, after the history's stop line.
[[noreturn]] void endBy(int signal_number, PowerHistory& events) {
    stopHistory(events, timing::wallNow(), signal_number);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);  // not reached: the default action of both signals ends the process
}

}  // namespace

void onStop(int signal_number) { stop_signal = signal_number; }

void catchStop() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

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

void mainLoop(Lanpower& lp, PowerHistory& events) {
    poll_due = 1;
    announceReady();
    timing::sleepSeconds(1);
    startTickTimer();
    for (;;) {
        if (stop_signal != 0) endBy(stop_signal, events);
        // A flag is cleared only after its work: a tick that raises it meanwhile is absorbed.
        if (reload_due) {
            const SettingsBefore before = settingsBefore(lp);
            if (reloadCheck(lp)) {
                noteReloadEvents(events.watch, lp, before);
                publishEvents(events, timing::wallNow().seconds);  // a reload's lines, at the reload
            }
            reportRequest(lp.report_store);
            reload_due = 0;
        }
        if (poll_due) {
            pollTick(lp, events);
            poll_due = 0;
        }
        waitForTick();  // asleep until the next tick or a stop, with no window to miss either
    }
}

void startDaemon() {
    // The daemon's name on its syslog lines with every C library (the default is the program's
    // name with some, none with others); the default facility stays user.
    openlog("lanpowerd", 0, LOG_USER);
    std::printf("apmib_init\n");
    apmib_init();  // a store that cannot be opened shows as failed reads below
    removeStaleStatusTemporaries();
    removeStaleAliveTemporaries();
    timing::loadTimeZone();  // the poll tick's local time then allocates nothing
    // After the clean-up: the history an earlier run wrote is continued, not started afresh.
    startHistory(history, timing::wallNow());
    catchStop();  // from here on a stop is noted in the history before the daemon ends
    files::writeNode(paths::proc("POE_RESET").c_str(), "1\n");
    timing::sleepSeconds(1);
    initData(lanpower);
    poeConfigInit(lanpower, apmib_get);
    takeStartSnapshot(lanpower);
    pdInitReport(lanpower, false);
    std::printf("PD Init Done!\n");  // the line appears twice at start
    mainLoop(lanpower, history);
}
