// The local wall clock: read in the daemon's tick without allocating once the zone is loaded.
#include "platform/clock.hpp"

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLOCK_TEST_COUNTS_ALLOCATIONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CLOCK_TEST_COUNTS_ALLOCATIONS 1
#endif

#ifdef CLOCK_TEST_COUNTS_ALLOCATIONS
#include <cstddef>

// The address sanitizer's allocation hooks (its runtime defines them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                                          void (*on_free)(const volatile void*));

namespace {

int allocations = 0;
void countAllocation(const volatile void*, std::size_t) { ++allocations; }
void ignoreFree(const volatile void*) {}

// Allocations made by one wall-clock reading.
int allocationsOfLocalNow() {
    allocations = 0;
    __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree);
    const std::tm now = timing::wallNow().local;
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    EXPECT_GE(now.tm_year, 100);
    return allocations;
}

}  // namespace

// Each test runs in a process of its own, so the zone is not loaded before this test loads it.
TEST(LocalClock, AfterTheZoneIsLoadedAReadingAllocatesNothing) {
    timing::loadTimeZone();
    EXPECT_EQ(allocationsOfLocalNow(), 0);
    EXPECT_EQ(allocationsOfLocalNow(), 0);
}
#else
TEST(LocalClock, AfterTheZoneIsLoadedAReadingAllocatesNothing) {
    GTEST_SKIP() << "allocations are counted through the address sanitizer's hooks";
}
#endif
