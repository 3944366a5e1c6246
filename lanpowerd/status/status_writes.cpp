// Status file writes and the once-per-episode report of a file that cannot be written.
#include "lanpowerd/status/status_writes.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

constexpr int kFiles = static_cast<int>(StatusFile::kCount);
constexpr int kNodes = static_cast<int>(StatusNode::kCount);

// By StatusFile; every file that lanpowerd replaces with the atomic writer is here, "poe_events"
// last (the history writes it by name).
constexpr const char* kFileNames[kFiles + 1] = {
    "poe_temp",       "poe_power_budget", "power_usage",   "poe_power_supply",
    "poe_class",      "poe_deli",         "poe_status",    "poe_portcur",
    "poe_portpwr",    "poe_alive_result", "poe_enable",    "port_priority",
    "poe_port_mode",  "poe_single_port_status_0",          "poe_single_port_status_1",
    "poe_single_port_status_2",           "poe_single_port_status_3",
    "poe_status.json", "poe_events",
};
constexpr const char* kNodeNames[kNodes] = {"POE_FAILED", "POE_POWER_USAGE"};

// A file's path and its temporary's name, built with the board root in use.
struct Built {
    paths::Path path;
    char temp[300];
    bool temp_ok;
};

Built g_files[kFiles];
Built g_nodes[kNodes];
unsigned g_built_for = 0;  // the paths::generation the table was built for; 0: never built

void buildTables() {
    const unsigned generation = paths::generation();
    if (g_built_for == generation) return;
    for (int i = 0; i < kFiles; ++i) {
        g_files[i].path = paths::tmp(kFileNames[i]);
        g_files[i].temp_ok = files::temporaryName(g_files[i].temp, sizeof g_files[i].temp, g_files[i].path.c_str());
    }
    for (int i = 0; i < kNodes; ++i) g_nodes[i].path = paths::proc(kNodeNames[i]);
    g_built_for = generation;
}

// Whether the last write failed, by StatusFile and StatusNode.
bool g_file_failing[kFiles];
bool g_node_failing[kNodes];

// Files written by name: the paths whose last write failed, by a hash of the path. A clash would
// only merge two reports; more failing files than slots are reported at every write rather than never.
constexpr int kSlots = 8;
uint32_t g_named_failing[kSlots];
int g_named_count = 0;

uint32_t pathKey(const char* path) {
    uint32_t h = 2166136261U;  // FNV-1a
    for (const char* c = path; *c != '\0'; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 16777619U;
    return h;
}

void sayFailed(const char* path, int error) {
    if (error != 0)
        std::fprintf(stderr, "cannot write %s: %s\n", path, std::strerror(error));
    else
        std::fprintf(stderr, "cannot write %s\n", path);
}

// Notes the outcome of one write of path, whose last outcome is in failing: when it failed
// (error: its errno, or 0 when unknown) and the last write had not, prints one line naming path.
void noteStatusWrite(bool& failing, const char* path, bool written, int error) {
    if (written || failing) {
        failing = !written;
        return;
    }
    failing = true;
    sayFailed(path, error);
}

}  // namespace

void writeStatusFile(StatusFile file, std::string_view text) {
    buildTables();
    const int i = static_cast<int>(file);
    const Built& b = g_files[i];
    errno = 0;
    const bool written = b.temp_ok && files::writeAtomic(b.path.c_str(), b.temp, text);
    noteStatusWrite(g_file_failing[i], b.path.c_str(), written, errno);
}

void writeStatusFile(const char* name, std::string_view text) {
    const paths::Path path = paths::tmp(name);
    errno = 0;
    const bool written = files::writeAtomic(path.c_str(), text);
    const int error = errno;
    const uint32_t key = pathKey(path.c_str());
    int slot = -1;
    for (int i = 0; i < g_named_count; ++i)
        if (g_named_failing[i] == key) slot = i;
    if (written) {
        if (slot >= 0) g_named_failing[slot] = g_named_failing[--g_named_count];
        return;
    }
    if (slot >= 0) return;
    if (g_named_count < kSlots) g_named_failing[g_named_count++] = key;
    sayFailed(path.c_str(), error);
}

void writeStatusNode(StatusNode node, std::string_view text) {
    buildTables();
    const int i = static_cast<int>(node);
    const Built& b = g_nodes[i];
    errno = 0;
    const bool written = files::writeNode(b.path.c_str(), text);
    noteStatusWrite(g_node_failing[i], b.path.c_str(), written, errno);
}

void removeStaleStatusTemporaries() {
    files::removeStaleTemporaries(paths::board("/tmp").c_str(), kFileNames);
}
