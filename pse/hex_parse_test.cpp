#include "pse/hex_parse.hpp"

#include <gtest/gtest.h>

TEST(ParseHexField, ReadsDigitsAsRightAligned) {
    struct Case { const char* text; uint16_t value; } cases[] = {
        {"    ", 0},         {"  2d", 0x2D},      {"   5", 5},         {"0x2d", 0x2D},
        {"  5 ", 0},         {"  ff PD", 0xFF},   {"002D", 0x2D},     {"1234", 0x1234},
        {" abc", 0xABC},     {"", 0},            {"  2d7f", 0x2D},
        {"G  7", 7},         {"5", 0} /* one digit, not in the fourth place */,
    };
    for (auto c : cases) EXPECT_EQ(parseHexField(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseHexByte, ReadsTheFirstTwoCharacters) {
    struct Case { const char* text; uint8_t value; } cases[] = {
        {"2D", 0x2D}, {"2d7", 0x2D}, {"5", 5}, {"x5", 0}, {"zz", 0}, {"", 0},
        {"0x3", 0},   {"ff", 0xFF},  {"5z", 5}, {"12", 0x12},
    };
    for (auto c : cases) EXPECT_EQ(parseHexByte(c.text), c.value) << '"' << c.text << '"';
}
