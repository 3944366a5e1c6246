/*
 * Checks parseHexArgument from three sides: the byte an accepted text gives, the texts it refuses,
 * and how far it reads a short one. The first two tests preset the output to 0xEE, which no
 * accepted case expects. A store that is missing on success or made on failure therefore shows.
 */
#include "boardctl/hex_argument.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

TEST(HexArgument, LastTwoOfFourDigitsGiveTheByte) {
    struct Case { const char* text; uint8_t value; } cases[] = {
        {"0012", 0x12}, {"FF12", 0x12}, {"0012xyz", 0x12}, {"1234", 0x34},
        {"00ff", 0xFF}, {"abCD", 0xCD}, {"0000", 0x00},    {"99a0", 0xA0},
    };
    for (auto c : cases) {
        uint8_t value = 0xEE;
        EXPECT_TRUE(parseHexArgument(c.text, &value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(HexArgument, FailsOnAnyNonDigitInTheFirstFour) {
    // Each position of the rule fails at least once: "" at the first character, "0x12" at the
    // second, "12\n3" at the third, "001 " at the fourth.
    const char* bad[] = {"", "1", "12", "012", "0x12", "00G0", "g012", " 012", "001 ", "00-1", "12\n3"};
    for (const char* text : bad) {
        uint8_t value = 0xEE;
        EXPECT_FALSE(parseHexArgument(text, &value)) << '"' << text << '"';
        EXPECT_EQ(value, 0xEE) << "a failed argument leaves the value alone: " << text;
    }
}

TEST(HexArgument, ShortArgumentIsNotReadPastItsEnd) {
    // Exactly sized heap copies: under AddressSanitizer a read beyond the terminating zero fails.
    for (const char* text : {"", "1", "12", "123"}) {
        const std::size_t size = std::strlen(text) + 1;
        // No spare byte: "12" gets three, so reading index 3 would already be out of bounds.
        std::unique_ptr<char[]> copy(new char[size]);
        std::memcpy(copy.get(), text, size);
        uint8_t value = 0;
        EXPECT_FALSE(parseHexArgument(copy.get(), &value)) << text;
    }
}
