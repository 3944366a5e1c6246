// The two parsers of hexadecimal text used by the register access and the poe command.
#pragma once
#include <cstdint>

// Value of a hexadecimal digit, or -1 when c is not one.
int hexDigitValue(char c);

// Parses the four characters of a device read field (text holds at least four bytes), reading the
// digits found as right-aligned: one digit gives the fourth position's value, two give the third
// and fourth, and so on. Every non-digit, a zero byte included, counts as 0.
uint16_t parseHexField(const char* text);

// Parses the first two characters of a command argument: two digits give a byte, one digit gives
// the first position's value wherever the digit stands, none gives 0.
uint8_t parseHexByte(const char* text);
