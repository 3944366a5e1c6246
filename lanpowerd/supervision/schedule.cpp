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

void scheduleCheck(Lanpower& lp, timing::WeekTime now) {
    PoeConfig& c = lp.poe_config;
    // A reboot flag left from schedule mode would otherwise hide the alive check's hold for good.
    for (int i = 0; i < kPorts; ++i) {
        if (c.port_enable[i] == kPortScheduled) continue;
        c.port_sched_on[i] = 0;
        c.port_sched_reboot[i] = 0;
    }
    // A key behind the stamp ends the hold too: the unsigned difference would wrap, and the port
    // would go off a second time when the clock reached the stamp again.
    for (PowerSchedule& s : lp.pwr_sched)
        if (now.second_key < s.sched_reboot_stamp || now.second_key - s.sched_reboot_stamp >= kRebootHoldSeconds)
            s.reboot_hold_over = 1;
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
        if (c.port_sched_reboot[i] != f.reboot_now) {
            c.port_sched_reboot[i] = f.reboot_now;
            if (k < kSchedules) {
                lp.pwr_sched[k].sched_reboot_stamp = now.second_key;
                lp.pwr_sched[k].reboot_hold_over = 0;
            }
        }
    }
}
