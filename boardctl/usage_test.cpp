/*
 * Checks the two usage formatters: the full line names each listed keyword as a separate token, a
 * short buffer receives a terminated beginning, and the pin form names its keyword.
 */
#include "boardctl/usage.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(Usage, OneLineNamingEveryKeyword) {
    char text[1024];
    formatUsage(text, sizeof text);
    std::string line(text);
    // Must hold before back() is called, which is undefined on an empty string.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    EXPECT_EQ(line.rfind("usage: boardctl ", 0), 0u);
    const char* keywords[] = {"r",           "w",           "poe_show",        "PIN_68_P5GL",  "PIN_208_INTERNET",
                              "PIN_77_SYS",  "PIN_76_120W", "PIN_75_90W",      "PIN_74_60W",   "PIN_72_30W",
                              "PIN_211_POE_RESET", "RESET_BOTTOM", "SWITCH",   "V1",           "V2",
                              "POE_RESET_TEST", "I2C_CRASH", "I2C_CRASH_ALWAYS", "PIN_60_30W", "PIN_212_120W"};
    // Each keyword stands as a whole token, bounded by a blank, '|' or the line's end.
    auto bounded = [](char c) { return c == ' ' || c == '|' || c == '\n'; };
    for (const char* k : keywords) {
        const std::string key(k);
        bool found = false;
        // Goes on past hits inside other words: "r" is first found in "boardctl". Both neighbours
        // exist, since the line opens with "usage: " and ends with a line break that no keyword
        // contains.
        for (std::size_t at = line.find(key); at != std::string::npos && !found; at = line.find(key, at + 1))
            found = bounded(line[at - 1]) && bounded(line[at + key.size()]);
        EXPECT_TRUE(found) << key;
    }
}

TEST(Usage, SmallBufferIsCutNotOverrun) {
    char text[20];
    formatUsage(text, sizeof text);
    // Nineteen characters and the terminating zero fill the buffer; the later pieces find room for
    // the zero alone.
    EXPECT_EQ(std::string(text), "usage: boardctl r R");
}

TEST(Usage, PinKeywordWithoutItsWord) {
    char text[64];
    formatPinUsage(text, sizeof text, "PIN_77_SYS");
    EXPECT_STREQ(text, "usage: boardctl PIN_77_SYS 1|0\n");
}
