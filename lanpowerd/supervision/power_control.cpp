// Port power control: per-port decisions, the Operating Mode value they give, and its write.
#include "lanpowerd/supervision/power_control.hpp"

#include "lanpowerd/supervision/alive_check.hpp"
#include "lanpowerd/supervision/schedule.hpp"
#include "pse/register_access.hpp"
#include "pse/registers.hpp"

namespace {

constexpr uint8_t kPortScheduled = 2;
constexpr uint8_t kCommitAll = 0xFF;

constexpr uint8_t portField(int port) { return static_cast<uint8_t>(reg::kModeAuto << (2 * port)); }

// What the start-up's chip programming leaves in the Operating Mode register: Auto for every
// port not disabled (port_enable other than 0) while PoE is on, whatever its schedule says.
uint8_t startupOperatingMode(const PoeConfig& c) {
    uint8_t mode = 0;
    if (c.poe_admin == 0) return mode;
    for (int i = 0; i < kPorts; ++i)
        if (c.port_enable[i] != 0) mode |= portField(i);
    return mode;
}

}  // namespace

bool portDecidedOff(const Lanpower& lp, int port, uint32_t second_key) {
    const PoeConfig& c = lp.poe_config;
    if (c.poe_admin == 0 || c.port_enable[port] == 0) return true;
    if (c.port_enable[port] == kPortScheduled && c.port_sched_on[port] != 1) return true;
    if (c.port_sched_reboot[port] == 1) {
        // Second keys jump by 41 from second 59 to the next minute's 00, so the hold never runs
        // past the minute in which the stamp was taken. The alive check's hold is not looked at
        // while the reboot flag is up.
        // A key behind the stamp (the clock stepped back) holds nothing, and neither does a hold
        // that was over once, whatever the clock says since.
        const PowerSchedule* s = portSchedule(lp, port);
        if (s != nullptr)
            return s->reboot_hold_over == 0 && second_key >= s->sched_reboot_stamp &&
                   second_key - s->sched_reboot_stamp < kRebootHoldSeconds;
        // An index that names no record has no reboot hold; the alive check's hold decides.
    }
    return c.port_alive_off[port] == 1;
}

EventCause portOffCause(const Lanpower& lp, int port, uint32_t second_key) {
    if (!portDecidedOff(lp, port, second_key)) return EventCause::kNone;
    const PoeConfig& c = lp.poe_config;
    if (c.poe_admin == 0) return EventCause::kAdmin;
    if (c.port_enable[port] == 0) return EventCause::kDisabled;
    if (c.port_enable[port] == kPortScheduled && c.port_sched_on[port] != 1) return EventCause::kSchedule;
    if (c.port_sched_reboot[port] == 1 && portSchedule(lp, port) != nullptr) return EventCause::kRebootMinute;
    return EventCause::kAliveCheck;
}

PowerPlan planPowerControl(const Lanpower& lp, uint32_t second_key) {
    PowerPlan plan{};
    plan.opmode = lp.opmode_written;
    for (int i = 0; i < kPorts; ++i) {
        const bool off = portDecidedOff(lp, i, second_key);
        const bool was_off = lp.poe_config_prev.port_off[i] != 0;
        plan.port_off[i] = off ? 1 : 0;
        if (off && !was_off) {
            // Cleared with and-not rather than toggled: the same result while the port's field
            // holds 3, as it does after an on decision, and never sets a field that does not.
            plan.opmode = static_cast<uint8_t>(plan.opmode & ~portField(i));
        } else if (!off && was_off) {
            plan.opmode = static_cast<uint8_t>(plan.opmode | portField(i));
            plan.switched_on = static_cast<uint8_t>(plan.switched_on | (1U << i));
        }
    }
    return plan;
}

void applyPowerControl(Lanpower& lp, timing::WeekTime now, RegisterWrite write) {
    const PowerPlan plan = planPowerControl(lp, now.second_key);
    const uint8_t old = lp.opmode_written;
    // The first pass also writes when the register, as the start-up left it, differs from its
    // value: a scheduled port outside its on-window was powered there and must not stay so just
    // because no decision changed.
    const bool start_differs = lp.opmode_synced == 0 && plan.opmode != startupOperatingMode(lp.poe_config);
    lp.opmode_synced = 1;
    for (int i = 0; i < kPorts; ++i) {
        lp.poe_config.port_off[i] = plan.port_off[i];
        if (plan.switched_on & (1U << i)) aliveReset(lp, i);
    }
    // Kept even when the write fails: it is not repeated until a decision changes again.
    lp.opmode_written = plan.opmode;
    if (plan.opmode == old && !start_differs) return;
    write(reg::kOperatingMode, plan.opmode);
    write(reg::kOperatingModeCommit, kCommitAll);
}

void powerControl(Lanpower& lp, timing::WeekTime now) { applyPowerControl(lp, now, pd_write); }
