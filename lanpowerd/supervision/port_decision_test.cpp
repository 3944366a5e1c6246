// The per-port power decision: the order of its reasons, the reboot and alive holds, and the
// reason it names.
#include "lanpowerd/supervision/port_decision.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(PortDecision, OrderHoldsAndReason) {
    Lanpower lp{};
    // Record 0's reboot flag changed at Monday 12:00:40.
    lp.pwr_sched[0].sched_reboot_stamp = 1120040;
    struct Case {
        const char* what;
        uint32_t admin;
        uint8_t enable, sched_on, sched_reboot, alive_off, index;
        uint32_t second_key;
        const char* reason;  // "none": powered
    } cases[] = {
        {"PoE off for the board", 0, 1, 1, 0, 0, 0, 1120000, "admin"},
        {"PoE off outranks a disabled port", 0, 0, 1, 0, 0, 0, 1120000, "admin"},
        {"port disabled", 1, 0, 1, 0, 0, 0, 1120000, "disabled"},
        {"enabled, whatever its schedule says", 1, 1, 0, 0, 0, 0, 1120000, "none"},
        {"any other enable value is on", 1, 3, 0, 0, 0, 0, 1120000, "none"},
        {"scheduled, window open", 1, 2, 1, 0, 0, 0, 1120000, "none"},
        {"scheduled, window closed", 1, 2, 0, 0, 0, 0, 1120000, "schedule"},
        {"alive check holds it off", 1, 1, 0, 0, 1, 0, 1120000, "alive-check"},
        {"reboot hold at its stamp", 1, 2, 1, 1, 0, 0, 1120040, "reboot-minute"},
        {"reboot hold 19 s later", 1, 2, 1, 1, 0, 0, 1120059, "reboot-minute"},
        {"reboot hold ends with the minute", 1, 2, 1, 1, 0, 0, 1120100, "none"},
        {"alive hold not looked at during a reboot minute", 1, 2, 1, 1, 1, 0, 1120100, "none"},
        {"reboot hold never powers a closed window", 1, 2, 0, 1, 0, 0, 1120100, "schedule"},
        {"stale reboot flag of an enabled port", 1, 1, 0, 1, 0, 0, 1120045, "reboot-minute"},
        {"index naming no record: no reboot hold", 1, 2, 1, 1, 0, 4, 1120045, "none"},
        {"index naming no record: the alive hold decides", 1, 2, 1, 1, 1, 4, 1120045, "alive-check"},
    };
    for (const Case& c : cases) {
        lp.poe_config.poe_admin = c.admin;
        lp.poe_config.port_enable[0] = c.enable;
        lp.poe_config.port_sched_on[0] = c.sched_on;
        lp.poe_config.port_sched_reboot[0] = c.sched_reboot;
        lp.poe_config.port_alive_off[0] = c.alive_off;
        lp.poe_config.port_sched_index[0] = c.index;
        const PortDecision d = decidePort(lp, 0, c.second_key);
        EXPECT_EQ(offReasonWord(d.reason), std::string(c.reason)) << c.what;
        EXPECT_EQ(d.off, std::string(c.reason) != "none") << c.what;
    }
}

TEST(PortDecision, RebootHoldStampedAtSecondZeroLastsThirtySeconds) {
    Lanpower lp{};
    lp.poe_config.poe_admin = 1;
    lp.pwr_sched[2].sched_reboot_stamp = 1120000;
    lp.poe_config.port_enable[3] = 2;
    lp.poe_config.port_sched_on[3] = 1;
    lp.poe_config.port_sched_reboot[3] = 1;
    lp.poe_config.port_sched_index[3] = 2;
    EXPECT_TRUE(decidePort(lp, 3, 1120029).off);
    EXPECT_FALSE(decidePort(lp, 3, 1120030).off);
    // The stamp taken on Saturday 23:59 says nothing about Sunday 00:00: the difference wraps.
    lp.pwr_sched[2].sched_reboot_stamp = 6235950;
    EXPECT_FALSE(decidePort(lp, 3, 0).off);
}
