// Hex argument rule: four digits required, the last two give the byte.
#include "boardctl/hex_argument.hpp"

#include "pse/hex_parse.hpp"

bool parseHexArgument(const char* text, uint8_t* value) {
    int digits[4];
    // Stops at the first non-digit, so the terminating zero of a short argument is never passed.
    for (int k = 0; k < 4; ++k) {
        digits[k] = hexDigitValue(text[k]);
        if (digits[k] < 0) return false;
    }
    *value = static_cast<uint8_t>(16 * digits[2] + digits[3]);
    return true;
}
