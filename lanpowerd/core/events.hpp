// Power events: what changed for a port or the board between two poll ticks and why, found by
// comparing what each tick saw and decided with the ticks before, and the line each event
// takes in /tmp/poe_events.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "lanpowerd/core/event_words.hpp"
#include "lanpowerd/core/records.hpp"

// The event time of one clock reading (seconds since 1970, and the same instant in local time).
EventTime eventTime(int64_t seconds, const std::tm& local);

// What one poll tick saw and decided.
struct TickView {
    EventTime time;
    bool first_pass;                // the daemon's first power decision
    bool chip_answered;             // some register access of the tick was answered
    bool readings_whole;            // every access was answered: the readings are the chip's
    bool ports_polled;              // the port pass ran (not skipped under the configuration lock)
    bool temperature_failed;        // the temperature register gave 255
    int32_t temperature;            // the last good reading
    uint8_t port_off[kPorts];       // this tick's power decisions
    EventCause off_cause[kPorts];   // why each port decided off is off
    uint8_t power_state[kPorts];    // 2 = delivering
    uint8_t port_class[kPorts];
    uint8_t port_status[kPorts];
    uint8_t alive_result[kPorts];   // 1 = the alive check's last round ended well
};

// Adds the events of one tick to watch.pending and remembers what it saw. Readings of a tick in
// which some access went unanswered are not compared (they may be failed reads, not the chip):
// such a tick can only say that the chip is lost.
void detectTickEvents(EventWatch& watch, const TickView& now);

// What a configuration reload changed.
struct ReloadView {
    EventTime time;
    uint32_t items;                 // kReloadItem bits of the items whose values changed
    uint8_t wanted_on[kPorts];      // the port power the reload's chip programming leaves
    EventCause off_cause[kPorts];   // why each port would be off now, by the reloaded settings
};

// Adds a reload's events to watch.pending: the reload itself, then every port whose power the
// reload's programming changed.
void detectReloadEvents(EventWatch& watch, const ReloadView& reload);

// Adds the daemon's start to watch.pending: a boot when it found no history, else a restart.
void noteStart(EventWatch& watch, const EventTime& time, bool continued);

// The configuration items a reload reports, as bits of ReloadView::items, in the order of the
// store reads.
enum ReloadItem : uint32_t {
    kItemPoeAdmin = 1U << 0,
    kItemPoeReg7eFlag = 1U << 1,
    kItemPoeLimitMode = 1U << 2,
    kItemPortEnable = 1U << 3,
    kItemPortMode = 1U << 4,
    kItemPortAlloc = 1U << 5,
    kItemPortPriority = 1U << 6,
    kItemPortDesc = 1U << 7,
    kItemAliveEnable = 1U << 8,
    kItemAliveInterval = 1U << 9,
    kItemPortAliveRetry = 1U << 10,
    kItemPortAliveAction = 1U << 11,
    kItemPortAliveReboot = 1U << 12,
    kItemPortAliveIp = 1U << 13,
    kItemPortSchedIndex = 1U << 14,
    kItemSchedules = 1U << 15,
};

// The items whose stored values differ between two loads (runtime fields are not items).
uint32_t changedItems(const PoeConfig& before, const PowerSchedule (&sched_before)[kSchedules],
                      const PoeConfig& after, const PowerSchedule (&sched_after)[kSchedules]);

// The word of a port status code: "overload", "short", "no-device" and so on; "unknown" for
// codes the chip does not use.
const char* statusWord(uint8_t code);

// The word of a cause as the history lines write it: "schedule", "reboot-minute" and so on.
const char* causeWord(EventCause cause);

// True for the status codes that mean a fault: budget exceeded, short, overload, temperature
// overload, start-up overload, invalid device.
bool isFaultStatus(uint8_t code);

// Longest history line, line feed included (a buffer for one needs a byte more for the
// terminating zero): the reload of every item is the widest.
constexpr std::size_t kEventLineSize = 320;

// Formats one history line with its sequence number into out (size bytes):
// "SECONDS YYYY-MM-DD HH:MM:SS port=P event=WORD cause=WORD [key=value] seq=N\n". Gives the
// empty text when out is too small, never a cut line.
std::string_view formatEventLine(char* out, std::size_t size, const PowerEvent& event, uint32_t seq);
