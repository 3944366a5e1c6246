// Register access to the PD69104B: one open, select, transfer and close per call.
#pragma once
#include <cstdint>

// Writes value into register reg; 0 when handed to the device, 1 when it could not be opened
// (after printing "Can't open write <device>").
int pd_write(uint8_t reg, uint8_t value);

// Reads register reg; 0 when the device could not be opened or the read failed (each with its
// console line).
uint8_t pd_read(uint8_t reg);

// Register accesses of this process so far: those the device answered and those it did not (the
// device could not be opened, or a read gave nothing). A caller compares two readings to learn
// whether the chip answered in between.
struct PdAccessCounts {
    uint32_t answered;
    uint32_t failed;
};
PdAccessCounts pdAccessCounts();
