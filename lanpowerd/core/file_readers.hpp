// Readers for the values that outside components leave in /tmp: a first line, a whole text,
// a column of integers. Fixed buffers only; nothing is allocated. Each reads only a regular file
// (a directory, FIFO or device at the name counts as a file that cannot be opened), without
// blocking, and no more bytes than its result can hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.hpp"

// Size of the buffer that readTextFile fills at most: the text plus its terminating zero.
constexpr std::size_t kTextFileSize = 2200;
// Longest first line that readLine takes, without the terminating zero.
constexpr std::size_t kLineLength = 799;
// Longest piece of a line that readNumbers converts at once, without the terminating zero.
constexpr std::size_t kNumberLineLength = 79;

// The first line of path without one trailing line feed or carriage return, at most 799
// characters (fewer when out is smaller), in out; empty when the file cannot be opened.
// Silent on failure.
std::string_view readLine(const char* path, char* out, std::size_t size);

// The whole text of path, line feeds kept, in out (at most size - 1 and at most 2199
// characters; what does not fit is dropped). Prints "Read <path> failed!" and gives the empty
// text when the file cannot be opened.
std::string_view readTextFile(const char* path, char* out, std::size_t size);

// readTextFile without its 2200-byte limit, for texts known to be longer: at most size - 1
// characters in out.
std::string_view readTextFileSized(const char* path, char* out, std::size_t size);

// Converts each line of path (lines shorter than 2 characters skipped, one trailing line feed
// or carriage return removed) like atoi and stores the results in values[0..] until capacity
// values are stored; reading ends there, and after capacity lines of the longest length (80
// bytes each) at the latest, so a huge or endless file costs no more than a short one. 0 when
// the file was read, 1 (after "Read <path> failed!") when it could not be opened; values after
// the last one stored keep what the caller put there. With read_version, the version of the file
// that was read goes there (left as it is when none was).
int readNumbers(const char* path, int32_t* values, std::size_t capacity, files::Version* read_version = nullptr);

// The most bytes readNumbers reads for capacity values.
constexpr std::size_t numbersByteBound(std::size_t capacity) { return capacity * (kNumberLineLength + 1); }

// The integer at the start of text as atoi reads it: leading white space skipped, an optional
// sign, decimal digits up to the first other character; 0 without digits. Saturates at the
// limits of int32_t, as the board's 32-bit atoi does.
int32_t parseLeadingInt(std::string_view text);
