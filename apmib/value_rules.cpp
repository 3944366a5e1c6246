// The meaning rules of the store's items, as lanpowerd reads them.
#include "apmib/value_rules.hpp"

#include <cstdio>
#include <cstring>

namespace apmib {

namespace {

// How an element of an item is judged.
enum class Rule : uint8_t { None, Range, SchedMode, WeekKey };

struct FieldRule {
    std::string_view field;
    Rule rule;
    uint32_t low, high;  // Range: the allowed values, both ends included
    const char* allowed;
};

constexpr FieldRule kRules[] = {
    {"port_enable", Rule::Range, 0, 2, "0 off, 1 on, 2 by its weekly schedule"},
    {"port_priority", Rule::Range, 0, 2, "0, 1 or 2"},
    {"port_sched_index", Rule::Range, 0, 3, "a schedule record 0..3"},
    {"sched_mode", Rule::SchedMode, 0, 0,
     "0 unused, 1 on-window, 2 on-window + reboot minute, 4 always on + reboot minute"},
    {"sched_start", Rule::WeekKey, 0, 0, ""},
    {"sched_end", Rule::WeekKey, 0, 0, ""},
    {"sched_reboot", Rule::WeekKey, 0, 0, ""},
    // Only the low 6 bits reach the chip's allocation register.
    {"port_alloc", Rule::Range, 0, 63, "0..63 (the chip's allocation register holds 6 bits)"},
    {"port_mode", Rule::Range, 0, 1, "0 or 1 (1 sets the port's bit in register 0x44)"},
    {"alive_enable", Rule::Range, 0, 1, "0 off, 1 the device is checked"},
    {"alive_interval", Rule::Range, 1, 65535, "1..65535 seconds from one ping to the next"},
    {"port_alive_retry", Rule::Range, 1, 255, "1..255 pings in a round (also the failures that fail it)"},
    // 4 and above all do nothing; 4 is the one value a setting needs for that.
    {"port_alive_action", Rule::Range, 0, 4,
     "0 nothing (count again), 1 power-cycle, 2 power-cycle + report, 3 report, 4 nothing"},
};

const FieldRule* ruleOf(const Item& item) {
    for (const FieldRule& rule : kRules)
        if (rule.field == item.field) return &rule;
    return nullptr;
}

uint32_t element(const Item& item, const uint8_t* bytes, int at) {
    if (kindSize(item.kind) == 2 * kindCount(item.kind)) {
        uint16_t value;
        std::memcpy(&value, bytes + 2 * at, sizeof value);
        return value;
    }
    return bytes[at];
}

// "port_enable[0]" for a list of four, "sched_start[2][5]" for entry 5 of schedule record 2.
void elementName(const Item& item, int at, char* out, std::size_t size) {
    char name[32];
    itemName(item, name, sizeof name);
    std::snprintf(out, size, "%s[%d]", name, at);
}

// What is wrong with a week key, or nullptr when it is one.
const char* weekKeyFault(uint32_t key, char* out, std::size_t size) {
    const uint32_t weekday = key / 10000, hour = key / 100 % 100, minute = key % 100;
    // A 16-bit key reaches weekday 6 at most.
    if (weekday > 6)
        std::snprintf(out, size, "weekday %u", static_cast<unsigned>(weekday));
    else if (hour > 23)
        std::snprintf(out, size, "hour %u", static_cast<unsigned>(hour));
    else if (minute > 59)
        std::snprintf(out, size, "minute %u", static_cast<unsigned>(minute));
    else
        return nullptr;
    return out;
}

}  // namespace

const char* allowedValues(const Item& item) {
    const FieldRule* rule = ruleOf(item);
    if (rule == nullptr) return nullptr;
    return rule->rule == Rule::WeekKey ? "week keys, weekday x 10000 + hour x 100 + minute" : rule->allowed;
}

bool checkMeaning(const Item& item, const uint8_t* bytes, Problem& why) {
    const FieldRule* rule = ruleOf(item);
    if (rule == nullptr || rule->rule == Rule::None) return true;
    for (int at = 0; at < kindCount(item.kind); ++at) {
        const uint32_t value = element(item, bytes, at);
        char name[48];
        elementName(item, at, name, sizeof name);
        switch (rule->rule) {
            case Rule::Range:
                if (value < rule->low || value > rule->high)
                    return fail(why, "%s is %u; allowed: %s", name, static_cast<unsigned>(value), rule->allowed);
                break;
            case Rule::SchedMode:
                if (value != 0 && value != 1 && value != 2 && value != 4)
                    return fail(why, "%s is %u; allowed: %s", name, static_cast<unsigned>(value), rule->allowed);
                break;
            case Rule::WeekKey: {
                char fault[24];
                if (weekKeyFault(value, fault, sizeof fault) != nullptr)
                    return fail(why,
                                "%s is %u, %s; allowed: a week key, weekday x 10000 + hour x 100 + minute with "
                                "weekday 0..6 (0 Sunday), hour 0..23, minute 0..59 (Monday 08:30 is 10830)",
                                name, static_cast<unsigned>(value), fault);
                break;
            }
            case Rule::None: break;
        }
    }
    return true;
}

}  // namespace apmib
