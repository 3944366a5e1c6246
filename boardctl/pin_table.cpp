// Lookups in the pin request table.
#include "boardctl/pin_table.hpp"

namespace pins {

PinKeyword pinKeyword(std::string_view keyword) {
    // The first match settles the kind, because a keyword's entries either all carry a word or are
    // one entry without.
    for (const PinRequest& pin : kPinRequests)
        if (pin.keyword == keyword) return pin.word.empty() ? PinKeyword::kStandAlone : PinKeyword::kTakesWord;
    return PinKeyword::kNone;
}

const PinRequest* findPinRequest(std::string_view keyword, std::string_view word) {
    // The entry's own empty word accepts anything: V1 with "0" finds V1.
    for (const PinRequest& pin : kPinRequests)
        if (pin.keyword == keyword && (pin.word.empty() || pin.word == word)) return &pin;
    return nullptr;
}

}  // namespace pins
