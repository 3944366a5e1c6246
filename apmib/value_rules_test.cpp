// The items' meaning rules: every default passes, each rule's edges, and the refusal names the
// element, its value and what is allowed.
#include "apmib/value_rules.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "apmib/store_file.hpp"

using namespace apmib;

namespace {

// The outcome of checking a value typed as storectl takes it ("" when it passes).
std::string refusal(int id, const char* typed) {
    // The id must be one findItem knows, because the pointer is dereferenced without a check.
    const Item* item = findItem(id);
    uint8_t bytes[kMaxItemSize] = {};
    Problem why{};
    // A text that doesn't parse fails the test here, so a layout mistake in a row can't pass for a
    // refusal by meaning. It is EXPECT because gtest's ASSERT macros need a function returning
    // void.
    EXPECT_TRUE(parseInputValue(*item, typed, bytes, why)) << why.text;
    return checkMeaning(*item, bytes, why) ? "" : why.text;
}

}  // namespace

TEST(ValueRules, EveryDefaultSettingPasses) {
    const StoreImage image = defaultImage();
    // One slot number indexes both kItems and the image's values, so each default is judged by its
    // own item's rule.
    for (int slot = 0; slot < kItemCount; ++slot) {
        Problem why{};
        EXPECT_TRUE(checkMeaning(kItems[slot], image.value[slot], why)) << why.text;
    }
}

TEST(ValueRules, EachRuleTakesItsEdgesAndRefusesBeyond) {
    // Fills a 16-element list after one typed value; substr(2) drops one ",0" for rows that type
    // two.
    const std::string zeros15 = ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    // refused is the start of the expected message, or empty when the value must pass. The week
    // keys split by decimal digits: 62359 is weekday 6, 23:59, the highest key allowed, while
    // 62400 gives hour 24 and 10875 gives weekday 1, hour 8, minute 75.
    struct Case { int id; std::string typed; const char* refused; } cases[] = {
        {kItemPortEnable, "0,1,2,2", ""},
        {kItemPortEnable, "5,0,0,0", "port_enable[0] is 5; allowed: 0 off, 1 on, 2 by its weekly schedule"},
        {kItemPortPriority, "0,0,0,3", "port_priority[3] is 3; allowed: 0, 1 or 2"},
        {kItemPortSchedIndex, "3,0,4,0", "port_sched_index[2] is 4; allowed: a schedule record 0..3"},
        {kItemSchedModeBase + 1, "1,2,4,0,0,0,0,0,0,0,0,0,0,0,0,0", ""},
        {kItemSchedModeBase + 1, "1,7,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "sched_mode[1][1] is 7; allowed: 0 unused"},
        {kItemSchedModeBase, "3" + zeros15, "sched_mode[0][0] is 3;"},
        {kItemSchedStartBase + 2, "0,62359" + zeros15.substr(2), ""},
        {kItemSchedStartBase + 2, "19900" + zeros15, "sched_start[2][0] is 19900, hour 99; allowed: a week key"},
        {kItemSchedEndBase, "10875" + zeros15, "sched_end[0][0] is 10875, minute 75;"},
        {kItemSchedRebootBase + 3, "62400" + zeros15, "sched_reboot[3][0] is 62400, hour 24;"},
        {kItemPortAlloc, "63,0,30,0", ""},
        {kItemPortAlloc, "64,0,30,0", "port_alloc[0] is 64; allowed: 0..63"},
        {kItemPortMode, "0,1,2,0", "port_mode[2] is 2;"},
        {kItemAliveEnable, "0,1,0,9", "alive_enable[3] is 9;"},
        {kItemAliveInterval, "1,65535,10,10", ""},
        {kItemAliveInterval, "10,0,10,10", "alive_interval[1] is 0; allowed: 1..65535 seconds"},
        {kItemPortAliveRetry, "3,3,0,3", "port_alive_retry[2] is 0; allowed: 1..255"},
        {kItemPortAliveAction, "0,1,2,4", ""},
        {kItemPortAliveAction, "0,1,5,4", "port_alive_action[2] is 5; allowed: 0 nothing"},
        // No rule: any value the item can hold.
        {kItemPortAliveReboot, "0,255,0,0", ""},
        {kItemPoeLimitMode, "4000000000", ""},
        {kItemPoeAdmin, "7", ""},
        {kItemOpMode, "-3", ""},
        {kItemPortAliveIpBase, "0.0.0.0", ""},
    };
    for (const auto& c : cases) {
        const std::string got = refusal(c.id, c.typed.c_str());
        // Passing rows need their own branch: rfind from position 0 is a prefix test, and an empty
        // prefix matches any text, so an unexpected refusal would go unnoticed.
        if (c.refused[0] == '\0')
            EXPECT_EQ(got, "") << c.id << " " << c.typed;
        else
            EXPECT_EQ(got.rfind(c.refused, 0), 0u) << c.id << " " << c.typed << ": " << got;
    }
}
