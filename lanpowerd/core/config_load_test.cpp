// The snapshots taken of the daemon's settings.
#include "lanpowerd/core/config_load.hpp"

#include <gtest/gtest.h>

#include <vector>

// Ports 0 to 2 start at 0 and port 3 at 1, so the inverted copy reads 1, 1, 1, 0, while
// port_enable[0] comes across unchanged.
TEST(StartSnapshot, CopiesTheConfigurationWithEveryPortOffInverted) {
    Lanpower lp{};
    lp.poe_config.port_enable[0] = 1;
    lp.poe_config.port_off[3] = 1;
    takeStartSnapshot(lp);
    EXPECT_EQ(lp.poe_config_prev.port_enable[0], 1);
    EXPECT_EQ((std::vector<int>(lp.poe_config_prev.port_off, lp.poe_config_prev.port_off + 4)),
              (std::vector<int>{1, 1, 1, 0}));
}
