// Decimal and two-decimal number texts, digit for digit what printf gives.
#include "lanpowerd/status/number_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The digits of value, most significant first, at out; gives their count. 32 bits: on the
// board's 32-bit CPU a 64-bit division is a call into the compiler's support library.
std::size_t digits(char* out, uint32_t value) {
    char reversed[12];
    std::size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

std::size_t integerText(char* out, long long value) {
    if (value >= 0 && value < 10) {  // most values of the status texts: a mode, a code, a flag
        out[0] = static_cast<char>('0' + value);
        out[1] = '\0';
        return 1;
    }
    // Through the unsigned type, so the most negative value has its magnitude too.
    const unsigned long long magnitude = value < 0 ? 0 - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    if (magnitude > UINT32_MAX) {
        // Far beyond any value of the status texts but a clock gone wild: printf writes it.
        const int n = std::snprintf(out, kNumberTextSize, "%lld", value);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::size_t n = 0;
    if (value < 0) out[n++] = '-';
    n += digits(out + n, static_cast<uint32_t>(magnitude));
    out[n] = '\0';
    return n;
}

std::size_t fixed2Text(char* out, float value) {
    // A float has 24 significant bits and 100 seven, so value * 100 is exact in a double, and
    // rounding it to a whole number rounds the float itself, ties to even as printf does. Beyond
    // 1e9 hundredths (far past any reading), and for NaN and infinities, printf writes it. The
    // whole part stays within 32 bits: on the board's 32-bit CPU a wider conversion is a call into
    // the compiler's support library, and nearbyint one into the maths library.
    const double hundredths = std::fabs(static_cast<double>(value) * 100.0);
    if (!(hundredths < 1e9)) {
        const int n = std::snprintf(out, kNumberTextSize, "%.2f", static_cast<double>(value));
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    uint32_t whole = static_cast<uint32_t>(static_cast<int32_t>(hundredths));  // truncated
    const double fraction = hundredths - whole;                                 // exact
    if (fraction > 0.5 || (fraction == 0.5 && whole % 2 == 1)) ++whole;
    std::size_t n = 0;
    if (std::signbit(value)) out[n++] = '-';  // "-0.00" for a small negative, as printf
    n += digits(out + n, whole / 100);
    out[n++] = '.';
    out[n++] = static_cast<char>('0' + whole / 10 % 10);
    out[n++] = static_cast<char>('0' + whole % 10);
    out[n] = '\0';
    return n;
}
