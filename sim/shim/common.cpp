// The preload library's shared helpers: the C library's own functions, the board root, and the
// board state's file calls.
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

#include "sim/shim/shim.hpp"
#include "sim/state.hpp"

namespace shim {

void* nextSymbol(const char* name) { return dlsym(RTLD_NEXT, name); }

namespace {

// BOARD_ROOT without trailing '/', read once: launchers and tests set it before exec and never
// change it after, and a child that is given another root execs and loads this library afresh.
struct Root {
    char text[256];
    size_t length;
};

const Root& root() {
    static const Root r = [] {
        Root built{};
        const char* env = std::getenv("BOARD_ROOT");
        if (env == nullptr) env = "";
        size_t n = std::strlen(env);
        if (n >= sizeof built.text) n = sizeof built.text - 1;
        while (n > 0 && env[n - 1] == '/') --n;
        std::memcpy(built.text, env, n);
        built.text[n] = '\0';
        built.length = n;
        return built;
    }();
    return r;
}

}  // namespace

const char* boardRoot() { return root().text; }

size_t boardRootLength() { return root().length; }

void useOwnFileCalls() {
    static bool done = false;
    if (done) return;
    using OpenFn = int (*)(const char*, int, ...);
    using CloseFn = int (*)(int);
    using WriteFn = ssize_t (*)(int, const void*, size_t);
    static OpenFn open_fn;
    static CloseFn close_fn;
    static WriteFn write_fn;
    sim::setFileCalls({next(open_fn, "open"), next(close_fn, "close"), next(write_fn, "write")});
    done = true;
}

}  // namespace shim
