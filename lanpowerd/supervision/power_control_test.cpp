// Port power control with the time passed in: the Operating Mode value and its writes, and how
// a pass meets the reload's chip programming.
#include "lanpowerd/supervision/power_control.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lanpowerd/core/chip_init.hpp"
#include "lanpowerd/core/config_load.hpp"
#include "lanpowerd/supervision/schedule.hpp"

namespace {

// The register writes of the passes under test, and the Operating Mode register they leave.
std::vector<std::string> writes;
uint8_t chip_opmode = 0;

int recordWrite(uint8_t reg, uint8_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x<-%02x", reg, value);
    writes.emplace_back(text);
    if (reg == 0x12) chip_opmode = value;
    return 0;
}

timing::WeekTime at(int wday, int hour, int minute, int second) {
    std::tm t{};
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timing::weekTime(t);
}

class PowerControl : public ::testing::Test {
protected:
    void SetUp() override {
        writes.clear();
        chip_opmode = 0;
        lp.poe_config.poe_admin = 1;
    }
    // A poll tick's supervision at now: schedules, power control, then the end-of-tick snapshot.
    void tick(timing::WeekTime now) {
        scheduleCheck(lp, now);
        applyPowerControl(lp, now, 0, recordWrite);
        lp.poe_config_prev = lp.poe_config;
    }
    // Port 2 follows record 1, always on with a reboot minute Monday 12:00; the start's snapshot.
    void rebootingAtMondayNoon() {
        lp.pwr_sched[1].sched_mode[0] = 4;
        lp.pwr_sched[1].sched_reboot[0] = 11200;
        lp.poe_config.port_enable[2] = 2;
        lp.poe_config.port_sched_index[2] = 1;
        takeStartSnapshot(lp);
    }
    // Every port on, as after a pass that powered them all.
    void allOn() {
        for (int i = 0; i < kPorts; ++i) lp.poe_config.port_enable[i] = 1;
        lp.opmode_written = 0xFF;
        lp.opmode_synced = 1;
        lp.poe_config_prev = lp.poe_config;
    }
    Lanpower lp{};
};

TEST_F(PowerControl, FirstPassAfterStart) {
    struct Case {
        const char* what;
        uint32_t admin;
        uint8_t enable[kPorts];
        uint8_t sched_on[kPorts];
        std::vector<std::string> writes;
        uint8_t switched_on;
    } cases[] = {
        {"every port disabled", 1, {0, 0, 0, 0}, {0, 0, 0, 0}, {}, 0},
        {"PoE off", 0, {1, 1, 2, 2}, {1, 1, 1, 1}, {}, 0},
        {"enabled ports are switched on", 1, {1, 0, 1, 0}, {0, 0, 0, 0}, {"12<-33", "14<-ff"}, 0b0101},
        {"scheduled port inside its window", 1, {2, 0, 0, 0}, {1, 0, 0, 0}, {"12<-03", "14<-ff"}, 0b0001},
        // The start-up powered it; no decision changes, but the register must follow the schedule.
        {"scheduled port outside its window", 1, {0, 0, 2, 0}, {0, 0, 0, 0}, {"12<-00", "14<-ff"}, 0},
    };
    for (const Case& c : cases) {
        lp = Lanpower{};
        writes.clear();
        lp.poe_config.poe_admin = c.admin;
        for (int i = 0; i < kPorts; ++i) {
            lp.poe_config.port_enable[i] = c.enable[i];
            lp.poe_config.port_sched_on[i] = c.sched_on[i];
        }
        takeStartSnapshot(lp);
        EXPECT_EQ(planPowerControl(lp, 1080000).switched_on, c.switched_on) << c.what;
        applyPowerControl(lp, at(1, 8, 0, 0), 0, recordWrite);
        EXPECT_EQ(writes, c.writes) << c.what;
        // Later passes write only on a changed decision.
        writes.clear();
        lp.poe_config_prev = lp.poe_config;
        applyPowerControl(lp, at(1, 8, 0, 2), 0, recordWrite);
        EXPECT_TRUE(writes.empty()) << c.what;
    }
}

TEST_F(PowerControl, PoeOffClearsEveryFieldInOneWrite) {
    allOn();
    lp.poe_config.poe_admin = 0;
    const PowerPlan plan = planPowerControl(lp, 1080000);
    EXPECT_EQ(plan.switched_on, 0);
    applyPowerControl(lp, at(1, 8, 0, 0), 0, recordWrite);
    EXPECT_EQ(lp.opmode_written, 0);
    EXPECT_EQ(writes, (std::vector<std::string>{"12<-00", "14<-ff"}));
}

TEST_F(PowerControl, OneWritePairPerPassAndOnlyWhenTheValueChanges) {
    allOn();
    tick(at(1, 8, 0, 0));
    EXPECT_TRUE(writes.empty()) << "nothing changed";

    // Port 1 goes off and port 3 comes back in the same pass: one write of each register.
    lp.poe_config.port_alive_off[3] = 1;
    tick(at(1, 8, 0, 2));
    writes.clear();
    lp.poe_config.port_alive_off[3] = 0;
    lp.poe_config.port_enable[1] = 0;
    EXPECT_EQ(planPowerControl(lp, 1080004).switched_on, 0b1000) << "only the port switched on is reset";
    tick(at(1, 8, 0, 4));
    EXPECT_EQ(writes, (std::vector<std::string>{"12<-f3", "14<-ff"}));
    EXPECT_EQ(lp.opmode_written, 0xF3);
}

TEST_F(PowerControl, ClearingNeverSetsAFieldThatWasNotOn) {
    // A port decided on in the snapshot but whose field is 0 (the invariant broken): switching it
    // off leaves the field 0, where toggling would turn it to Auto.
    lp.poe_config.port_enable[0] = 0;
    lp.poe_config_prev.port_off[0] = 0;
    lp.opmode_written = 0x00;
    lp.opmode_synced = 1;
    applyPowerControl(lp, at(1, 8, 0, 0), 0, recordWrite);
    EXPECT_EQ(lp.opmode_written, 0x00);
    EXPECT_TRUE(writes.empty());
}

// The reload: the store's new values, the records' minute evaluation forgotten, the chip's
// Operating Mode programmed from the configuration and the last decisions, the new snapshot.
void reload(Lanpower& lp) {
    lp.sched_last_minute = 0;
    chip_opmode = lp.poe_config.poe_admin == 0 ? 0 : wantedOperatingMode(lp.poe_config);
    lp.poe_config_prev = lp.poe_config;
}

TEST_F(PowerControl, ReloadInAnOffWindowKeepsThePortOffUntilTheWindowOpens) {
    // Port 0 follows Monday 08:00 to 18:00; port 1 is always on.
    lp.pwr_sched[0].sched_mode[0] = 1;
    lp.pwr_sched[0].sched_start[0] = 10800;
    lp.pwr_sched[0].sched_end[0] = 11800;
    lp.poe_config.port_enable[0] = 2;
    lp.poe_config.port_enable[1] = 1;
    takeStartSnapshot(lp);
    tick(at(1, 7, 58, 0));
    EXPECT_EQ(chip_opmode, 0x0C);
    reload(lp);
    EXPECT_EQ(chip_opmode, 0x0C) << "the reload does not power the port in its off-window";
    tick(at(1, 7, 59, 58));
    EXPECT_EQ(chip_opmode, 0x0C);
    tick(at(1, 8, 0, 0));
    EXPECT_EQ(chip_opmode, 0x0F);
}

TEST_F(PowerControl, ReloadDuringARebootHoldDoesNotPowerThePortEarly) {
    rebootingAtMondayNoon();
    tick(at(1, 11, 59, 58));
    EXPECT_EQ(chip_opmode, 0x30);
    tick(at(1, 12, 0, 0));
    EXPECT_EQ(chip_opmode, 0x00);
    reload(lp);
    tick(at(1, 12, 0, 12));
    EXPECT_EQ(chip_opmode, 0x00) << "the stamp of 12:00:00 still holds it";
    EXPECT_EQ(lp.pwr_sched[1].sched_reboot_stamp, 1120000U);
    tick(at(1, 12, 0, 28));
    EXPECT_EQ(chip_opmode, 0x00);
    tick(at(1, 12, 0, 30));
    EXPECT_EQ(chip_opmode, 0x30);
}

// A step back inside the reboot minute (an NTP correction) and the clock then running on past
// the stamp again: the port is switched off once and on once.
TEST_F(PowerControl, AClockSteppedBackInARebootMinuteCyclesThePortOnce) {
    rebootingAtMondayNoon();
    struct Step { int second; uint8_t opmode; } steps[][8] = {
        // Stamped at 12:00:10; at 12:00:20 the clock goes back to 12:00:04 and runs on.
        {{10, 0x00}, {20, 0x00}, {4, 0x30}, {6, 0x30}, {10, 0x30}, {12, 0x30}, {40, 0x30}, {59, 0x30}},
        // Back twice: behind the stamp, then to where the hold would still run.
        {{10, 0x00}, {14, 0x00}, {2, 0x30}, {8, 0x30}, {0, 0x30}, {12, 0x30}, {30, 0x30}, {58, 0x30}},
    };
    int week = 1;
    for (const auto& run : steps) {
        tick(at(week, 11, 59, 58));
        EXPECT_EQ(chip_opmode, 0x30);
        writes.clear();
        for (const Step& step : run) {
            tick(at(week, 12, 0, step.second));
            EXPECT_EQ(chip_opmode, step.opmode) << "day " << week << " at 12:00:" << step.second;
        }
        // One switch off and one switch on, each a register write and its commit.
        EXPECT_EQ(writes.size(), 4U) << "day " << week;
        tick(at(week, 12, 1, 0));
        EXPECT_EQ(chip_opmode, 0x30);
        ++week;
        lp.pwr_sched[1].sched_reboot[0] = static_cast<uint16_t>(week * 10000 + 1200);
    }
}

// A port taken out of schedule mode during its reboot minute: the alive check's power cycle
// switches it again, and no reboot hold comes back later.
TEST_F(PowerControl, APortLeavingScheduleModeInItsRebootMinuteKeepsNoRebootFlag) {
    rebootingAtMondayNoon();
    tick(at(1, 11, 59, 58));
    tick(at(1, 12, 0, 0));
    EXPECT_EQ(chip_opmode, 0x00);
    lp.poe_config.port_enable[2] = 1;
    reload(lp);
    tick(at(1, 12, 0, 40));
    EXPECT_EQ(lp.poe_config.port_sched_reboot[2], 0);
    EXPECT_EQ(lp.poe_config.port_sched_on[2], 0);
    EXPECT_EQ(chip_opmode, 0x30);
    lp.poe_config.port_alive_off[2] = 1;  // a failed alive round
    tick(at(1, 12, 5, 0));
    EXPECT_EQ(chip_opmode, 0x00) << "the alive check's hold switches the port";
    lp.poe_config.port_alive_off[2] = 0;
    tick(at(1, 12, 5, 32));
    EXPECT_EQ(chip_opmode, 0x30);
}

TEST_F(PowerControl, AfterAReloadAndOnePassTheChipHoldsOpmodeWritten) {
    struct Case {
        const char* what;
        uint8_t enable[kPorts];
        uint32_t admin;
    } cases[] = {
        {"ports disabled", {0, 1, 0, 1}, 1},
        {"ports enabled again", {1, 1, 1, 1}, 1},
        {"a port scheduled outside its window", {2, 1, 1, 1}, 1},
        {"PoE off", {1, 1, 1, 1}, 0},
        {"PoE on again", {1, 1, 1, 1}, 1},
        {"everything off", {0, 0, 0, 0}, 1},
        // Any value but 0 and 2 powers a port: the reload must not leave it in Shutdown.
        {"ports enabled with 3 and 255", {3, 255, 1, 0}, 1},
    };
    lp.poe_config.port_enable[0] = 1;
    lp.poe_config.port_enable[1] = 1;
    takeStartSnapshot(lp);
    tick(at(3, 10, 0, 0));
    uint32_t second = 2;
    for (const Case& c : cases) {
        for (int i = 0; i < kPorts; ++i) lp.poe_config.port_enable[i] = c.enable[i];
        lp.poe_config.poe_admin = c.admin;
        reload(lp);
        tick(at(3, 10, 0, static_cast<int>(second)));
        second += 2;
        EXPECT_EQ(chip_opmode, lp.opmode_written) << c.what;
        for (int i = 0; i < kPorts; ++i)
            EXPECT_EQ((lp.opmode_written >> (2 * i)) & 3, lp.poe_config.port_off[i] ? 0 : 3) << c.what << " port " << i;
    }
}

}  // namespace
