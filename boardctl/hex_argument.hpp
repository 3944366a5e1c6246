// The hex argument rule of boardctl's register commands.
#pragma once
#include <cstdint>

// Tests a register or value argument: its first four characters must all be hexadecimal digits
// (an argument shorter than four fails). On success stores the byte made by the third and fourth
// characters in value; the first two only have to be digits. Characters after the fourth are
// ignored.
bool parseHexArgument(const char* text, uint8_t* value);
