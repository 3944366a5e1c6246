// The file effects of the poll tick done the way the shell-command design does them, linked into
// literal_tick in place of platform/files.cpp: "touch" and "rm -f" of the lock, one
// "echo VALUES > FILE" per status file and procfs node, and for a file of several lines (the
// single-port status files) "rm -f" of the old file and a fresh fopen. Every command runs through
// system() and is waited for, as the design has it.
#include "bench/literal_files.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>

#include "platform/files.hpp"

namespace literal {

bool writes = true;

}  // namespace literal

namespace files {
namespace {

// Paths come from paths::, whose board root holds only letters, digits and / . _ -: they go
// into a command as they stand. The values go in single quotes, which none of the texts holds,
// so the JSON snapshot reaches its file as it is; the line holds the widest snapshot.
bool command(const char* format, const char* path, std::string_view text = {}) {
    if (!literal::writes) return true;
    char line[4096];
    int n = text.empty() ? std::snprintf(line, sizeof line, format, path)
                         : std::snprintf(line, sizeof line, format, static_cast<int>(text.size()), text.data(), path);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) return false;
    std::fflush(stdout);
    return std::system(line) == 0;
}

bool oneLine(std::string_view text) { return text.find('\n') == text.size() - 1; }

}  // namespace

bool exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool writeAtomic(const char* path, std::string_view text) {
    if (text.empty()) return false;
    if (oneLine(text)) return command("echo '%.*s' > %s", path, text.substr(0, text.size() - 1));
    if (!literal::writes) return true;
    if (exists(path)) command("rm -f %s", path);
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

bool writeAtomic(const char* path, const char*, std::string_view text) { return writeAtomic(path, text); }

bool writeNode(const char* path, std::string_view text) { return writeAtomic(path, text); }

bool createFlag(const char* path) { return command("touch %s", path); }

bool remove(const char* path) { return command("rm -f %s", path); }

}  // namespace files
