// PoE status report arithmetic and formatting: integer only, truncating toward zero.
#include "boardctl/poe_report.hpp"

#include <cstdio>

namespace poe_report {
namespace {

// Ordered by status code, starting at code 1: kStatusOn (3) has to find "PoE ON" at index 2 and
// kStatusOff (4) "PoE OFF" at index 3.
constexpr std::array<const char*, 12> kPortStatusTexts = {
    "Power budget exceeded", "No PD detected",        "PoE ON",
    "PoE OFF",               "Management off",        "PD port off short",
    "PD overload",           "PD temperature overload", "PD startup overload",
    "PoE Search",            "Invalid PD",            "PoE disabled",
};

}  // namespace

// The mask drops bit 7 and keeps the index within the eight entries: 0xE5 gives 6, shown as class
// 0.
int shownClass(uint8_t portStatus) { return kShownClass[(portStatus >> 4) & 0x7]; }

const char* portStatusText(int code) {
    if (code < 1 || code > static_cast<int>(kPortStatusTexts.size())) return "";
    return kPortStatusTexts[code - 1];
}

int portStatusCode(uint8_t powerState, int port) {
    // State 0x50 with port 2 tests bit 6, which is set, so the port is on.
    return (powerState >> (4 + port)) & 1 ? kStatusOn : kStatusOff;
}

// Multiplies before dividing to keep the fraction: 256 counts give 31232 / 1000 = 31. The largest
// count, 65535, stays far below the limit of a 32-bit int.
int currentMilliamps(uint8_t low, uint8_t high) { return ((high * 256 + low) * 122) / 1000; }

// Bytes 0x28 and 0x23 make 9000 counts, hence 52515 mV. Even 65535 * 5835, about 382 million, fits
// 32 bits.
int supplyMillivolts(uint8_t low, uint8_t high) { return ((high * 256 + low) * 5835) / 1000; }

// The offset comes off after the truncation: 28 counts give 26 - 27 = -1, where one division over
// the whole would give 0.
int celsius(uint8_t count) { return (count * 96) / 100 - 27; }

int fahrenheit(int celsius) { return (celsius * 18) / 10 + 32; }

int percentOfReference(int watts) { return (watts * 100) / kReferenceWatts; }

void formatHeading(char* out, std::size_t size) {
    std::snprintf(out, size, "%-23s %-9s %-41s %-16s %-19s\n", "Port", "PD Class", "Port Status", "Power Used [W]",
                  "Current Used [mA]");
}

void formatRow(char* out, std::size_t size, int portNumber, int shown, const char* statusText, int watts,
               int milliamps) {
    // Same column widths as the heading, so a change to one needs the other; the blank before the
    // line break is extra.
    std::snprintf(out, size, "%-23d %-9d %-41s %-16d %-19d \n", portNumber, shown, statusText, watts, milliamps);
}

void formatSummary(char* out, std::size_t size, int consumedWatts, int reservedWatts, uint8_t temperatureCount,
                   int millivolts) {
    // Fahrenheit is derived from this truncated figure, not from the raw count: 100 counts give 69
    // and then 156.
    const int tc = celsius(temperatureCount);
    // The line's unit reads "mV", but its figures are whole volts and the tenths after the point
    // (52515 mV shows as 52.5), truncated.
    std::snprintf(out, size,
                  "Current Power Consumption   %d[W] (%d%%) \n"
                  "Total Power Reserved        %d[W] (%d%%) \n"
                  "Temperature                 %d (C) / %d (F) \n"
                  "Voltage                     %d.%d mV \n"
                  "\n\n\n\n\n\n\n\n\n\n\n\n",
                  consumedWatts, percentOfReference(consumedWatts), reservedWatts, percentOfReference(reservedWatts),
                  tc, fahrenheit(tc), millivolts / 1000, (millivolts % 1000) / 100);
}

}  // namespace poe_report
