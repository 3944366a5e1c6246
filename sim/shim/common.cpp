// The preload library's shared hook (ioctl) and helpers.
#include <cstdarg>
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

// Nothing of the network is simulated unless net.cpp says otherwise.
__attribute__((weak)) bool simNetIoctl(int, unsigned long, void*, int*) { return false; }

// The third argument goes on as one machine word: the device's select request takes the register
// by value, other requests a pointer.
SHIM_EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    int result = 0;
    if (simDeviceIoctl(fd, request, arg, &result)) return result;
    if (simNetIoctl(fd, request, arg, &result)) return result;
    using IoctlFn = int (*)(int, unsigned long, ...);
    static IoctlFn real_ioctl;
    return shim::next(real_ioctl, "ioctl")(fd, request, arg);
}
