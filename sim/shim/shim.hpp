// Shared pieces of the simulated board's preload library (libboardsim_shim.so): the way to the
// C library's own functions and the board root.
#pragma once
#include <cstddef>
#include <cstdint>

// Marks a function the library exports to the programs it is preloaded into; everything else
// stays inside the library.
#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace shim {

// The next definition of a function after this library: the C library's own or another preloaded
// library's. Never null for a C library function.
void* nextSymbol(const char* name);

// Resolves once into cache, then returns it.
template <class F>
F next(F& cache, const char* name) {
    if (cache == nullptr) cache = reinterpret_cast<F>(nextSymbol(name));
    return cache;
}

// The board root of this process: BOARD_ROOT without trailing '/', "" when unset; read once.
const char* boardRoot();
// Its length.
size_t boardRootLength();

// With BOARDSIM_TRACE_CLOCK=1, traces one reading of the program's wall clock as "clock SECONDS".
void traceClockReading(long long seconds);

// Points the board state access (sim::Session) at the C library's own file calls; idempotent.
// Call before the first sim::Session of a hook.
void useOwnFileCalls();

}  // namespace shim
