// The board pins that boardctl drives: keyword, word and the bridge device's pin request.
#pragma once
#include <array>
#include <string_view>

namespace pins {

// One pin request. Keywords that switch a pin come twice, with the word "1" (on) on the lower
// request number and "0" (off) on the next; the stand-alone keywords have an empty word.
struct PinRequest {
    std::string_view keyword;
    std::string_view word;
    unsigned long request;
};

// Every pin request of the bridge device, in request-number order, without a gap.
constexpr std::array<PinRequest, 25> kPinRequests = {{
    {"PIN_72_30W", "1", 0x8004D019UL},
    {"PIN_72_30W", "0", 0x8004D01AUL},
    {"PIN_74_60W", "1", 0x8004D01BUL},
    {"PIN_74_60W", "0", 0x8004D01CUL},
    {"PIN_75_90W", "1", 0x8004D01DUL},
    {"PIN_75_90W", "0", 0x8004D01EUL},
    {"PIN_76_120W", "1", 0x8004D01FUL},
    {"PIN_76_120W", "0", 0x8004D020UL},
    {"PIN_77_SYS", "1", 0x8004D021UL},
    {"PIN_77_SYS", "0", 0x8004D022UL},
    {"PIN_208_INTERNET", "1", 0x8004D023UL},
    {"PIN_208_INTERNET", "0", 0x8004D024UL},
    {"PIN_68_P5GL", "1", 0x8004D025UL},
    {"PIN_68_P5GL", "0", 0x8004D026UL},
    {"RESET_BOTTOM", "", 0x8004D027UL},
    {"SWITCH", "", 0x8004D028UL},
    {"V1", "", 0x8004D029UL},
    {"V2", "", 0x8004D02AUL},
    {"PIN_211_POE_RESET", "1", 0x8004D02BUL},
    {"PIN_211_POE_RESET", "0", 0x8004D02CUL},
    {"POE_RESET_TEST", "", 0x8004D02DUL},
    {"PIN_60_30W", "1", 0x8004D02EUL},
    {"PIN_60_30W", "0", 0x8004D02FUL},
    {"PIN_212_120W", "1", 0x8004D030UL},
    {"PIN_212_120W", "0", 0x8004D031UL},
}};

// How a keyword uses the pin table.
enum class PinKeyword { kNone, kTakesWord, kStandAlone };

// Whether keyword names a pin (exact, case-sensitive) and whether it takes a word.
PinKeyword pinKeyword(std::string_view keyword);

// The request a pin keyword sends for word: the entry with that exact word, or the keyword's only
// entry when it takes no word (the word is then ignored). nullptr when the word selects nothing
// (anything but "1" or "0") or the keyword is not a pin keyword.
const PinRequest* findPinRequest(std::string_view keyword, std::string_view word);

}  // namespace pins
