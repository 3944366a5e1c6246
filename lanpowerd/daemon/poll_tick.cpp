// The poll tick: the single place that lists what the daemon does every two seconds.
#include "lanpowerd/daemon/poll_tick.hpp"

#include "lanpowerd/daemon/event_views.hpp"
#include "lanpowerd/status/event_history.hpp"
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

void pollTick(Lanpower& lp, EventHistory& history) {
    const paths::Path lock = paths::tmp("poe_timer_lock");
    files::createFlag(lock.c_str());

    TickFacts facts{};
    facts.before = pdAccessCounts();
    facts.temperature_failed = readTemperature(lp.pse_status);
    publishChipFailed(facts.temperature_failed);
    publishTemperature(lp.pse_status);
    // One clock reading for the whole pass: the schedules and the snapshot see the same second.
    const timing::WallClock clock = timing::wallNow();
    const timing::WeekTime now = timing::weekTime(clock.local);
    // Holds are timed on the tick count: a step of the wall clock moves the schedules only.
    scheduleCheck(lp, now, static_cast<uint32_t>(tick_seconds));
    aliveCheck(lp);
    facts.first_pass = lp.opmode_synced == 0;
    powerControl(lp, pdAccessCounts().failed == facts.before.failed);
    readPowerBudget(lp.pse_status);
    publishPowerBudget();
    measurePorts(lp.pse_status);
    publishPowerUsage(lp.pse_status);
    facts.ports_polled = pollPortStatus(lp.pse_status) == 0;  // skipped under /tmp/poe_config_lock
    noteTickEvents(lp, clock, facts);
    publishEvents(lp.event_watch, history);  // written only when something happened
    publishTickStatus(lp, clock.seconds, history.last_seq);

    lp.poe_config_prev = lp.poe_config;
    files::remove(lock.c_str());
}

void publishTickStatus(Lanpower& lp, int64_t seconds, uint32_t event_seq) {
    readSupplyVoltage(lp.pse_status);
    publishPowerSupply(lp.pse_status);
    publishStatusLists(lp.pse_status, lp.alive_state);
    publishPowerUsageLevel(lp.pse_status);
    // After the lists, so a reader who sees this snapshot finds the lists of the same tick.
    publishStatusJson(seconds, lp.pse_status, lp.poe_config, lp.alive_state, event_seq);
}
