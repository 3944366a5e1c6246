// lanpowerd's power-event history on the simulated board: a morning of the board at speed, with
// every kind of port and board event, read back from /tmp/poe_events and judged by the board
// times the daemon wrote into it and into the stamped register trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::SimBoard;
using simtest::TraceLine;
using simtest::countOf;
using simtest::setItem;
using simtest::waitUntil;

namespace {

// Ten board seconds per real second, as fast as the alive check's probes keep up on a busy
// machine (each has one poll tick, 0.2 s real, to answer): the morning takes about 25 s.
constexpr int kSpeed = 10;
// A Monday, a few seconds before the first schedule edge.
constexpr const char* kStart = "@2026-12-14 07:59:50";
// Reloads in a burst: more history lines than a syslog window of the daemon sends (20).
constexpr int kSyslogLinesPerWindowSeen = 25;

RunOptions boardClock(const char* start = kStart) {
    RunOptions options;
    options.faketime = start;
    options.speed = kSpeed;
    options.timeout_s = 60;
    options.trace_clock = true;
    return options;
}

// One line of the history, split into its parts.
struct Line {
    long long seconds = 0;
    std::string date_time;  // "YYYY-MM-DD HH:MM:SS"
    std::string words;      // "P WORD CAUSE [key=value]" without the key names of the first three
    unsigned long seq = 0;
};

std::vector<Line> historyOf(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        Line l;
        std::istringstream parts(raw);
        std::string date, time, token;
        parts >> l.seconds >> date >> time;
        l.date_time = date + " " + time;
        while (parts >> token) {
            if (token.rfind("seq=", 0) == 0) {
                l.seq = std::stoul(token.substr(4));
                continue;
            }
            for (const char* key : {"port=", "event=", "cause="})
                if (token.rfind(key, 0) == 0) token = token.substr(std::string(key).size());
            l.words += (l.words.empty() ? "" : " ") + token;
        }
        lines.push_back(l);
    }
    return lines;
}

std::vector<std::string> wordsOf(const std::vector<Line>& lines) {
    std::vector<std::string> words;
    for (const Line& l : lines) words.push_back(l.words);
    return words;
}

const Line* find(const std::vector<Line>& lines, const std::string& words, int nth = 1) {
    for (const Line& l : lines)
        if (l.words == words && --nth == 0) return &l;
    return nullptr;
}

std::string localText(long long seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

long long clockOf(const std::string& date_time) {
    std::tm local{};
    strptime(date_time.c_str(), "%Y-%m-%d %H:%M:%S", &local);
    local.tm_isdst = -1;
    return static_cast<long long>(mktime(&local));
}

// The board clock at the start of every poll tick (its temperature read), from the trace.
std::vector<double> tickStarts(const SimBoard& board) {
    std::vector<double> starts;
    for (const TraceLine& t : board.trace())
        if (t.op == "read" && t.reg == 0x70) starts.push_back(t.clock);
    return starts;
}

// The line was written by the first tick to begin at or after edge: its time is not before the
// edge, and no tick began between the edge and the second of the line other than its own.
void expectFirstTickAfter(const std::vector<double>& starts, const Line* line, long long from, const std::string& edge) {
    ASSERT_NE(line, nullptr) << edge;
    EXPECT_GE(line->seconds, from) << line->words << " at " << line->date_time;
    int begun = 0;
    for (double s : starts)
        if (s >= static_cast<double>(from) && s < static_cast<double>(line->seconds)) ++begun;
    EXPECT_LE(begun, 1) << line->words << " at " << line->date_time << " after " << edge;
}

void expectFirstTickAfter(const std::vector<double>& starts, const Line* line, const std::string& edge) {
    expectFirstTickAfter(starts, line, clockOf(edge), edge);
}

bool has(const SimBoard& board, const std::string& words, int count = 1) {
    return countOf(board.read("/tmp/poe_events"), words) >= count;
}

// The snapshot's sequence number of the newest event.
long eventSeqOf(const SimBoard& board) {
    const std::string json = board.read("/tmp/poe_status.json");
    const size_t at = json.find("\"event_seq\":");
    return at == std::string::npos ? -1 : std::stol(json.substr(at + 12));
}

}  // namespace

TEST(LanpowerdEvents, ABoardMorningInTheHistoryInOrderWithTheTicksTimes) {
    SimBoard board;
    setItem(board, "poe_admin", "1");
    setItem(board, "port_enable", "1,2,2,1");
    setItem(board, "port_sched_index", "0,0,1,0");
    // Record 0: a window Monday 08:00 to 08:02. Record 1: always on, a reboot minute at 08:01.
    setItem(board, "sched_mode[0]", "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    setItem(board, "sched_start[0]", "10800,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    setItem(board, "sched_end[0]", "10802,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    setItem(board, "sched_mode[1]", "4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    setItem(board, "sched_reboot[1]", "10801,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    // Port 0's device is watched only from when it hangs: a probe every 4 s, rounds of three, a
    // power cycle when a whole round goes unanswered, then a minute before probing again. (At
    // this speed a probe on a busy machine may miss its one tick and count as failed.)
    setItem(board, "alive_enable", "0,0,0,0");
    setItem(board, "alive_interval", "4,10,10,10");
    setItem(board, "port_alive_retry", "3,3,3,3");
    setItem(board, "port_alive_action", "1,0,0,0");
    setItem(board, "port_alive_reboot", "60,60,60,60");
    setItem(board, "port_alive_ip[0]", "127.0.0.10");
    for (int p = 0; p < 4; ++p) {
        const std::string ip = "ip=127.0.0.1" + std::to_string(p);
        ASSERT_EQ(board.boardsim({"attach", std::to_string(p), "class=3", ip, "boot=2000"}).status, 0);
    }

    auto daemon = board.start("lanpowerd", {"timer"}, boardClock());
    // Start, the window, the reboot minute and the window's end come by the clock alone.
    ASSERT_TRUE(waitUntil([&] { return has(board, "port=1 event=off cause=schedule"); }, 60)) << board.read("/tmp/poe_events");
    // Then what a technician would do: unplug a device and plug one in again,
    ASSERT_EQ(board.boardsim({"detach", "3"}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return has(board, "port=3 event=lost"); })) << board.read("/tmp/poe_events");
    ASSERT_EQ(board.boardsim({"attach", "3", "class=2", "ip=127.0.0.13"}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return has(board, "port=3 event=detected", 2); })) << board.read("/tmp/poe_events");
    // the camera on port 0 hangs and the alive check, switched on for it, cycles it,
    setItem(board, "alive_enable", "1,0,0,0");
    board.write("/tmp/poe_reinit", "");
    ASSERT_TRUE(waitUntil([&] { return has(board, "items=alive_enable"); })) << board.read("/tmp/poe_events");
    ASSERT_EQ(board.boardsim({"hang", "0"}).status, 0);
    ASSERT_TRUE(waitUntil([&] { return has(board, "port=0 event=detected", 2); }, 60)) << board.read("/tmp/poe_events");
    // port 3 is disabled in the settings (and the alive check off again),
    setItem(board, "port_enable", "1,2,2,0");
    setItem(board, "alive_enable", "0,0,0,0");
    board.write("/tmp/poe_reinit", "");
    ASSERT_TRUE(waitUntil([&] { return has(board, "port=3 event=off cause=disabled"); })) << board.read("/tmp/poe_events");
    // and the chip stops answering for a while.
    board.setFault("device-missing", true);
    ASSERT_TRUE(waitUntil([&] { return has(board, "event=chip-lost"); })) << board.read("/tmp/poe_events");
    board.setFault("device-missing", false);
    ASSERT_TRUE(waitUntil([&] { return has(board, "event=chip-back"); })) << board.read("/tmp/poe_events");

    // Steady ticks leave the file alone: not rewritten while three more ticks pass.
    struct stat before {};
    ASSERT_EQ(stat(board.path("/tmp/poe_events").c_str(), &before), 0);
    const std::string text = board.read("/tmp/poe_events");
    const auto snapshotTime = [&] {
        const std::string json = board.read("/tmp/poe_status.json");
        const size_t at = json.find("\"time_s\":");
        return at == std::string::npos ? 0LL : std::stoll(json.substr(at + 9));
    };
    const long long seen = snapshotTime();
    ASSERT_TRUE(waitUntil([&] { return snapshotTime() >= seen + 6; }));
    struct stat after {};
    ASSERT_EQ(stat(board.path("/tmp/poe_events").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(board.read("/tmp/poe_events"), text);
    daemon->stop();

    const std::vector<Line> lines = historyOf(text);
    const std::vector<std::string> expected = {
        "- start boot",
        "0 on startup",
        "0 detected device class=3",
        "2 on startup",
        "2 detected device class=3",
        "3 on startup",
        "3 detected device class=3",
        "1 on schedule",
        "1 detected device class=3",
        "2 off reboot-minute",
        "2 on reboot-minute",
        "2 detected device class=3",
        "1 off schedule",
        "3 lost no-device status=2",
        "3 detected device class=2",
        "- reload request items=alive_enable",
        "0 off alive-check rounds=1",
        "0 on alive-check rounds=1",
        "0 detected device class=3",
        "- reload request items=port_enable,alive_enable",
        "3 off disabled",
        "- chip-lost no-answer",
        "- chip-back answer",
    };
    EXPECT_EQ(wordsOf(lines), expected) << text;
    ASSERT_EQ(lines.size(), expected.size()) << text;

    // Numbered from 1 without a gap, in board time order, each time in both of its forms.
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].seq, i + 1) << text;
        EXPECT_EQ(lines[i].date_time, localText(lines[i].seconds)) << text;
        if (i > 0) EXPECT_GE(lines[i].seconds, lines[i - 1].seconds) << text;
    }
    EXPECT_EQ(eventSeqOf(board), static_cast<long>(lines.size()));
    EXPECT_GE(lines[0].seconds, clockOf("2026-12-14 07:59:50"));

    // The schedule's lines come from the first tick at or after their edges.
    const std::vector<double> starts = tickStarts(board);
    expectFirstTickAfter(starts, find(lines, "1 on schedule"), "2026-12-14 08:00:00");
    expectFirstTickAfter(starts, find(lines, "2 off reboot-minute"), "2026-12-14 08:01:00");
    expectFirstTickAfter(starts, find(lines, "1 off schedule"), "2026-12-14 08:02:00");
    // The holds last as long as the daemon's own clock says: the reboot hold ends in the first
    // tick 30 s (of the clock) after the one that began it; the power cycle 31 s of the tick
    // counter after it, which the clock follows to within a second, so in the tick after that.
    for (const char* words : {"2 on reboot-minute", "2 off reboot-minute", "0 on alive-check rounds=1",
                              "0 off alive-check rounds=1"})
        ASSERT_NE(find(lines, words), nullptr) << words;
    const long long hold_from = find(lines, "2 off reboot-minute")->seconds;
    expectFirstTickAfter(starts, find(lines, "2 on reboot-minute"), hold_from + 30, "the reboot hold's 30 s");
    const long long cycle = find(lines, "0 on alive-check rounds=1")->seconds - find(lines, "0 off alive-check rounds=1")->seconds;
    EXPECT_GE(cycle, 30);
    EXPECT_LE(cycle, 34);
    // A device is found in the tick that powers its port.
    ASSERT_NE(find(lines, "2 detected device class=3", 2), nullptr);
    ASSERT_NE(find(lines, "0 detected device class=3", 2), nullptr);
    EXPECT_EQ(find(lines, "2 detected device class=3", 2)->seconds, find(lines, "2 on reboot-minute")->seconds);
    EXPECT_EQ(find(lines, "0 detected device class=3", 2)->seconds, find(lines, "0 on alive-check rounds=1")->seconds);

    // The stop is the history's last line; a restart continues it after its start-up clean-up.
    const std::string stopped = board.read("/tmp/poe_events");
    ASSERT_EQ(stopped.substr(0, text.size()), text);
    EXPECT_EQ(wordsOf(historyOf(stopped.substr(text.size()))), std::vector<std::string>{"- stop sigterm"}) << stopped;
    board.write("/tmp/poe_events.999999.tmp", "half a line");
    auto again = board.start("lanpowerd", {"timer"}, boardClock("@2026-12-14 09:00:00"));
    ASSERT_TRUE(waitUntil([&] { return eventSeqOf(board) > static_cast<long>(lines.size()); })) << again->outSoFar();
    again->stop();
    const std::string continued = board.read("/tmp/poe_events");
    EXPECT_EQ(continued.substr(0, text.size()), text);
    const std::vector<Line> next = historyOf(continued.substr(text.size()));
    ASSERT_GE(next.size(), 3u) << continued;
    EXPECT_EQ(next[0].words, "- stop sigterm");
    EXPECT_EQ(next[1].words, "- start restart");
    EXPECT_EQ(next[1].seq, lines.size() + 2);
    EXPECT_EQ(next.back().words, "- stop sigterm");
    EXPECT_FALSE(board.exists("/tmp/poe_events.999999.tmp"));

    // boardsim shows the history as the daemon wrote it, or as JSON, one object per line.
    const auto shown = board.boardsim({"events"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, continued);
    const auto json = board.boardsim({"events", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(countOf(json.out, "\n"), countOf(continued, "\n"));
    EXPECT_NE(json.out.find(R"("port":null,"event":"reload","cause":"request","items":["port_enable","alive_enable"]})"),
              std::string::npos)
        << json.out;
}

// Every line of the history also goes to syslog, a window's worth at most, and a line says what
// was held back; a device that stops answering on a port whose alive check only reports gets a
// line when it stops and one when it answers again, not one a round.
TEST(LanpowerdEvents, SyslogCopyWithItsLimitAndTheAliveVerdicts) {
    SimBoard board;
    setItem(board, "poe_admin", "1");
    setItem(board, "port_enable", "1,1,0,0");
    setItem(board, "alive_enable", "0,1,0,0");
    setItem(board, "alive_interval", "4,4,4,4");
    setItem(board, "port_alive_retry", "2,2,2,2");
    setItem(board, "port_alive_action", "0,3,0,0");  // report only: the port stays powered
    setItem(board, "port_alive_reboot", "60,60,60,60");
    setItem(board, "port_alive_ip[1]", "127.0.0.11");
    ASSERT_EQ(board.boardsim({"attach", "1", "class=3", "ip=127.0.0.11"}).status, 0);
    RunOptions options = boardClock();
    options.trace_clock = false;  // syslog lines as the daemon sent them, without stamps

    auto daemon = board.start("lanpowerd", {"timer"}, options);
    ASSERT_TRUE(waitUntil([&] { return has(board, "port=1 event=detected"); }, 30)) << board.read("/tmp/poe_events");
    const std::string notice = "6 Notice: [PD Alive Check] Port 2 is not alive.\n";
    ASSERT_EQ(board.boardsim({"attach", "1", "class=3", "ip=127.0.0.11", "answers=0"}).status, 0);
    // Three failed rounds, each reported as before: one history line.
    ASSERT_TRUE(waitUntil([&] { return countOf(board.read("/sim/syslog"), notice) >= 3; }, 60)) << board.read("/sim/syslog");
    EXPECT_EQ(countOf(board.read("/tmp/poe_events"), "port=1 event=not-alive cause=alive-check action=3 "), 1)
        << board.read("/tmp/poe_events");
    ASSERT_EQ(board.boardsim({"attach", "1", "class=3", "ip=127.0.0.11", "answers=1"}).status, 0);
    // Held just after a window began: the windows of 60 board seconds follow one another from the
    // start (07:59:50), each begun by the poll tick that ends the one before (at 08:01:50 or 51),
    // so the burst of reloads below, a board second each, falls in one window on any machine.
    board.holdUntil("@2026-12-14 08:01:52");
    ASSERT_TRUE(has(board, "port=1 event=alive cause=alive-check ")) << board.read("/tmp/poe_events");
    // A burst of reloads, more lines than a window sends, then the window's end.
    for (int n = 0; n < kSyslogLinesPerWindowSeen; ++n) {
        board.write("/tmp/poe_reinit", "");
        for (int s = 0; s < 10 && board.exists("/tmp/poe_reinit"); ++s) board.holdUntil("+1");
        ASSERT_FALSE(board.exists("/tmp/poe_reinit")) << "reload " << n << " not taken";
    }
    board.letGo();
    ASSERT_TRUE(waitUntil([&] { return countOf(board.read("/sim/syslog"), "lines held back from syslog") >= 1; }, 60))
        << board.read("/sim/syslog");
    daemon->stop();

    const std::string history = board.read("/tmp/poe_events");
    const std::string syslog = board.read("/sim/syslog");
    // The alive check's own notice is as it was: one a failed round.
    EXPECT_GE(countOf(syslog, notice), 3);
    // Each history line is in syslog as it stands, or within a held-back line's numbers.
    std::vector<std::pair<unsigned long, unsigned long>> held;
    const std::regex note(R"(6 poe_events: (\d+) lines held back from syslog \(seq=(\d+)\.\.(\d+)\), see /tmp/poe_events\n)");
    for (auto it = std::sregex_iterator(syslog.begin(), syslog.end(), note); it != std::sregex_iterator(); ++it) {
        held.emplace_back(std::stoul((*it)[2]), std::stoul((*it)[3]));
        EXPECT_EQ(std::stoul((*it)[1]), held.back().second - held.back().first + 1) << it->str();
    }
    ASSERT_FALSE(held.empty()) << syslog;
    std::istringstream lines(history);
    int copied = 0;
    for (std::string l; std::getline(lines, l);) {
        const unsigned long seq = std::stoul(l.substr(l.rfind("seq=") + 4));
        const bool in_syslog = countOf(syslog, "6 " + l + "\n") == 1;
        bool within = false;
        for (const auto& [first, last] : held) within = within || (seq >= first && seq <= last);
        EXPECT_NE(in_syslog, within) << l << "\n" << syslog;
        copied += in_syslog ? 1 : 0;
    }
    EXPECT_GE(copied, 20);
    // The history's own end: the stop, in both places.
    EXPECT_NE(history.rfind(" port=- event=stop cause=sigterm seq="), std::string::npos) << history;
}

TEST(LanpowerdEvents, BoardsimSaysSoWhenThereIsNoHistory) {
    SimBoard board;
    const auto r = board.boardsim({"events"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no event history"), std::string::npos) << r.err;
}
