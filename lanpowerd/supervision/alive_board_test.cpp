// The alive check's reading of an alive file on disk: the first line only, a missing file, and
// whatever else stands at the file's name.
#include "lanpowerd/supervision/alive_board.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

TEST(PingLoss, ReadsOnlyTheFirstLineOfTheFile) {
    char dir[] = "/tmp/alive_check_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/alive_0";
    std::ofstream(path) << "1 packets transmitted, 1 packets received, 0% packet loss\n"
                           "1 packets transmitted, 0 packets received, 100% packet loss\n";
    EXPECT_EQ(pingLoss(path.c_str()), 0);
    std::ofstream(path, std::ios::trunc) << "";
    EXPECT_EQ(pingLoss(path.c_str()), -1);
    std::remove(path.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(pingLoss(path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read " + path + " failed!\n");
    std::system(("rm -rf " + std::string(dir)).c_str());
}

TEST(PingLoss, WhatIsNoProbesFileGivesNoResultSilentlyAndNeverBlocks) {
    char dir[] = "/tmp/alive_check_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    std::ofstream(d + "/answered") << "1 packets transmitted, 1 packets received, 0% packet loss\n";
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((d + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/zero", (d + "/zero").c_str()), 0);
    // A planted link is refused even to a probe's summary: the probe writes the file itself.
    ASSERT_EQ(symlink((d + "/answered").c_str(), (d + "/linked").c_str()), 0);
    testing::internal::CaptureStdout();
    for (const char* name : {"fifo", "dir", "zero", "linked"})
        EXPECT_EQ(pingLoss((d + "/" + name).c_str()), kNoResultFile) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::system(("rm -rf " + d).c_str());
}
