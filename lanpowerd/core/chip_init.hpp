// Chip initialisation: brings the PD69104B in line with poe_config, everything at start,
// only what changed against the snapshot on a reload.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lanpowerd/core/records.hpp"

// One step of the register program.
enum class ChipStepKind : uint8_t {
    kRead,           // read reg; its value feeds the following steps
    kWrite,          // write value to reg
    kPause,          // one second with the reprogrammed ports in Shutdown
    kPriorityError,  // report port (reg) with priority value (value) as not programmable
};

struct ChipStep {
    ChipStepKind kind;
    uint8_t reg;
    uint8_t value;
};

constexpr std::size_t kMaxChipSteps = 24;
// Registers 0x7F, 0x7E and 0x44 are read at most once each.
constexpr std::size_t kMaxChipReads = 3;

// The register program of one run. When the reads given were not enough to go on, the program
// ends in the read whose value is needed next and needs_read is set.
struct ChipProgram {
    std::array<ChipStep, kMaxChipSteps> steps;
    std::size_t count;
    bool needs_read;
    uint8_t reprogrammed;  // bit i: port i was reconfigured (its power state becomes 1)
};

// The register program for config against its snapshot prev (reinit false: start, everything;
// true: reload, only what changed), given the values of the reads done so far in program order.
// A program computed with more reads extends the one computed with fewer.
ChipProgram planChipConfig(const PoeConfig& config, const PoeConfig& prev, bool reinit,
                           std::span<const uint8_t> reads);

// The Operating Mode byte that the configuration asks for now: Auto for a port that is enabled
// (port_enable 1 or 2) and not decided off by the last power decision, Shutdown otherwise.
uint8_t wantedOperatingMode(const PoeConfig& config);

// Register access used to perform a program; the daemon's is pd_read, pd_write and a 1 s pause.
struct ChipIo {
    uint8_t (*read)(uint8_t reg);
    int (*write)(uint8_t reg, uint8_t value);
    void (*pause)();
};

// Performs the program step by step, reading registers as it needs them; gives the mask of
// reprogrammed ports.
uint8_t runChipConfig(const PoeConfig& config, const PoeConfig& prev, bool reinit, const ChipIo& io);

// Performs the program on the chip and sets port_power_state to 1 for every reprogrammed port.
void pdApplyConfig(Lanpower& lp, bool reinit);

// Prints "PD Init"; at start (reinit false) writes 144 to the power budget register first.
// Then programs the chip. Always 0.
int pdInit(Lanpower& lp, bool reinit);

// pdInit, then "PD Init Done!".
void pdInitReport(Lanpower& lp, bool reinit);
