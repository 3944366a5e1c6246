// Start-up of the PoE manager daemon (the timer form).
#pragma once

// Opens the store, resets and programs the chip, then runs the main loop.
void startDaemon();
