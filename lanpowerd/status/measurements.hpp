// Power and temperature measurements: the PD69104B's measurement registers converted to
// degrees, volts, milliamperes and watts once per poll tick, and the chip failure flag.
#pragma once
#include <cstdint>

#include "lanpowerd/core/records.hpp"

// Reads the temperature register. 255 means the chip failed: the last good temperature stays and
// the result is true; any other value is converted and the result is false.
bool readTemperature(PseStatus& status);

// Reads the power budget register into power_budget.
void readPowerBudget(PseStatus& status);

// Current, voltage and power of every port whose bit 4+p is set in the power status register
// (zero for the others), and their power total.
void measurePorts(PseStatus& status);

// Reads the supply voltage (high byte first).
void readSupplyVoltage(PseStatus& status);

// Raw bytes of one measured port.
struct PortReadings {
    uint16_t current;  // high x 256 + low of the current pair
    uint16_t voltage;  // high x 256 + low of the voltage pair
    uint8_t power;     // watts
};

// True when bit 4+p of the power status register is set: only such a port is measured.
bool portMeasured(uint8_t power_status, int p);

// Takes a temperature reading into status. 255 is the chip's failure value: the last good
// temperature stays and the result is true (the chip failed); any other value is converted.
bool applyTemperature(PseStatus& status, uint8_t raw);

// Fills current, voltage and power of every port from its readings, zero for a port that is not
// measured (its readings are ignored), and total_power as the sum of the measured powers.
void applyPortMeasurements(PseStatus& status, uint8_t power_status, const PortReadings (&readings)[kPorts]);

// Conversions of raw register values (pure). Each double step is rounded on its own, in the
// order written, and a float result is the double rounded once more.

// Degrees Celsius: raw x 0.96 - 27, truncated toward zero.
int32_t temperatureFromRaw(uint8_t raw);
// Milliamperes: raw x 122.07 / 1000.
float currentFromRaw(uint16_t raw);
// Volts: raw x 5.835 / 1000 (port voltages and the supply voltage alike).
float voltageFromRaw(uint16_t raw);
