// Sleeps through nanosleep, which the simulated board's sped-up clock shortens.
#include "platform/clock.hpp"

#include <ctime>

namespace timing {

void sleepMillis(unsigned ms) {
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&t, nullptr);
}

void sleepSeconds(unsigned seconds) { sleepMillis(seconds * 1000U); }

}  // namespace timing
