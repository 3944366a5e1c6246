// The chip model: derives the port registers from the Operating Mode register and the devices.
#include "sim/chip_model.hpp"

#include <cmath>
#include <cstring>
#include <ctime>

namespace chip {
namespace {

// Keeps a simulated chip's register array in step with the devices on its four ports. Attaching,
// detaching and writing the Operating Mode register go through applyPortPower, which settles which
// ports have power and then has derive rebuild the registers that depend on it. There is no
// separate power flag: an attached device with a nonzero powered_at_ms is powered, and boot time
// is counted from that same field. The caller owns the BoardState and runs initIdle on it first.
constexpr uint8_t kRegPortStatusBase = 0x0C;
constexpr uint8_t kRegPowerStatus = 0x10;
constexpr uint8_t kRegOperatingMode = 0x12;
constexpr uint8_t kRegMeasureBase = 0x30;  // per port: current low, high, voltage low, high
constexpr uint8_t kRegTemperature = 0x70;
constexpr uint8_t kRegSupplyLow = 0x71;
constexpr uint8_t kRegSupplyHigh = 0x72;
constexpr uint8_t kRegStatusCodes01 = 0x75;
constexpr uint8_t kRegPortPowerBase = 0x92;
constexpr uint8_t kRegReservedPower = 0x97;
constexpr uint8_t kModeShutdown = 0;
constexpr uint8_t kModeAuto = 3;

// 150 mA at 0.12207 per step is 1228.8, which rounds to 1229 (0x04CD).
uint16_t steps16(double value, double step) {
    const double n = std::round(value / step);
    if (!(n > 0)) return 0;  // negative and NaN alike
    // The limit comes before the cast because converting an out-of-range double to uint16_t is
    // undefined.
    return n >= 65535.0 ? 65535 : static_cast<uint16_t>(n);
}

void put16(sim::BoardState& s, uint8_t low_reg, uint16_t value) {
    s.regs[low_reg] = static_cast<uint8_t>(value & 0xFF);
    s.regs[low_reg + 1] = static_cast<uint8_t>(value >> 8);
}

// The order of the tests matters: Shutdown is checked before attachment, so an empty port in
// Shutdown reads 12, not 2.
uint8_t statusCode(const sim::BoardState& s, int port) {
    if (portPowered(s, port)) return kCodeOn;
    if (portMode(s, port) == kModeShutdown) return kCodeDisabled;
    return s.ports[port].attached ? kCodeOff : kCodeNoDevice;
}

// Recomputes every register the model owns from the power state of the ports.
void derive(sim::BoardState& s) {
    uint8_t power_status = 0;
    unsigned reserved = 0;
    for (int p = 0; p < 4; ++p) {
        const sim::Device& d = s.ports[p];
        const bool on = portPowered(s, p);
        // Port p sets bit p and bit p + 4, so port 1 alone gives 0x22.
        if (on) power_status |= static_cast<uint8_t>((1u << p) | (1u << (p + 4)));
        uint8_t& port_status = s.regs[kRegPortStatusBase + p];
        // The low nibble is not derived, so a value written there survives.
        port_status = static_cast<uint8_t>((on ? classCode(d.pd_class) << 4 : 0) | (port_status & 0x0F));
        uint8_t& codes = s.regs[kRegStatusCodes01 + p / 2];
        // Two ports share a code register: the even port has the low nibble, the odd port the high
        // one.
        const int shift = (p % 2) * 4;
        codes = static_cast<uint8_t>((codes & ~(0x0F << shift)) | (statusCode(s, p) << shift));
        const uint8_t base = static_cast<uint8_t>(kRegMeasureBase + 4 * p);
        put16(s, base, on ? currentSteps(d.current_ma) : 0);
        put16(s, static_cast<uint8_t>(base + 2), on ? voltageSteps(d.voltage_v) : 0);
        s.regs[kRegPortPowerBase + p] = on ? d.power_w : 0;
        if (on) reserved += reservedWatts(d.pd_class);
    }
    s.regs[kRegPowerStatus] = power_status;
    s.regs[kRegReservedPower] = static_cast<uint8_t>(reserved > 255 ? 255 : reserved);
}

// Powers the ports in Auto mode with a device attached, unpowers the others, then derives.
void applyPortPower(sim::BoardState& s, uint64_t now_ms) {
    for (int p = 0; p < 4; ++p) {
        sim::Device& d = s.ports[p];
        // Manual and the other non-Auto modes give no power, even with a device attached.
        const bool want = d.attached && portMode(s, p) == kModeAuto;
        if (!want) {
            d.powered_at_ms = 0;
            d.hung = 0;  // losing power is what brings a hung device back
        }
        else if (d.powered_at_ms == 0)
            d.powered_at_ms = now_ms == kNoClock ? kPoweredAtUnknown : now_ms;
    }
    // Runs after the loop because it reads the powered_at_ms values just settled.
    derive(s);
}

}  // namespace

uint64_t nowMillis() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

uint16_t currentSteps(double milliamps) { return steps16(milliamps, 0.12207); }
uint16_t voltageSteps(double volts) { return steps16(volts, 0.005835); }

int celsiusOf(uint8_t steps) { return static_cast<int>(static_cast<double>(steps) * 0.96 - 27.0); }

// Searches for the register value by trying the forward conversion, since truncation toward zero
// makes it uneven: both 28 and 29 read as 0 degrees.
uint8_t temperatureSteps(int celsius) {
    if (celsius <= celsiusOf(0)) return 0;
    if (celsius >= celsiusOf(254)) return 254;
    int first = -1;
    for (int raw = 0; raw <= 254; ++raw) {
        if (celsiusOf(static_cast<uint8_t>(raw)) != celsius) continue;
        // Prefers a value on which the integer form agrees: for 0 degrees, 28 gives -1 and 29
        // gives 0, so 29 wins. For -1 no value satisfies both, and the first match, 27, is
        // returned.
        if ((raw * 96) / 100 - 27 == celsius) return static_cast<uint8_t>(raw);
        if (first < 0) first = raw;
    }
    return static_cast<uint8_t>(first);
}

uint8_t classCode(uint8_t pd_class) { return pd_class == 0 ? 6 : pd_class; }

uint8_t reservedWatts(uint8_t pd_class) {
    constexpr uint8_t kWatts[] = {15, 4, 7, 15, 30};
    // A class beyond the table reserves nothing.
    return pd_class < sizeof kWatts ? kWatts[pd_class] : 0;
}

void initIdle(sim::BoardState& s) {
    // Zero bytes already mean no device, no power and Shutdown on every port; derive then turns
    // that into status codes.
    std::memset(&s, 0, sizeof s);
    s.magic = sim::kStateMagic;
    s.version = sim::kStateVersion;
    s.time_speed = 1;
    setTemperature(s, 27);
    setSupply(s, 52.0);
    derive(s);
}

uint8_t readRegister(const sim::BoardState& s, uint8_t reg) {
    // The fault masks the read and leaves the stored value alone, so clearing it brings the
    // temperature back.
    if (reg == kRegTemperature && s.faults.temp_failure) return 255;
    return s.regs[reg];
}

void writeRegister(sim::BoardState& s, uint8_t reg, uint8_t value, uint64_t now_ms) {
    // Stored before applyPortPower, which reads the modes from this register. A value written to a
    // derived register lasts until the next derive.
    s.regs[reg] = value;
    if (reg == kRegOperatingMode) applyPortPower(s, now_ms);
}

bool attach(sim::BoardState& s, int port, const sim::Device& device, uint64_t now_ms) {
    if (port < 0 || port > 3) return false;
    s.ports[port] = device;
    s.ports[port].attached = 1;
    // Clears any time carried in by the caller's copy, so a device put on a live Auto port starts
    // a fresh boot.
    s.ports[port].powered_at_ms = 0;
    applyPortPower(s, now_ms);
    return true;
}

bool hang(sim::BoardState& s, int port) {
    if (port < 0 || port > 3 || !s.ports[port].attached) return false;
    s.ports[port].hung = 1;
    return true;
}

bool detach(sim::BoardState& s, int port, uint64_t now_ms) {
    if (port < 0 || port > 3) return false;
    s.ports[port] = sim::Device{};
    applyPortPower(s, now_ms);
    return true;
}

uint8_t setTemperature(sim::BoardState& s, int celsius) {
    s.regs[kRegTemperature] = temperatureSteps(celsius);
    return s.regs[kRegTemperature];
}

uint16_t setSupply(sim::BoardState& s, double volts) {
    // 52 V gives 8912 steps, stored as 0xD0 low and 0x22 high.
    const uint16_t raw = voltageSteps(volts);
    s.regs[kRegSupplyLow] = static_cast<uint8_t>(raw & 0xFF);
    s.regs[kRegSupplyHigh] = static_cast<uint8_t>(raw >> 8);
    return raw;
}

uint8_t portMode(const sim::BoardState& s, int port) {
    // Two bits per port, port 0 lowest: 0xDF gives modes 3, 3, 1, 3 for ports 0 to 3.
    return static_cast<uint8_t>((s.regs[kRegOperatingMode] >> (2 * port)) & 3);
}

bool portPowered(const sim::BoardState& s, int port) {
    // kPoweredAtUnknown is nonzero, so a port awaiting its time stamp counts as powered.
    return s.ports[port].attached && s.ports[port].powered_at_ms != 0;
}

void stampClock(sim::BoardState& s, uint64_t now_ms) {
    if (now_ms == kNoClock) return;
    for (sim::Device& d : s.ports)
        if (d.powered_at_ms == kPoweredAtUnknown) d.powered_at_ms = now_ms;
}

bool deviceAnswers(sim::BoardState& s, int port, uint64_t now_ms) {
    if (port < 0 || port > 3) return false;
    stampClock(s, now_ms);
    const sim::Device& d = s.ports[port];
    // The unknown time must be excluded before the sum below: UINT64_MAX plus a boot_ms of 1000
    // wraps to 999, and the device would seem booted.
    if (!portPowered(s, port) || !d.answers_ping || d.hung || d.powered_at_ms == kPoweredAtUnknown) return false;
    return now_ms >= d.powered_at_ms + d.boot_ms;
}

int portOfAddress(const sim::BoardState& s, uint32_t ip) {
    for (int p = 0; p < 4; ++p)
        if (s.ports[p].attached && s.ports[p].ip == ip) return p;
    return -1;
}

}  // namespace chip
