// Switch node line parsing.
#include "modewatch/switch_reading.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace modewatch {

// substr and copy may throw, which would tie the program to libstdc++; the prefix is built by hand.
std::string_view switchLine(std::string_view content) {
    std::string_view line(content.data(), content.size() < kSwitchLineMax ? content.size() : kSwitchLineMax);
    const std::size_t end = line.find('\n');
    return end == std::string_view::npos ? line : std::string_view(line.data(), end + 1);
}

bool parseSwitchReading(std::string_view line, int32_t& reading) {
    char text[kSwitchLineMax + 1];
    const std::size_t n = line.size() < kSwitchLineMax ? line.size() : kSwitchLineMax;
    std::memcpy(text, line.data(), n);
    text[n] = '\0';
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE) return false;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return false;
    reading = static_cast<int32_t>(value);
    return true;
}

}  // namespace modewatch
