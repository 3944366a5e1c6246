// Children of a program on the simulated board get the preloads meant for them, not the program's.
//
// A program built with AddressSanitizer runs with libasan first in LD_PRELOAD. Its children (the
// shell of system(), busybox, the fake ping and reboot) are not sanitized, and a plain program with
// libasan preloaded hangs at start, so system() would never return. The launcher
// puts what children need in BOARDSIM_CHILD_PRELOAD; every process that loads this library makes
// that the LD_PRELOAD its children inherit. The process itself keeps what it was started with.
#include <cstdlib>

namespace {

__attribute__((constructor)) void preloadForChildren() {
    const char* child = std::getenv("BOARDSIM_CHILD_PRELOAD");
    if (child != nullptr) setenv("LD_PRELOAD", child, 1);
}

}  // namespace
