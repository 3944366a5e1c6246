// Board paths: the board root from the environment, checked once, in front of every fixed path.
// The prefixes every access starts with ("<root>/tmp/", "<root>/proc/") and the device path are
// built once with the root; an access copies its prefix and appends the name, without formatting,
// as the poll tick asks for a path at every file and register access.
#include "platform/paths.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace paths {
namespace {

constexpr std::size_t kMaxRootLength = 160;

char g_root[kMaxRootLength + 1];
bool g_loaded = false;
unsigned g_generation = 0;

// A path being built and its length so far.
struct Built {
    Path path;
    std::size_t length;
};

Built g_board;   // the root alone
Built g_tmp;     // root + "/tmp/"
Built g_proc;    // root + "/proc/"
Built g_device;  // the PSE bridge device

bool plainChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-';
}

// Appends as much of text as fits, always leaving the path zero-terminated: a path too long for
// the buffer is cut short, never overrun.
void append(Built& b, const char* text) {
    const std::size_t room = sizeof b.path.text - 1 - b.length;
    std::size_t n = std::strlen(text);
    if (n > room) n = room;
    std::memcpy(b.path.text + b.length, text, n);
    b.length += n;
    b.path.text[b.length] = '\0';
}

// prefix (only the bytes in use) with text appended, built in the caller's Path: no copy of
// the whole buffer.
Path extend(const Built& prefix, const char* text) {
    Path path;
    std::memcpy(path.text, prefix.path.text, prefix.length);
    const std::size_t room = sizeof path.text - 1 - prefix.length;
    std::size_t n = std::strlen(text);
    if (n > room) n = room;
    std::memcpy(path.text + prefix.length, text, n);
    path.text[prefix.length + n] = '\0';
    return path;
}

void buildPrefixes() {
    g_board.length = 0;
    append(g_board, g_root);
    g_tmp = g_board;
    append(g_tmp, "/tmp/");
    g_proc = g_board;
    append(g_proc, "/proc/");
    g_device = g_board;
    append(g_device, "/dev/rtl_i2c_pd");
}

void ensureLoaded() {
    if (!g_loaded) init();
}

}  // namespace

bool validRoot(std::string_view text) {
    if (text.empty()) return true;
    if (text.size() > kMaxRootLength || text.front() != '/') return false;
    for (char c : text)
        if (!plainChar(c)) return false;
    return true;
}

bool init() {
    const char* env = std::getenv("BOARD_ROOT");
    if (env == nullptr) env = "";
    g_loaded = true;
    ++g_generation;
    if (!validRoot(env)) {
        g_root[0] = '\0';
        buildPrefixes();
        std::fprintf(stderr,
                     "BOARD_ROOT must be empty or an absolute path of letters, digits, '/', '.', '_', '-' "
                     "(at most %zu characters): %s\n",
                     kMaxRootLength, env);
        return false;
    }
    std::snprintf(g_root, sizeof g_root, "%s", env);
    // A trailing '/' would double the separator of every path.
    std::size_t n = std::strlen(g_root);
    while (n > 0 && g_root[n - 1] == '/') g_root[--n] = '\0';
    buildPrefixes();
    return true;
}

const char* root() {
    ensureLoaded();
    return g_root;
}

unsigned generation() {
    ensureLoaded();
    return g_generation;
}

Path board(const char* absolute) {
    ensureLoaded();
    return extend(g_board, absolute);
}

Path tmp(const char* name) {
    ensureLoaded();
    return extend(g_tmp, name);
}

Path proc(const char* name) {
    ensureLoaded();
    return extend(g_proc, name);
}

const Path& device() {
    ensureLoaded();
    return g_device.path;
}

}  // namespace paths
