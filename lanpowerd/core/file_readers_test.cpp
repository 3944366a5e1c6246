#include "lanpowerd/core/file_readers.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/file_readers_test.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
    std::string file(const std::string& name, const std::string& content) const {
        std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

// readNumbers into a capacity of n, the unfilled elements marked -1.
std::vector<int32_t> numbers(const std::string& path, std::size_t n, int* result = nullptr) {
    std::vector<int32_t> values(n, -1);
    int r = readNumbers(path.c_str(), values.data(), n);
    if (result) *result = r;
    return values;
}

}  // namespace

TEST(ReadNumbers, OneValuePerLineSkippingShortLines) {
    TempDir dir;
    struct Case { std::string content; std::size_t capacity; std::vector<int32_t> values; } cases[] = {
        {"12\n\n7\n300\n", 4, {12, 7, 300, -1}},
        {"12\n\n7\n300\n5", 4, {12, 7, 300, -1}},      // a lone last digit without line feed is lost
        {"12\n7\n300\n45\n", 2, {12, 7}},              // capacity reached: the rest is not stored
        {"  -8\r\n+9x\nabc\n 0042 \n", 4, {-8, 9, 0, 42}},
        {"99999999999\n-99999999999\n", 2, {2147483647, -2147483647 - 1}},
        {"", 2, {-1, -1}},
        {"1700000000 5\n", 1, {1700000000}},
        // Read no further than capacity lines of 80 bytes: a value behind 300 empty lines is not
        // looked for.
        {std::string(300, '\n') + "42\n", 2, {-1, -1}},
        {std::string(150, '\n') + "42\n", 2, {42, -1}},
    };
    for (auto& c : cases) {
        int result = -1;
        EXPECT_EQ(numbers(dir.file("n", c.content), c.capacity, &result), c.values) << '"' << c.content << '"';
        EXPECT_EQ(result, 0);
    }
}

TEST(ReadNumbers, LongLinesAreTakenInPiecesOf79) {
    TempDir dir;
    // 79 digits of "1" then "23\n": the first piece overflows, the second reads 23.
    const std::string path = dir.file("long", std::string(79, '1') + "23\n");
    EXPECT_EQ(numbers(path, 3), (std::vector<int32_t>{2147483647, 23, -1}));
}

TEST(ReadNumbers, MissingFileReportsAndLeavesTheArray) {
    testing::internal::CaptureStdout();
    int result = 0;
    EXPECT_EQ(numbers("/nonexistent/report_range", 2, &result), (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read /nonexistent/report_range failed!\n");
}

TEST(ReadLine, FirstLineWithoutOneLineEnd) {
    TempDir dir;
    struct Case { std::string content; std::string line; } cases[] = {
        {"", ""},
        {"17\n", "17"},
        {"17\r\n", "17\r"},  // only the line feed goes
        {"17\r", "17"},
        {"17", "17"},
        {"first\nsecond\n", "first"},
        {"\n", ""},
        {std::string(900, 'x') + "\n", std::string(799, 'x')},
    };
    char out[1024];
    for (auto& c : cases) EXPECT_EQ(readLine(dir.file("l", c.content).c_str(), out, sizeof out), c.line);
}

TEST(ReadLine, SilentEmptyTextForAMissingFileAndSmallBuffers) {
    char out[8] = "junk";
    testing::internal::CaptureStdout();
    EXPECT_EQ(readLine("/nonexistent/report_ptr", out, sizeof out), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(out, "");
    TempDir dir;
    EXPECT_EQ(readLine(dir.file("l", "123456789\n").c_str(), out, sizeof out), "1234567");
}

TEST(ReadTextFile, WholeTextWithinTheBuffer) {
    TempDir dir;
    static char out[4096];
    EXPECT_EQ(readTextFile(dir.file("t", "1.5\n2.25\n\n3\n").c_str(), out, sizeof out), "1.5\n2.25\n\n3\n");
    EXPECT_EQ(readTextFile(dir.file("t", "").c_str(), out, sizeof out), "");

    // Longer than the 2200-byte result: cut at 2199 characters, nothing beyond it touched.
    std::string big;
    for (int i = 0; big.size() < 5000; ++i) big += std::to_string(i) + "\n";
    std::fill(std::begin(out), std::end(out), '#');
    const std::string_view text = readTextFile(dir.file("big", big).c_str(), out, sizeof out);
    EXPECT_EQ(text, big.substr(0, kTextFileSize - 1));
    EXPECT_EQ(out[kTextFileSize - 1], '\0');
    EXPECT_EQ(out[kTextFileSize], '#');

    char small[10];
    EXPECT_EQ(readTextFile(dir.file("s", "abc\ndefghijkl\n").c_str(), small, sizeof small), "abc\ndefgh");

    testing::internal::CaptureStdout();
    EXPECT_EQ(readTextFile("/nonexistent/ftp_report_capacity", out, sizeof out), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read /nonexistent/ftp_report_capacity failed!\n");
}

// What another component may place at an input's name: each reader takes only a regular file,
// never blocks, and reads no further than its result can hold, so a FIFO, a directory, a link to
// an endless device or a 100 MB file costs no more than a short file.
TEST(FileReaders, HostileEntriesNeverBlockAndAreReadOnlyAsFarAsNeeded) {
    TempDir dir;
    const std::string fifo = dir.path + "/fifo", sub = dir.path + "/dir", zero = dir.path + "/zero";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    // 100 MB, the numbers first: sparse, so it costs no disk.
    const std::string huge = dir.file("huge", "5\n7\n12.5/3/\n");
    ASSERT_EQ(truncate(huge.c_str(), 100L << 20), 0);
    const std::string linked = dir.path + "/linked";
    ASSERT_EQ(symlink(dir.file("target", "12\n34\n").c_str(), linked.c_str()), 0);

    static char text[kTextFileSize];
    char line[64];
    for (const std::string& path : {fifo, sub, zero}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(numbers(path, 2), (std::vector<int32_t>{-1, -1})) << path;
        EXPECT_EQ(readTextFile(path.c_str(), text, sizeof text), "") << path;
        EXPECT_EQ(readLine(path.c_str(), line, sizeof line), "") << path;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read " + path + " failed!\nRead " + path + " failed!\n");
    }
    EXPECT_EQ(numbers(huge, 2), (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(readLine(huge.c_str(), line, sizeof line), "5");
    EXPECT_EQ(readTextFile(huge.c_str(), text, sizeof text).size(), kTextFileSize - 1);
    // A link to a regular file is followed: the files these readers serve may be links.
    EXPECT_EQ(numbers(linked, 2), (std::vector<int32_t>{12, 34}));
}
