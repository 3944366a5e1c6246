// The plan form: store load, the walk over the coming hours, and its text or JSON.
#include "lanpowerd/daemon/plan_command.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "apmib/apmib.h"
#include "lanpowerd/core/config_load.hpp"
#include "lanpowerd/core/events.hpp"
#include "lanpowerd/supervision/plan.hpp"
#include "platform/clock.hpp"

namespace {

constexpr int kExitStore = 1;
constexpr int kExitUsage = 2;

// Changes kept per port; a port that changes more often (at most some 130 times a week with 16
// windows and 16 reboot minutes) has the rest counted.
constexpr int kKeptChanges = 256;

struct PortPlan {
    PlanChange changes[kKeptChanges];
    int count;
};

Lanpower settings;
PortPlan ports[kPorts];
PlanFinding findings[kPlanMaxFindings];

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

const char* dayName(int wday) { return wday >= 0 && wday <= 6 ? kDays[wday] : "?"; }

// "2026-12-14 08:00:00" and the day of the week of seconds in local time.
struct LocalText {
    char date_time[80];  // room for any field values, "2026-12-14 08:00:00" in practice
    const char* day;
};

LocalText localText(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm l{};
    LocalText out{};
    if (localtime_r(&t, &l) == nullptr) l = std::tm{};
    std::snprintf(out.date_time, sizeof out.date_time, "%04d-%02d-%02d %02d:%02d:%02d", l.tm_year + 1900,
                  l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec);
    out.day = dayName(l.tm_wday);
    return out;
}

// A week key as "Mon 08:00", or "key 10870" when it is no minute of the week.
void keyText(char* out, std::size_t size, uint16_t key) {
    if (isWeekMinute(key))
        std::snprintf(out, size, "%s %02d:%02d", dayName(key / 10000), key / 100 % 100, key % 100);
    else
        std::snprintf(out, size, "key %u", static_cast<unsigned>(key));
}

// Why a port is as it is at the start, in the words of its settings.
void startText(char* out, std::size_t size, const PoeConfig& c, int port, EventCause cause) {
    const unsigned index = c.port_sched_index[port];
    switch (cause) {
    case EventCause::kAdmin: std::snprintf(out, size, "poe_admin 0"); return;
    case EventCause::kDisabled: std::snprintf(out, size, "port_enable 0"); return;
    case EventCause::kNone:
        if (c.port_enable[port] != 2) {
            std::snprintf(out, size, "port_enable %u", static_cast<unsigned>(c.port_enable[port]));
            return;
        }
        break;
    default: break;
    }
    // A scheduled port: on or off by its record.
    const char* word = causeWord(cause == EventCause::kRebootMinute ? cause : EventCause::kSchedule);
    if (index >= static_cast<unsigned>(kSchedules))
        std::snprintf(out, size, "%s, port_sched_index %u names no record", word, index);
    else
        std::snprintf(out, size, "%s, record %u", word, index);
}

const char* kindWord(PlanFindingKind kind) {
    switch (kind) {
    case PlanFindingKind::kIndexNoRecord: return "index-no-record";
    case PlanFindingKind::kModeUnused: return "mode-unused";
    case PlanFindingKind::kKeyNotMinute: return "key-not-minute";
    case PlanFindingKind::kWindowNeverHolds: return "window-never-holds";
    case PlanFindingKind::kRebootUnfollowed: return "reboot-unfollowed";
    }
    return "unknown";
}

const char* fieldWord(PlanKeyField field) {
    switch (field) {
    case PlanKeyField::kStart: return "start";
    case PlanKeyField::kEnd: return "end";
    case PlanKeyField::kReboot: return "reboot minute";
    }
    return "key";
}

// One finding as a sentence.
void findingText(char* out, std::size_t size, const PlanFinding& f, const PoeConfig& c) {
    char key[24], end[24];
    keyText(key, sizeof key, f.key);
    keyText(end, sizeof end, f.end);
    char entry[32];
    std::snprintf(entry, sizeof entry, "record %d entry %d", f.record, f.entry);
    switch (f.kind) {
    case PlanFindingKind::kIndexNoRecord:
        std::snprintf(out, size, "port %d: port_sched_index %u names no schedule record (0 to 3): no window and no reboot minute%s",
                      f.port, static_cast<unsigned>(f.value),
                      c.port_enable[f.port] == 2 ? ", so the port stays off" : " (the port does not follow a schedule now)");
        return;
    case PlanFindingKind::kModeUnused:
        std::snprintf(out, size, "%s: mode %u is unused (1, 2 and 4 are modes): the entry does nothing", entry,
                      static_cast<unsigned>(f.value));
        return;
    case PlanFindingKind::kKeyNotMinute:
        std::snprintf(out, size, "%s: %s %u is no minute of the week (day %u of 0-6, hour %u of 0-23, minute %u of 0-59)",
                      entry, fieldWord(f.field), static_cast<unsigned>(f.key), f.key / 10000u, f.key / 100u % 100u,
                      f.key % 100u);
        return;
    case PlanFindingKind::kWindowNeverHolds:
        std::snprintf(out, size, "%s: window %s to %s never holds: its start is not below its end%s", entry, key, end,
                      f.key == f.end ? "" : " (a window cannot run over the end of the week)");
        return;
    case PlanFindingKind::kRebootUnfollowed:
        std::snprintf(out, size, "%s: reboot minute %s is on a record no port with port_enable 2 follows: it reboots nothing",
                      entry, key);
        return;
    }
    out[0] = '\0';
}

// The span's words: "all week" for 168 hours, "for the next N h" otherwise.
void spanText(char* out, std::size_t size, uint32_t hours) {
    if (hours == kPlanMaxHours)
        std::snprintf(out, size, "all week");
    else
        std::snprintf(out, size, "for the next %u h", static_cast<unsigned>(hours));
}

void printText(const PlanWalk& walk, int64_t from, uint32_t hours, int nfindings) {
    const LocalText start = localText(from);
    std::printf("plan from %s %s for %u hours (board local time); the alive check is left out\n", start.day,
                start.date_time, static_cast<unsigned>(hours));
    char why[96], span[32];
    spanText(span, sizeof span, hours);
    for (int i = 0; i < kPorts; ++i) {
        startText(why, sizeof why, settings.poe_config, i, walk.causeAtStart(i));
        const char* state = walk.onAtStart(i) ? "on" : "off";
        const PortPlan& p = ports[i];
        if (p.count == 0) {
            std::printf("port %d: %s %s (%s)\n", i, state, span, why);
            continue;
        }
        std::printf("port %d: %s at the start (%s), then:\n", i, state, why);
        const int shown = p.count < kKeptChanges ? p.count : kKeptChanges;
        for (int n = 0; n < shown; ++n) {
            const PlanChange& c = p.changes[n];
            const LocalText t = localText(c.seconds);
            std::printf("  %s %s %-3s %s\n", t.day, t.date_time, c.on ? "on" : "off", causeWord(c.cause));
        }
        if (p.count > shown) std::printf("  (%d more changes not shown)\n", p.count - shown);
    }
    char line[256];
    for (int n = 0; n < nfindings; ++n) {
        findingText(line, sizeof line, findings[n], settings.poe_config);
        std::printf("finding: %s\n", line);
    }
    for (int i = 0; i < kPorts; ++i)
        if (settings.poe_config.alive_enable[i] == 1)
            std::printf("alive check: on for port %d (alive_enable 1); its power cycles are not in this plan\n", i);
}

void printJson(const PlanWalk& walk, int64_t from, uint32_t hours, int nfindings) {
    const LocalText start = localText(from);
    std::printf("{\"from_s\":%lld,\"from\":\"%s\",\"from_day\":\"%s\",\"hours\":%u,\"ports\":[",
                static_cast<long long>(from), start.date_time, start.day, static_cast<unsigned>(hours));
    char why[96];
    for (int i = 0; i < kPorts; ++i) {
        startText(why, sizeof why, settings.poe_config, i, walk.causeAtStart(i));
        const PortPlan& p = ports[i];
        const int shown = p.count < kKeptChanges ? p.count : kKeptChanges;
        std::printf("%s{\"port\":%d,\"start\":\"%s\",\"why\":\"%s\",\"changes\":[", i > 0 ? "," : "", i,
                    walk.onAtStart(i) ? "on" : "off", why);
        for (int n = 0; n < shown; ++n) {
            const PlanChange& c = p.changes[n];
            const LocalText t = localText(c.seconds);
            std::printf("%s{\"s\":%lld,\"time\":\"%s\",\"day\":\"%s\",\"event\":\"%s\",\"cause\":\"%s\"}", n > 0 ? "," : "",
                        static_cast<long long>(c.seconds), t.date_time, t.day, c.on ? "on" : "off", causeWord(c.cause));
        }
        std::printf("],\"more\":%d}", p.count - shown);
    }
    std::printf("],\"findings\":[");
    char line[256];
    for (int n = 0; n < nfindings; ++n) {
        const PlanFinding& f = findings[n];
        findingText(line, sizeof line, f, settings.poe_config);
        std::printf("%s{\"kind\":\"%s\",\"port\":%d,\"record\":%d,\"entry\":%d,\"text\":\"%s\"}", n > 0 ? "," : "",
                    kindWord(f.kind), f.port, f.record, f.entry, line);
    }
    std::printf("],\"alive_check\":[");
    bool first = true;
    for (int i = 0; i < kPorts; ++i)
        if (settings.poe_config.alive_enable[i] == 1) {
            std::printf("%s%d", first ? "" : ",", i);
            first = false;
        }
    std::printf("]}\n");
}

// HOURS: whole hours 1..168, digits only.
bool parseHours(const char* text, uint32_t* hours) {
    uint32_t v = 0;
    if (*text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || v > kPlanMaxHours) return false;
        v = v * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (v < 1 || v > kPlanMaxHours) return false;
    *hours = v;
    return true;
}

int usage(const char* arg, const char* problem) {
    std::fprintf(stderr, "lanpowerd plan: '%s' %s\nusage: lanpowerd plan [HOURS] [--json]   HOURS: 1 to 168 (default 168)\n",
                 arg, problem);
    return kExitUsage;
}

}  // namespace

int planCommand(int argc, char** argv) {
    uint32_t hours = kPlanMaxHours;
    bool json = false, hours_given = false;
    for (int a = 2; a < argc; ++a) {
        if (std::strcmp(argv[a], "--json") == 0 && !json) {
            json = true;
        } else if (!hours_given && argv[a][0] != '-') {
            if (!parseHours(argv[a], &hours)) return usage(argv[a], "is no number of hours from 1 to 168");
            hours_given = true;
        } else {
            return usage(argv[a], "is one argument too many or no option of plan");
        }
    }
    // The daemon's own load, without its console line and the files it publishes.
    apmib_init();  // a store that cannot be opened shows as a failed read below
    if (!loadConfigItems(settings, apmib_get)) {
        std::fprintf(stderr, "lanpowerd plan: the settings could not be read from the store\n");
        return kExitStore;
    }
    timing::loadTimeZone();
    const int64_t from = timing::wallNow().seconds;
    PlanWalk steps(settings, from, hours * 3600U);
    PlanChange change{};
    while (steps.next(change)) {
        PortPlan& p = ports[change.port];
        if (p.count < kKeptChanges) p.changes[p.count] = change;
        ++p.count;
    }
    const int nfindings = planFindings(settings, findings);
    if (json)
        printJson(steps, from, hours, nfindings);
    else
        printText(steps, from, hours, nfindings);
    return 0;
}
