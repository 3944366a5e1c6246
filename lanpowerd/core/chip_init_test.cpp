// The chip initialisation: configuration change -> register traffic.
#include "lanpowerd/core/chip_init.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// A chip that answers reads from a register array and records every access as "r 7f",
// "w 12 f3" or "pause", in the form of the simulated board's register traffic. While missing,
// every access fails as pd_read and pd_write do when the device cannot be opened, and is
// recorded as "lost".
struct FakeChip {
    uint8_t regs[256];
    std::vector<std::string> traffic;
    bool missing;
};
FakeChip chip;

uint8_t fakeRead(uint8_t reg) {
    if (chip.missing) {
        chip.traffic.push_back("lost");
        return 0;
    }
    char text[16];
    std::snprintf(text, sizeof text, "r %02x", reg);
    chip.traffic.push_back(text);
    return chip.regs[reg];
}
int fakeWrite(uint8_t reg, uint8_t value) {
    if (chip.missing) {
        chip.traffic.push_back("lost");
        return 1;
    }
    char text[16];
    std::snprintf(text, sizeof text, "w %02x %02x", reg, value);
    chip.traffic.push_back(text);
    chip.regs[reg] = value;
    return 0;
}
void fakePause() { chip.traffic.push_back("pause"); }
constexpr ChipIo kFakeIo = {fakeRead, fakeWrite, fakePause};

// PoE on, limit mode 2, all ports enabled, port 0 in mode 1, priorities 0, 1, 2, 0.
PoeConfig baseConfig() {
    PoeConfig c{};
    c.poe_admin = 1;
    c.poe_limit_mode = 2;
    for (int i = 0; i < kPorts; ++i) {
        c.port_enable[i] = 1;
        c.port_alloc[i] = static_cast<uint8_t>(0x10 + i);
    }
    c.port_mode[0] = 1;
    c.port_priority[1] = 1;
    c.port_priority[2] = 2;
    return c;
}

void resetChip() {
    chip = FakeChip{};
    chip.regs[0x7F] = 0xA6;
    chip.regs[0x7E] = 0x40;
    chip.regs[0x44] = 0x01;  // as base_config programs it
}

struct Case {
    const char* name;
    bool reinit;
    std::function<void(PoeConfig&)> setup;   // the configuration before and after
    std::function<void(PoeConfig&)> change;  // what the store change alters
    std::vector<std::string> traffic;
    uint8_t reprogrammed;
};

void none(PoeConfig&) {}

std::vector<std::string> startTraffic(std::vector<std::string> limit, const char* flag_write,
                                      const char* final_write) {
    std::vector<std::string> t = limit;
    t.insert(t.end(), {"r 7e", flag_write, "w 81 10", "w 82 11", "w 83 12", "w 84 13", "w 80 24",
                       "r 44", "w 44 01", "w 12 00", "pause", final_write, "w 14 ff"});
    return t;
}

}  // namespace

TEST(ChipInit, StoreChangeGivesRegisterTraffic) {
    const Case cases[] = {
        // Start: everything is programmed; the snapshot differs only in port_off.
        {"start, limit mode 2", false, none, none,
         startTraffic({"r 7f", "w 7f a4"}, "w 7e 41", "w 12 ff"), 0x0F},
        {"start, limit mode 4", false, [](PoeConfig& c) { c.poe_limit_mode = 4; }, none,
         startTraffic({"r 7f", "w 7f a7"}, "w 7e 41", "w 12 ff"), 0x0F},
        {"start, limit mode 3 reads 0x7F only", false, [](PoeConfig& c) { c.poe_limit_mode = 3; }, none,
         startTraffic({"r 7f"}, "w 7e 41", "w 12 ff"), 0x0F},
        {"start, 0x7E flag set clears bit 0", false, [](PoeConfig& c) { c.poe_reg7e_flag = 5; }, none,
         startTraffic({"r 7f", "w 7f a4"}, "w 7e 40", "w 12 ff"), 0x0F},
        {"start, enable 1,0,2,0 gives 0x33", false,
         [](PoeConfig& c) { c.port_enable[1] = 0, c.port_enable[2] = 2, c.port_enable[3] = 0; }, none,
         startTraffic({"r 7f", "w 7f a4"}, "w 7e 41", "w 12 33"), 0x0F},
        {"start, PoE off", false, [](PoeConfig& c) { c.poe_admin = 0; }, none, {"w 12 00"}, 0},
        {"start, PoE off leaves 0x7E alone", false, [](PoeConfig& c) { c.poe_admin = 0, c.poe_reg7e_flag = 1; },
         none, {"w 12 00"}, 0},

        // Reload: only what differs from the snapshot.
        {"reload, unchanged", true, none, none, {}, 0},
        {"reload, only port_alloc[1]", true, none, [](PoeConfig& c) { c.port_alloc[1] = 0x61; },
         {"w 82 21", "w 12 f3", "pause", "w 12 ff", "w 14 ff"}, 0x02},
        {"reload, only port_enable: no pause", true, none, [](PoeConfig& c) { c.port_enable[1] = 0; },
         {"w 12 f3", "w 14 ff"}, 0},
        {"reload, limit mode to 3", true, none, [](PoeConfig& c) { c.poe_limit_mode = 3; },
         {"r 7f", "w 12 00", "r 44", "w 44 01", "w 12 00", "pause", "w 12 ff", "w 14 ff"}, 0},
        {"reload, limit mode to 4", true, none, [](PoeConfig& c) { c.poe_limit_mode = 4; },
         {"r 7f", "w 7f a7", "w 12 00", "r 44", "w 44 01", "w 12 00", "pause", "w 12 ff", "w 14 ff"}, 0},
        {"reload, only priorities", true, none, [](PoeConfig& c) { c.port_priority[3] = 1; }, {"w 80 64"}, 0},
        {"reload, 0x7E flag", true, none, [](PoeConfig& c) { c.poe_reg7e_flag = 1; },
         {"r 7e", "w 7e 40", "w 12 00", "pause", "w 12 ff", "w 14 ff"}, 0},
        {"reload, port_mode[1] differs from the chip", true, none, [](PoeConfig& c) { c.port_mode[1] = 1; },
         {"r 44", "w 44 03", "w 12 f3", "pause", "w 12 ff", "w 14 ff"}, 0x02},
        {"reload, port_mode changed but the chip already has it", true, none,
         [](PoeConfig& c) { c.port_mode[0] = 0, chip.regs[0x44] = 0x00; }, {"r 44", "w 44 00"}, 0},
        {"reload, PoE off unchanged", true, [](PoeConfig& c) { c.poe_admin = 0; }, none, {"w 12 00"}, 0},
        {"reload, alloc and enable together", true, none,
         [](PoeConfig& c) { c.port_alloc[3] = 0x3F, c.port_enable[0] = 0; },
         {"w 84 3f", "w 12 3c", "pause", "w 12 fc", "w 14 ff"}, 0x08},
        // A port that is disabled or decided off stays in Shutdown during the pause and after it.
        {"reload, alloc[1] with port 2 decided off", true,
         [](PoeConfig& c) { c.port_enable[2] = 2, c.port_off[2] = 1; },
         [](PoeConfig& c) { c.port_alloc[1] = 0x20; },
         {"w 82 20", "w 12 c3", "pause", "w 12 cf", "w 14 ff"}, 0x02},
    };
    for (const Case& c : cases) {
        resetChip();
        PoeConfig prev = baseConfig();
        c.setup(prev);
        PoeConfig config = prev;
        c.change(config);
        // At start every port counts as previously off.
        if (!c.reinit)
            for (int i = 0; i < kPorts; ++i) prev.port_off[i] = config.port_off[i] == 0 ? 1 : 0;
        const ChipRun run = runChipConfig(config, prev, c.reinit, kFakeIo);
        EXPECT_EQ(chip.traffic, c.traffic) << c.name;
        EXPECT_EQ(run.reprogrammed, c.reprogrammed) << c.name;
        EXPECT_TRUE(run.reached) << c.name;
    }
}

TEST(ChipInit, ReloadOfPoeOffWithTheFlagChangedRewritesRegister7E) {
    resetChip();
    PoeConfig prev = baseConfig();
    prev.poe_admin = 0;
    PoeConfig config = prev;
    config.poe_reg7e_flag = 1;
    chip.regs[0x7E] = 0x41;
    runChipConfig(config, prev, true, kFakeIo);
    EXPECT_EQ(chip.traffic, (std::vector<std::string>{"w 12 00", "r 7e", "w 7e 40"}));
}

TEST(ChipInit, PriorityOutOfRangeIsReportedAndProgrammedAsZero) {
    resetChip();
    PoeConfig config = baseConfig();
    config.port_priority[2] = 3;
    PoeConfig prev = baseConfig();
    testing::internal::CaptureStdout();
    runChipConfig(config, prev, true, kFakeIo);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR]poe_config.port_priority[2]:3\n");
    EXPECT_EQ(chip.traffic, (std::vector<std::string>{"w 80 04"}));
}

// A start-up run that cannot reach the device is repeated whole by the reload checks once it
// can; until then each check costs one budget write.
TEST(ChipInit, AStartThatMissedTheDeviceIsRepeatedWholeOnceTheDeviceIsBack) {
    resetChip();
    chip.missing = true;
    Lanpower lp{};
    lp.poe_config = baseConfig();
    lp.poe_config_prev = lp.poe_config;
    for (int i = 0; i < kPorts; ++i) lp.poe_config_prev.port_off[i] = 1;  // the start snapshot
    testing::internal::CaptureStdout();
    pdInitReport(lp, false, kFakeIo);
    EXPECT_EQ(lp.chip_init_due, 1);
    chip.traffic.clear();
    pdInitRetry(lp, kFakeIo);
    pdInitRetry(lp, kFakeIo);
    EXPECT_EQ(chip.traffic, (std::vector<std::string>{"lost", "lost"}));
    EXPECT_EQ(lp.chip_init_due, 1);
    // By now the power decisions may hold a port off; the late start honours that.
    lp.poe_config.port_off[2] = 1;
    lp.poe_config_prev = lp.poe_config;

    chip.missing = false;
    chip.traffic.clear();
    pdInitRetry(lp, kFakeIo);
    std::vector<std::string> expected = {"w 89 90"};
    const std::vector<std::string> rest = startTraffic({"r 7f", "w 7f a4"}, "w 7e 41", "w 12 cf");
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(chip.traffic, expected);
    EXPECT_EQ(lp.chip_init_due, 0);
    for (int i = 0; i < kPorts; ++i) EXPECT_EQ(lp.pse_status.port_power_state[i], 1) << i;
    chip.traffic.clear();
    pdInitRetry(lp, kFakeIo);
    EXPECT_TRUE(chip.traffic.empty()) << "done once it reached the chip";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PD Init\nPD Init Done!\nPD Init\nPD Init Done!\n");
}

// A device that goes away in the middle of a run (or of a reload's run) leaves the chip with part
// of the settings: the next checks program it whole.
TEST(ChipInit, ARunThatLostTheDeviceIsDueAgain) {
    for (bool reinit : {false, true}) {
        resetChip();
        Lanpower lp{};
        lp.poe_config = baseConfig();
        lp.poe_config_prev = lp.poe_config;
        lp.poe_config.port_alloc[1] = 0x21;
        chip.missing = true;
        testing::internal::CaptureStdout();
        pdInit(lp, reinit, kFakeIo);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(lp.chip_init_due, 1) << reinit;
    }
}
