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

PowerPlan planPowerControl(const Lanpower& lp, uint32_t second_key) {
    PowerPlan plan{};
    plan.opmode = lp.opmode_written;
    for (int i = 0; i < kPorts; ++i) {
        const bool off = decidePort(lp, i, second_key).off;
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

void applyPowerControl(Lanpower& lp, timing::WeekTime now, uint32_t tick, RegisterWrite write) {
    const PowerPlan plan = planPowerControl(lp, now.second_key);
    const uint8_t old = lp.opmode_written;
    // The first pass also writes when the register, as the start-up left it, differs from its
    // value: a scheduled port outside its on-window was powered there and must not stay so just
    // because no decision changed.
    const bool start_differs = lp.opmode_synced == 0 && plan.opmode != startupOperatingMode(lp.poe_config);
    lp.opmode_synced = 1;
    for (int i = 0; i < kPorts; ++i) {
        lp.poe_config.port_off[i] = plan.port_off[i];
        if (plan.switched_on & (1U << i)) aliveReset(lp, i, tick);
    }
    // Kept even when the write fails: it is not repeated until a decision changes again.
    lp.opmode_written = plan.opmode;
    if (plan.opmode == old && !start_differs) return;
    write(reg::kOperatingMode, plan.opmode);
    write(reg::kOperatingModeCommit, kCommitAll);
}

void powerControl(Lanpower& lp, timing::WeekTime now, uint32_t tick) { applyPowerControl(lp, now, tick, pd_write); }
