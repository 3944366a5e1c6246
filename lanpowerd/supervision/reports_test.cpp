// Usage reports: history texts, the ring, answer texts, and whole requests under a board root.
#include "lanpowerd/supervision/reports.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/paths.hpp"

namespace {

// The report files live under a board root of this test's own, made before any path is built.
struct TestRoot {
    std::string dir;
    TestRoot() {
        char name[] = "/tmp/reports_test_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        dir = name;
        setenv("BOARD_ROOT", name, 1);
        std::filesystem::create_directory(dir + "/tmp");
    }
    ~TestRoot() { std::filesystem::remove_all(dir); }
};
const TestRoot kRoot;

std::string boardPath(const std::string& name) { return kRoot.dir + "/tmp/" + name; }

void put(const std::string& name, const std::string& text) { std::ofstream(boardPath(name)) << text; }

bool exists(const std::string& name) { return std::filesystem::exists(boardPath(name)); }

std::string get(const std::string& name) {
    std::ifstream in(boardPath(name));
    if (!in) return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A history file of n values, value(i) each followed by "/".
template <typename Value>
std::string history(int n, Value value) {
    std::string text;
    for (int i = 0; i < n; ++i) text += value(i) + "/";
    return text;
}

// Loads the history from the given files (an empty text: no file) into a cleared store.
ReportStore load(const std::string& capacity, const std::string& consumption, const std::string& ptr = "") {
    for (const char* name : {"ftp_report_capacity", "ftp_report_consumption", "report_ptr"})
        std::filesystem::remove(boardPath(name));
    if (!capacity.empty()) put("ftp_report_capacity", capacity);
    if (!consumption.empty()) put("ftp_report_consumption", consumption);
    if (!ptr.empty()) put("report_ptr", ptr);
    ReportStore store{};
    reportLoad(store);
    return store;
}

struct Answer {
    std::string capacity, consumption;
};

// One request as the requester makes it: range file (unless null), then the flag; the check
// runs; the answer is what the answer files then hold.
Answer request(const ReportStore& store, const char* range) {
    std::filesystem::remove(boardPath("report_ready"));
    if (range) put("report_range", range);
    put("need_report", "");
    reportRequest(store);
    EXPECT_TRUE(exists("report_ready")) << (range ? range : "no range file");
    EXPECT_FALSE(exists("need_report"));
    EXPECT_FALSE(exists("report_range"));
    return {get("report_capacity"), get("report_consumption")};
}

}  // namespace

TEST(ReportHistory, CapacityValuesEndAtEachSlash) {
    struct Case {
        const char* text;
        std::vector<float> values;
    } cases[] = {
        {"1.5/2/3.25/", {1.5f, 2.0f, 3.25f}},
        {"\n12.5\n/0/7.25/\n", {12.5f, 0.0f, 7.25f}},  // line breaks around values
        {"1/2/3", {1.0f, 2.0f}},                         // text after the last slash is ignored
        {"/abc/-4.5/", {0.0f, 0.0f, -4.5f}},             // an empty or wordy value is 0
        {"0.1/", {0.1f}},                                // rounded to the nearest float
        {"00000000000000000000000000000012.5/1e3/", {12.5f, 1000.0f}},  // longer than 7 characters
        {"", {}},
    };
    for (const auto& c : cases) {
        float out[4] = {};
        ASSERT_EQ(parseCapacityHistory(c.text, out, 4), c.values.size()) << c.text;
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(out[i], c.values[i]) << c.text << " #" << i;
    }
    float out[1];
    parseCapacityHistory("1e39/-1e39/", out, 1);
    EXPECT_TRUE(std::isinf(out[0])) << "beyond the float's range";
}

TEST(ReportHistory, ConsumptionKeepsTheLow16BitsOfTheNumberHeld) {
    struct Case {
        const char* text;
        std::vector<uint16_t> values;
    } cases[] = {
        {"10/20/", {10, 20}},
        {"70000/65535/65536/", {4464, 65535, 0}},
        {"\n3\n/ 0/12/\n", {3, 0, 12}},
        {"-1/x/7", {65535, 0}},
        // Longer than 7 characters: 4294967297 is 2^32 + 1, 12345678901 is 188380 x 65536 + 7221.
        {"4294967297/12345678901/", {1, 7221}},
    };
    for (const auto& c : cases) {
        uint16_t out[4] = {};
        ASSERT_EQ(parseConsumptionHistory(c.text, out, 4), c.values.size()) << c.text;
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(out[i], c.values[i]) << c.text << " #" << i;
    }
}

TEST(ReportRing, SpanOfARequestedRange) {
    struct Case {
        int32_t first, last, span_first, count;
    } cases[] = {
        {0, 2, 0, 3},       {7, 7, 7, 1},       {5, 4, 0, 0},   {-1, 3, 0, 0},
        {3, -1, 0, 0},      {-5, -2, 0, 0},     {0, 335, 0, 336}, {0, 336, 0, 336},
        {10, INT32_MAX, 10, 336},  {INT32_MAX, INT32_MAX, INT32_MAX, 1},
    };
    for (auto c : cases) {
        ReportSpan s = reportSpan(c.first, c.last);
        EXPECT_EQ(s.count, c.count) << c.first << ".." << c.last;
        if (c.count > 0) EXPECT_EQ(s.first, c.span_first) << c.first << ".." << c.last;
    }
}

TEST(ReportRing, EntryNumbersCountFromReportPtrOnceFull) {
    ReportStore partial{};
    partial.report_count = 2;
    partial.report_ptr = 100;  // ignored until the history is full
    ReportStore full{};
    full.report_count = kReportEntries;
    full.report_ptr = 100;
    ReportStore odd{};
    odd.report_count = kReportEntries;
    odd.report_ptr = 65535;  // "-1" in the pointer file
    struct Case {
        const ReportStore* store;
        int32_t entry;
        int index;
    } cases[] = {
        {&partial, 0, 0}, {&partial, 2, 2},   {&partial, 337, 1},
        {&full, 0, 100},  {&full, 1, 101},    {&full, 235, 335}, {&full, 236, 0}, {&full, 335, 99},
        {&odd, 0, 65535 % 336}, {&odd, INT32_MAX, static_cast<int>((INT32_MAX + 65535LL) % 336)},
    };
    for (auto c : cases) EXPECT_EQ(reportIndex(*c.store, c.entry), c.index) << c.entry;
}

TEST(ReportAnswer, FiguresWithoutLineBreaksAndTheirWidestForm) {
    ReportStore store{};
    store.report_count = 3;
    store.report_capacity[0] = 12.5f;
    store.report_capacity[2] = 7.25f;
    store.report_consumption[0] = 3;
    store.report_consumption[2] = 12;
    static char text[kCapacityAnswerSize];
    EXPECT_EQ(formatCapacityAnswer(text, sizeof text, store, {0, 3}), "12.50/0.00/7.25/");
    EXPECT_EQ(formatConsumptionAnswer(text, sizeof text, store, {0, 3}), "3/0/12/");
    EXPECT_EQ(formatCapacityAnswer(text, sizeof text, store, {0, 0}), "");

    // A full turn of the widest figures fits the buffers exactly.
    for (float& f : store.report_capacity) f = -FLT_MAX;
    for (uint16_t& c : store.report_consumption) c = 65535;
    EXPECT_EQ(formatCapacityAnswer(text, sizeof text, store, {0, kReportEntries}).size(), kCapacityAnswerSize - 1);
    EXPECT_EQ(formatConsumptionAnswer(text, kConsumptionAnswerSize, store, {0, kReportEntries}).size(),
              kConsumptionAnswerSize - 1);
    // A smaller buffer is cut at a whole figure.
    char small[10];
    EXPECT_EQ(formatConsumptionAnswer(small, sizeof small, store, {0, 3}), "65535/");
}

TEST(ReportLoad, RemovesTheAnswerTemporariesOfAKilledRun) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = "report_capacity." + std::to_string(gone) + ".tmp";
    const std::string live = "report_consumption." + std::to_string(getpid()) + ".tmp";
    put(stale, "1.00/");
    put(live, "1/");
    load("", "");
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(live)) << "a running writer's temporary stays";
    std::filesystem::remove(boardPath(live));
}

TEST(ReportLoad, CountIsTheSmallerFileAndMissingFilesGiveZero) {
    ReportStore s = load("1.5/2/3.25/", "10/20/", "7\n");
    EXPECT_EQ(s.report_count, 2);
    EXPECT_EQ(s.report_ptr, 7);
    EXPECT_EQ(s.report_capacity[2], 3.25f);

    s = load("", "10/20/");
    EXPECT_EQ(s.report_count, 0);
    EXPECT_EQ(s.report_ptr, 0);
    EXPECT_EQ(s.report_consumption[1], 20);

    // At most 336 of each; further values are ignored.
    s = load(history(400, [](int i) { return std::to_string(i); }), history(400, [](int i) { return std::to_string(i); }),
             "-1\n");
    EXPECT_EQ(s.report_count, kReportEntries);
    EXPECT_EQ(s.report_capacity[335], 335.0f);
    EXPECT_EQ(s.report_ptr, 65535);

    // A full history of 7-character values with a line break each is longer than a 2200-byte
    // text; every entry still loads.
    s = load(history(336, [](int i) { return "\n" + std::to_string(1000 + i) + ".25"; }),
             history(336, [](int i) { return std::to_string(1000000 + i); }));
    EXPECT_EQ(s.report_count, kReportEntries);
    EXPECT_EQ(s.report_capacity[335], 1335.25f);
    EXPECT_EQ(s.report_consumption[335], (1000000 + 335) % 65536);
}

TEST(ReportRequest, AnswersEachRangeAndAlwaysCompletes) {
    const ReportStore partial = load("1.5/2/3.25/", "10/20/");
    struct Case {
        const char* range;  // null: no range file
        const char* capacity;
        const char* consumption;
    } cases[] = {
        {"0\n2\n", "1.50/2.00/3.25/", "10/20/0/"},  // figures beyond the count are still answered
        {"1\n1\n", "2.00/", "20/"},
        {"5\n4\n", "", ""},
        {nullptr, "", ""},
        {"", "", ""},
        {"3\n", "", ""},  // one number
        {"-1\n2\n", "", ""},
        {"0\n-2\n", "", ""},
        {"1\n2", "", ""},  // a lone last digit without its line feed is no number
    };
    for (const auto& c : cases) {
        Answer a = request(partial, c.range);
        EXPECT_EQ(a.capacity, c.capacity) << (c.range ? c.range : "no range file");
        EXPECT_EQ(a.consumption, c.consumption) << (c.range ? c.range : "no range file");
    }
}

TEST(ReportRequest, AFullRingCountsFromItsPointerAndAnswersAtMostOneTurn) {
    const ReportStore full = load(history(336, [](int i) { return std::to_string(i) + ".5"; }),
                                  history(336, [](int i) { return std::to_string(i); }), "100\n");
    Answer a = request(full, "0\n1\n");
    EXPECT_EQ(a.capacity, "100.50/101.50/");
    EXPECT_EQ(a.consumption, "100/101/");

    a = request(full, "235\n237\n");
    EXPECT_EQ(a.capacity, "335.50/0.50/1.50/");
    EXPECT_EQ(a.consumption, "335/0/1/");

    // The whole range of entry numbers: one turn, from entry 0 at index 100 round to index 99.
    a = request(full, "0\n2147483647\n");
    EXPECT_EQ(std::count(a.consumption.begin(), a.consumption.end(), '/'), kReportEntries);
    EXPECT_EQ(a.consumption.substr(0, 8), "100/101/");
    EXPECT_EQ(a.consumption.substr(a.consumption.size() - 6), "98/99/");
    EXPECT_EQ(std::count(a.capacity.begin(), a.capacity.end(), '/'), kReportEntries);

    // No temporaries are left beside the answers.
    for (const auto& entry : std::filesystem::directory_iterator(kRoot.dir + "/tmp"))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST(ReportRequest, AnAnswerThatCannotBeWrittenIsNotLeftFromAnEarlierRequest) {
    const ReportStore partial = load("1.5/2/3.25/", "10/20/");
    request(partial, "0\n0\n");
    ASSERT_EQ(get("report_capacity"), "1.50/");
    // Nothing can be created where the new capacity answer would be written first.
    const std::string blocker = boardPath("report_capacity." + std::to_string(getpid()) + ".tmp");
    std::filesystem::create_directories(blocker + "/keep");
    Answer a = request(partial, "1\n2\n");
    std::filesystem::remove_all(blocker);
    EXPECT_EQ(a.capacity, "<missing>") << "the ready flag must not vouch for an earlier answer";
    EXPECT_EQ(a.consumption, "20/0/");
}

// Marks a file as written again later, as a second requester's write would: its modification
// time one second on, whatever the file system's time granule.
static void rewrittenLater(const std::string& name) {
    struct stat st;
    ASSERT_EQ(stat(boardPath(name).c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 1;
    ASSERT_EQ(utimensat(AT_FDCWD, boardPath(name).c_str(), times, 0), 0);
}

TEST(ReportRequest, ARequestWrittenWhileOneIsAnsweredStaysForTheNextCheck) {
    const ReportStore partial = load("1.5/2/3.25/", "10/20/");
    struct Case {
        const char* what;
        std::function<void()> second;  // the second requester, while the first is answered
        bool range_stays, flag_stays;
    } cases[] = {
        {"nothing meanwhile", [] {}, false, false},
        {"range replaced, flag set again", [] {
             put("report_range.new", "2\n2\n");
             std::filesystem::rename(boardPath("report_range.new"), boardPath("report_range"));
             rewrittenLater("need_report");
         }, true, true},
        {"range rewritten in place", [] {
             put("report_range", "2\n2\n");
             rewrittenLater("report_range");
         }, true, false},
        {"flag removed and made anew", [] {
             std::filesystem::remove(boardPath("need_report"));
             put("need_report", "");
             rewrittenLater("need_report");
         }, false, true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(boardPath("report_ready"));
        put("report_range", "0\n0\n");
        put("need_report", "");
        TakenRequest taken;
        ASSERT_TRUE(takeReportRequest(taken)) << c.what;
        EXPECT_EQ(taken.range[0], 0);
        EXPECT_EQ(taken.range[1], 0);
        c.second();
        completeReportRequest(taken);
        EXPECT_TRUE(exists("report_ready")) << c.what;
        EXPECT_EQ(exists("report_range"), c.range_stays) << c.what;
        EXPECT_EQ(exists("need_report"), c.flag_stays) << c.what;
        // What stayed is answered by the next check, with the second requester's range.
        if (c.flag_stays && c.range_stays) {
            reportRequest(partial);
            EXPECT_EQ(get("report_consumption"), "0/") << c.what;
            EXPECT_FALSE(exists("need_report"));
        }
        std::filesystem::remove(boardPath("need_report"));
        std::filesystem::remove(boardPath("report_range"));
    }
}

TEST(ReportRequest, ARangeThatIsNoFileAnswersNothingAndIsLeftAlone) {
    const ReportStore partial = load("1.5/2/3.25/", "10/20/");
    ASSERT_EQ(symlink("/dev/zero", boardPath("report_range").c_str()), 0);
    put("need_report", "");
    testing::internal::CaptureStdout();
    reportRequest(partial);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read " + boardPath("report_range") + " failed!\n");
    EXPECT_EQ(get("report_capacity"), "");
    EXPECT_TRUE(exists("report_ready"));
    EXPECT_FALSE(exists("need_report"));
    std::filesystem::remove(boardPath("report_range"));
}

// A directory at the flag's name is no request: nothing is answered or removed however often
// the check runs, the console says so once; once it is gone a request is answered as before.
TEST(ReportRequest, ADirectoryAtTheFlagNameIsNoRequest) {
    const ReportStore partial = load("1.5/2/3.25/", "10/20/");
    for (const char* name : {"report_ready", "report_capacity", "report_consumption"})
        std::filesystem::remove(boardPath(name));
    put("report_range", "0\n1\n");
    ASSERT_TRUE(std::filesystem::create_directory(boardPath("need_report")));
    testing::internal::CaptureStdout();
    for (int check = 0; check < 3; ++check) reportRequest(partial);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              boardPath("need_report") + " is not a regular file, no request\n");
    EXPECT_FALSE(exists("report_ready"));
    EXPECT_FALSE(exists("report_capacity"));
    EXPECT_EQ(get("report_range"), "0\n1\n");
    std::filesystem::remove(boardPath("need_report"));
    const Answer a = request(partial, "0\n1\n");
    EXPECT_EQ(a.capacity, "1.50/2.00/");
    EXPECT_EQ(a.consumption, "10/20/");
}
