// The words of the power-event history: what happened, why, and when, as the detection finds
// them and the history lines name them.
#pragma once
#include <cstdint>

enum class EventWord : uint8_t {
    kOn,           // the daemon switched the port on
    kOff,          // the daemon switched the port off
    kDetected,     // the port started delivering (value: class)
    kLost,         // the port stopped delivering while it was to be on (value: status code)
    kFault,        // the port's status code became a fault code (value: status code)
    kNotAlive,     // a device the alive check leaves powered stopped answering (value: action)
    kAlive,        // the device answers the alive check again
    kChipLost,     // no register access of a poll tick was answered
    kChipBack,     // the chip answered again
    kTemperature,  // the temperature register gave its failure value, or a reading again
    kReload,       // a configuration reload was applied (value: mask of the changed items)
    kStart,        // the daemon started
    kStop,         // the daemon was asked to end (SIGTERM, SIGINT)
};

enum class EventCause : uint8_t {
    kNone,          // nothing holds the port off
    kAdmin,         // PoE switched off, or on again, for the whole board
    kDisabled,      // the port's setting is off
    kEnabled,       // the port's setting is on again
    kSchedule,      // a schedule window closed or opened
    kRebootMinute,  // a scheduled reboot hold began or ended
    kAliveCheck,    // the alive check's power cycle (value: failed rounds), or its verdict
    kReload,        // a reload switched the port and no setting says why, or it ended what held the port off
    kStartup,       // the first power decision after the daemon started
    kDevice,        // a device draws power
    kStatusCode,    // the port's status code says why (its word is written)
    kNoAnswer,      // the chip answered no register access of a tick
    kAnswer,        // the chip answers again
    kFailureValue,  // the temperature register read 255 (value: 255)
    kReading,       // the temperature register gives a reading again (value: degrees)
    kRequest,       // another component asked for the reload
    kBoot,          // the daemon started with no history: the board's first start since power-up
    kRestart,       // the daemon started again and continues the history
    kSigterm,       // the daemon ends on SIGTERM
    kSigint,        // the daemon ends on SIGINT
};

// A wall-clock reading as the history lines carry it: epoch seconds and the local date and time.
struct EventTime {
    int64_t seconds;
    uint16_t year;
    uint8_t month;  // 1..12
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};

struct PowerEvent {
    EventTime time;
    int8_t port;  // 0..3, or -1 for the board
    EventWord word;
    EventCause cause;
    int32_t value;  // the word's number (see EventWord and EventCause), else 0
};
