/*
 * Checks the report's arithmetic and its exact text against literal values. Register bytes go
 * through the conversions first, with cases chosen at the ends of their ranges and where
 * truncation shows. The formatting tests then compare whole lines, so a changed width, a lost
 * trailing blank or a missing line break fails.
 */
#include "boardctl/poe_report.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace poe_report;

TEST(PoeReport, ClassFieldIsBitsSixToFour) {
    struct Case { uint8_t status; int shown; } cases[] = {
        {0x00, 8}, {0x10, 1}, {0x20, 2}, {0x30, 3}, {0x40, 4}, {0x50, 8}, {0x60, 0}, {0x70, 7},
        {0x8F, 8} /* bit 7 and the low bits are not part of the field */, {0xE5, 0}, {0x4A, 4},
    };
    // The cast makes a failure print the status as a number; a uint8_t would be streamed as a
    // character.
    for (auto c : cases) EXPECT_EQ(shownClass(c.status), c.shown) << std::hex << int(c.status);
}

TEST(PoeReport, PowerStateBitFourPlusPortChoosesOnOrOff) {
    struct Case { uint8_t state; const char* texts[4]; } cases[] = {
        {0x00, {"PoE OFF", "PoE OFF", "PoE OFF", "PoE OFF"}},
        {0x50, {"PoE ON", "PoE OFF", "PoE ON", "PoE OFF"}},
        {0x0F, {"PoE OFF", "PoE OFF", "PoE OFF", "PoE OFF"}} /* the low nibble is not looked at */,
        {0xA0, {"PoE OFF", "PoE ON", "PoE OFF", "PoE ON"}},
    };
    // Runs the code and its text together, so a shifted text table fails here as well as a wrong
    // bit.
    for (auto c : cases)
        for (int port = 0; port < 4; ++port)
            EXPECT_STREQ(portStatusText(portStatusCode(c.state, port)), c.texts[port]) << int(c.state) << ' ' << port;
    // Codes 1 and 12 are the ends of the table; 0 and 13 lie just outside and must give an empty
    // text.
    EXPECT_STREQ(portStatusText(1), "Power budget exceeded");
    EXPECT_STREQ(portStatusText(12), "PoE disabled");
    EXPECT_STREQ(portStatusText(0), "");
    EXPECT_STREQ(portStatusText(13), "");
}

TEST(PoeReport, ConversionsTruncate) {
    EXPECT_EQ(currentMilliamps(0, 0), 0);
    EXPECT_EQ(currentMilliamps(0, 1), 31);     // 256 counts
    EXPECT_EQ(currentMilliamps(0, 16), 499);   // 4096 counts
    // The highest count, 65535, works out at 7995.27 mA and loses its fraction.
    EXPECT_EQ(currentMilliamps(0xFF, 0xFF), 7995);
    // The low byte comes first: 0x28 and 0x23 are 0x2328, or 9000 counts.
    EXPECT_EQ(supplyMillivolts(0x28, 0x23), 52515);
    EXPECT_EQ(supplyMillivolts(0xFF, 0xFF), 382396);
    // Covers both ends of the byte and the step through zero. Below zero the Fahrenheit division
    // rounds up: -27 * 18 / 10 is -48, not -49, which gives -16.
    struct Temp { uint8_t count; int c, f; } temps[] = {
        {0, -27, -16}, {100, 69, 156}, {28, -1, 31}, {255, 217, 422}, {29, 0, 32},
    };
    for (auto t : temps) {
        EXPECT_EQ(celsius(t.count), t.c) << int(t.count);
        EXPECT_EQ(fahrenheit(celsius(t.count)), t.f) << int(t.count);
    }
    // 119 W is 99.17 percent and 255 W is 212.5, both cut to whole numbers; 1020 W is four ports
    // at 255 each.
    struct Pct { int watts, percent; } pcts[] = {{0, 0}, {119, 99}, {120, 100}, {255, 212}, {1020, 850}};
    for (auto p : pcts) EXPECT_EQ(percentOfReference(p.watts), p.percent) << p.watts;
}

TEST(PoeReport, LinesKeepTheirPadding) {
    char text[512];
    formatHeading(text, sizeof text);
    EXPECT_EQ(std::string(text),
              "Port                    PD Class  Port Status                               Power Used [W]   "
              "Current Used [mA]  \n");
    // A row ends in one blank more than the heading, because its format has a space before the
    // line break.
    formatRow(text, sizeof text, 1, 8, "PoE OFF", 0, 0);
    EXPECT_EQ(std::string(text),
              "1                       8         PoE OFF                                   0                "
              "0                   \n");
    formatRow(text, sizeof text, 4, 4, "PoE ON", 255, 7995);
    EXPECT_EQ(std::string(text),
              "4                       4         PoE ON                                    255              "
              "7995                \n");
}

TEST(PoeReport, SummaryLinesAndTheClosingBreaks) {
    // The voltage cases separate whole volts from tenths: 48099 leaves 99 mV, less than a tenth,
    // and so shows as 48.0. One watt of 120 is under one percent and shows as 0.
    struct Case { int consumed, reserved; uint8_t temp; int mv; const char* expected; } cases[] = {
        {0, 0, 0, 0,
         "Current Power Consumption   0[W] (0%) \n"
         "Total Power Reserved        0[W] (0%) \n"
         "Temperature                 -27 (C) / -16 (F) \n"
         "Voltage                     0.0 mV \n"},
        {120, 255, 100, 52515,
         "Current Power Consumption   120[W] (100%) \n"
         "Total Power Reserved        255[W] (212%) \n"
         "Temperature                 69 (C) / 156 (F) \n"
         "Voltage                     52.5 mV \n"},
        {119, 1, 28, 48099,
         "Current Power Consumption   119[W] (99%) \n"
         "Total Power Reserved        1[W] (0%) \n"
         "Temperature                 -1 (C) / 31 (F) \n"
         "Voltage                     48.0 mV \n"},
        {1, 0, 0, 999, /* tenths of the volt, not its thousandths: 0.999 V shows as 0.9 */
         "Current Power Consumption   1[W] (0%) \n"
         "Total Power Reserved        0[W] (0%) \n"
         "Temperature                 -27 (C) / -16 (F) \n"
         "Voltage                     0.9 mV \n"},
    };
    for (auto c : cases) {
        char text[512];
        formatSummary(text, sizeof text, c.consumed, c.reserved, c.temp, c.mv);
        // The twelve closing line breaks are added here, so the expected texts above hold only the
        // four summary lines.
        EXPECT_EQ(std::string(text), std::string(c.expected) + std::string(12, '\n')) << c.consumed;
    }
}
