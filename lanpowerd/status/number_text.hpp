// Numbers as the status texts print them, without the printf machinery the poll tick would
// otherwise run some sixty times.
#pragma once
#include <cstddef>

// Room for the longest text of either writer below, with its terminating zero.
constexpr std::size_t kNumberTextSize = 48;  // -FLT_MAX with two decimals is 43

// Writes value in decimal ("%lld") into out (kNumberTextSize bytes, zero-terminated) and gives
// its length.
std::size_t integerText(char* out, long long value);

// Writes value with two decimals ("%.2f") into out (kNumberTextSize bytes, zero-terminated) and
// gives its length; the digits are those printf gives, ties rounded to even.
std::size_t fixed2Text(char* out, float value);
