// The per-port power decision and its reason.
#include "lanpowerd/supervision/port_decision.hpp"

#include "lanpowerd/supervision/schedule.hpp"

namespace {

constexpr uint8_t kPortScheduled = 2;

constexpr PortDecision off(OffReason reason) { return {true, reason}; }
constexpr PortDecision kOn = {false, OffReason::kNone};

}  // namespace

PortDecision decidePort(const Lanpower& lp, int port) {
    const PoeConfig& c = lp.poe_config;
    if (c.poe_admin == 0) return off(OffReason::kAdmin);
    if (c.port_enable[port] == 0) return off(OffReason::kDisabled);
    const PortDecision alive = c.port_alive_off[port] == 1 ? off(OffReason::kAliveCheck) : kOn;
    if (c.port_enable[port] != kPortScheduled) return alive;
    if (c.port_sched_on[port] != 1) return off(OffReason::kSchedule);
    // An index that names no record has no reboot hold; the alive check's hold decides.
    const PowerSchedule* s = portSchedule(lp, port);
    if (s == nullptr) return alive;
    // A running hold holds whatever the wall clock did since it began.
    if (s->hold_running == 1) return off(OffReason::kRebootMinute);
    // The alive check's hold is not looked at while the reboot flag is up.
    return c.port_sched_reboot[port] == 1 ? kOn : alive;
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
