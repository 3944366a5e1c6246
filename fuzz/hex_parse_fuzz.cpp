// Fuzz target: the device read field and the command byte parsers agree with the positional rule
// for any bytes, zero bytes and other non-digits included, and read no byte beyond their field.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.hpp"
#include "pse/hex_parse.hpp"

namespace {

// The value of c as a hexadecimal digit, written out independently of the code under test.
int digit(unsigned char c) {
    const char* digits = "0123456789abcdef";
    for (int v = 0; v < 16; ++v)
        if (c == static_cast<unsigned char>(digits[v]) || (v >= 10 && c == static_cast<unsigned char>(digits[v] - 32)))
            return v;
    return -1;
}

// Four positions, each looked at on its own: the digits found are read right-aligned.
unsigned fieldRule(const unsigned char* p) {
    int v[4], count = 0;
    for (int k = 0; k < 4; ++k) {
        v[k] = digit(p[k]) < 0 ? 0 : digit(p[k]);
        count += digit(p[k]) >= 0;
    }
    switch (count) {
        case 0: return 0;
        case 1: return v[3];
        case 2: return 16u * v[2] + v[3];
        case 3: return 256u * v[1] + 16u * v[2] + v[3];
        default: return 4096u * v[0] + 256u * v[1] + 16u * v[2] + v[3];
    }
}

// Two positions of a text that may end before them: one digit gives the first position's value.
unsigned byteRule(const char* text) {
    const std::size_t n = std::strlen(text);
    int v[2] = {0, 0}, count = 0;
    for (std::size_t k = 0; k < 2 && k < n; ++k) {
        const int d = digit(static_cast<unsigned char>(text[k]));
        v[k] = d < 0 ? 0 : d;
        count += d >= 0;
    }
    if (count == 0) return 0;
    if (count == 1) return v[0];
    return 16u * v[0] + v[1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The field: exactly four bytes on the heap, so a read past them is caught.
    auto field = std::make_unique<unsigned char[]>(4);
    for (std::size_t k = 0; k < 4; ++k) field[k] = k < size ? data[k] : 0;
    const unsigned got = parseHexField(reinterpret_cast<const char*>(field.get()));
    const unsigned want = fieldRule(field.get());
    if (got != want)
        fuzzcheck::broken("parseHexField(%02x %02x %02x %02x) = %#x, the rule gives %#x", field[0], field[1], field[2],
                          field[3], got, want);

    // The argument: the input as a text of its own length, terminated where the command line would.
    auto text = std::make_unique<char[]>(size + 1);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const unsigned byte = parseHexByte(text.get());
    if (byte != byteRule(text.get()))
        fuzzcheck::broken("parseHexByte(\"%s\") = %#x, the rule gives %#x", text.get(), byte, byteRule(text.get()));
    return 0;
}
