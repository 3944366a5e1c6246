#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <string>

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

// The prefixes are built once per root: every fixed path must come out as root + its own part,
// for the board's empty root and a simulated one, and a name too long for the buffer is cut.
TEST(Paths, PrefixesBuiltOnceGiveEveryFixedPath) {
    for (const char* root : {"", "/dev/shm/lanpower-x/board"}) {
        setenv("BOARD_ROOT", root, 1);
        ASSERT_TRUE(paths::init());
        const std::string r = root;
        EXPECT_STREQ(paths::root(), root);
        EXPECT_EQ(paths::device().c_str(), r + "/dev/rtl_i2c_pd");
        EXPECT_EQ(paths::board("/tmp").c_str(), r + "/tmp");
        for (const char* name : {"poe_timer_lock", "poe_reinit", "poe_config_lock", "poe_status.json",
                                 "poe_single_port_status_3", "report_ptr", ""})
            EXPECT_EQ(paths::tmp(name).c_str(), r + "/tmp/" + name);
        for (const char* name : {"POE_READY", "POE_RESET", "POE_POWER_USAGE"})
            EXPECT_EQ(paths::proc(name).c_str(), r + "/proc/" + name);
        // A path is cut at the buffer's end, as before, and a later one is whole again.
        const std::string longName(300, 'n');
        EXPECT_EQ(paths::tmp(longName.c_str()).c_str(), (r + "/tmp/" + longName).substr(0, 255));
        EXPECT_EQ(paths::tmp("poe_deli").c_str(), r + "/tmp/poe_deli");
    }
    unsetenv("BOARD_ROOT");
    ASSERT_TRUE(paths::init());
}
