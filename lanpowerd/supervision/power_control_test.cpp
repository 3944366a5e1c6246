// Port power control with the time passed in: the decision order, the reboot and alive holds,
// the Operating Mode value and its writes, and how a pass meets the reload's chip programming.
#include "lanpowerd/supervision/power_control.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lanpowerd/core/config_load.hpp"

namespace {

// The register writes of the passes under test.
std::vector<std::string> writes;

int recordWrite(uint8_t reg, uint8_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x<-%02x", reg, value);
    writes.emplace_back(text);
    return 0;
}

class PowerControl : public ::testing::Test {
protected:
    void SetUp() override {
        writes.clear();
        lp.poe_config.poe_admin = 1;
    }
    // One pass at second key sk, then the end-of-tick snapshot.
    void pass(uint32_t sk) {
        applyPowerControl(lp, timing::WeekTime{static_cast<uint16_t>(sk / 100), sk}, recordWrite);
        lp.poe_config_prev = lp.poe_config;
    }
    Lanpower lp{};
};

TEST_F(PowerControl, FirstPassWithEveryPortOffWritesNothing) {
    takeStartSnapshot(lp);
    pass(1080000);
    EXPECT_EQ(lp.opmode_written, 0);
    EXPECT_TRUE(writes.empty());
}

}  // namespace
