// The plan form: store load, the walk over the coming hours, and its text or JSON.
#include "lanpowerd/daemon/plan_command.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "apmib/apmib.h"
#include "lanpowerd/core/config_load.hpp"
#include "lanpowerd/supervision/plan.hpp"
#include "lanpowerd/supervision/port_decision.hpp"
#include "platform/clock.hpp"

namespace {

// Builds the whole plan in memory first and prints it afterwards. planCommand checks the command
// line, fills settings with the daemon's own loader, and lets a PlanWalk run from the current
// second to the end of the span, sorting its changes into one list per port. Then print writes the
// port lists, the findings and the alive check notes, as text or as one JSON object. The tables
// are shared through file-level variables, and print also asks the walk for each port's state at
// the start.
constexpr int kExitStore = 1;
constexpr int kExitUsage = 2;

// Changes kept per port; a port that changes more often (16 windows and 16 reboot minutes give
// at most 64 a week, twice that around a clock change) has the rest counted.
constexpr int kKeptChanges = 256;

struct PortPlan {
    PlanChange changes[kKeptChanges];
    // Counts the changes found, not those kept, so it can exceed kKeptChanges and must be clamped
    // before it bounds a loop over changes.
    int count;
};

// Static storage starts these at zero, and planCommand counts up from there without clearing, so
// it relies on running once per process.
Lanpower settings;
PortPlan ports[kPorts];
PlanFinding findings[kPlanMaxFindings];

// "Mon 2026-12-14 08:00:00": seconds in the board's local time.
struct LocalText {
    char text[32];
};

// Returns the text by value, so one printf may use several results: each temporary lives until
// that call ends. A time that cannot be converted gives an empty string.
LocalText localText(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm local{};
    LocalText out{};
    if (localtime_r(&t, &local) != nullptr) std::strftime(out.text, sizeof out.text, "%a %Y-%m-%d %H:%M:%S", &local);
    return out;
}

// Three letters per day without separators, Sunday first, so day d starts at offset 3 * d.
constexpr char kDays[] = "SunMonTueWedThuFriSat";

// A week key as "Mon 08:00", or as its number when it is no minute of the week.
void keyText(char* out, std::size_t size, unsigned key) {
    // A key is day * 10000 + hour * 100 + minute: 10800 gives day 1, hour 108 % 100 = 8, minute 0,
    // so "Mon 08:00".
    if (isWeekMinute(static_cast<uint16_t>(key)))
        std::snprintf(out, size, "%.3s %02u:%02u", kDays + 3 * (key / 10000), key / 100 % 100, key % 100);
    else
        std::snprintf(out, size, "%u", key);
}

// Why a port is as it is at the start, in the words of its settings.
void startText(char* out, std::size_t size, const PoeConfig& c, int port, OffReason cause) {
    // The order matters: the board-wide switch outranks the port's own setting, and the schedule
    // is named only for a port whose port_enable is 2.
    if (cause == OffReason::kAdmin) {
        std::snprintf(out, size, "poe_admin 0");
    } else if (c.port_enable[port] != 2) {
        std::snprintf(out, size, "port_enable %u", static_cast<unsigned>(c.port_enable[port]));
    } else {
        const unsigned index = c.port_sched_index[port];
        // Both formats take the same word and index, so one argument list serves either. A cause
        // other than the reboot minute is given as the schedule.
        std::snprintf(out, size, index < kSchedules ? "%s, record %u" : "%s, port_sched_index %u names no record",
                      offReasonWord(cause == OffReason::kRebootMinute ? cause : OffReason::kSchedule), index);
    }
}

// The words of PlanFindingKind and PlanKeyField, in their order.
constexpr const char* kKindWords[] = {"index-no-record", "mode-unused", "key-not-minute", "window-never-holds",
                                      "reboot-unfollowed"};
constexpr const char* kFieldWords[] = {"start", "end", "reboot minute"};

// One finding as a sentence.
void findingText(char* out, std::size_t size, const PlanFinding& f) {
    char key[16], end[16];
    keyText(key, sizeof key, f.key);
    keyText(end, sizeof end, f.end);
    // A negative record means the finding belongs to no schedule entry and gets no prefix. The
    // sentence continues after the prefix, so the buffer must be longer than it ("record 3 entry
    // 15: " is 19 characters).
    const int n = f.record >= 0 ? std::snprintf(out, size, "record %d entry %d: ", f.record, f.entry) : 0;
    out += n;
    size -= static_cast<std::size_t>(n);
    switch (f.kind) {
    case PlanFindingKind::kIndexNoRecord:
        std::snprintf(out, size, "port %d: port_sched_index %u names no record (0 to 3): no window, no reboot minute",
                      f.port, static_cast<unsigned>(f.value));
        break;
    case PlanFindingKind::kModeUnused:
        std::snprintf(out, size, "mode %u is unused (1, 2, 4 are modes): the entry does nothing",
                      static_cast<unsigned>(f.value));
        break;
    case PlanFindingKind::kKeyNotMinute:
        std::snprintf(out, size, "%s %s is no minute of the week (day 0-6, hour 0-23, minute 0-59)",
                      kFieldWords[static_cast<int>(f.field)], key);
        break;
    case PlanFindingKind::kWindowNeverHolds:
        // Start 62200 (Sat 22:00) with end 600 (Sun 06:00) gets the note about the week's end;
        // equal keys are just an empty window and do not.
        std::snprintf(out, size, "window %s to %s never holds: its start is not below its end%s", key, end,
                      f.key == f.end ? "" : " (a window cannot run over the end of the week)");
        break;
    case PlanFindingKind::kRebootUnfollowed:
        std::snprintf(out, size, "reboot minute %s is on a record no port with port_enable 2 follows", key);
        break;
    }
}

// JSON strings go out unescaped, so the texts built above must stay free of quotes and
// backslashes.
void print(const PlanWalk& walk, int64_t from, uint32_t hours, int nfindings, bool json) {
    if (json)
        std::printf("{\"from_s\":%lld,\"from\":\"%s\",\"hours\":%u,\"ports\":[", static_cast<long long>(from),
                    localText(from).text, static_cast<unsigned>(hours));
    else
        std::printf("plan from %s for %u hours (board local time), the alive check left out\n", localText(from).text,
                    static_cast<unsigned>(hours));
    char why[64], line[160];
    for (int i = 0; i < kPorts; ++i) {
        const PortPlan& p = ports[i];
        // With 300 changes, 256 are listed and 44 reported as left out.
        const int shown = p.count < kKeptChanges ? p.count : kKeptChanges;
        startText(why, sizeof why, settings.poe_config, i, walk.causeAtStart(i));
        const char* state = walk.onAtStart(i) ? "on" : "off";
        if (json)
            std::printf("%s{\"port\":%d,\"start\":\"%s\",\"why\":\"%s\",\"changes\":[", i > 0 ? "," : "", i, state, why);
        else if (p.count == 0 && hours == kPlanMaxHours)
            std::printf("port %d: %s all week (%s)\n", i, state, why);
        else if (p.count == 0)
            std::printf("port %d: %s all %u hours (%s)\n", i, state, static_cast<unsigned>(hours), why);
        else
            std::printf("port %d: %s at the start (%s), then:\n", i, state, why);
        for (int n = 0; n < shown; ++n) {
            const PlanChange& c = p.changes[n];
            const char* event = c.on ? "on" : "off";
            if (json)
                std::printf("%s{\"s\":%lld,\"time\":\"%s\",\"event\":\"%s\",\"cause\":\"%s\"}", n > 0 ? "," : "",
                            static_cast<long long>(c.seconds), localText(c.seconds).text, event, offReasonWord(c.cause));
            else
                std::printf("  %s %-3s %s\n", localText(c.seconds).text, event, offReasonWord(c.cause));
        }
        if (json)
            std::printf("],\"more\":%d}", p.count - shown);
        else if (p.count > shown)
            std::printf("  (%d more changes not shown)\n", p.count - shown);
    }
    if (json) std::printf("],\"findings\":[");
    for (int n = 0; n < nfindings; ++n) {
        const PlanFinding& f = findings[n];
        findingText(line, sizeof line, f);
        if (json)
            std::printf("%s{\"kind\":\"%s\",\"port\":%d,\"record\":%d,\"entry\":%d,\"text\":\"%s\"}", n > 0 ? "," : "",
                        kKindWords[static_cast<int>(f.kind)], f.port, f.record, f.entry, line);
        else
            std::printf("finding: %s\n", line);
    }
    if (json) std::printf("],\"alive_check\":[");
    // Ports are skipped here, so the index cannot decide the separator: ports 1 and 3 must give
    // "1,3", without a leading comma.
    const char* comma = "";
    for (int i = 0; i < kPorts; ++i) {
        if (settings.poe_config.alive_enable[i] != 1) continue;
        if (json)
            std::printf("%s%d", comma, i);
        else
            std::printf("alive check on for port %d: its power cycles are not in this plan\n", i);
        comma = ",";
    }
    if (json) std::printf("]}\n");
}

// HOURS: whole hours 1..168, digits only.
bool parseHours(const char* text, uint32_t* hours) {
    uint32_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Testing v before the next digit keeps it from overflowing: "99999" stops at the fourth
        // digit, as 999 is already above 168.
        if (*p < '0' || *p > '9' || v > kPlanMaxHours) return false;
        v = v * 10 + static_cast<uint32_t>(*p - '0');
    }
    *hours = v;
    // Empty text and "0" both arrive as 0 and are refused here, as is "169".
    return v >= 1 && v <= kPlanMaxHours;
}

}  // namespace

int planCommand(int argc, char** argv) {
    uint32_t hours = kPlanMaxHours;
    bool json = false, hours_given = false;
    for (int a = 2; a < argc; ++a) {
        bool ok = false;
        if (std::strcmp(argv[a], "--json") == 0) {
            ok = !json;
            json = true;
        } else {
            // A second number is refused without being parsed.
            ok = !hours_given && parseHours(argv[a], &hours);
            hours_given = true;
        }
        if (!ok) {
            std::fprintf(stderr, "lanpowerd plan: '%s' is not HOURS (1 to 168) nor --json, or comes twice\n"
                                 "usage: lanpowerd plan [HOURS] [--json]\n", argv[a]);
            return kExitUsage;
        }
    }
    // The daemon's own load, without its console line and the files it publishes.
    apmib_init();  // a store that cannot be opened shows as a failed read below
    if (!loadConfigItems(settings, apmib_get)) return kExitStore;  // the item is named
    // Needed before the walk and any localText, which work in the board's local time.
    timing::loadTimeZone();
    const int64_t from = timing::wallNow().seconds;
    // At most 168 * 3600 = 604800 seconds, well within 32 bits.
    PlanWalk walk(settings, from, hours * 3600U);
    PlanChange change{};
    while (walk.next(change)) {
        PortPlan& p = ports[change.port];
        if (p.count < kKeptChanges) p.changes[p.count] = change;
        ++p.count;
    }
    // planFindings fills findings while the arguments are evaluated, so the table is ready when
    // print starts.
    print(walk, from, hours, planFindings(settings, findings), json);
    return 0;
}
