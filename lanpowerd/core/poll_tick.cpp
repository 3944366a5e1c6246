// The poll tick: the single place that lists what the daemon does every two seconds.
#include "lanpowerd/core/poll_tick.hpp"

#include "lanpowerd/status/measurements.hpp"
#include "lanpowerd/status/port_status.hpp"
#include "lanpowerd/status/status_files.hpp"
#include "lanpowerd/status/status_json.hpp"
#include "lanpowerd/supervision/alive_check.hpp"
#include "lanpowerd/supervision/power_control.hpp"
#include "lanpowerd/supervision/schedule.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

void pollTick(Lanpower& lp) {
    const paths::Path lock = paths::tmp("poe_timer_lock");
    files::createFlag(lock.c_str());

    readTemperature(lp.pse_status);
    // One clock reading for the whole pass: the schedules, the reboot hold and the snapshot see
    // the same second.
    const timing::WallClock clock = timing::wallNow();
    const timing::WeekTime now = timing::weekTime(clock.local);
    scheduleCheck(lp, now);
    aliveCheck(lp);
    powerControl(lp, now);
    readPowerBudget(lp.pse_status);  // measures the ports too
    pollPortStatus(lp.pse_status);   // skipped under /tmp/poe_config_lock; the result is not needed
    publishStatusLists(lp.pse_status, lp.alive_state);
    publishPowerUsageLevel(lp.pse_status);
    // After the lists, so a reader who sees this snapshot finds the lists of the same tick.
    publishStatusJson(clock.seconds, lp.pse_status, lp.poe_config, lp.alive_state);

    lp.poe_config_prev = lp.poe_config;
    files::remove(lock.c_str());
}
