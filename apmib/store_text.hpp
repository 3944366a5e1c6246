// The store file's text form: one line per item a technician can read, a format version and a
// checksum, and the value texts shared with the CLI. Pure functions, no file access.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apmib/items.hpp"

namespace apmib {

// The values of every item, indexed by the item's slot in kItems, and which of them the store holds.
struct StoreImage {
    uint8_t value[kItemCount][kMaxItemSize];
    bool present[kItemCount];
};

// The cause of a failure, as one line of text for the error stream.
struct Problem {
    char text[240];
};

// Fills problem with a printf-style message; returns false so callers can `return fail(...)`.
bool fail(Problem& problem, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The part of text from pos (clamped to its end), at most n characters. Unlike substr it never
// throws, so the board's binaries need no C++ runtime library.
constexpr std::string_view slice(std::string_view text, std::size_t pos, std::size_t n = std::string_view::npos) {
    if (pos > text.size()) pos = text.size();
    std::size_t left = text.size() - pos;
    return std::string_view(text.data() + pos, n < left ? n : left);
}

constexpr int kFormatVersion = 1;

// Room for any store file this format produces (about 6 KiB), with margin for hand-added comments.
constexpr std::size_t kMaxStoreText = 16384;

// Room for the longest value text (a text field with every byte escaped).
constexpr std::size_t kMaxValueText = 160;

// CRC-32 (the zlib/Ethernet polynomial) of text.
uint32_t crc32(std::string_view text);

// "sched_start[2]" for an item of a group, the bare field name otherwise.
void itemName(const Item& item, char* out, std::size_t size);

// The value text of an item as the store file holds it: decimal numbers separated by commas,
// a dotted IPv4 address, or a quoted text with \" \\ and \xHH escapes (trailing zero bytes left
// out). Returns the length, or 0 when out is too small.
std::size_t formatValue(const Item& item, const uint8_t* bytes, char* out, std::size_t size);

// What a value of this kind looks like, for messages and help ("4 numbers 0..255 separated by commas");
// input selects the typed form of parseInputValue.
const char* valueHint(ValueKind kind, bool input);

// Parses a value text in the store file's form into the item's bytes; out is left alone on failure.
bool parseValue(const Item& item, std::string_view text, uint8_t* out, Problem& why);

// Parses a value typed by a person: as parseValue, except that a text field takes the text as it
// is (no quotes, no escapes), at most 30 bytes so the field keeps its terminating zero.
bool parseInputValue(const Item& item, std::string_view text, uint8_t* out, Problem& why);

// The whole store file: header line, comment line, one "ID NAME VALUE" line per item held, and a
// final "crc32 XXXXXXXX" line over everything before it. Returns the length, or 0 when out is too small.
std::size_t formatStore(const StoreImage& image, char* out, std::size_t size);

// Checks and parses a whole store file. Fails, with the cause, on an empty or foreign file, another
// format version, a missing checksum line (a truncated file), a checksum mismatch, or any line that
// does not name a known item with a valid value exactly once. image is left alone on failure.
bool parseStore(std::string_view text, StoreImage& image, Problem& why);

}  // namespace apmib
