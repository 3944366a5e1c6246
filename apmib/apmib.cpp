// libapmib.so: the five calls of the configuration store over this process's copy of the store file.
#include "apmib/apmib.h"

#include <cstdio>
#include <cstring>

#include "apmib/store_file.hpp"
#include "platform/paths.hpp"

namespace {

apmib::Session g_session;

// The cause of the last failed commit. A commit that fails again for the same cause is not
// reported again, so a caller retrying every few seconds leaves one line, not one per try.
apmib::Problem g_commitFailure{};

void report(const apmib::Problem& problem) { std::fprintf(stderr, "apmib: %s\n", problem.text); }

// Loads the copy; a store that cannot be used is reported here, once, and never on the gets after.
int load() {
    apmib::Problem why;
    if (g_session.load(why)) return 1;
    report(why);
    return 0;
}

}  // namespace

extern "C" {

int apmib_init(void) {
    // The library keeps its own board root: it is read again here so the store follows the
    // BOARD_ROOT of the process (empty on the board).
    if (!paths::init()) {
        g_session = apmib::Session{};
        return 0;
    }
    return load();
}

int apmib_get(int id, void* value) { return g_session.get(id, value) ? 1 : 0; }

int apmib_set(int id, void* value) { return g_session.set(id, value, false) ? 1 : 0; }

int apmib_update(int type) {
    apmib::Problem why;
    if (type != APMIB_UPDATE_CURRENT) {
        std::fprintf(stderr, "apmib: update type %d is not supported, only %d (the current settings)\n", type,
                     APMIB_UPDATE_CURRENT);
        return 0;
    }
    if (g_session.commit(why)) {
        g_commitFailure.text[0] = '\0';
        return 1;
    }
    if (std::strcmp(why.text, g_commitFailure.text) != 0) report(why);
    g_commitFailure = why;
    return 0;
}

int apmib_reinit(void) { return load(); }

}  // extern "C"
