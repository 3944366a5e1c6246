// Every fixed path of the board, with the board root (BOARD_ROOT, empty on the board) in front.
#pragma once
#include <string_view>

namespace paths {

// A path in a fixed buffer; no allocation.
struct Path {
    char text[256];
    const char* c_str() const { return text; }
};

// True when text may serve as a board root: empty, or an absolute path of letters, digits,
// '/', '.', '_' and '-' only, short enough to leave room for the board's own paths.
bool validRoot(std::string_view text);

// Reads BOARD_ROOT; prints a message to the error stream and returns false when it is not a
// valid root. Programs call this first and stop when it fails.
bool init();

// The board root in use ("" on the board). Reads BOARD_ROOT on first use when init was not called.
const char* root();

// Counts the readings of the board root (1 after the first): paths a caller built and kept are
// stale when it moved on.
unsigned generation();

// root + an absolute board path, e.g. board("/dev/rtl_i2c_pd").
Path board(const char* absolute);
// root + "/tmp/" + name.
Path tmp(const char* name);
// root + "/proc/" + name.
Path proc(const char* name);
// The PSE bridge device, built once with the root: every register access opens it.
const Path& device();

}  // namespace paths
