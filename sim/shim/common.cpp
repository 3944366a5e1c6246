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

const char* boardRoot() {
    // Read on every call: tests and launchers set BOARD_ROOT before exec, never change it after,
    // but a cached copy would survive into a child that was given another root.
    static char root[256];
    const char* env = std::getenv("BOARD_ROOT");
    if (env == nullptr) env = "";
    size_t n = std::strlen(env);
    if (n >= sizeof root) n = sizeof root - 1;
    while (n > 0 && env[n - 1] == '/') --n;
    std::memcpy(root, env, n);
    root[n] = '\0';
    return root;
}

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
