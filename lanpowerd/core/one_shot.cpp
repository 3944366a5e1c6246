// One-shot register commands of lanpowerd, run beside the daemon.
#include "lanpowerd/core/one_shot.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "pse/hex_parse.hpp"
#include "pse/register_access.hpp"
#include "pse/registers.hpp"

namespace {

// How often a waiting command looks at the lock again. Sleeping between looks leaves the
// board's single CPU to the daemon whose poll tick holds the lock.
constexpr unsigned kLockPollMillis = 5;
// A poll tick takes a fraction of a second; a lock held this long was probably left by a daemon
// killed in a tick, and the command says what it waits for.
constexpr unsigned kLockNoticeMillis = 5000;

void printRegisterUsage() {
    std::printf("CMD: cmd poe [r|w] ADDR\n");
    std::printf("  ADDR: 1 octet(0-1F, 30-58, 70-9F, CB-CC)\n");
    std::printf("    example: cmd poe r 2D\n");
}

}  // namespace

bool timerLockHeld() { return files::exists(paths::tmp("poe_timer_lock").c_str()); }

void waitForTimerLock() {
    // The time waited is counted in sleeps, so at least that much has passed at the notice.
    unsigned waited = 0;
    bool told = false;
    while (timerLockHeld()) {
        if (!told && waited >= kLockNoticeMillis) {
            std::fprintf(stderr, "waiting for %s to go away (the daemon's poll tick holds it)\n",
                         paths::tmp("poe_timer_lock").c_str());
            told = true;
        }
        timing::sleepMillis(kLockPollMillis);
        if (!told) waited += kLockPollMillis;
    }
}

int setPowerBudget(unsigned value) { return pd_write(reg::kPowerBudget, static_cast<uint8_t>(value & 0xFF)); }

uint8_t budgetValue(const char* text) {
    // strtol saturates where atoi's result would be undefined; the low 8 bits are kept either way.
    return static_cast<uint8_t>(std::strtol(text, nullptr, 10) & 0xFF);
}

void normaliseRegisterText(const char* addr, char* out) {
    if (addr[0] == '0' && (addr[1] == 'x' || addr[1] == 'X')) addr += 2;
    const std::size_t n = std::strlen(addr);
    if (n >= 2) {
        out[0] = addr[0];
        out[1] = addr[1];
        out[2] = '\0';
    } else if (n == 1) {
        out[0] = '0';
        out[1] = addr[0];
        out[2] = '\0';
    } else {
        out[0] = '0';
        out[1] = '\0';
    }
}

int budgetCommand(int argc, char** argv) {
    if (argc < 3) {
        // Without N nothing may be written.
        std::printf("CMD: lanpowerd poe_budget N\n");
        return 0;
    }
    waitForTimerLock();
    const char* n = argv[2];
    if (setPowerBudget(budgetValue(n)) == 0)
        std::printf("Set PoE Budget = %s\n", n);
    else
        std::printf("Set PoE Budget %s failed\n", n);
    return 0;
}

int registerCommand(int argc, char** argv) {
    waitForTimerLock();
    if (argc < 4 || argc > 5) {
        printRegisterUsage();
        return 0;
    }
    char text[3];
    normaliseRegisterText(argv[3], text);
    const uint8_t r = parseHexByte(text);
    std::printf("s_temp:%s, reg:%X\n", text, static_cast<unsigned>(r));
    if (std::strcmp(argv[2], "r") == 0 && argc == 4) {
        std::printf("pd_read(%X):%X\n", static_cast<unsigned>(r), static_cast<unsigned>(pd_read(r)));
    } else if (std::strcmp(argv[2], "w") == 0 && argc == 5) {
        const uint8_t value = parseHexByte(argv[4]);
        std::printf("pd_write(%X, %X)\n", static_cast<unsigned>(r), static_cast<unsigned>(value));
        pd_write(r, value);
    } else {
        printRegisterUsage();
    }
    return 0;
}
