// Port power control: the power decision of every port in each poll tick, and the Operating
// Mode register rewritten until it holds them.
#pragma once
#include <cstdint>

#include "lanpowerd/core/records.hpp"

// The outcome of one pass, before anything is applied.
struct PowerPlan {
    uint8_t port_off[kPorts];  // this pass's decisions, 1 = off
    uint8_t opmode;            // the Operating Mode value after the changed decisions
    uint8_t switched_on;       // bit i: port i goes from off to on in this pass
};

// The decisions of every port (decidePort) and the Operating Mode value that follows from them,
// from the ports' states as the register holds them (poe_config_prev) and opmode_written.
PowerPlan planPowerControl(const Lanpower& lp);

// Register write used to apply a pass (pd_write on the board): 0 when it reached the chip.
using RegisterWrite = int (*)(uint8_t reg, uint8_t value);

// One pass. Writes the Operating Mode register and then 0xFF to the commit register when the
// value changed, when the first pass's value differs from what the start-up programmed, or when
// opmode_resync asks for it and the chip answered every access of the tick so far
// (chip_answering). Only a pass whose writes both reached the chip (or that had nothing
// to write) takes the decisions into port_off and opmode_written: otherwise the ports stay as
// the register holds them, what every report shows, and the next pass writes again. The alive
// check starts afresh at tick (tick_seconds) for every port being switched on, in each pass until
// the switch reaches the chip, so its wait for the device counts from the power coming on.
void applyPowerControl(Lanpower& lp, uint32_t tick, RegisterWrite write, bool chip_answering = true);

// One pass on the chip. A register access that failed since the last pass (the device was gone,
// and the chip may have been reset meanwhile) sets opmode_resync, so the register is written
// again in the first pass of a tick whose accesses the chip answered.
void powerControl(Lanpower& lp, uint32_t tick, bool chip_answering);
