// The per-port power decision and its reason.
#include "lanpowerd/supervision/port_decision.hpp"

#include "lanpowerd/supervision/schedule.hpp"

namespace {

constexpr uint8_t kPortScheduled = 2;

constexpr PortDecision off(OffReason reason) { return {true, reason}; }
constexpr PortDecision kOn = {false, OffReason::kNone};

}  // namespace

PortDecision decidePort(const Lanpower& lp, int port, uint32_t second_key) {
    const PoeConfig& c = lp.poe_config;
    if (c.poe_admin == 0) return off(OffReason::kAdmin);
    if (c.port_enable[port] == 0) return off(OffReason::kDisabled);
    if (c.port_enable[port] == kPortScheduled && c.port_sched_on[port] != 1) return off(OffReason::kSchedule);
    if (c.port_sched_reboot[port] == 1) {
        // Second keys jump by 41 from second 59 to the next minute's 00, so the hold never runs
        // past the minute in which the stamp was taken. The alive check's hold is not looked at
        // while the reboot flag is up.
        // A key behind the stamp (the clock stepped back) holds nothing, and neither does a hold
        // that was over once, whatever the clock says since.
        const PowerSchedule* s = portSchedule(lp, port);
        if (s != nullptr) {
            const bool held = s->reboot_hold_over == 0 && second_key >= s->sched_reboot_stamp &&
                              second_key - s->sched_reboot_stamp < kRebootHoldSeconds;
            return held ? off(OffReason::kRebootMinute) : kOn;
        }
        // An index that names no record has no reboot hold; the alive check's hold decides.
    }
    return c.port_alive_off[port] == 1 ? off(OffReason::kAliveCheck) : kOn;
}

const char* offReasonWord(OffReason reason) {
    switch (reason) {
    case OffReason::kNone: return "none";
    case OffReason::kAdmin: return "admin";
    case OffReason::kDisabled: return "disabled";
    case OffReason::kSchedule: return "schedule";
    case OffReason::kRebootMinute: return "reboot-minute";
    case OffReason::kAliveCheck: return "alive-check";
    }
    return "none";
}
