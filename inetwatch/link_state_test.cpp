#include "inetwatch/link_state.hpp"

#include <gtest/gtest.h>

#include <bit>

namespace inetwatch {
namespace {

TEST(LinkRequest, SendsFourInTheHostByteOrder) {
    const LinkArea expected =
        std::endian::native == std::endian::big ? LinkArea{0, 0, 0, 4} : LinkArea{4, 0, 0, 0};
    EXPECT_EQ(linkRequestArea(), expected);
}

TEST(LinkLed, OnOnlyForALinkWithCodeTwo) {
    struct Case {
        uint8_t flag, code;
        bool failed;  // the driver refused the request and left the area as sent
        bool on;
    } cases[] = {
        {1, 2, false, true},  {0, 2, false, false}, {1, 1, false, false}, {1, 0, false, false},
        {1, 3, false, false}, {255, 2, false, true}, {0, 0, false, false}, {0, 0, true, false},
    };
    for (auto c : cases) {
        LinkArea area = linkRequestArea();
        if (!c.failed) {
            // The driver answers in the first two bytes.
            area[0] = c.flag;
            area[1] = c.code;
        }
        EXPECT_EQ(linkLedOn(area), c.on) << int(c.flag) << "/" << int(c.code) << (c.failed ? " failed" : "");
    }
}

}  // namespace
}  // namespace inetwatch
