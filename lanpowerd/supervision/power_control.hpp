// Port power control: the power decision of every port in each poll tick, and the Operating
// Mode register rewritten when a decision changes.
#pragma once
#include <cstdint>

#include "lanpowerd/core/events.hpp"
#include "lanpowerd/core/records.hpp"
#include "platform/clock.hpp"

// Whether port is to be unpowered now: PoE off for the board, the port disabled, a scheduled
// port outside its on-windows, or, for a port that would be on, a running reboot hold (during
// a reboot minute: from the record's stamp for 30 seconds of second keys, never behind the stamp
// nor once the hold was over) or else the alive check's hold.
bool portDecidedOff(const Lanpower& lp, int port, uint32_t second_key);

// Why port is decided off at second_key, named for the event history: the first of the reasons
// that portDecidedOff tests that holds; kNone when the port is to be powered.
EventCause portOffCause(const Lanpower& lp, int port, uint32_t second_key);

// The outcome of one pass, before anything is applied.
struct PowerPlan {
    uint8_t port_off[kPorts];  // this pass's decisions, 1 = off
    uint8_t opmode;            // the Operating Mode value after the changed decisions
    uint8_t switched_on;       // bit i: port i goes from off to on in this pass
};

// The decisions of every port at second_key and the Operating Mode value that follows from
// them, the previous decisions (poe_config_prev) and opmode_written.
PowerPlan planPowerControl(const Lanpower& lp, uint32_t second_key);

// Register write used to apply a pass (pd_write on the board).
using RegisterWrite = int (*)(uint8_t reg, uint8_t value);

// One pass: stores the decisions and the new opmode_written, starts the alive check afresh for
// every port switched on, and, only when the value changed (or, in the first pass, differs from
// what the start-up programmed), writes the Operating Mode register and then 0xFF to the commit
// register, once each.
void applyPowerControl(Lanpower& lp, timing::WeekTime now, RegisterWrite write);

// One pass on the chip.
void powerControl(Lanpower& lp, timing::WeekTime now);
