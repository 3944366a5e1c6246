// Port power control: the power decision of every port in each poll tick, and the Operating
// Mode register rewritten when a decision changes.
#pragma once
#include <cstdint>

#include "lanpowerd/core/records.hpp"
#include "platform/clock.hpp"

// The outcome of one pass, before anything is applied.
struct PowerPlan {
    uint8_t port_off[kPorts];  // this pass's decisions, 1 = off
    uint8_t opmode;            // the Operating Mode value after the changed decisions
    uint8_t switched_on;       // bit i: port i goes from off to on in this pass
};

// The decisions of every port at second_key (decidePort) and the Operating Mode value that
// follows from them, the previous decisions (poe_config_prev) and opmode_written.
PowerPlan planPowerControl(const Lanpower& lp, uint32_t second_key);

// Register write used to apply a pass (pd_write on the board).
using RegisterWrite = int (*)(uint8_t reg, uint8_t value);

// One pass: stores the decisions and the new opmode_written, starts the alive check afresh for
// every port switched on at tick (tick_seconds), and, only when the value changed (or, in the first pass, differs from
// what the start-up programmed), writes the Operating Mode register and then 0xFF to the commit
// register, once each.
void applyPowerControl(Lanpower& lp, timing::WeekTime now, uint32_t tick, RegisterWrite write);

// One pass on the chip.
void powerControl(Lanpower& lp, timing::WeekTime now, uint32_t tick);
