// A status file that cannot be written is named once per run of failures (status_writes.cpp).
#include "lanpowerd/status/status_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.hpp"

// A directory planted where a file belongs makes every write of it fail, as a full or read-only
// /tmp would, until it is taken away.
TEST(StatusWrites, AFileThatCannotBeWrittenIsNamedOnceUntilItIsWrittenAgain) {
    char dir_template[] = "/tmp/status_writes_test.XXXXXX";
    const std::string root = mkdtemp(dir_template);
    ASSERT_EQ(std::system(("mkdir -p " + root + "/tmp/poe_temp " + root + "/proc/POE_POWER_USAGE").c_str()), 0);
    setenv("BOARD_ROOT", root.c_str(), 1);
    ASSERT_TRUE(paths::init());
    const std::string temp = root + "/tmp/poe_temp", node = root + "/proc/POE_POWER_USAGE";

    PseStatus status{};
    testing::internal::CaptureStderr();
    for (int tick = 0; tick < 3; ++tick) {
        publishTemperature(status);
        publishPortClass(status);  // fine all along
        publishPowerUsageLevel(status);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot write " + temp + ": Is a directory\ncannot write " + node + ": Is a directory\n");

    // Written again: silent; failing again: named again.
    ASSERT_EQ(rmdir(temp.c_str()), 0);
    testing::internal::CaptureStderr();
    publishTemperature(status);
    publishTemperature(status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(unlink(temp.c_str()), 0);
    ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
    testing::internal::CaptureStderr();
    publishTemperature(status);
    publishTemperature(status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write " + temp + ": Is a directory\n");

    ASSERT_EQ(std::system(("rm -rf " + root).c_str()), 0);
}
