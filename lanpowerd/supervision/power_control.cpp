// Port power control: per-port decisions, the Operating Mode value they give, and its write.
#include "lanpowerd/supervision/power_control.hpp"

#include "lanpowerd/supervision/alive_board.hpp"
#include "lanpowerd/supervision/port_decision.hpp"
#include "pse/register_access.hpp"
#include "pse/registers.hpp"

namespace {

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

PowerPlan planPowerControl(const Lanpower& lp) {
    PowerPlan plan{};
    plan.opmode = lp.opmode_written;
    for (int i = 0; i < kPorts; ++i) {
        const bool off = decidePort(lp, i).off;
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

void applyPowerControl(Lanpower& lp, uint32_t tick, RegisterWrite write, bool chip_answering) {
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
        if (plan.switched_on & (1U << i)) aliveReset(lp, i, tick);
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

void powerControl(Lanpower& lp, uint32_t tick, bool chip_answering) {
    if (pdAccessCounts().failed != lp.failed_accesses_seen) lp.opmode_resync = 1;
    applyPowerControl(lp, tick, pd_write, chip_answering);
    lp.failed_accesses_seen = pdAccessCounts().failed;
}
