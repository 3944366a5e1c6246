// Hexadecimal field parsers.
#include "pse/hex_parse.hpp"

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

// Digit values of the first n positions of text (0 for a non-digit) and how many were digits.
// Every position is looked at on its own: a zero byte is a non-digit like a blank.
int scanDigits(const char* text, int n, int* values) {
    int count = 0;
    for (int k = 0; k < n; ++k) {
        const int v = hexDigitValue(text[k]);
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
    // A command argument may be shorter than two characters: nothing past its end is read.
    const int length = text[0] == '\0' ? 0 : text[1] == '\0' ? 1 : 2;
    int v[2] = {0, 0};
    switch (scanDigits(text, length, v)) {
        case 0: return 0;
        case 1: return static_cast<uint8_t>(v[0]);
        default: return static_cast<uint8_t>(16 * v[0] + v[1]);
    }
}
