// The one-shot forms of lanpowerd: poe_budget N, poe r ADDR, poe w ADDR DATA.
#pragma once
#include <cstdint>

// True while the daemon's poll tick holds /tmp/poe_timer_lock (only its existence counts).
bool timerLockHeld();

// Returns once the timer lock is absent, testing it every few milliseconds. After 5 seconds of
// waiting it says once, on the error stream, which file it waits for.
void waitForTimerLock();

// Writes the low 8 bits of value to the power budget register; pd_write's result.
int setPowerBudget(unsigned value);

// The budget value of N: decimal like atoi (blanks, sign, digits up to the first other
// character, none give 0), low 8 bits kept: 300 gives 44, -1 gives 255.
uint8_t budgetValue(const char* text);

// The two-character register text of ADDR: "0x"/"0X" skipped, then the first two characters,
// or "0" and the only one, or "0" when nothing remains. out holds at least 3 bytes.
void normaliseRegisterText(const char* addr, char* out);

int budgetCommand(int argc, char** argv);
int registerCommand(int argc, char** argv);
