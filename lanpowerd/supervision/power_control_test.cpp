// Port power control with the time passed in: the reboot hold's length, the Operating Mode value
// and its writes, writes the chip did not take, and how a pass meets the reload's chip
// programming.
#include "lanpowerd/supervision/power_control.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "lanpowerd/core/chip_init.hpp"
#include "lanpowerd/core/config_load.hpp"
#include "lanpowerd/supervision/schedule.hpp"

namespace {

// The register writes of the passes under test, and the Operating Mode register they leave.
// A write to failing_reg (0xFF: every register) does not reach the chip and is noted with a "!".
std::vector<std::string> writes;
uint8_t chip_opmode = 0;
uint8_t failing_reg = 0;

int recordWrite(uint8_t reg, uint8_t value) {
    char text[16];
    const bool fails = failing_reg == 0xFF || failing_reg == reg;
    std::snprintf(text, sizeof text, "%02x<-%02x%s", reg, value, fails ? "!" : "");
    writes.emplace_back(text);
    if (fails) return 1;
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

// The wall clock at a second of the week (Sunday 00:00:00 is 0).
timing::WeekTime atSecond(int week_second) {
    return at(week_second / 86400, week_second / 3600 % 24, week_second / 60 % 60, week_second % 60);
}

class PowerControl : public ::testing::Test {
protected:
    void SetUp() override {
        writes.clear();
        chip_opmode = 0;
        failing_reg = 0;
        lp.poe_config.poe_admin = 1;
    }
    // A poll tick's supervision at now: schedules, power control, then the end-of-tick snapshot.
    // The tick count is the second of the day, as for a clock that was never stepped, unless given.
    void tick(timing::WeekTime now) {
        const uint32_t hhmmss = now.second_key % 1000000;
        tick(now, hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100);
    }
    void tick(timing::WeekTime now, uint32_t count) {
        scheduleCheck(lp, now, count);
        applyPowerControl(lp, count, recordWrite);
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

// A reboot minute's hold lasts 30 seconds of the tick count wherever in the minute it begins,
// also past the minute's end.
TEST_F(PowerControl, ARebootHoldLastsThirtyTicks) {
    for (const int began : {0, 40}) {
        lp = Lanpower{};
        SetUp();
        rebootingAtMondayNoon();
        const int noon = 86400 + 12 * 3600;
        tick(atSecond(noon - 2));
        ASSERT_EQ(chip_opmode, 0x30);
        int second = began;
        for (; chip_opmode == 0x30 && second < began + 10; second += 2) tick(atSecond(noon + second));
        ASSERT_EQ(chip_opmode, 0x00) << "held from second " << began;
        const int held_from = second - 2;
        for (; chip_opmode == 0x00 && second < began + 90; second += 2) tick(atSecond(noon + second));
        EXPECT_EQ(second - 2 - held_from, 30) << "the hold begun at second " << began;
        EXPECT_EQ(lp.pwr_sched[1].hold_began, static_cast<uint32_t>(noon - 86400 + held_from));
    }
}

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
        EXPECT_EQ(planPowerControl(lp).switched_on, c.switched_on) << c.what;
        applyPowerControl(lp, 0, recordWrite);
        EXPECT_EQ(writes, c.writes) << c.what;
        // Later passes write only on a changed decision.
        writes.clear();
        lp.poe_config_prev = lp.poe_config;
        applyPowerControl(lp, 0, recordWrite);
        EXPECT_TRUE(writes.empty()) << c.what;
    }
}

TEST_F(PowerControl, PoeOffClearsEveryFieldInOneWrite) {
    allOn();
    lp.poe_config.poe_admin = 0;
    const PowerPlan plan = planPowerControl(lp);
    EXPECT_EQ(plan.switched_on, 0);
    applyPowerControl(lp, 0, recordWrite);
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
    EXPECT_EQ(planPowerControl(lp).switched_on, 0b1000) << "only the port switched on is reset";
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
    applyPowerControl(lp, 0, recordWrite);
    EXPECT_EQ(lp.opmode_written, 0x00);
    EXPECT_TRUE(writes.empty());
}

// The chip away for the two passes from the one whose decision changes, then back: each pass
// tries the write again (and not its commit), the switch shows nowhere until the chip took it,
// and the first pass after the return leaves the register as the decisions say. Port 0 follows
// Monday 08:00 to 18:00, port 1 is enabled.
TEST_F(PowerControl, AWriteTheChipDidNotTakeIsRepeatedUntilItDoes) {
    struct Case {
        const char* what;
        int start;  // second of the week of the last pass before the change
        std::function<void(Lanpower&)> change;
        uint8_t before, after;
        int switched_on;  // the port whose alive check starts afresh, or -1
    } cases[] = {
        {"a window opens", 86400 + 7 * 3600 + 59 * 60 + 58, nullptr, 0x0C, 0x0F, 0},
        {"a window closes", 86400 + 17 * 3600 + 59 * 60 + 58, nullptr, 0x0F, 0x0C, -1},
        {"the alive check's power cycle ends", 86400 + 10 * 3600,
         [](Lanpower& l) { l.poe_config.port_alive_off[1] = 0; }, 0x03, 0x0F, 1},
    };
    for (const Case& c : cases) {
        lp = Lanpower{};
        SetUp();
        lp.pwr_sched[0].sched_mode[0] = 1;
        lp.pwr_sched[0].sched_start[0] = 10800;
        lp.pwr_sched[0].sched_end[0] = 11800;
        lp.poe_config.port_enable[0] = 2;
        lp.poe_config.port_enable[1] = 1;
        lp.poe_config.port_alive_retry[0] = lp.poe_config.port_alive_retry[1] = 5;
        if (c.change) lp.poe_config.port_alive_off[1] = 1;
        takeStartSnapshot(lp);
        tick(atSecond(c.start - 2));
        tick(atSecond(c.start));
        ASSERT_EQ(chip_opmode, c.before) << c.what;
        const PoeConfig shown = lp.poe_config;
        if (c.change) c.change(lp);
        failing_reg = 0xFF;
        for (int pass = 1; pass <= 2; ++pass) {
            writes.clear();
            if (c.switched_on >= 0) lp.alive_state.retry[c.switched_on] = 99;
            tick(atSecond(c.start + 2 * pass));
            char attempt[16];
            std::snprintf(attempt, sizeof attempt, "12<-%02x!", c.after);
            EXPECT_EQ(writes, std::vector<std::string>{attempt}) << c.what << ", pass " << pass;
            EXPECT_EQ(lp.opmode_written, c.before) << c.what;
            EXPECT_EQ(lp.opmode_resync, 1) << c.what;
            for (int i = 0; i < kPorts; ++i) EXPECT_EQ(lp.poe_config.port_off[i], shown.port_off[i]) << c.what;
            if (c.switched_on >= 0) EXPECT_EQ(lp.alive_state.retry[c.switched_on], 5) << c.what;
        }
        failing_reg = 0;
        writes.clear();
        tick(atSecond(c.start + 6));
        char written[16];
        std::snprintf(written, sizeof written, "12<-%02x", c.after);
        EXPECT_EQ(writes, (std::vector<std::string>{written, "14<-ff"})) << c.what;
        EXPECT_EQ(chip_opmode, c.after) << c.what;
        for (int i = 0; i < kPorts; ++i)
            EXPECT_EQ(lp.poe_config.port_off[i], (c.after >> (2 * i) & 3) == 0 ? 1 : 0) << c.what << " port " << i;
        writes.clear();
        tick(atSecond(c.start + 8));
        EXPECT_TRUE(writes.empty()) << c.what << ": written again once taken";
    }
}

// A commit the chip did not take is repeated with its register write; a pass asked to bring the
// register in line (the chip was away) writes it once, whatever changed, as soon as the tick's
// accesses are answered.
TEST_F(PowerControl, AFailedCommitAndAResyncWriteTheRegisterAgain) {
    allOn();
    lp.poe_config.port_enable[2] = 0;
    failing_reg = 0x14;
    applyPowerControl(lp, 0, recordWrite);
    lp.poe_config_prev = lp.poe_config;
    EXPECT_EQ(writes, (std::vector<std::string>{"12<-cf", "14<-ff!"}));
    EXPECT_EQ(lp.poe_config.port_off[2], 0) << "not switched while uncommitted";
    failing_reg = 0;
    writes.clear();
    applyPowerControl(lp, 0, recordWrite);
    lp.poe_config_prev = lp.poe_config;
    EXPECT_EQ(writes, (std::vector<std::string>{"12<-cf", "14<-ff"}));
    EXPECT_EQ(lp.poe_config.port_off[2], 1);

    writes.clear();
    chip_opmode = 0;  // the chip reset while it was away
    lp.opmode_resync = 1;
    applyPowerControl(lp, 0, recordWrite, false);
    EXPECT_TRUE(writes.empty()) << "not while the tick's accesses go unanswered";
    applyPowerControl(lp, 0, recordWrite, true);
    EXPECT_EQ(writes, (std::vector<std::string>{"12<-cf", "14<-ff"}));
    EXPECT_EQ(chip_opmode, 0xCF);
    writes.clear();
    applyPowerControl(lp, 0, recordWrite);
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
    EXPECT_EQ(chip_opmode, 0x00) << "the hold begun at 12:00:00 still holds it";
    tick(at(1, 12, 0, 28));
    EXPECT_EQ(chip_opmode, 0x00);
    tick(at(1, 12, 0, 30));
    EXPECT_EQ(chip_opmode, 0x30);
}

// A step of the wall clock (an NTP correction) in or around the reboot minute: passes every two
// ticks from 11:59:50, the clock stepped by the given seconds at the given tick (0 is the
// minute's first). The port is switched off once and on once, 30 ticks later.
TEST_F(PowerControl, AClockStepHoldsThePortOnceForThirtyTicks) {
    struct Step { const char* what; int at; int by; int again_at; } steps[] = {
        {"no step", 0, 0, 0},
        {"back 6 s just after 12:00:00, into 11:59", 2, -6, 0},
        {"back 3 s inside the hold", 10, -3, 0},
        {"back 25 s inside the hold", 26, -25, 0},
        {"back 25 s after the hold", 40, -25, 0},
        {"forward 25 s inside the hold", 4, 25, 0},
        {"forward 25 s past the minute's end", 20, 25, 0},
        {"out of the minute and into it twice", 2, -15, 18},
    };
    const int noon = 86400 + 12 * 3600;  // Monday 12:00:00 as a second of the week
    for (const Step& step : steps) {
        lp = Lanpower{};
        SetUp();
        rebootingAtMondayNoon();
        int offset = 0, offs = 0, ons = 0, off_at = 0, on_at = 0;
        bool on = true;
        for (int t = -10; t <= 120; t += 2) {
            if (t == step.at || (step.again_at != 0 && t == step.again_at)) offset += step.by;
            tick(atSecond(noon + t + offset), static_cast<uint32_t>(12 * 3600 + t));
            const bool now_on = chip_opmode == 0x30;
            if (on && !now_on) ++offs, off_at = t;
            if (!on && now_on) ++ons, on_at = t;
            on = now_on;
        }
        EXPECT_EQ(offs, 1) << step.what;
        EXPECT_EQ(ons, 1) << step.what;
        EXPECT_EQ(on_at - off_at, 30) << step.what;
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
