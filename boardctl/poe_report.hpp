// The PoE status report's conversions and line formats, from raw register bytes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace poe_report {

// The class shown for each value of a port status register's bits 6..4. The chip codes class 0
// as 6 and uses 0 and 5 for "no valid class"; those two show as 8, so 8 in the report means
// no class was measured, not a class-8 device.
constexpr std::array<int, 8> kShownClass = {8, 1, 2, 3, 4, 8, 0, 7};

// Percentages of the report are taken against this fixed budget.
constexpr int kReferenceWatts = 120;

// Status codes the report uses from the port-status text table.
constexpr int kStatusOn = 3;
constexpr int kStatusOff = 4;

// The class shown for a port status register value (bit 7 is not part of the field).
int shownClass(uint8_t portStatus);

// Text of a port status code 1..12; "" for any other code.
const char* portStatusText(int code);

// kStatusOn when port (0..3) has its bit 4+port set in the power state register, else kStatusOff.
int portStatusCode(uint8_t powerState, int port);

// Port current in mA from the two current register bytes (122 uA per step, truncated).
int currentMilliamps(uint8_t low, uint8_t high);

// Supply voltage in mV from the two voltage register bytes (5.835 mV per step, truncated).
int supplyMillivolts(uint8_t low, uint8_t high);

// Chip temperature in degC from the temperature register (0.96 degC per step from -27 degC).
int celsius(uint8_t count);

// degC to degF, the division truncating toward zero (28 counts: -1 degC gives 31 degF).
int fahrenheit(int celsius);

// watts as a whole percentage of kReferenceWatts, truncated; over 100 when above it.
int percentOfReference(int watts);

// The heading line, line break included.
void formatHeading(char* out, std::size_t size);

// One port row (port numbered 1..4), line break included.
void formatRow(char* out, std::size_t size, int portNumber, int shown, const char* statusText, int watts,
               int milliamps);

// The four summary lines and the twelve line breaks that close the report.
void formatSummary(char* out, std::size_t size, int consumedWatts, int reservedWatts, uint8_t temperatureCount,
                   int millivolts);

}  // namespace poe_report
