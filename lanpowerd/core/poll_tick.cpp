// The poll tick: the single place that lists what the daemon does every two seconds.
#include "lanpowerd/core/poll_tick.hpp"

#include "lanpowerd/status/measurements.hpp"
#include "lanpowerd/status/port_status.hpp"
#include "lanpowerd/status/status_files.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

void pollTick(Lanpower& lp) {
    const paths::Path lock = paths::tmp("poe_timer_lock");
    files::createFlag(lock.c_str());

    readTemperature(lp.pse_status);
    // Weekly schedules (scheduleCheck), the PD alive check (aliveCheck) and the port power
    // decision (powerControl) run here, in that order, once the supervision services exist.
    readPowerBudget(lp.pse_status);  // measures the ports too
    pollPortStatus(lp.pse_status);   // skipped under /tmp/poe_config_lock; the result is not needed
    publishStatusLists(lp.pse_status, lp.alive_state);
    publishPowerUsageLevel(lp.pse_status);

    lp.poe_config_prev = lp.poe_config;
    files::remove(lock.c_str());
}
