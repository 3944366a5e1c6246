// Weekly power schedules: evaluation of the four records and the per-port schedule flags.
#include "lanpowerd/supervision/schedule.hpp"

namespace {

constexpr uint8_t kModeWindow = 1;
constexpr uint8_t kModeWindowReboot = 2;
constexpr uint8_t kModeAlwaysReboot = 4;

constexpr uint8_t kPortScheduled = 2;

}  // namespace

ScheduleFlags evaluateSchedule(const PowerSchedule& s, uint16_t key) {
    ScheduleFlags flags{0, 0};
    for (int e = 0; e < kScheduleEntries; ++e) {
        const uint8_t mode = s.sched_mode[e];
        // Keys compare as plain numbers: a window may cross midnight but not the end of the
        // week, and one whose start is not below its end never holds.
        const bool in_window = s.sched_start[e] <= key && key < s.sched_end[e];
        if (((mode == kModeWindow || mode == kModeWindowReboot) && in_window) || mode == kModeAlwaysReboot)
            flags.active = 1;
        if ((mode == kModeWindowReboot || mode == kModeAlwaysReboot) && s.sched_reboot[e] == key)
            flags.reboot_now = 1;
    }
    return flags;
}

const PowerSchedule* portSchedule(const Lanpower& lp, int port) {
    const uint8_t k = lp.poe_config.port_sched_index[port];
    return k < kSchedules ? &lp.pwr_sched[k] : nullptr;
}

uint32_t ticksSince(uint32_t now, uint32_t then) {
    constexpr uint32_t kTicksPerDay = 86400;
    return now >= then ? now - then : now + kTicksPerDay - then;
}

void scheduleCheck(Lanpower& lp, timing::WeekTime now, uint32_t tick) {
    PoeConfig& c = lp.poe_config;
    // A reboot flag left from schedule mode would otherwise hide the alive check's hold for good.
    for (int i = 0; i < kPorts; ++i) {
        if (c.port_enable[i] == kPortScheduled) continue;
        c.port_sched_on[i] = 0;
        c.port_sched_reboot[i] = 0;
    }
    // Ended here, every pass, before the count could wrap round a day back to the same value.
    for (PowerSchedule& s : lp.pwr_sched) {
        const uint32_t elapsed = ticksSince(tick, s.hold_began);
        if (elapsed >= kRebootHoldSeconds) s.hold_running = 0;
        if (elapsed >= kRebootQuietSeconds) s.hold_recent = 0;
    }
    // 0 also stands for "not evaluated yet", so Sunday 00:00 itself is never evaluated: a start
    // or reload in that minute is first evaluated at 00:01.
    if (now.week_key == lp.sched_last_minute) return;
    ScheduleFlags flags[kSchedules];
    for (int k = 0; k < kSchedules; ++k) flags[k] = evaluateSchedule(lp.pwr_sched[k], now.week_key);
    lp.sched_last_minute = now.week_key;

    for (int i = 0; i < kPorts; ++i) {
        if (c.port_enable[i] != kPortScheduled) continue;
        const uint8_t k = c.port_sched_index[i];
        // An index that names no record: no on-window and no reboot minute, and no stamp.
        const ScheduleFlags f = k < kSchedules ? flags[k] : ScheduleFlags{0, 0};
        c.port_sched_on[i] = f.active;
        if (c.port_sched_reboot[i] == f.reboot_now) continue;
        c.port_sched_reboot[i] = f.reboot_now;
        if (k >= kSchedules) continue;
        PowerSchedule& s = lp.pwr_sched[k];
        s.sched_reboot_stamp = now.second_key;
        if (f.reboot_now == 1 && s.hold_recent == 0) {
            s.hold_began = tick;
            s.hold_running = 1;
            s.hold_recent = 1;
        }
    }
}
