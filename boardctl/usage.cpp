// Usage texts, built from the pin table so that they name every keyword it has.
#include "boardctl/usage.hpp"

#include <cstdio>

#include "boardctl/pin_table.hpp"

namespace {

// Appends text at *used, keeping the zero at the end; silently stops when out is full.
void append(char* out, std::size_t size, std::size_t* used, std::string_view text) {
    if (*used >= size) return;
    int n = std::snprintf(out + *used, size - *used, "%.*s", static_cast<int>(text.size()), text.data());
    if (n > 0) *used += static_cast<std::size_t>(n);
    if (*used >= size) *used = size - 1;
}

// The keywords of one kind of pin, each once, joined by '|'.
void appendPinKeywords(char* out, std::size_t size, std::size_t* used, bool withWord) {
    bool first = true;
    for (const pins::PinRequest& pin : pins::kPinRequests) {
        if (pin.word.empty() == withWord || pin.word == "0") continue;
        if (!first) append(out, size, used, "|");
        append(out, size, used, pin.keyword);
        first = false;
    }
}

}  // namespace

void formatUsage(char* out, std::size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    std::size_t used = 0;
    append(out, size, &used, "usage: boardctl r REG | w REG VALUE | poe_show | ");
    appendPinKeywords(out, size, &used, true);
    append(out, size, &used, " 1|0 | ");
    appendPinKeywords(out, size, &used, false);
    append(out, size, &used, " | I2C_CRASH | I2C_CRASH_ALWAYS\n");
}

void formatPinUsage(char* out, std::size_t size, std::string_view keyword) {
    std::snprintf(out, size, "usage: boardctl %.*s 1|0\n", static_cast<int>(keyword.size()), keyword.data());
}
