// Fuzz target: modewatch's switch node line. The line is the start of what the node gave, at
// most 31 characters, ending at its first line break; the reading is the decimal number at its
// start when one fits 32 bits, and stays as it was otherwise.
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "modewatch/switch_reading.hpp"

namespace {

// A decimal number at the start of text (blanks, an optional sign, digits), as scanf's %d
// takes it; false when there is none or it does not fit 32 bits.
bool numberRule(std::string_view text, int32_t* out) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t first = i;
    long long v = 0;
    bool fits = true;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > 1LL + INT32_MAX) fits = false, v = 1LL + INT32_MAX;
    }
    if (i == first) return false;
    if (negative) v = -v;
    if (!fits || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The node's content on the heap, exactly as long as it is.
    auto content = std::make_unique<char[]>(size);
    std::memcpy(content.get(), data, size);
    const std::string_view node(content.get(), size);

    const std::string_view line = modewatch::switchLine(node);
    const std::size_t lineEnd = node.substr(0, modewatch::kSwitchLineMax).find('\n');
    const std::size_t want = lineEnd == std::string_view::npos ? std::min(size, modewatch::kSwitchLineMax) : lineEnd + 1;
    if (line.data() != node.data() || line.size() != want)
        fuzzcheck::broken("switch line of %zu bytes, the rule gives %zu", line.size(), want);

    int32_t reading = 0x13572468;
    const bool parsed = modewatch::parseSwitchReading(line, reading);
    int32_t expected = 0x13572468;
    // The parser sees the line as a C text: a zero byte ends it.
    const bool found = numberRule(line.substr(0, strnlen(line.data(), line.size())), &expected);
    if (parsed != found || reading != expected)
        fuzzcheck::broken("switch reading parsed=%d value=%d, the rule gives parsed=%d value=%d", parsed, reading, found,
                          expected);
    return 0;
}
