// Register map of the PD69104B PoE manager as the system uses it. Ports are 0..3 everywhere.
#pragma once
#include <array>
#include <cstdint>

namespace reg {

constexpr uint8_t kPortStatusBase = 0x0C;      // 0x0C + p: bits 7..4 (6..4 for the report) class code
constexpr uint8_t kPowerStatus = 0x10;         // bit p and bit p+4 set: port p powered
constexpr uint8_t kOperatingMode = 0x12;       // 2 bits per port at 2p+1..2p: 0 Shutdown, 1 Manual, 2 Semi-auto, 3 Auto
constexpr uint8_t kOperatingModeCommit = 0x14; // written with 0xFF after a final Operating Mode write
constexpr uint8_t kPortCurrentBase = 0x30;     // 0x30 + 4p low byte, 0x31 + 4p high byte; 122.07 uA per step
constexpr uint8_t kPortVoltageBase = 0x32;     // 0x32 + 4p low byte, 0x33 + 4p high byte; 5.835 mV per step
constexpr uint8_t kPortModeBits = 0x44;        // bit p set: port_mode[p] is 1
constexpr uint8_t kTemperature = 0x70;         // 0.96 degC per step from -27 degC; 255 = chip failure
constexpr uint8_t kSupplyVoltageLow = 0x71;    // supply voltage low byte, 5.835 mV per step
constexpr uint8_t kSupplyVoltageHigh = 0x72;   // supply voltage high byte
constexpr uint8_t kPortStatusCodes01 = 0x75;   // bits 3..0 port 0, bits 7..4 port 1
constexpr uint8_t kPortStatusCodes23 = 0x76;   // bits 3..0 port 2, bits 7..4 port 3
constexpr uint8_t kFeatureFlags = 0x7E;        // bit 0 set when poe_reg7e_flag is 0
constexpr uint8_t kLimitMode = 0x7F;           // bits 1..0: 00 for limit mode 2, 11 for limit mode 4
constexpr uint8_t kPriority = 0x80;            // 2 bits per port at 2p+1..2p: priority 0, 1 or 2
constexpr uint8_t kPowerBudget = 0x89;         // power budget in watts
constexpr uint8_t kPortPowerBase = 0x92;       // 0x92 + p: port power in watts
constexpr uint8_t kReservedPower = 0x97;       // total reserved power in watts

// Allocation register of each port, in port order. A table, not a computation.
constexpr std::array<uint8_t, 4> kPortAllocation = {0x81, 0x82, 0x83, 0x84};

// Operating Mode field values.
constexpr uint8_t kModeShutdown = 0;
constexpr uint8_t kModeAuto = 3;

}  // namespace reg
