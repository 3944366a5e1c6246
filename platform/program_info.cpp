// --help and --version of the board programs.
#include "platform/program_info.hpp"

#include <cstdio>
#include <cstring>

namespace program_info {

// Looks at argv[1] alone, once argc shows that it exists, and prints to standard output when it is
// one of two exact words; later arguments do not matter.
bool answered(int argc, char** argv, const char* name, const char* usage) {
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", name, LANPOWER_VERSION);
        return true;
    }
    return false;
}

}  // namespace program_info
