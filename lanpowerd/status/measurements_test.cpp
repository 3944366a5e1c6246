/*
 * Checks the conversion of raw measurement values and the way they enter a PseStatus, without
 * reading a register. The conversions are compared both as numbers and as the published text,
 * because a float a hair off a tie changes the last printed digit. The port tests pass prepared
 * PortReadings and a power status byte to applyPortMeasurements, the step measurePorts runs after
 * its register reads.
 */
#include "lanpowerd/status/measurements.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lanpowerd/status/status_files.hpp"

namespace {

// Joins the bytes as readSupplyVoltage does, high x 256 + low, then formats the result. The copy
// into a std::string outlives the local buffer.
std::string supplyText(uint8_t high, uint8_t low) {
    PseStatus status{};
    status.supply_voltage = voltageFromRaw(static_cast<uint16_t>(high * 256 + low));
    char text[kStatusTextSize];
    return std::string(formatPowerSupply(text, sizeof text, status));
}

std::string currentText(uint16_t raw0) {
    PseStatus status{};
    status.port_current[0] = currentFromRaw(raw0);
    char text[kStatusTextSize];
    return std::string(formatPortCurrent(text, sizeof text, status));
}

}  // namespace

// The pairs around zero tell truncation from rounding down: raw 28 gives 26.88 - 27 = -0.12 and so
// 0, while raw 27 gives -1.08 and so -1. The unary plus makes the message print a number instead
// of a character.
TEST(Temperature, ScaledOffsetAndTruncatedTowardZero) {
    struct Case { uint8_t raw; int32_t celsius; } cases[] = {
        {0, -27}, {27, -1}, {28, 0}, {53, 23}, {100, 69}, {254, 216}, {1, -26}, {29, 0}, {30, 1},
    };
    for (auto c : cases) EXPECT_EQ(temperatureFromRaw(c.raw), c.celsius) << "raw " << +c.raw;
}

TEST(Temperature, FailureValueKeepsTheLastGoodReading) {
    PseStatus status{};
    EXPECT_TRUE(applyTemperature(status, 255));
    EXPECT_EQ(status.temperature, 0) << "nothing read since start";
    EXPECT_FALSE(applyTemperature(status, 53));
    EXPECT_EQ(status.temperature, 23);
    EXPECT_TRUE(applyTemperature(status, 255));
    EXPECT_EQ(status.temperature, 23);
    // Only 255 counts as a failure, so a raw 0 replaces the good 23 with -27.
    EXPECT_FALSE(applyTemperature(status, 0)) << "a failed read (0) is an ordinary -27";
    EXPECT_EQ(status.temperature, -27);
}

TEST(SupplyVoltage, PublishedWithTheRoundingOfEachStep) {
    // 9000 steps: 52.515 in decimals, a hair below it once held as a float.
    EXPECT_LT(static_cast<double>(voltageFromRaw(0x2328)), 52.515);
    // 9000 x 5.835 / 1000 is 52.515, but the nearest float lies just below, so two decimals give
    // 52.51 and not 52.52. Rounding from the double or merging steps could change that digit.
    EXPECT_EQ(voltageFromRaw(0x2328), 52.514999389648438f);
    struct Case { uint8_t high, low; const char* text; } cases[] = {
        {0x23, 0x28, "52.51\n"}, {0x22, 0x00, "50.79\n"}, {0x00, 0x00, "0.00\n"}, {0xFF, 0xFF, "382.40\n"},
    };
    for (auto c : cases) EXPECT_EQ(supplyText(c.high, c.low), c.text) << std::hex << +c.high << ' ' << +c.low;
}

TEST(PortCurrent, PublishedInMilliamperesWithTwoDecimals) {
    struct Case { uint16_t raw; const char* text; } cases[] = {
        {1000, "122.07, 0.00, 0.00, 0.00\n"},
        {4096, "500.00, 0.00, 0.00, 0.00\n"},   // 499.99872
        {0xFFFF, "7999.86, 0.00, 0.00, 0.00\n"},  // just under 8 A
        {0, "0.00, 0.00, 0.00, 0.00\n"},
    };
    for (auto c : cases) EXPECT_EQ(currentText(c.raw), c.text) << c.raw;
    EXPECT_EQ(currentFromRaw(4096), 499.99872f);
}

// Bit 4+p selects port p, so 0xA5 takes bits 5 and 7, ports 1 and 3, for a total of 10 + 20 = 30.
// Its low bits 0 and 2 have no effect.
TEST(PortMeasurements, OnlyPortsWithTheirHighBitAreMeasured) {
    const PortReadings readings[kPorts] = {{1000, 9000, 5}, {2000, 8000, 10}, {3000, 8500, 15}, {4096, 8800, 20}};
    struct Case { uint8_t reg16; uint16_t total; bool measured[4]; } cases[] = {
        {0x10, 5, {true, false, false, false}},
        {0x01, 0, {false, false, false, false}},  // bit 0 alone does not count here
        {0xF0, 50, {true, true, true, true}},
        {0xA5, 30, {false, true, false, true}},
        {0x00, 0, {false, false, false, false}},
    };
    for (auto c : cases) {
        PseStatus status{};
        // A nonzero start shows that the total is reset, not added to.
        status.total_power = 999;  // stale from the last pass
        applyPortMeasurements(status, c.reg16, readings);
        EXPECT_EQ(status.total_power, c.total) << std::hex << +c.reg16;
        for (int p = 0; p < kPorts; ++p) {
            const bool m = c.measured[p];
            EXPECT_EQ(status.port_current[p], m ? currentFromRaw(readings[p].current) : 0.0f) << p;
            EXPECT_EQ(status.port_voltage[p], m ? voltageFromRaw(readings[p].voltage) : 0.0f) << p;
            EXPECT_EQ(status.port_power[p], m ? readings[p].power : 0) << p;
        }
    }
}

// The readings are bytes, so four ports reach at most 4 x 255 = 1020, more than an 8-bit total
// could hold.
TEST(PortMeasurements, TotalOfFourFullPortsFitsSixteenBits) {
    const PortReadings readings[kPorts] = {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}};
    PseStatus status{};
    applyPortMeasurements(status, 0xF0, readings);
    EXPECT_EQ(status.total_power, 1020);
    char text[kStatusTextSize];
    EXPECT_EQ(formatPowerUsage(text, sizeof text, status), "1020\n");
    EXPECT_EQ(formatPowerUsageLevel(text, sizeof text, status), "8\n");
}
