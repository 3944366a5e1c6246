// boardctl's commands. Each returns the program's exit status: 0 when done or after a usage
// error, 1 when the tool could not open the bridge device itself, -1 (255) when a pin request
// was refused.
#pragma once

// Keyword "r": reads one register and prints it.
int commandRead(int argc, char** argv);

// Keyword "w": writes one register; prints nothing on success.
int commandWrite(int argc, char** argv);

// Keyword "poe_show": the PoE status table and its summary, read from the chip.
int commandPoeShow();

// A pin keyword: sends its pin request (for the word "1" or "0" where the keyword takes one).
int commandPin(int argc, char** argv);

// Keyword "I2C_CRASH": reads registers 0x00..0xCB once, one line each.
int commandBusTest();

// Keyword "I2C_CRASH_ALWAYS": reads register 0x12 until the process is stopped from outside.
[[noreturn]] void commandBusTestForever();

// Opens the bridge device for reading and writing, as the tool does itself for the presence test
// and the pin requests; -1 on failure with errno set.
int openDevice();

// Device open failure report: perror("open") to the error stream, the strerror line to standard
// output; returns 1.
int reportOpenFailure();

// Request failure report for a refused pin request: perror to the error stream, closes fd;
// returns -1.
int reportRequestFailure(int fd);
