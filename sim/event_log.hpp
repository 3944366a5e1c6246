// boardsim events: the daemon's power-event history of a simulated board, printed as it stands or
// followed as the daemon adds to it, as the daemon's lines or as JSON, one object per line.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace eventlog {

// One line of /tmp/poe_events split into its fields.
struct Entry {
    long long seconds = 0;
    std::string date_time;  // "YYYY-MM-DD HH:MM:SS", board local time
    int port = -1;          // 0..3, or -1 for the board ("-")
    std::string event, cause;
    std::vector<std::pair<std::string, std::string>> extra;  // key=value fields besides these, in order
    unsigned long seq = 0;
};

// Parses one history line (without its line feed); false when it is not one.
bool parseLine(const std::string& line, Entry* out);

// The entry as one JSON object: seq, time_s, time, port (null for the board), event, cause, then
// the extra fields, numbers as numbers and items as an array of names.
std::string toJson(const Entry& e);

// The whole lines of text that are history lines and numbered above after, in file order, and
// whether the history went back below after (a new board start): then every line counts.
std::vector<std::string> linesAfter(const std::string& text, unsigned long after, bool* restarted);

// Prints ROOT/tmp/poe_events; with follow, goes on printing each new line as the daemon writes it
// until SIGINT or SIGTERM. 0 when done; 1 when the history is missing and follow is not set.
int run(const char* root, bool follow, bool json);

}  // namespace eventlog
