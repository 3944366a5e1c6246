// Fuzz target: the hex arguments of the one-shot commands. lanpowerd's poe ADDR is normalised to
// at most two characters and read as a byte; its DATA and poe_budget N are read as given;
// boardctl's register arguments need four digits and give the byte of the last two. Each agrees
// with its rule and reads nothing beyond the argument's terminating zero.
#include <climits>
#include <cstring>
#include <memory>

#include "boardctl/hex_argument.hpp"
#include "fuzz/fuzz_check.hpp"
#include "lanpowerd/core/one_shot.hpp"
#include "pse/hex_parse.hpp"

namespace {

int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// parseHexByte's rule, for a text that may end before either position.
unsigned byteRule(const char* t) {
    const int d0 = t[0] != '\0' ? digit(t[0]) : -1;
    const int d1 = t[0] != '\0' && t[1] != '\0' ? digit(t[1]) : -1;
    if (d0 >= 0 && d1 >= 0) return static_cast<unsigned>(16 * d0 + d1);
    if (d0 >= 0) return static_cast<unsigned>(d0);
    return 0;  // one digit in the second place gives the first place's value, which is 0
}

// The register text of ADDR: "0x" skipped, then the first two characters, or "0" and the only one.
void registerTextRule(const char* addr, char* out) {
    if (addr[0] == '0' && (addr[1] == 'x' || addr[1] == 'X')) addr += 2;
    const std::size_t n = std::strlen(addr);
    if (n == 0) {
        std::strcpy(out, "0");
    } else if (n == 1) {
        out[0] = '0';
        out[1] = addr[0];
        out[2] = '\0';
    } else {
        out[0] = addr[0];
        out[1] = addr[1];
        out[2] = '\0';
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // An argument as the command line holds it: its bytes up to the first zero, then the zero.
    // The heap copy is exactly that long, so a read past the terminating zero is caught.
    const std::size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    auto arg = std::make_unique<char[]>(length + 1);
    std::memcpy(arg.get(), data, length);
    arg[length] = '\0';

    // lanpowerd poe r|w ADDR: the normalised text fits its three bytes and reads as the rule says.
    auto text = std::make_unique<char[]>(3);
    normaliseRegisterText(arg.get(), text.get());
    char want[3];
    registerTextRule(arg.get(), want);
    if (std::strcmp(text.get(), want) != 0)
        fuzzcheck::broken("register text of \"%s\" is \"%s\", the rule gives \"%s\"", arg.get(), text.get(), want);
    if (parseHexByte(text.get()) != byteRule(text.get()))
        fuzzcheck::broken("register byte of \"%s\" is %#x, the rule gives %#x", text.get(), parseHexByte(text.get()),
                          byteRule(text.get()));

    // lanpowerd poe w ADDR DATA: DATA is read as given.
    if (parseHexByte(arg.get()) != byteRule(arg.get()))
        fuzzcheck::broken("data byte of \"%s\" is %#x, the rule gives %#x", arg.get(), parseHexByte(arg.get()),
                          byteRule(arg.get()));

    // lanpowerd poe_budget N: the low byte of N read as a decimal, saturated where it overflows.
    char* end = nullptr;
    const long long n = std::strtoll(arg.get(), &end, 10);
    const long clamped = n > LONG_MAX ? LONG_MAX : n < LONG_MIN ? LONG_MIN : static_cast<long>(n);
    if (budgetValue(arg.get()) != static_cast<uint8_t>(clamped & 0xFF))
        fuzzcheck::broken("budget of \"%s\" is %u, expected %u", arg.get(), budgetValue(arg.get()),
                          static_cast<unsigned>(clamped & 0xFF));

    // boardctl r|w: four digits or a refusal that leaves the value alone.
    uint8_t value = 0xA5;
    const bool accepted = parseHexArgument(arg.get(), &value);
    bool four = length >= 4;
    for (std::size_t k = 0; four && k < 4; ++k) four = digit(arg[k]) >= 0;
    if (accepted != four) fuzzcheck::broken("boardctl argument \"%s\" accepted=%d", arg.get(), accepted);
    const unsigned wantValue = four ? static_cast<unsigned>(16 * digit(arg[2]) + digit(arg[3])) : 0xA5u;
    if (value != wantValue)
        fuzzcheck::broken("boardctl argument \"%s\" gave %#x, expected %#x", arg.get(), value, wantValue);
    return 0;
}
