// Reading the operation-mode switch position from the first line of its procfs node.
#pragma once
#include <cstdint>
#include <string_view>

namespace modewatch {

// The longest part of the node's first line that is looked at; the rest is dropped.
constexpr std::size_t kSwitchLineMax = 31;

// The first line of what the node gave, as a line reader with a 32-byte buffer sees it: up to
// and including the first line break, and at most kSwitchLineMax characters.
std::string_view switchLine(std::string_view content);

// Parses a decimal integer at the start of line (leading blanks and a sign allowed, anything
// after the digits ignored) into reading. False, with reading unchanged, when there is none or
// it does not fit 32 bits.
bool parseSwitchReading(std::string_view line, int32_t& reading);

}  // namespace modewatch
