// busybox ping's behaviour and the simulated board's answers, for the fake ping.
#include "sim/fakes/ping_model.hpp"

#include <arpa/inet.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "sim/chip_model.hpp"

namespace fakeping {
namespace {

// Turns ping's arguments into Options and plays one run from them, with the sending, sleeping and
// printing left to a World. runPing asks that World for one Answer per sequence number and derives
// the texts, waits and exit status from the replies. answerFor is the board's side: it maps an
// address and a board time to an Answer, and runPing does not call it itself.
constexpr unsigned kDeviceRttUs = 412;     // a device on the board's own network
constexpr unsigned kDeviceTtl = 64;
constexpr unsigned kInternetRttUs = 12345;  // the public probe target
constexpr unsigned kInternetTtl = 117;

// The first character must be a digit because strtoul would also take leading blanks and a sign,
// wrapping "-1" to a huge value. out is written only on success.
bool parseNumber(const char* text, unsigned& out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value > INT_MAX) return false;
    out = static_cast<unsigned>(value);
    return true;
}

// The fraction is padded to three digits: 12345 gives "12.345" and 412 gives "0.412".
std::string millis(unsigned us) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%03u", us / 1000, us % 1000);
    return text;
}

}  // namespace

bool parseArgs(int argc, const char* const* argv, Options& out, std::string& error) {
    bool have_host = false;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" counts as an address, and after "--" so does a word with a leading dash.
        if (options_end || arg[0] != '-' || arg[1] == '\0') {
            if (have_host) {
                error = "more than one address";
                return false;
            }
            out.host = arg;
            have_host = true;
            continue;
        }
        if (arg[1] == '-' && arg[2] == '\0') {
            options_end = true;
            continue;
        }
        // In a cluster such as "-qc", q moves on to the next letter, while a flag with a value
        // ends the loop, as the rest of the word belongs to it.
        for (const char* p = arg + 1; *p != '\0'; ++p) {
            const char flag = *p;
            if (flag == 'q') {
                out.quiet = true;
                continue;
            }
            if (flag == '4') continue;
            unsigned* target = flag == 'c' ? &out.count
                             : flag == 'W' ? &out.wait_s
                             : flag == 'w' ? &out.deadline_s
                             : flag == 's' ? &out.size
                                           : nullptr;
            if (target == nullptr) {
                error = std::string("unsupported option -") + flag;
                return false;
            }
            // "-c3" finds its value in the same word; "-c 3" advances i, so the outer loop does
            // not read the 3 as an address. With no word left, value is null and parseNumber
            // refuses it.
            const char* value = p[1] != '\0' ? p + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!parseNumber(value, *target)) {
                error = std::string("invalid number '") + (value ? value : "") + "'";
                return false;
            }
            break;
        }
    }
    if (!have_host) {
        error = "missing address";
        return false;
    }
    return true;
}

bool localAddress(uint32_t ip) {
    // Each shift keeps only the network prefix: 0xAC1 is the top 12 bits, so 172.16.x.x to
    // 172.31.x.x match and 172.32.x.x does not.
    return (ip >> 24) == 127 || (ip >> 24) == 10 || (ip >> 24) == 0 || (ip >> 20) == 0xAC1 ||
           (ip >> 16) == 0xC0A8 || (ip >> 16) == 0xA9FE;
}

Answer answerFor(sim::BoardState& state, uint32_t ip, uint64_t now_ms) {
    bool device = false;
    for (int port = 0; port < 4; ++port) {
        if (!state.ports[port].attached || state.ports[port].ip != ip) continue;
        device = true;
        // Tested before deviceAnswers, so a powered device set to stall does so even while it is
        // still booting.
        if (state.ports[port].answers_ping == chip::kAnswersStall && chip::portPowered(state, port))
            return {Reply::stalled, 0, 0};
        if (chip::deviceAnswers(state, port, now_ms)) return {Reply::answered, kDeviceRttUs, kDeviceTtl};
    }
    // A device that matched but did not answer keeps its address silent even outside the local
    // ranges, so the packet never falls through to the internet.
    if (device || localAddress(ntohl(ip))) return {Reply::silent, 0, 0};
    if (state.internet_up == 1) return {Reply::answered, kInternetRttUs, kInternetTtl};
    if (state.internet_up == kInternetNoRoute) return {Reply::unreachable, 0, 0};
    return {Reply::silent, 0, 0};
}

Result runPing(const Options& o, const std::string& address, World& world) {
    Result r;
    unsigned rtt_min = UINT_MAX, rtt_max = 0;
    unsigned long rtt_sum = 0;
    char line[256];
    std::snprintf(line, sizeof line, "PING %s (%s): %u data bytes", o.host.c_str(), address.c_str(), o.size);
    world.out(line);

    unsigned elapsed = 0;
    bool stopped = false;  // an interrupt or the deadline ended the run before its last packet
    for (unsigned seq = 0;; ++seq) {
        const Answer a = world.send(seq);
        // Returns before the packet is counted, and leaves status at its default of 1.
        if (a.reply == Reply::unreachable) {
            world.err("ping: sendto: Network is unreachable");
            r.unreachable = true;
            return r;
        }
        ++r.transmitted;
        if (a.reply == Reply::stalled) {
            // Only an interrupt ends this wait; the count and the deadline are not consulted. The
            // statistics still follow, with this packet counted as sent.
            while (world.sleepSeconds(60)) {
            }
            r.stalled = true;
            stopped = true;
            break;
        }
        if (a.reply == Reply::answered) {
            ++r.received;
            rtt_min = a.rtt_us < rtt_min ? a.rtt_us : rtt_min;
            rtt_max = a.rtt_us > rtt_max ? a.rtt_us : rtt_max;
            rtt_sum += a.rtt_us;
            if (!o.quiet) {
                // The 8 added bytes are the ICMP header: 56 data bytes are reported as 64.
                std::snprintf(line, sizeof line, "%u bytes from %s: seq=%u ttl=%u time=%s ms", o.size + 8,
                              address.c_str(), seq, a.ttl, millis(a.rtt_us).c_str());
                world.out(line);
            }
        }
        // Must come before the deadline test: a run that has sent its last packet leaves stopped
        // false and so gets the final wait below.
        if (o.count != 0 && r.transmitted >= o.count) break;
        // The next packet goes a second later, unless the deadline comes first.
        if (o.deadline_s != 0 && elapsed + 1 >= o.deadline_s) {
            world.sleepSeconds(o.deadline_s - elapsed);
            stopped = true;
            break;
        }
        if (!world.sleepSeconds(1)) {
            stopped = true;
            break;
        }
        ++elapsed;
    }
    if (!stopped && r.received < o.count) world.sleepSeconds(r.received != 0 ? 1 : o.wait_s);

    world.out("");
    std::snprintf(line, sizeof line, "--- %s ping statistics ---", o.host.c_str());
    world.out(line);
    // Integer division rounds down: 1 reply to 3 packets gives 200 / 3, printed as 66%.
    const unsigned loss = r.transmitted != 0 ? (r.transmitted - r.received) * 100 / r.transmitted : 0;
    std::snprintf(line, sizeof line, "%u packets transmitted, %u packets received, %u%% packet loss",
                  r.transmitted, r.received, loss);
    world.out(line);
    if (r.received != 0) {
        const unsigned avg = static_cast<unsigned>(rtt_sum / r.received);
        world.out("round-trip min/avg/max = " + millis(rtt_min) + "/" + millis(avg) + "/" + millis(rtt_max) +
                  " ms");
    }
    // With count 0 the second test cannot hold, so one reply is enough for success even under a
    // deadline.
    r.status = (r.received == 0 || (o.deadline_s != 0 && r.received < o.count)) ? 1 : 0;
    return r;
}

}  // namespace fakeping
