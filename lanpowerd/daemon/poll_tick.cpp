// The poll tick: the single place that lists what the daemon does every two seconds.
#include "lanpowerd/daemon/poll_tick.hpp"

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

    publishChipFailed(readTemperature(lp.pse_status));
    publishTemperature(lp.pse_status);
    // One clock reading for the whole pass: the schedules, the reboot hold and the snapshot see
    // the same second.
    const timing::WallClock clock = timing::wallNow();
    const timing::WeekTime now = timing::weekTime(clock.local);
    scheduleCheck(lp, now);
    aliveCheck(lp);
    powerControl(lp, now);
    readPowerBudget(lp.pse_status);
    publishPowerBudget();
    measurePorts(lp.pse_status);
    publishPowerUsage(lp.pse_status);
    pollPortStatus(lp.pse_status);  // skipped under /tmp/poe_config_lock; the result is not needed
    publishTickStatus(lp, clock.seconds);

    lp.poe_config_prev = lp.poe_config;
    files::remove(lock.c_str());
}

void publishTickStatus(Lanpower& lp, int64_t seconds) {
    readSupplyVoltage(lp.pse_status);
    publishPowerSupply(lp.pse_status);
    publishStatusLists(lp.pse_status, lp.alive_state);
    publishPowerUsageLevel(lp.pse_status);
    // After the lists, so a reader who sees this snapshot finds the lists of the same tick.
    publishStatusJson(seconds, lp.pse_status, lp.poe_config, lp.alive_state);
}
