// Request flags: what counts as a request, and the console line once per appearance of anything
// else at the name.
#include "lanpowerd/core/request_flag.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Builds each kind of entry in turn at one name inside a private directory and checks how
// findRequest classes it.
TEST(RequestFlag, OnlyARegularFileIsARequest) {
    char tmpl[] = "/tmp/request_flag_test.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string path = dir + "/poe_reinit";
    // Made before the cases because one of them links to it; the temporary stream closes the file
    // at the end of the statement.
    std::ofstream(dir + "/target") << "x";
    struct Case {
        const char* what;
        // Returns 0 once the entry is made, as mkdir, mkfifo and symlink do; the regular file case
        // maps its stream state to the same convention.
        int (*make)(const std::string& path, const std::string& dir);
        RequestFound found;
    } cases[] = {
        {"nothing", [](const std::string&, const std::string&) { return 0; }, RequestFound::kNone},
        {"a regular file", [](const std::string& p, const std::string&) { return (std::ofstream(p) << "").good() ? 0 : -1; },
         RequestFound::kRequest},
        {"a directory", [](const std::string& p, const std::string&) { return ::mkdir(p.c_str(), 0755); },
         RequestFound::kNotARequest},
        {"a FIFO", [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0644); },
         RequestFound::kNotARequest},
        {"a symlink to a regular file",
         [](const std::string& p, const std::string& d) { return ::symlink((d + "/target").c_str(), p.c_str()); },
         RequestFound::kRequest},
        {"a symlink to a directory", [](const std::string& p, const std::string& d) { return ::symlink(d.c_str(), p.c_str()); },
         RequestFound::kNotARequest},
        {"a dangling symlink", [](const std::string& p, const std::string&) { return ::symlink("/nonexistent", p.c_str()); },
         RequestFound::kNone},
    };
    for (const Case& c : cases) {
        // The name must be free first, since mkdir, mkfifo and symlink fail on an existing entry.
        // For a link, rm removes the link alone, so the target and the directory survive for later
        // cases.
        std::system(("rm -rf " + path).c_str());
        ASSERT_EQ(c.make(path, dir), 0) << c.what;
        files::Version taken{};
        EXPECT_EQ(findRequest(path.c_str(), taken), c.found) << c.what;
        if (c.found == RequestFound::kRequest) {
            files::Version again{};
            // Nothing changes the file between the two calls, so both must give the same version,
            // through a link as well.
            ASSERT_TRUE(files::version(path.c_str(), again));
            EXPECT_EQ(taken, again) << c.what;
        }
    }
    std::system(("rm -rf " + dir).c_str());
}

TEST(RequestFlag, SaidOncePerAppearance) {
    // Step 1 speaks, 2 and 3 stay silent, the empty name at 4 rearms it, so 5 speaks again; the
    // request at 6 rearms it likewise for 7.
    struct Step { RequestFound found; bool say; } steps[] = {
        {RequestFound::kNone, false},         {RequestFound::kNotARequest, true}, {RequestFound::kNotARequest, false},
        {RequestFound::kNotARequest, false},  {RequestFound::kNone, false},       {RequestFound::kNotARequest, true},
        {RequestFound::kRequest, false},      {RequestFound::kNotARequest, true},
    };
    // Kept outside the loop, as each step depends on what the earlier ones left in it.
    bool said = false;
    int i = 0;
    for (const Step& s : steps) EXPECT_EQ(sayNoRequest(s.found, said), s.say) << "step " << i++;
}

}  // namespace
