// The one way the status publishing writes its files and procfs nodes: a file that cannot be
// written is named once on the error stream, not at every tick, until it is written again; and
// at start, what a killed earlier run left half written is cleared away.
#pragma once
#include <string_view>

// Replaces /tmp/NAME with text as a whole (a reader never sees it missing or half written).
void writeStatusFile(const char* name, std::string_view text);

// Writes text into the procfs node /proc/NAME in place.
void writeStatusNode(const char* name, std::string_view text);

// Removes the temporaries that an earlier run, killed while it replaced a status file, left
// under /tmp (the single-port status files included). Called once at start.
void removeStaleStatusTemporaries();
