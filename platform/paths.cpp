// Board paths: the board root from the environment, checked once, in front of every fixed path.
#include "platform/paths.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace paths {
namespace {

constexpr std::size_t kMaxRootLength = 160;

char g_root[kMaxRootLength + 1];
bool g_loaded = false;

bool plainChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-';
}

Path join(const char* a, const char* b, const char* c) {
    Path p;
    std::snprintf(p.text, sizeof p.text, "%s%s%s", a, b, c);
    return p;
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
    if (!validRoot(env)) {
        g_root[0] = '\0';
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
    return true;
}

const char* root() {
    if (!g_loaded) init();
    return g_root;
}

Path board(const char* absolute) { return join(root(), absolute, ""); }
Path tmp(const char* name) { return join(root(), "/tmp/", name); }
Path proc(const char* name) { return join(root(), "/proc/", name); }
Path device() { return board("/dev/rtl_i2c_pd"); }

}  // namespace paths
