// One line of the power-event history /tmp/poe_events: its text from an event and its sequence
// number, and the test that a line has exactly that form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lanpowerd/history/event_words.hpp"

// Longest history line, line feed included (a buffer for one needs a byte more for the
// terminating zero): the reload of every item with an 18-digit number is the widest.
constexpr std::size_t kEventLineSize = 320;

// Highest sequence number a line may carry: 18 digits, a whole number for any JSON reader of
// 64 bits. Numbering on from it would take longer than any board lives, so the numbers only grow.
constexpr uint64_t kMaxEventSeq = 999999999999999999ULL;

// Formats one history line with its sequence number into out (size bytes):
// "SECONDS YYYY-MM-DD HH:MM:SS port=P event=WORD cause=WORD [key=value] seq=N\n". Gives the
// empty text when out is too small, never a cut line.
std::string_view formatEventLine(char* out, std::size_t size, const PowerEvent& event, uint64_t seq);

// Reads a line (line feed included) back into its event and sequence number. True only for a
// line that formatEventLine gives byte for byte, with a number from 1 to kMaxEventSeq.
bool parseEventLine(std::string_view line, PowerEvent& event, uint64_t& seq);

// The word of a port status code: "overload", "short", "no-device" and so on; "unknown" for
// codes the chip does not use.
const char* statusWord(uint8_t code);

// The configuration items a reload reports, as bits of its event's value, in the order of the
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
