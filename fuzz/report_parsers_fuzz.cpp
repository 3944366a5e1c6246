// Fuzz target: the usage report parsers and answers. The history texts give one value per "/",
// at most the capacity, read from nowhere beyond the text; a consumption figure keeps the low 16
// bits of its number; any requested range answers at most one turn of the ring with indexes
// inside it; the answer texts fit the buffers sized for them, one figure per entry.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "lanpowerd/supervision/reports.hpp"

namespace {

// The value texts of a history: the pieces before each "/".
std::vector<std::string> values(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0, slash;
    while ((slash = text.find('/', start)) != std::string::npos) {
        out.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// The low 16 bits of a decimal of at most 18 digits, as a 64-bit conversion gives it; -1 when the
// text holds a longer number (the rule is then only that the parser stays in bounds).
long low16Rule(const std::string& value) {
    const std::string c(value.c_str());  // up to a zero byte, as a C text
    std::size_t i = 0;
    while (i < c.size() && (c[i] == ' ' || (c[i] >= '\t' && c[i] <= '\r'))) ++i;
    if (i < c.size() && (c[i] == '+' || c[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i + digits < c.size() && c[i + digits] >= '0' && c[i + digits] <= '9') ++digits;
    if (digits > 18) return -1;
    return static_cast<long>(static_cast<uint16_t>(std::strtoll(c.c_str(), nullptr, 10)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t capacity = in.ConsumeIntegralInRange<std::size_t>(0, 400);
    const int32_t first = in.ConsumeIntegral<int32_t>();
    const int32_t last = in.ConsumeIntegral<int32_t>();
    ReportStore store{};
    store.report_ptr = in.ConsumeIntegral<uint16_t>();
    store.report_count = in.ConsumeIntegralInRange<uint16_t>(0, 400);
    const std::string text = in.ConsumeRemainingBytesAsString();

    // The history text on the heap, exactly as long as it is and not terminated.
    auto bytes = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(bytes.get(), text.data(), text.size());
    const std::string_view view(bytes.get(), text.size());
    const std::vector<std::string> pieces = values(text);
    const std::size_t want = std::min(pieces.size(), capacity);

    std::vector<float> floats(capacity + 1, 12.5f);
    const std::size_t nf = parseCapacityHistory(view, floats.data(), capacity);
    if (nf != want) fuzzcheck::broken("%zu capacity values stored, the rule gives %zu", nf, want);
    if (!sameFloat(floats[capacity], 12.5f)) fuzzcheck::broken("a capacity value stored beyond the capacity");
    for (std::size_t i = 0; i < nf; ++i) {
        const double d = std::strtod(pieces[i].c_str(), nullptr);
        const float f = std::isfinite(d) && std::fabs(d) > 3.4028234663852886e38 ? (d > 0 ? HUGE_VALF : -HUGE_VALF)
                                                                                  : static_cast<float>(d);
        if (!sameFloat(floats[i], f)) fuzzcheck::broken("capacity value %zu is %g, the text gives %g", i, floats[i], f);
    }

    std::vector<uint16_t> shorts(capacity + 1, 0xBEEF);
    const std::size_t nc = parseConsumptionHistory(view, shorts.data(), capacity);
    if (nc != want) fuzzcheck::broken("%zu consumption values stored, the rule gives %zu", nc, want);
    if (shorts[capacity] != 0xBEEF) fuzzcheck::broken("a consumption value stored beyond the capacity");
    for (std::size_t i = 0; i < nc; ++i) {
        const long rule = low16Rule(pieces[i]);
        if (rule >= 0 && shorts[i] != rule) fuzzcheck::broken("consumption value %zu is %u, the text gives %ld", i, shorts[i], rule);
    }

    // The range: nothing for a negative or reversed one, otherwise at most one turn of the ring.
    const ReportSpan span = reportSpan(first, last);
    const bool none = first < 0 || last < 0 || first > last;
    const int64_t length = none ? 0 : std::min<int64_t>(static_cast<int64_t>(last) - first + 1, kReportEntries);
    if (span.count != length || (!none && span.first != first))
        fuzzcheck::broken("range %d..%d answers %d from %d", first, last, span.count, span.first);
    for (int32_t k = 0; k < span.count; ++k) {
        const int index = reportIndex(store, span.first + k);
        const int64_t shift = store.report_count >= kReportEntries ? store.report_ptr : 0;
        if (index != (static_cast<int64_t>(span.first) + k + shift) % kReportEntries)
            fuzzcheck::broken("entry %d is index %d", span.first + k, index);
    }

    // The answers: the parsed figures first, then the widest figures there are, fit the buffers
    // sized for a full turn of the ring.
    const float extremes[] = {-3.4028234663852886e38f, HUGE_VALF, -HUGE_VALF, NAN, 0.005f};
    for (int i = 0; i < kReportEntries; ++i) {
        store.report_capacity[i] = static_cast<std::size_t>(i) < nf ? floats[i] : extremes[i % 5];
        store.report_consumption[i] = static_cast<std::size_t>(i) < nc ? shorts[i] : 65535;
    }
    auto capacityText = std::make_unique<char[]>(kCapacityAnswerSize);
    auto consumptionText = std::make_unique<char[]>(kConsumptionAnswerSize);
    const std::string_view a = formatCapacityAnswer(capacityText.get(), kCapacityAnswerSize, store, span);
    const std::string_view b = formatConsumptionAnswer(consumptionText.get(), kConsumptionAnswerSize, store, span);
    if (std::count(a.begin(), a.end(), '/') != span.count || std::count(b.begin(), b.end(), '/') != span.count)
        fuzzcheck::broken("answers of %d entries hold %zd and %zd figures", span.count,
                          static_cast<std::ptrdiff_t>(std::count(a.begin(), a.end(), '/')),
                          static_cast<std::ptrdiff_t>(std::count(b.begin(), b.end(), '/')));
    return 0;
}
