// The per-port power decision: the order of its reasons, the reboot and alive holds, and the
// reason it names.
#include "lanpowerd/supervision/port_decision.hpp"

#include <gtest/gtest.h>

#include <string>

// Sends port 0 through decidePort with one combination of inputs per row. With the reboot flag and
// the alive hold both up and no hold running, index 0 gives "none", because the flag hides the
// alive hold; index 4 gives "alive-check", because a missing record returns before the flag is
// tested.
TEST(PortDecision, OrderHoldsAndReason) {
    Lanpower lp{};
    struct Case {
        const char* what;
        uint32_t admin;
        uint8_t enable, sched_on, sched_reboot, alive_off, index, hold_running;
        const char* reason;  // "none": powered
    } cases[] = {
        {"PoE off for the board", 0, 1, 1, 0, 0, 0, 0, "admin"},
        {"PoE off outranks a disabled port", 0, 0, 1, 0, 0, 0, 0, "admin"},
        {"port disabled", 1, 0, 1, 0, 0, 0, 0, "disabled"},
        {"enabled, whatever its schedule says", 1, 1, 0, 0, 0, 0, 0, "none"},
        {"any other enable value is on", 1, 3, 0, 0, 0, 0, 0, "none"},
        {"scheduled, window open", 1, 2, 1, 0, 0, 0, 0, "none"},
        {"scheduled, window closed", 1, 2, 0, 0, 0, 0, 0, "schedule"},
        {"alive check holds it off", 1, 1, 0, 0, 1, 0, 0, "alive-check"},
        {"reboot hold running", 1, 2, 1, 1, 0, 0, 1, "reboot-minute"},
        {"reboot hold over", 1, 2, 1, 1, 0, 0, 0, "none"},
        {"a running hold holds after the clock left the minute", 1, 2, 1, 0, 0, 0, 1, "reboot-minute"},
        {"alive hold not looked at during a reboot minute", 1, 2, 1, 1, 1, 0, 0, "none"},
        {"alive hold after the reboot minute", 1, 2, 1, 0, 1, 0, 0, "alive-check"},
        {"a closed window outranks a running hold", 1, 2, 0, 1, 0, 0, 1, "schedule"},
        {"a record's hold holds only its scheduled ports", 1, 1, 0, 1, 0, 0, 1, "none"},
        {"index naming no record: no reboot hold", 1, 2, 1, 1, 0, 4, 1, "none"},
        {"index naming no record: the alive hold decides", 1, 2, 1, 1, 1, 4, 1, "alive-check"},
    };
    // All rows share one lp, so each pass must set every input decidePort reads; one left out
    // would carry over from the row before.
    for (const Case& c : cases) {
        lp.poe_config.poe_admin = c.admin;
        lp.poe_config.port_enable[0] = c.enable;
        lp.poe_config.port_sched_on[0] = c.sched_on;
        lp.poe_config.port_sched_reboot[0] = c.sched_reboot;
        lp.poe_config.port_alive_off[0] = c.alive_off;
        lp.poe_config.port_sched_index[0] = c.index;
        // Set on every record, so that the row's index alone decides whether port 0 sees the hold.
        for (PowerSchedule& s : lp.pwr_sched) s.hold_running = c.hold_running;
        const PortDecision d = decidePort(lp, 0);
        // The std::string makes this compare the text, not two pointers.
        EXPECT_EQ(offReasonWord(d.reason), std::string(c.reason)) << c.what;
        // Checks that off is false exactly when the reason is "none".
        EXPECT_EQ(d.off, std::string(c.reason) != "none") << c.what;
    }
}
