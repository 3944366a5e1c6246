// The board as JSON (boardsim show --json, watch --json): lanpowerd's status snapshot
// /tmp/poe_status.json merged, port by port, with the simulated board's own state (the chip
// model, the attached devices, faults, link, internet and the procfs nodes).
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "sim/board_settings.hpp"
#include "sim/board_state.hpp"

namespace sim {

// The procfs nodes the object carries, in the order of BoardFiles::nodes.
constexpr const char* kJsonNodes[] = {"POE_RESET",    "POE_READY", "POE_FAILED",    "POE_POWER_USAGE",
                                      "INTERNET_LED", "G5_GL_LED", "SWITCH_STATUS", "SYS_LED"};
constexpr int kJsonNodeCount = sizeof kJsonNodes / sizeof kJsonNodes[0];

// What one object is made of, as read from a board; a file that is missing is nullopt.
struct BoardFiles {
    BoardState chip{};                             // the board's state (sim/state)
    std::optional<std::string> snapshot;           // /tmp/poe_status.json
    std::optional<std::string> nodes[kJsonNodeCount];
    std::optional<std::string> internet_status;    // /tmp/internet_status, inetwatch's
    BoardSettings settings;                        // the ports' descriptions, the configuration lock
};

// True when text is exactly one JSON value (white space around it allowed), as a strict parser
// reads it: no NaN, no trailing commas, no bare control characters in strings.
bool jsonValid(std::string_view text);

// The object, one line without its line feed. "snapshot" says what lanpowerd's snapshot was:
// "published" (its fields follow at the top, its port fields in each port), "missing" (lanpowerd
// has not written one) or "unreadable" (not a JSON object with a list of ports). Each port object
// then has "port_desc" (its description in the store, "" for none), "chip" (the port's operating
// mode and power as the chip model holds them) and "device" (what is attached, or null); "board"
// holds the rest of the board's own state, "config_lock" (the configuration lock held) among it.
std::string boardJson(const std::string& root, const BoardFiles& files);

// Reads the board's files; false when ROOT holds no board.
bool readBoardFiles(const std::string& root, BoardFiles* files);

// boardsim ROOT show --json: prints the object once. boardsim ROOT watch --json: prints it now and
// after every poll tick (each new snapshot), until frames objects are printed (0: for ever), the
// board's directory goes, or SIGINT or SIGTERM. Both give boardsim's exit status.
int showJson(const char* root);
int watchJson(const char* root, int frames);

}  // namespace sim
