// Hexadecimal field parsers.
#include "pse/hex_parse.hpp"

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

// Digit values of the first n positions (0 for a non-digit) and how many were digits. Stops at
// the end of the text: positions beyond it hold no digit.
int scanDigits(const char* text, int n, int* values) {
    int count = 0;
    bool ended = false;
    for (int k = 0; k < n; ++k) {
        if (!ended && text[k] == '\0') ended = true;
        int v = ended ? -1 : hexDigitValue(text[k]);
        values[k] = v < 0 ? 0 : v;
        if (v >= 0) ++count;
    }
    return count;
}

}  // namespace

uint16_t parseHexField(const char* text) {
    int v[4];
    switch (scanDigits(text, 4, v)) {
        case 0: return 0;
        case 1: return static_cast<uint16_t>(v[3]);
        case 2: return static_cast<uint16_t>(16 * v[2] + v[3]);
        case 3: return static_cast<uint16_t>(256 * v[1] + 16 * v[2] + v[3]);
        default: return static_cast<uint16_t>(4096 * v[0] + 256 * v[1] + 16 * v[2] + v[3]);
    }
}

uint8_t parseHexByte(const char* text) {
    int v[2];
    switch (scanDigits(text, 2, v)) {
        case 0: return 0;
        case 1: return static_cast<uint8_t>(v[0]);
        default: return static_cast<uint8_t>(16 * v[0] + v[1]);
    }
}
