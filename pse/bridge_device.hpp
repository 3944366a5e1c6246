// Requests of the PSE bridge device. The numbers are the board's MIPS values, written out:
// _IOR/_IOW give other numbers on other architectures.
#pragma once
#include <cstdint>

namespace bridge {

// Selects the register that the next read or write addresses; the register goes by value.
constexpr unsigned long kSelectRegister = 0x4004D006UL;
// Pin requests run from 0x8004D019 to 0x8004D031, sent with the argument 0.
constexpr unsigned long kPinRequestFirst = 0x8004D019UL;
constexpr unsigned long kPinRequestLast = 0x8004D031UL;
// A register read reads up to this many bytes of text.
constexpr int kReadSize = 51;

}  // namespace bridge
