// The eth0 link request's exchange area and the link LED decision drawn from it.
#pragma once
#include <array>
#include <cstdint>

namespace inetwatch {

// The 4-byte area that ifr_data points to for the driver's link request.
using LinkArea = std::array<uint8_t, 4>;

// The area as it goes to the driver: the 32-bit value 4 in the host's byte order (on the
// big-endian board the bytes 0, 0, 0, 4).
LinkArea linkRequestArea();

// True when the link LED is to be on: the first byte (link flag) is not 0 and the second byte
// (link code) is 2. An area the driver left untouched turns the LED off on either byte order.
bool linkLedOn(const LinkArea& area);

}  // namespace inetwatch
