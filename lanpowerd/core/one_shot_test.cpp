/*
 * Table tests for the two text conversions behind the one-shot commands; neither reaches the chip
 * or waits for the timer lock.
 */
#include "lanpowerd/core/one_shot.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pse/hex_parse.hpp"

TEST(NormaliseRegisterText, KeepsTwoCharactersAfterThePrefix) {
    // A lone "x" is no prefix, so it is padded to "0x", which parses to 0.
    struct Case { const char* addr; const char* text; uint8_t reg; } cases[] = {
        {"0x2d", "2d", 0x2D}, {"2D", "2D", 0x2D}, {"2d7", "2d", 0x2D}, {"5", "05", 0x05},
        {"0x5", "05", 0x05},  {"0X12", "12", 0x12}, {"zz", "zz", 0x00}, {"0x", "0", 0x00},
        {"", "0", 0x00},      {"x", "0x", 0x00},
    };
    for (auto c : cases) {
        char text[3];
        normaliseRegisterText(c.addr, text);
        EXPECT_EQ(std::string(text), c.text) << c.addr;
        EXPECT_EQ(parseHexByte(text), c.reg) << c.addr;
    }
}

TEST(BudgetValue, IsAtoiKeptToEightBits) {
    // The 20-digit number saturates in strtol, and the low 8 bits of that maximum are all ones:
    // 255.
    struct Case { const char* text; uint8_t value; } cases[] = {
        {"300", 44}, {"256", 0}, {"-1", 255}, {"abc", 0}, {"  12x", 12},
        {"+7", 7},   {"144", 144}, {"99999999999999999999", 255},
    };
    for (auto c : cases) EXPECT_EQ(budgetValue(c.text), c.value) << c.text;
}
