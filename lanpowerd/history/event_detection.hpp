// Power events: what changed for a port or the board and why, found by comparing what each poll
// tick saw and decided with the ticks before, and what a reload, the start and the stop add.
#pragma once
#include <cstdint>
#include <ctime>

#include "lanpowerd/core/records.hpp"
#include "lanpowerd/history/event_line.hpp"
#include "lanpowerd/history/event_words.hpp"

// The events found since the history was last written; more than a tick, a reload, the start
// and the stop find together.
constexpr int kPendingEvents = 24;

// Events found and not yet written.
struct EventBatch {
    PowerEvent events[kPendingEvents];
    uint8_t count;
};

// What the detection remembers from the ticks before: the last recorded state of every port and
// of the board, and the events found and not yet written. Zero is the state at daemon start:
// every port off (the start-up reset unpowers them), nothing delivering, the chip answering.
struct EventWatch {
    uint8_t port_on[kPorts];         // the power state the history last recorded
    EventCause off_cause[kPorts];    // why a port recorded off is off
    uint8_t delivering[kPorts];      // last port readings taken from the chip
    uint8_t status[kPorts];
    uint8_t failed_rounds[kPorts];   // alive-check rounds failed in a row
    uint8_t not_alive[kPorts];       // a not-alive line stands, no alive line since
    uint8_t chip_lost;
    uint8_t temperature_failed;
    EventBatch pending;
};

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
    uint8_t alive_result[kPorts];   // 1 = the alive check's last round ended well, 2 = it failed
    uint8_t alive_action[kPorts];   // what a failed round does (1 and 2 power-cycle the port)
};

// Adds the events of one tick to watch.pending and remembers what it saw. Readings of a tick in
// which some access went unanswered are not compared (they may be failed reads, not the chip):
// such a tick can only say that the chip is lost.
void detectTickEvents(EventWatch& watch, const TickView& now);

// What a configuration reload changed.
struct ReloadView {
    EventTime time;
    uint32_t items;                 // ReloadItem bits of the items whose values changed
    uint8_t wanted_on[kPorts];      // the port power the reload's chip programming leaves
    EventCause off_cause[kPorts];   // why each port would be off now, by the reloaded settings
};

// Adds a reload's events to watch.pending: the reload itself, then every port whose power the
// reload's programming changed, named by the setting that says so (admin, disabled; enabled
// when the port's setting is on again) or else by the reload.
void detectReloadEvents(EventWatch& watch, const ReloadView& reload);

// Adds the daemon's start to watch.pending: a boot when it found no history, else a restart.
void noteStart(EventWatch& watch, const EventTime& time, bool continued);

// Adds the daemon's end on signal_number (SIGTERM or SIGINT) to watch.pending.
void noteStop(EventWatch& watch, const EventTime& time, int signal_number);

// The items whose stored values differ between two loads (runtime fields are not items).
uint32_t changedItems(const PoeConfig& before, const PowerSchedule (&sched_before)[kSchedules],
                      const PoeConfig& after, const PowerSchedule (&sched_after)[kSchedules]);

// True for the status codes that mean a fault: budget exceeded, short, overload, temperature
// overload, start-up overload, invalid device.
bool isFaultStatus(uint8_t code);
