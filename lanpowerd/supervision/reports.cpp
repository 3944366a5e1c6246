// Power usage reports: history parsing, ring arithmetic and answer texts, with the thin file
// layer of the load at start and of the once-a-second request check.
#include "lanpowerd/supervision/reports.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lanpowerd/core/file_readers.hpp"
#include "lanpowerd/core/request_flag.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

RequestFlag report_request("need_report");

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Calls take(value) for each value of a history text: the text between one "/" (or the start)
// and the next. Text after the last "/" is ignored. Stops after capacity values; gives the count.
template <typename Take>
std::size_t forEachValue(std::string_view text, std::size_t capacity, Take take) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < capacity) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) break;
        // Built from the bounds found, not with substr, whose range check would pull the C++
        // library's exception support into the program.
        take(count++, std::string_view(text.data() + start, slash - start), text.data() + start);
        start = slash + 1;
    }
    return count;
}

// A double as the 32-bit float nearest to it; beyond the float's range the infinity of its sign,
// as the board's conversion gives, without the undefined out-of-range cast.
float toFloat(double value) {
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return value > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(value);
}

}  // namespace

uint16_t parseLow16(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Only the low 16 bits are kept, so they can be carried digit by digit: a value of any
    // length gives the low bits of the number it holds, not a saturated one.
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = (value * 10 + static_cast<uint32_t>(text[i] - '0')) & 0xFFFF;
    if (negative) value = (0x10000 - value) & 0xFFFF;
    return static_cast<uint16_t>(value);
}

std::size_t parseCapacityHistory(std::string_view text, float* out, std::size_t capacity) {
    return forEachValue(text, capacity, [&](std::size_t i, std::string_view, const char* start) {
        // A number never contains "/", so the conversion stops at the value's own end at the
        // latest, whatever its length.
        out[i] = toFloat(std::strtod(start, nullptr));
    });
}

std::size_t parseConsumptionHistory(std::string_view text, uint16_t* out, std::size_t capacity) {
    return forEachValue(text, capacity, [&](std::size_t i, std::string_view value, const char*) { out[i] = parseLow16(value); });
}

ReportSpan reportSpan(int32_t first, int32_t last) {
    if (first < 0 || last < 0 || first > last) return {0, 0};
    // A longer range would only repeat the ring: one full turn answers everything it holds,
    // and a range up to the largest entry number cannot flood /tmp or stall the loop.
    const int64_t length = static_cast<int64_t>(last) - first + 1;
    return {first, static_cast<int32_t>(std::min<int64_t>(length, kReportEntries))};
}

int reportIndex(const ReportStore& store, int32_t entry) {
    // Each term is reduced before the sum, so an entry number near the top of its range plus
    // report_ptr cannot overflow; in 32 bits, as a 64-bit remainder on the board's 32-bit CPU
    // is a call into the compiler's support library.
    int32_t n = entry % kReportEntries;
    if (store.report_count >= kReportEntries) n += static_cast<int32_t>(store.report_ptr % kReportEntries);
    n %= kReportEntries;
    return static_cast<int>(n < 0 ? n + kReportEntries : n);
}

std::string_view formatCapacityAnswer(char* out, std::size_t size, const ReportStore& store, ReportSpan span) {
    if (size == 0) return {};
    std::size_t len = 0;
    out[0] = '\0';
    for (int32_t k = 0; k < span.count; ++k) {
        const float value = store.report_capacity[reportIndex(store, span.first + k)];
        int n = std::snprintf(out + len, size - len, "%.2lf/", static_cast<double>(value));
        if (n < 0 || static_cast<std::size_t>(n) >= size - len) break;  // cut at a whole figure
        len += static_cast<std::size_t>(n);
    }
    out[len] = '\0';
    return {out, len};
}

std::string_view formatConsumptionAnswer(char* out, std::size_t size, const ReportStore& store, ReportSpan span) {
    if (size == 0) return {};
    std::size_t len = 0;
    out[0] = '\0';
    for (int32_t k = 0; k < span.count; ++k) {
        const uint16_t value = store.report_consumption[reportIndex(store, span.first + k)];
        int n = std::snprintf(out + len, size - len, "%hu/", value);
        if (n < 0 || static_cast<std::size_t>(n) >= size - len) break;
        len += static_cast<std::size_t>(n);
    }
    out[len] = '\0';
    return {out, len};
}

void reportLoad(ReportStore& store) {
    // Answers half written by a run killed while it answered are cleared away first.
    static const char* const kAnswers[] = {"report_capacity", "report_consumption"};
    files::removeStaleTemporaries(paths::board("/tmp").c_str(), kAnswers);

    static char text[kHistoryTextSize];
    std::size_t capacities = 0, consumptions = 0;

    const paths::Path capacity_path = paths::tmp("ftp_report_capacity");
    if (files::exists(capacity_path.c_str())) {
        std::string_view t = readTextFileSized(capacity_path.c_str(), text, sizeof text);
        capacities = parseCapacityHistory(t, store.report_capacity, kReportEntries);
    }
    const paths::Path consumption_path = paths::tmp("ftp_report_consumption");
    if (files::exists(consumption_path.c_str())) {
        std::string_view t = readTextFileSized(consumption_path.c_str(), text, sizeof text);
        consumptions = parseConsumptionHistory(t, store.report_consumption, kReportEntries);
    }
    const paths::Path ptr_path = paths::tmp("report_ptr");
    if (files::exists(ptr_path.c_str())) store.report_ptr = parseLow16(readLine(ptr_path.c_str(), text, sizeof text));

    store.report_count = static_cast<uint16_t>(std::min(capacities, consumptions));
}

void reportWrite(const ReportStore& store, const int32_t (&range)[2], const char* capacity_path,
                 const char* consumption_path) {
    // Static: up to 15 kB of text, built without touching the heap or a deep stack.
    static char text[kCapacityAnswerSize];
    const ReportSpan span = reportSpan(range[0], range[1]);
    // A file that cannot be written is skipped and the request is completed all the same; the
    // answer of an earlier request is removed rather than left for the ready flag to vouch for.
    if (!files::writeAtomic(capacity_path, formatCapacityAnswer(text, sizeof text, store, span)))
        files::remove(capacity_path);
    if (!files::writeAtomic(consumption_path, formatConsumptionAnswer(text, sizeof text, store, span)))
        files::remove(consumption_path);
}

bool takeReportRequest(TakenRequest& taken) {
    if (!report_request.take(taken.flag)) return false;
    // Negative stand-ins: a missing file or one with fewer than two numbers leaves one of them,
    // and a negative number answers nothing, so no unset value is ever used.
    taken.range[0] = taken.range[1] = -1;
    taken.range_read = readNumbers(paths::tmp("report_range").c_str(), taken.range, 2, &taken.range_file) == 0;
    return true;
}

void completeReportRequest(const TakenRequest& taken) {
    // Only the request that was answered goes: a range or flag written while it was answered is
    // another requester's and stays for the next check. A range that could not be read (none,
    // or no regular file) is left to whoever put it there. The range goes first, so a requester
    // that waits for the flag to go never writes its range while this one is being removed.
    const paths::Path range_path = paths::tmp("report_range");
    const paths::Path flag = paths::tmp("need_report");
    files::Version now;
    if (taken.range_read && files::version(range_path.c_str(), now) && now == taken.range_file)
        files::remove(range_path.c_str());
    if (files::version(flag.c_str(), now) && now == taken.flag) files::remove(flag.c_str());
    // Last, after both answers are complete in place: a requester that sees the flag reads
    // whole answers.
    files::createFlag(paths::tmp("report_ready").c_str());
}

void reportRequest(const ReportStore& store) {
    TakenRequest taken;
    if (!takeReportRequest(taken)) return;
    reportWrite(store, taken.range, paths::tmp("report_capacity").c_str(), paths::tmp("report_consumption").c_str());
    completeReportRequest(taken);
}
