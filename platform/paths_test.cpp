#include "platform/paths.hpp"

#include <gtest/gtest.h>

TEST(ValidRoot, AcceptsOnlyPlainAbsolutePaths) {
    struct Case { const char* root; bool ok; } cases[] = {
        {"", true},
        {"/tmp/board-1", true},
        {"/a/B_9.x/", true},
        {"relative/root", false},
        {"/tmp/with space", false},
        {"/tmp/x;rm -rf", false},
        {"/tmp/$(id)", false},
        {"/tmp/quote'", false},
        {"/tmp/new\nline", false},
    };
    for (auto c : cases) EXPECT_EQ(paths::validRoot(c.root), c.ok) << c.root;
    EXPECT_FALSE(paths::validRoot("/" + std::string(200, 'a')));
}

TEST(Paths, PutTheBoardRootInFront) {
    setenv("BOARD_ROOT", "/tmp/b1/", 1);
    ASSERT_TRUE(paths::init());
    EXPECT_STREQ(paths::device().c_str(), "/tmp/b1/dev/rtl_i2c_pd");
    EXPECT_STREQ(paths::tmp("poe_deli").c_str(), "/tmp/b1/tmp/poe_deli");
    EXPECT_STREQ(paths::proc("POE_READY").c_str(), "/tmp/b1/proc/POE_READY");

    unsetenv("BOARD_ROOT");
    ASSERT_TRUE(paths::init());
    EXPECT_STREQ(paths::device().c_str(), "/dev/rtl_i2c_pd");

    setenv("BOARD_ROOT", "board", 1);
    EXPECT_FALSE(paths::init());
    unsetenv("BOARD_ROOT");
}
