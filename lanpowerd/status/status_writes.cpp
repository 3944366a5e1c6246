// Status file writes and the once-per-episode report of a file that cannot be written.
#include "lanpowerd/status/status_writes.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

// The paths whose last write failed, by a hash of the path: a clash would only merge two
// reports. More status files than slots could fail at once only if every file failed, and then
// the ones left over are reported at every write rather than never.
constexpr int kSlots = 32;
uint32_t failing[kSlots];
int failingCount = 0;

uint32_t pathKey(const char* path) {
    uint32_t h = 2166136261U;  // FNV-1a
    for (const char* c = path; *c != '\0'; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 16777619U;
    return h;
}

int slotOf(uint32_t key) {
    for (int i = 0; i < failingCount; ++i)
        if (failing[i] == key) return i;
    return -1;
}

// Notes the outcome of one write of path: when it failed (error: its errno, or 0 when unknown)
// and the last write of path had not, prints one line naming path.
void noteStatusWrite(const char* path, bool written, int error) {
    const uint32_t key = pathKey(path);
    const int slot = slotOf(key);
    if (written) {
        if (slot >= 0) failing[slot] = failing[--failingCount];
        return;
    }
    if (slot >= 0) return;
    if (failingCount < kSlots) failing[failingCount++] = key;
    if (error != 0)
        std::fprintf(stderr, "cannot write %s: %s\n", path, std::strerror(error));
    else
        std::fprintf(stderr, "cannot write %s\n", path);
}

}  // namespace

void writeStatusFile(const char* name, std::string_view text) {
    const paths::Path path = paths::tmp(name);
    errno = 0;
    const bool written = files::writeAtomic(path.c_str(), text);
    noteStatusWrite(path.c_str(), written, errno);
}

void writeStatusNode(const char* name, std::string_view text) {
    const paths::Path path = paths::proc(name);
    errno = 0;
    const bool written = files::writeNode(path.c_str(), text);
    noteStatusWrite(path.c_str(), written, errno);
}

void removeStaleStatusTemporaries() {
    // Every file that lanpowerd replaces with the atomic writer.
    static const char* const kWritten[] = {
        "poe_temp",          "poe_power_budget", "power_usage",   "poe_power_supply",
        "poe_class",         "poe_deli",         "poe_status",    "poe_portcur",
        "poe_portpwr",       "poe_alive_result", "poe_enable",    "port_priority",
        "poe_port_mode",     "poe_single_port_status_0",          "poe_single_port_status_1",
        "poe_single_port_status_2",              "poe_single_port_status_3",
        "poe_status.json",   "poe_events",
    };
    files::removeStaleTemporaries(paths::board("/tmp").c_str(), kWritten);
}
