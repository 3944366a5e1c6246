// The power decision of one port: whether it is to be unpowered now, and the setting or hold
// that says so.
#pragma once
#include <cstdint>

#include "lanpowerd/core/records.hpp"

// Why a port is to be unpowered, the first reason that holds in the order the decision tests
// them.
enum class OffReason : uint8_t {
    kNone,          // the port is to be powered
    kAdmin,         // PoE is off for the whole board (poe_admin 0)
    kDisabled,      // the port's setting is off (port_enable 0)
    kSchedule,      // a scheduled port outside its on-windows
    kRebootMinute,  // the scheduled reboot hold runs
    kAliveCheck,    // the alive check holds the port off for a power cycle
};

struct PortDecision {
    bool off;
    OffReason reason;  // kNone exactly when off is false
};

// The decision for port now: PoE off for the board, the port disabled, a scheduled port outside
// its on-windows or its record's reboot hold running (timed by scheduleCheck), or, for a port
// that would be on and is not at a reboot minute, the alive check's hold.
PortDecision decidePort(const Lanpower& lp, int port);

// The word of a reason as the power-event history and the planning tools name it: "admin",
// "disabled", "schedule", "reboot-minute", "alive-check"; "none" for kNone.
const char* offReasonWord(OffReason reason);
