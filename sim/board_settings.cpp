// The ports' descriptions from the store file and the configuration lock, for show and watch.
#include "sim/board_settings.hpp"

#include <sys/stat.h>

#include <cstdio>

namespace sim {
namespace {

// Store id of port 0's description. Ports 1 to 3 have the next three ids, so id 16140 is entry 2
// of the array.
constexpr int kPortDescBase = 16138;

// Gives -1 for a character that is no hex digit, so unquote can test both digits of an escape
// before it consumes them.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a quoted store value ("a\"b\x41"), up to its closing quote.
std::string unquote(std::string_view value) {
    std::string text;
    // A value that does not open with a quote gives "", the same as an item the store lacks.
    if (value.empty() || value[0] != '"') return text;
    for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            // \x counts as a byte only with two hex digits after it: \x41 gives 4 * 16 + 1 = 65,
            // 'A'. Otherwise the x stands for itself, like any other escaped character.
            if (next == 'x' && i + 2 < value.size() && hexDigit(value[i + 1]) >= 0 && hexDigit(value[i + 2]) >= 0) {
                c = static_cast<unsigned char>(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2]));
                i += 2;
            } else {
                c = static_cast<unsigned char>(next);
            }
        }
        // The test runs on the decoded byte, so an escaped control character such as \x0a turns
        // into '?' too.
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return text;
}

}  // namespace

std::array<std::string, 4> portDescriptions(std::string_view store_text) {
    std::array<std::string, 4> desc;
    size_t start = 0;
    while (start < store_text.size()) {
        size_t end = store_text.find('\n', start);
        if (end == std::string_view::npos) end = store_text.size();
        const std::string_view line = store_text.substr(start, end - start);
        // For a last line without a newline this passes the end of the text and ends the loop.
        start = end + 1;
        // "ID NAME VALUE": the id says which port, the value follows the second blank.
        int id = 0;
        size_t at = 0;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') id = id * 10 + (line[at++] - '0');
        if (at == 0 || id < kPortDescBase || id > kPortDescBase + 3 || at >= line.size() || line[at] != ' ') continue;
        const size_t blank = line.find(' ', at + 1);
        if (blank == std::string_view::npos) continue;
        // When an id occurs twice, the later line wins.
        desc[static_cast<size_t>(id - kPortDescBase)] = unquote(line.substr(blank + 1));
    }
    return desc;
}

BoardSettings readBoardSettings(const std::string& root) {
    BoardSettings settings;
    std::string text;
    // A store that cannot be opened leaves the text empty, and with it all four descriptions.
    if (FILE* f = std::fopen((root + "/etc/apmib.store").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while (text.size() < 65536 && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    settings.port_desc = portDescriptions(text);
    struct stat st {};
    // lstat does not follow links, so a symbolic link counts as a held lock even when its target
    // is gone.
    settings.config_lock = lstat((root + "/tmp/poe_config_lock").c_str(), &st) == 0;
    return settings;
}

}  // namespace sim
