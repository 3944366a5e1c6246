// The poll tick: the single place that lists what the daemon does every two seconds.
#include "lanpowerd/daemon/poll_tick.hpp"

#include "lanpowerd/history/event_views.hpp"
#include "lanpowerd/status/measurements.hpp"
#include "lanpowerd/status/port_status.hpp"
#include "lanpowerd/status/status_files.hpp"
#include "lanpowerd/status/status_json.hpp"
#include "lanpowerd/supervision/alive_board.hpp"
#include "lanpowerd/supervision/power_control.hpp"
#include "lanpowerd/supervision/schedule.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

void pollTick(Lanpower& lp, PowerHistory& history) {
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
    // The tick counter once for the pass too: the reboot holds, the alive check and the resets of
    // the ports power control switches on count from the same second, which a step of the wall
    // clock does not move.
    const auto tick = static_cast<uint32_t>(tick_seconds);
    scheduleCheck(lp, now, tick);
    aliveCheck(lp, tick);
    facts.first_pass = lp.opmode_synced == 0;
    powerControl(lp, tick, pdAccessCounts().failed == facts.before.failed);
    readPowerBudget(lp.pse_status);
    publishPowerBudget();
    measurePorts(lp.pse_status);
    publishPowerUsage(lp.pse_status);
    facts.ports_polled = pollPortStatus(lp.pse_status) == 0;  // skipped under /tmp/poe_config_lock
    noteTickEvents(history.watch, lp, clock, facts);
    publishEvents(history, clock.seconds);  // written only when something happened
    // Only what the file holds: a history that could not be written is not named.
    publishTickStatus(lp, clock.seconds, writtenSeq(history));

    lp.poe_config_prev = lp.poe_config;
    files::remove(lock.c_str());
}

void publishTickStatus(Lanpower& lp, int64_t seconds, uint64_t event_seq) {
    readSupplyVoltage(lp.pse_status);
    publishPowerSupply(lp.pse_status);
    publishStatusLists(lp.pse_status, lp.alive_state);
    publishPowerUsageLevel(lp.pse_status);
    // After the lists, so a reader who sees this snapshot finds the lists of the same tick.
    publishStatusJson(seconds, lp.pse_status, lp.poe_config, lp.alive_state, event_seq);
}
