// Port status polling: operating mode, power state, class and status code of each port, read
// from the PD69104B once per poll tick, and the single-port status files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lanpowerd/core/records.hpp"

// One polling pass: modes, then each port (power state, class, its file), then the status
// codes. 0 after a complete pass; -2, after printing "config lock", when /tmp/poe_config_lock
// exists, in which case no register is read and nothing changes.
int pollPortStatus(PseStatus& status);

// One read of the Operating Mode register fills port_opmode of every port.
void readPortModes(PseStatus& status);

// Power state and class of port p from the power status register (read afresh) and, only
// while the port is powered, its class register; then rewrites the port's status file.
void pollPort(PseStatus& status, int p);

// The 4-bit status code of every port from the two status code registers.
void readPortStatusCodes(PseStatus& status);

// Replaces /tmp/poe_single_port_status_<p> with the port's four lines from status.
void writeSinglePortStatus(const PseStatus& status, int p);

// Decoding of the raw register values (pure).

// 2-bit operating mode of port p (0 Shutdown .. 3 Auto) from the Operating Mode register.
uint8_t portOpmode(uint8_t operating_mode, int p);
// 2 (powered) when bits p and p+4 of the power status register are both set, else 1.
uint8_t portPowerState(uint8_t power_status, int p);
// Class 1..4 from the upper nibble of a port status register; every other code gives 0.
uint8_t portClass(uint8_t port_register);
// 4-bit status code of port p: ports 0 and 1 in the low and high nibble of the first
// register, ports 2 and 3 likewise in the second.
uint8_t portStatusCode(uint8_t codes01, uint8_t codes23, int p);

// The text of port p's status file: "EnDis=..\nStatus=..\nClass=..\nMode=..\n".
std::string_view formatSinglePortStatus(char* out, std::size_t size, const PseStatus& status, int p);
