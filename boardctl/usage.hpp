// One-line usage texts for command lines that the keywords leave undefined.
#pragma once
#include <cstddef>
#include <string_view>

// "usage: boardctl ..." naming every keyword with its arguments, line break included.
void formatUsage(char* out, std::size_t size);

// "usage: boardctl KEYWORD 1|0" for a pin keyword given without its word, line break included.
void formatPinUsage(char* out, std::size_t size, std::string_view keyword);
