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

bool portDecidedOff(const Lanpower& lp, int port) {
    const PoeConfig& c = lp.poe_config;
    if (c.poe_admin == 0 || c.port_enable[port] == 0) return true;
    if (c.port_enable[port] != kPortScheduled) return c.port_alive_off[port] == 1;
    if (c.port_sched_on[port] != 1) return true;
    // An index that names no record has no reboot hold; the alive check's hold decides.
    const PowerSchedule* s = portSchedule(lp, port);
    if (s == nullptr) return c.port_alive_off[port] == 1;
    // A running hold holds whatever the wall clock did since it began.
    if (s->hold_running == 1) return true;
    // The alive check's hold is not looked at while the reboot flag is up.
    return c.port_sched_reboot[port] != 1 && c.port_alive_off[port] == 1;
}

EventCause portOffCause(const Lanpower& lp, int port) {
    if (!portDecidedOff(lp, port)) return EventCause::kNone;
    const PoeConfig& c = lp.poe_config;
    if (c.poe_admin == 0) return EventCause::kAdmin;
    if (c.port_enable[port] == 0) return EventCause::kDisabled;
    if (c.port_enable[port] == kPortScheduled) {
        if (c.port_sched_on[port] != 1) return EventCause::kSchedule;
        const PowerSchedule* s = portSchedule(lp, port);
        if (s != nullptr && s->hold_running == 1) return EventCause::kRebootMinute;
    }
    return EventCause::kAliveCheck;
}

PowerPlan planPowerControl(const Lanpower& lp) {
    PowerPlan plan{};
    plan.opmode = lp.opmode_written;
    for (int i = 0; i < kPorts; ++i) {
        const bool off = portDecidedOff(lp, i);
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

void applyPowerControl(Lanpower& lp, RegisterWrite write, bool chip_answering) {
    const PowerPlan plan = planPowerControl(lp);
    // The first pass also writes when the register, as the start-up left it, differs from its
    // value: a scheduled port outside its on-window was powered there and must not stay so just
    // because no decision changed.
    const bool start_differs = lp.opmode_synced == 0 && plan.opmode != startupOperatingMode(lp.poe_config);
    // A switch is tried in every pass until it is taken; bringing the register in line without
    // one waits for a tick whose accesses the chip answered.
    const bool due = plan.opmode != lp.opmode_written || start_differs || (lp.opmode_resync == 1 && chip_answering);
    // The commit is not tried after a failed write: the next pass writes both again.
    const bool taken = !due || (write(reg::kOperatingMode, plan.opmode) == 0 &&
                                write(reg::kOperatingModeCommit, kCommitAll) == 0);
    for (int i = 0; i < kPorts; ++i)
        if (plan.switched_on & (1U << i)) aliveReset(lp, i);
    if (!taken) {
        // As the register holds them: the previous pass's decisions, or at start every port off.
        for (int i = 0; i < kPorts; ++i) lp.poe_config.port_off[i] = lp.poe_config_prev.port_off[i];
        lp.opmode_resync = 1;
        return;
    }
    lp.opmode_synced = 1;
    if (due) lp.opmode_resync = 0;
    lp.opmode_written = plan.opmode;
    for (int i = 0; i < kPorts; ++i) lp.poe_config.port_off[i] = plan.port_off[i];
}

void powerControl(Lanpower& lp, bool chip_answering) {
    if (pdAccessCounts().failed != lp.failed_accesses_seen) lp.opmode_resync = 1;
    applyPowerControl(lp, pd_write, chip_answering);
    lp.failed_accesses_seen = pdAccessCounts().failed;
}
