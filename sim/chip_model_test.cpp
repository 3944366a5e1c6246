// The chip model: what the registers read after devices, Operating Mode writes and settings.
#include "sim/chip_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

// Drives the model through its public calls and checks the raw register bytes, partly by
// converting them back with the daemon's formulas. Tests start from a fresh idle board, so they
// share no state. Time is passed in as offsets from this fixed instant, which lets boot delays and
// power cycles be checked to the millisecond without waiting.
constexpr uint64_t kNow = 1'800'000'000'000;

// Fields not set here stay zero: boot_ms of 0 means the device answers as soon as it is powered,
// and attached is left for chip::attach to set.
sim::Device device(uint8_t pd_class, float ma, float volts, uint8_t watts) {
    sim::Device d{};
    d.pd_class = pd_class;
    d.current_ma = ma;
    d.voltage_v = volts;
    d.power_w = watts;
    d.answers_ping = 1;
    return d;
}

sim::BoardState idle() {
    // Left uninitialized on purpose of initIdle, which overwrites the whole struct.
    sim::BoardState s;
    chip::initIdle(s);
    return s;
}

// lanpowerd's conversions, as the board's daemon computes them.
double daemonMilliamps(const sim::BoardState& s, int p) {
    // The high byte is the second register of the pair: 0x04 and 0xCD make 1229 steps, or 150.02
    // mA.
    return static_cast<float>((s.regs[0x31 + 4 * p] * 256 + s.regs[0x30 + 4 * p]) * 122.07 / 1000.0);
}
double daemonVolts(uint8_t high, uint8_t low) { return static_cast<float>((high * 256 + low) * 5.835 / 1000.0); }
std::string twoDecimals(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

TEST(ChipModel, IdleChipIsShutdownAt27DegreesAnd52Volts) {
    const sim::BoardState s = idle();
    EXPECT_EQ(s.magic, sim::kStateMagic);
    EXPECT_EQ(s.regs[0x12], 0);
    EXPECT_EQ(s.regs[0x10], 0);
    // Both nibbles are 12, one for each port sharing the register.
    EXPECT_EQ(s.regs[0x75], 0xCC) << "Shutdown ports show code 12";
    EXPECT_EQ(s.regs[0x76], 0xCC);
    EXPECT_EQ(chip::celsiusOf(s.regs[0x70]), 27);
    // 8912 steps are 52.0015 V, so the comparison is made on two decimals.
    EXPECT_EQ(twoDecimals(daemonVolts(s.regs[0x72], s.regs[0x71])), "52.00");
}

TEST(ChipModel, AutoWithAClass3DevicePowersThePortAndShutdownClearsIt) {
    sim::BoardState s = idle();
    // Attached before any mode write, to show that a device alone does not bring power.
    chip::attach(s, 0, device(3, 150.0f, 53.0f, 7), kNow);
    EXPECT_FALSE(chip::portPowered(s, 0)) << "attached to a Shutdown port: not powered";
    EXPECT_EQ(s.regs[0x75] & 0x0F, chip::kCodeDisabled);

    chip::writeRegister(s, 0x12, 0x03, kNow);  // port 0 Auto, the others Shutdown
    EXPECT_TRUE(chip::portPowered(s, 0));
    EXPECT_EQ(s.ports[0].powered_at_ms, kNow);
    // 53 V is 9083 steps, 0x237B, split over 0x32 and 0x33. Register 0x97 holds the 15 W reserved
    // for class 3, while 0x92 holds the 7 W the device draws. In 0x75 the high nibble stays 12
    // because port 1 is still in Shutdown; the last two entries check that port 1 stays at zero.
    const struct {
        uint8_t reg, value;
    } powered[] = {
        {0x10, 0x11}, {0x0C, 0x30}, {0x30, 0xCD}, {0x31, 0x04}, {0x32, 0x7B}, {0x33, 0x23},
        {0x92, 7},    {0x97, 15},   {0x75, 0xC3}, {0x76, 0xCC}, {0x0D, 0x00}, {0x34, 0x00},
    };
    for (auto c : powered) EXPECT_EQ(chip::readRegister(s, c.reg), c.value) << std::hex << int(c.reg);
    EXPECT_EQ(twoDecimals(daemonMilliamps(s, 0)), "150.02");
    EXPECT_EQ(twoDecimals(daemonVolts(s.regs[0x33], s.regs[0x32])), "53.00");

    chip::writeRegister(s, 0x12, 0x00, kNow + 5);
    EXPECT_FALSE(chip::portPowered(s, 0));
    EXPECT_EQ(s.ports[0].powered_at_ms, 0u);
    // Losing power must zero the measurements too, not just the power status.
    for (uint8_t reg : {0x10, 0x0C, 0x30, 0x31, 0x32, 0x33, 0x92, 0x97}) EXPECT_EQ(s.regs[reg], 0) << std::hex << int(reg);
    EXPECT_EQ(s.regs[0x75], 0xCC);
}

TEST(ChipModel, PowerFollowsModeAndDeviceOnEveryPort) {
    sim::BoardState s = idle();
    chip::attach(s, 1, device(0, 80.0f, 48.0f, 3), kNow);
    chip::attach(s, 2, device(4, 500.0f, 54.0f, 25), kNow);
    chip::attach(s, 3, device(2, 100.0f, 50.0f, 5), kNow);
    // Port 0 Auto without a device, port 1 Auto, port 2 Manual, port 3 Auto.
    chip::writeRegister(s, 0x12, 0xDF, kNow);
    // Port 1 contributes 0x22 and port 3 contributes 0x88.
    EXPECT_EQ(s.regs[0x10], 0xAA) << "ports 1 and 3 powered";
    EXPECT_EQ(s.regs[0x0C], 0x00);
    EXPECT_EQ(s.regs[0x0D], 0x60) << "class 0 reports code 6";
    EXPECT_EQ(s.regs[0x0E], 0x00);
    EXPECT_EQ(s.regs[0x0F], 0x20);
    EXPECT_EQ(s.regs[0x75], 0x32) << "port 0 no device (2), port 1 on (3)";
    EXPECT_EQ(s.regs[0x76], 0x34) << "port 2 attached but Manual (4), port 3 on (3)";
    // Class 0 reserves 15 W and class 2 reserves 7 W; the unpowered class 4 device on port 2 adds
    // nothing.
    EXPECT_EQ(s.regs[0x97], 15 + 7);
    EXPECT_EQ(s.regs[0x93], 3);
    EXPECT_EQ(s.regs[0x94], 0);
    EXPECT_EQ(s.regs[0x95], 5);

    chip::detach(s, 3, kNow);
    EXPECT_EQ(s.regs[0x10], 0x22);
    // The port is still in Auto, so its code becomes 2 rather than the 12 of a Shutdown port.
    EXPECT_EQ(s.regs[0x76] >> 4, chip::kCodeNoDevice);
    chip::attach(s, 0, device(1, 40.0f, 48.0f, 2), kNow);  // a device plugged into a live Auto port
    // No mode write is needed here: attach applies the stored mode itself. Ports 0 and 1 together
    // give 0x11 | 0x22.
    EXPECT_EQ(s.regs[0x10], 0x33);
    EXPECT_EQ(s.regs[0x0C], 0x10);
}

TEST(ChipModel, RegistersTheModelDoesNotDeriveKeepWhatWasWritten) {
    sim::BoardState s = idle();
    chip::writeRegister(s, 0x89, 0x2C, kNow);
    chip::writeRegister(s, 0x0C, 0x05, kNow);  // low nibble of a port status register
    chip::writeRegister(s, 0x10, 0x11, kNow);  // a raw power status, kept until the next mode write
    EXPECT_EQ(s.regs[0x89], 0x2C);
    EXPECT_EQ(s.regs[0x10], 0x11);
    // Any write to 0x12 triggers a full derive, even when the mode does not change. That replaces
    // the raw 0x10 but keeps the low nibble of 0x0C.
    chip::writeRegister(s, 0x12, 0x00, kNow);
    EXPECT_EQ(s.regs[0x89], 0x2C);
    EXPECT_EQ(s.regs[0x0C], 0x05);
    EXPECT_EQ(s.regs[0x10], 0x00);
}

TEST(ChipModel, MeasurementStepsRoundToTheNearestStep) {
    // The same input goes through both conversions: 122.07 is exactly 1000 current steps and about
    // 20920.3 voltage steps. Negative input gives 0, and 1e9 stops at the 16-bit limit.
    const struct {
        double in;
        uint16_t current, voltage;
    } cases[] = {
        {0.0, 0, 0}, {122.07, 1000, 20920}, {-5.0, 0, 0}, {1e9, 65535, 65535},
    };
    for (auto c : cases) {
        EXPECT_EQ(chip::currentSteps(c.in), c.current) << c.in;
        EXPECT_EQ(chip::voltageSteps(c.in), c.voltage) << c.in;
    }
    EXPECT_EQ(chip::currentSteps(std::nan("")), 0);
    // The tolerance is just over half a step, 0.061035 mA, the largest error rounding can cause.
    // 7999 mA is about 65528 steps, close to the top without reaching the limit.
    for (double ma : {0.5, 12.3, 150.0, 499.99, 750.0, 7999.0})
        EXPECT_LE(std::fabs(chip::currentSteps(ma) * 122.07 / 1000.0 - ma), 0.0611) << ma;
    // Half a voltage step is 0.0029175 V.
    for (double v : {44.0, 48.5, 52.0, 57.0})
        EXPECT_LE(std::fabs(chip::voltageSteps(v) * 5.835 / 1000.0 - v), 0.00292) << v;
}

TEST(ChipModel, TemperatureStepsGiveBackTheDegrees) {
    // Covers the whole range that 0 to 254 can express, so a degree the search failed to find
    // would show up here.
    for (int c = -27; c <= 216; ++c) EXPECT_EQ(chip::celsiusOf(chip::temperatureSteps(c)), c) << c;
    const struct {
        int celsius;
        uint8_t steps;
    } cases[] = {{-40, 0}, {-27, 0}, {0, 29}, {27, 57}, {216, 254}, {300, 254}};
    // -40 and 300 lie outside the range and stop at its ends. 0 degrees must give 29, although 28
    // also reads as 0 in the daemon's conversion.
    for (auto c : cases) EXPECT_EQ(chip::temperatureSteps(c.celsius), c.steps) << c.celsius;
    // boardctl's integer reading agrees where a value allows it: 29 -> 0 C, 57 -> 27 C.
    EXPECT_EQ((29 * 96) / 100 - 27, 0);
    EXPECT_EQ((57 * 96) / 100 - 27, 27);
}

TEST(ChipModel, TemperatureFailureReads255) {
    sim::BoardState s = idle();
    chip::setTemperature(s, 40);
    s.faults.temp_failure = 1;
    EXPECT_EQ(chip::readRegister(s, 0x70), 255);
    s.faults.temp_failure = 0;
    // The 40 degrees set before the fault are still stored.
    EXPECT_EQ(chip::celsiusOf(chip::readRegister(s, 0x70)), 40);
}

TEST(ChipModel, ADeviceAnswersOnceBootedAndStopsWhenUnpowered) {
    sim::BoardState s = idle();
    sim::Device d = device(2, 100.0f, 50.0f, 4);
    d.boot_ms = 3000;
    chip::attach(s, 2, d, kNow);
    EXPECT_FALSE(chip::deviceAnswers(s, 2, kNow)) << "Shutdown: no power";
    // 0x30 sets bits 4 and 5, the mode field of port 2, to Auto. Boot time runs from this write,
    // not from the attach.
    chip::writeRegister(s, 0x12, 0x30, kNow);
    EXPECT_FALSE(chip::deviceAnswers(s, 2, kNow + 2999));
    EXPECT_TRUE(chip::deviceAnswers(s, 2, kNow + 3000));
    chip::writeRegister(s, 0x12, 0x30, kNow + 4000);  // the same mode again: no power cycle
    EXPECT_TRUE(chip::deviceAnswers(s, 2, kNow + 4000));
    chip::writeRegister(s, 0x12, 0x00, kNow + 5000);
    EXPECT_FALSE(chip::deviceAnswers(s, 2, kNow + 9000));
    // Power returns at kNow + 10000, so with 3000 ms of boot the first answer is due at kNow +
    // 13000.
    chip::writeRegister(s, 0x12, 0x30, kNow + 10000);
    EXPECT_FALSE(chip::deviceAnswers(s, 2, kNow + 12999)) << "boots again after a power cycle";
    EXPECT_TRUE(chip::deviceAnswers(s, 2, kNow + 13000));

    // Changed on a booted, powered device, so this flag alone accounts for the silence.
    s.ports[2].answers_ping = 0;
    EXPECT_FALSE(chip::deviceAnswers(s, 2, kNow + 20000));
}

TEST(ChipModel, AHungDeviceAnswersAgainOnlyAfterAPowerCycle) {
    sim::BoardState s = idle();
    sim::Device d = device(2, 100.0f, 50.0f, 4);
    d.boot_ms = 3000;
    chip::attach(s, 0, d, kNow);
    chip::writeRegister(s, 0x12, 0x03, kNow);
    ASSERT_TRUE(chip::deviceAnswers(s, 0, kNow + 3000));
    EXPECT_FALSE(chip::hang(s, 1)) << "nothing attached";
    ASSERT_TRUE(chip::hang(s, 0));
    EXPECT_FALSE(chip::deviceAnswers(s, 0, kNow + 4000));
    // The port stays powered throughout, and the hung flag is cleared only when power is lost.
    chip::writeRegister(s, 0x12, 0x03, kNow + 5000);  // the same mode again: still hung
    EXPECT_FALSE(chip::deviceAnswers(s, 0, kNow + 60000));
    // This write clears the flag; the next one starts a new boot at kNow + 92000.
    chip::writeRegister(s, 0x12, 0x00, kNow + 61000);
    chip::writeRegister(s, 0x12, 0x03, kNow + 92000);
    EXPECT_FALSE(chip::deviceAnswers(s, 0, kNow + 94999)) << "boots first";
    EXPECT_TRUE(chip::deviceAnswers(s, 0, kNow + 95000));
}

TEST(ChipModel, APowerOnWithoutTheBoardClockIsStampedByTheNextBoardProcess) {
    sim::BoardState s = idle();
    // Puts every port in Auto while nothing is attached, so the power-on happens later, in attach.
    chip::writeRegister(s, 0x12, 0xFF, chip::kNoClock);
    sim::Device d = device(3, 100.0f, 50.0f, 6);
    d.boot_ms = 1000;
    d.ip = 0x0200007F;  // 127.0.0.2
    chip::attach(s, 1, d, chip::kNoClock);
    EXPECT_TRUE(chip::portPowered(s, 1));
    EXPECT_EQ(s.ports[1].powered_at_ms, chip::kPoweredAtUnknown);
    // Without a clock nothing is stamped, and an unknown start time counts as not booted.
    EXPECT_FALSE(chip::deviceAnswers(s, 1, chip::kNoClock));
    // This call stamps kNow before it checks, so the 1000 ms of boot begin here.
    EXPECT_FALSE(chip::deviceAnswers(s, 1, kNow)) << "boot starts when a board process first sees it";
    EXPECT_EQ(s.ports[1].powered_at_ms, kNow);
    EXPECT_TRUE(chip::deviceAnswers(s, 1, kNow + 1000));
    EXPECT_EQ(chip::portOfAddress(s, 0x0200007F), 1);
    EXPECT_EQ(chip::portOfAddress(s, 0x0300007F), -1);
}

}  // namespace
