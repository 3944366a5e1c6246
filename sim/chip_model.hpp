// The PD69104B as the simulated board models it: devices attached to its four ports, powered by
// the Operating Mode register, produce the power status, class, status code, measurement and
// reserved power registers; every other register keeps what was written to it.
#pragma once
#include <cstdint>

#include "sim/board_state.hpp"

namespace chip {

// answers_ping of a device whose pings never end (a probe that lingers until it is killed).
constexpr uint8_t kAnswersStall = 2;

// Port status codes the model puts into 0x75/0x76, numbered as boardctl's port status texts.
constexpr uint8_t kCodeNoDevice = 2;   // nothing attached: "No PD detected"
constexpr uint8_t kCodeOn = 3;         // delivering power: "PoE ON"
constexpr uint8_t kCodeOff = 4;        // a device is attached but its mode does not power it: "PoE OFF"
constexpr uint8_t kCodeDisabled = 12;  // the port is in Shutdown mode: "PoE disabled"

// powered_at_ms of a power-on caused by a process that does not run on the board's clock (the
// CLI, a test): the next process on the board's clock stamps it with its own time.
constexpr uint64_t kPoweredAtUnknown = UINT64_MAX;
// The time to pass when the caller does not run on the board's clock.
constexpr uint64_t kNoClock = 0;

// Milliseconds of CLOCK_REALTIME as this process sees it (in a board program: the board clock).
uint64_t nowMillis();

// Register steps for a measured value, rounded to the nearest step and limited to 16 bits, so
// that the daemon's conversion (122.07 uA and 5.835 mV per step) gives back the value.
uint16_t currentSteps(double milliamps);
uint16_t voltageSteps(double volts);
// The temperature register value whose conversion gives celsius (0.96 degC per step from
// -27 degC, truncated toward zero), in lanpowerd and in boardctl's integer form where both agree;
// limited to 0..254 (255 means a failed chip).
uint8_t temperatureSteps(int celsius);
// lanpowerd's reading of a temperature register value.
int celsiusOf(uint8_t steps);

// The class code of the port status register's upper nibble: a class 0 device reports 6.
uint8_t classCode(uint8_t pd_class);
// Watts the chip reserves for a powered device of a class: 15.4, 4, 7, 15.4 and 30 W of the
// IEEE 802.3af/at classes 0..4, in the whole watts the register holds.
uint8_t reservedWatts(uint8_t pd_class);

// An idle chip: all ports in Shutdown, nothing attached, 27 degC, 52 V supply.
void initIdle(sim::BoardState& s);

// What a register read returns (the temperature failure fault included).
uint8_t readRegister(const sim::BoardState& s, uint8_t reg);
// A register write; writing the Operating Mode register powers and unpowers the ports.
void writeRegister(sim::BoardState& s, uint8_t reg, uint8_t value, uint64_t now_ms);

// Attaches a device (its attached flag and power-on time are set here) and re-derives the ports.
// False for a port outside 0..3.
bool attach(sim::BoardState& s, int port, const sim::Device& device, uint64_t now_ms);
// Makes the port's device hang: it stops answering ping until its port loses power. False when
// nothing is attached there.
bool hang(sim::BoardState& s, int port);
// Removes the device of a port (nothing to do when none is attached).
bool detach(sim::BoardState& s, int port, uint64_t now_ms);

// Sets the temperature register from degrees and returns the register value.
uint8_t setTemperature(sim::BoardState& s, int celsius);
// Sets the supply voltage registers from volts and returns the raw 16-bit value.
uint16_t setSupply(sim::BoardState& s, double volts);

// Operating Mode field of a port (0 Shutdown .. 3 Auto).
uint8_t portMode(const sim::BoardState& s, int port);
// True while the chip delivers power to the port.
bool portPowered(const sim::BoardState& s, int port);

// Stamps power-ons of unknown time with now_ms (nothing when now_ms is kNoClock).
void stampClock(sim::BoardState& s, uint64_t now_ms);
// True when the port's device answers ping at now_ms: attached, powered, willing, not hung, and
// booted (boot_ms since its power-on). Stamps a power-on of unknown time first.
bool deviceAnswers(sim::BoardState& s, int port, uint64_t now_ms);
// The port whose attached device has the address (network byte order), or -1.
int portOfAddress(const sim::BoardState& s, uint32_t ip);

}  // namespace chip
