/*
 * Checks the pin table itself and the two lookups over it. The first test proves the layout,
 * numbers without a gap and each "1" entry followed by its "0" entry. The others then look up
 * requests by literal number, try near misses, and compare pinKeyword with the kinds worked out
 * from the table's own words.
 */
#include "boardctl/pin_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pse/bridge_device.hpp"

using pins::findPinRequest;
using pins::kPinRequests;
using pins::PinKeyword;

TEST(PinTable, CoversEveryRequestOnceWithPairsOnThenOff) {
    // Fixed ends plus steps of exactly one leave no room for a missing, doubled or misplaced
    // number.
    ASSERT_EQ(kPinRequests.front().request, bridge::kPinRequestFirst);
    ASSERT_EQ(kPinRequests.back().request, bridge::kPinRequestLast);
    for (std::size_t i = 1; i < kPinRequests.size(); ++i)
        EXPECT_EQ(kPinRequests[i].request, kPinRequests[i - 1].request + 1) << kPinRequests[i].keyword;

    // A keyword with a word has exactly "1" on the lower number and "0" on the next.
    for (std::size_t i = 0; i < kPinRequests.size(); ++i) {
        const auto& pin = kPinRequests[i];
        if (pin.word.empty()) continue;
        if (pin.word == "1") {
            // An assertion rather than an expectation, since the next lines read entry i + 1,
            // which must exist.
            ASSERT_LT(i + 1, kPinRequests.size());
            EXPECT_EQ(kPinRequests[i + 1].keyword, pin.keyword);
            EXPECT_EQ(kPinRequests[i + 1].word, "0");
        } else {
            EXPECT_EQ(pin.word, "0") << pin.keyword;
            // Guards the read of entry i - 1: a "0" entry cannot open the table.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(kPinRequests[i - 1].keyword, pin.keyword);
        }
    }
}

TEST(PinTable, KeywordAndWordSelectTheRequest) {
    struct Case { const char* keyword; const char* word; unsigned long request; } cases[] = {
        {"PIN_72_30W", "1", 0x8004D019},       {"PIN_72_30W", "0", 0x8004D01A},
        {"PIN_77_SYS", "1", 0x8004D021},       {"PIN_77_SYS", "0", 0x8004D022},
        {"PIN_68_P5GL", "1", 0x8004D025},      {"PIN_211_POE_RESET", "0", 0x8004D02C},
        {"PIN_212_120W", "0", 0x8004D031},     {"PIN_60_30W", "1", 0x8004D02E},
        {"RESET_BOTTOM", "", 0x8004D027},      {"SWITCH", "1", 0x8004D028},
        {"V1", "0", 0x8004D029} /* word ignored */, {"V2", "anything", 0x8004D02A},
        {"POE_RESET_TEST", "", 0x8004D02D},
    };
    for (auto c : cases) {
        const pins::PinRequest* pin = findPinRequest(c.keyword, c.word);
        // Stops the test on a null result, which the next line would dereference.
        ASSERT_NE(pin, nullptr) << c.keyword << ' ' << c.word;
        EXPECT_EQ(pin->request, c.request) << c.keyword << ' ' << c.word;
    }
}

TEST(PinTable, OnlyExactKeywordsAndWordsMatch) {
    // PIN_77_SYS with an empty word must fail too: only an empty word in the table means
    // stand-alone, not one passed by the caller.
    struct Case { const char* keyword; const char* word; } none[] = {
        {"PIN_77_SYS", "2"}, {"PIN_77_SYS", "on"}, {"PIN_77_SYS", "10"}, {"PIN_77_SYS", ""},
        {"PIN_77_SYS", " 1"}, {"pin_77_sys", "1"}, {"PIN_77", "1"}, {"v1", ""}, {"r", ""},
        {"I2C_CRASH", ""},
    };
    for (auto c : none) EXPECT_EQ(findPinRequest(c.keyword, c.word), nullptr) << c.keyword << " '" << c.word << "'";
}

TEST(PinTable, KeywordKinds) {
    std::set<std::string> withWord, standAlone;
    // The sets fold the on and off entries of a keyword together, so twenty entries with a word
    // leave ten names.
    for (const auto& pin : kPinRequests) (pin.word.empty() ? standAlone : withWord).insert(std::string(pin.keyword));
    EXPECT_EQ(withWord.size(), 10u);
    EXPECT_EQ(standAlone, (std::set<std::string>{"RESET_BOTTOM", "SWITCH", "V1", "V2", "POE_RESET_TEST"}));
    for (const auto& k : withWord) EXPECT_EQ(pins::pinKeyword(k), PinKeyword::kTakesWord) << k;
    for (const auto& k : standAlone) EXPECT_EQ(pins::pinKeyword(k), PinKeyword::kStandAlone) << k;
    for (const char* k : {"r", "w", "poe_show", "I2C_CRASH", "R", "", "PIN_77_SYS "})
        EXPECT_EQ(pins::pinKeyword(k), PinKeyword::kNone) << k;
}
