// The views of a tick and of a reload that the event detection compares.
#include "lanpowerd/history/event_views.hpp"

#include "lanpowerd/core/chip_init.hpp"

EventCause causeOf(OffReason reason) {
    switch (reason) {
    case OffReason::kNone: return EventCause::kNone;
    case OffReason::kAdmin: return EventCause::kAdmin;
    case OffReason::kDisabled: return EventCause::kDisabled;
    case OffReason::kSchedule: return EventCause::kSchedule;
    case OffReason::kRebootMinute: return EventCause::kRebootMinute;
    case OffReason::kAliveCheck: return EventCause::kAliveCheck;
    }
    return EventCause::kNone;
}

void noteTickEvents(EventWatch& watch, const Lanpower& lp, const timing::WallClock& clock, const TickFacts& facts) {
    const PdAccessCounts after = pdAccessCounts();
    const PseStatus& s = lp.pse_status;
    TickView view{};
    view.time = eventTime(clock.seconds, clock.local);
    view.first_pass = facts.first_pass;
    view.chip_answered = after.answered != facts.before.answered;
    view.readings_whole = after.failed == facts.before.failed;
    view.ports_polled = facts.ports_polled;
    view.temperature_failed = facts.temperature_failed;
    view.temperature = s.temperature;
    for (int i = 0; i < kPorts; ++i) {
        view.port_off[i] = lp.poe_config.port_off[i];
        // A port still off in the register while decided on (its switch has not reached the
        // chip yet) keeps the cause that switched it off.
        const EventCause cause = causeOf(decidePort(lp, i).reason);
        view.off_cause[i] = cause == EventCause::kNone && view.port_off[i] != 0 ? watch.off_cause[i] : cause;
        view.power_state[i] = s.port_power_state[i];
        view.port_class[i] = s.port_class[i];
        view.port_status[i] = s.port_status[i];
        view.alive_result[i] = lp.alive_state.alive_result[i];
        view.alive_action[i] = lp.alive_state.action[i];
    }
    detectTickEvents(watch, view);
}

SettingsBefore settingsBefore(const Lanpower& lp) {
    SettingsBefore before{lp.poe_config, {}};
    for (int k = 0; k < kSchedules; ++k) before.sched[k] = lp.pwr_sched[k];
    return before;
}

void noteReloadEvents(EventWatch& watch, const Lanpower& lp, const SettingsBefore& before) {
    const timing::WallClock clock = timing::wallNow();
    ReloadView view{};
    view.time = eventTime(clock.seconds, clock.local);
    view.items = changedItems(before.config, before.sched, lp.poe_config, lp.pwr_sched);
    // With PoE off for the board the programming leaves every port in Shutdown.
    const uint8_t mode = lp.poe_config.poe_admin != 0 ? wantedOperatingMode(lp.poe_config) : 0;
    for (int i = 0; i < kPorts; ++i) {
        view.wanted_on[i] = (mode >> (2 * i)) & 3 ? 1 : 0;
        view.off_cause[i] = causeOf(decidePort(lp, i).reason);
    }
    detectReloadEvents(watch, view);
}
