// A configuration store whose every apmib_set fails, for the end-to-end scenario of a refused
// write: it is found before the real libapmib.so through LD_LIBRARY_PATH and hands every other
// call to the real library, so the store file behind it stays the real one.
#include <dlfcn.h>

#include <cstdio>

#include "apmib/apmib.h"

namespace {

template <typename F>
F real(const char* name) {
    // The real library is opened by its full path, so this stand-in is not found again.
    static void* handle = dlopen(REAL_APMIB_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "apmib_failing_set: %s\n", dlerror());
        return nullptr;
    }
    return reinterpret_cast<F>(dlsym(handle, name));
}

}  // namespace

extern "C" {

int apmib_init(void) {
    auto f = real<int (*)(void)>("apmib_init");
    return f != nullptr ? f() : 0;
}

int apmib_get(int id, void* value) {
    auto f = real<int (*)(int, void*)>("apmib_get");
    return f != nullptr ? f(id, value) : 0;
}

int apmib_set(int, void*) { return 0; }

int apmib_update(int type) {
    auto f = real<int (*)(int)>("apmib_update");
    return f != nullptr ? f(type) : 0;
}

int apmib_reinit(void) {
    auto f = real<int (*)(void)>("apmib_reinit");
    return f != nullptr ? f() : 0;
}

}  // extern "C"
