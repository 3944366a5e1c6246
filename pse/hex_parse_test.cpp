#include "pse/hex_parse.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(ParseHexField, ReadsDigitsAsRightAligned) {
    // Each row is the start of a read buffer; only its first four bytes count. A zero byte is a
    // non-digit like any other, wherever it stands in the field.
    struct Case { char text[8]; uint16_t value; } cases[] = {
        {"    ", 0},         {"  2d", 0x2D},      {"   5", 5},         {"0x2d", 0x2D},
        {"  5 ", 0},         {"  ff PD", 0xFF},   {"002D", 0x2D},     {"1234", 0x1234},
        {" abc", 0xABC},     {"", 0},             {"  2d7f", 0x2D},   {"G  7", 7},
        {"5", 0} /* one digit, not in the fourth place */,
        {{'\0', '\0', '2', 'd'}, 0x2D},           {{'\0', '\0', '\0', '5'}, 5},
        {{'\0', 'a', 'b', 'c'}, 0xABC},           {{'1', '\0', '2', 'd'}, 0x2D},
        {{' ', '\0', '\0', 'f', '9'}, 0x0F},      {{'\0', ' ', '5', '\0'}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHexField(c.text), c.value) << '"' << std::string(c.text, 4) << '"';
}

TEST(ParseHexByte, ReadsTheFirstTwoCharacters) {
    struct Case { const char* text; uint8_t value; } cases[] = {
        {"2D", 0x2D}, {"2d7", 0x2D}, {"5", 5}, {"x5", 0}, {"zz", 0}, {"", 0},
        {"0x3", 0},   {"ff", 0xFF},  {"5z", 5}, {"12", 0x12},
    };
    for (auto c : cases) EXPECT_EQ(parseHexByte(c.text), c.value) << '"' << c.text << '"';
}
