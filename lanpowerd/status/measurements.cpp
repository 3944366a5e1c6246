// Measurements over pd_read. Built with floating-point contraction off: a fused multiply-add
// would skip the rounding between the steps and change the published digits.
#include "lanpowerd/status/measurements.hpp"

#include "pse/register_access.hpp"
#include "pse/registers.hpp"

namespace {

constexpr uint8_t kTemperatureFailed = 255;
constexpr double kTemperatureStep = 0.96;     // degrees per step
constexpr double kTemperatureOffset = 27.0;   // degrees at raw 0, below zero
constexpr double kCurrentStep = 122.07;       // microamperes per step
constexpr double kVoltageStep = 5.835;        // millivolts per step
constexpr double kMilli = 1000.0;

uint16_t word(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high * 256 + low); }

// The two bytes of a port register pair, low byte (at reg) read first.
uint16_t readPair(uint8_t low_register) {
    const uint8_t low = pd_read(low_register);
    const uint8_t high = pd_read(static_cast<uint8_t>(low_register + 1));
    return word(high, low);
}

}  // namespace

int32_t temperatureFromRaw(uint8_t raw) {
    double degrees = static_cast<double>(raw) * kTemperatureStep;
    degrees = degrees - kTemperatureOffset;
    return static_cast<int32_t>(degrees);  // toward zero: -0.12 gives 0, not -1
}

float currentFromRaw(uint16_t raw) {
    double microamperes = static_cast<double>(raw) * kCurrentStep;
    return static_cast<float>(microamperes / kMilli);
}

float voltageFromRaw(uint16_t raw) {
    double millivolts = static_cast<double>(raw) * kVoltageStep;
    return static_cast<float>(millivolts / kMilli);
}

bool portMeasured(uint8_t power_status, int p) { return (power_status & (1U << (4 + p))) != 0; }

bool applyTemperature(PseStatus& status, uint8_t raw) {
    if (raw == kTemperatureFailed) return true;
    status.temperature = temperatureFromRaw(raw);
    return false;
}

void applyPortMeasurements(PseStatus& status, uint8_t power_status, const PortReadings (&readings)[kPorts]) {
    status.total_power = 0;
    for (int p = 0; p < kPorts; ++p) {
        if (!portMeasured(power_status, p)) {
            status.port_current[p] = 0;
            status.port_voltage[p] = 0;
            status.port_power[p] = 0;
            continue;
        }
        status.port_current[p] = currentFromRaw(readings[p].current);
        status.port_voltage[p] = voltageFromRaw(readings[p].voltage);
        status.port_power[p] = readings[p].power;
        status.total_power = static_cast<uint16_t>(status.total_power + readings[p].power);
    }
}

bool readTemperature(PseStatus& status) { return applyTemperature(status, pd_read(reg::kTemperature)); }

void readPowerBudget(PseStatus& status) { status.power_budget = pd_read(reg::kPowerBudget); }

void measurePorts(PseStatus& status) {
    const uint8_t power_status = pd_read(reg::kPowerStatus);
    PortReadings readings[kPorts] = {};
    for (int p = 0; p < kPorts; ++p) {
        if (!portMeasured(power_status, p)) continue;  // its registers are not read
        readings[p].current = readPair(static_cast<uint8_t>(reg::kPortCurrentBase + 4 * p));
        readings[p].voltage = readPair(static_cast<uint8_t>(reg::kPortVoltageBase + 4 * p));
        readings[p].power = pd_read(static_cast<uint8_t>(reg::kPortPowerBase + p));
    }
    applyPortMeasurements(status, power_status, readings);
}

void readSupplyVoltage(PseStatus& status) {
    // High byte first here, unlike the port pairs.
    const uint8_t high = pd_read(reg::kSupplyVoltageHigh);
    const uint8_t low = pd_read(reg::kSupplyVoltageLow);
    status.supply_voltage = voltageFromRaw(word(high, low));
}
