// Chip initialisation: brings the PD69104B in line with poe_config, everything at start,
// only what changed against the snapshot on a reload.
#pragma once
#include <cstdint>

#include "lanpowerd/core/records.hpp"

// Register access of the initialisation; the daemon's is kChipIo. write gives pd_write's result
// (1 when the device could not be opened).
struct ChipIo {
    uint8_t (*read)(uint8_t reg);
    int (*write)(uint8_t reg, uint8_t value);
    void (*pause)();  // one second with the reprogrammed ports in Shutdown
};

// pd_read, pd_write and a one-second pause that signals do not shorten.
extern const ChipIo kChipIo;

// What one run did: the ports it reconfigured (bit i: port i, whose power state becomes 1) and
// whether every write reached the device.
struct ChipRun {
    uint8_t reprogrammed;
    bool reached;
};

// Programs the chip for config against its snapshot prev (reinit false: start, everything; true:
// reload, only what changed), reading registers as it goes.
ChipRun runChipConfig(const PoeConfig& config, const PoeConfig& prev, bool reinit, const ChipIo& io);

// The Operating Mode byte that the configuration asks for now: Auto for a port that is not
// disabled (port_enable other than 0) and not decided off by the last power decision, Shutdown
// otherwise; the value power control's opmode_written holds for the same decisions.
uint8_t wantedOperatingMode(const PoeConfig& config);

// Programs the chip and sets port_power_state to 1 for every reprogrammed port. A run that did
// not reach the device leaves chip_init_due set, so the reload checks repeat the start-up run.
void pdApplyConfig(Lanpower& lp, bool reinit, const ChipIo& io = kChipIo);

// Prints "PD Init"; at start (reinit false) writes 144 to the power budget register first.
// Then programs the chip. Always 0.
int pdInit(Lanpower& lp, bool reinit, const ChipIo& io = kChipIo);

// pdInit, then "PD Init Done!".
void pdInitReport(Lanpower& lp, bool reinit, const ChipIo& io = kChipIo);

// While chip_init_due is set: tries the power budget write, and once it reaches the device runs
// the whole start-up initialisation ("PD Init" ... "PD Init Done!"). Called by the reload checks.
void pdInitRetry(Lanpower& lp, const ChipIo& io = kChipIo);
