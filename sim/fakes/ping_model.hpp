// The fake ping's behaviour, apart from the board: busybox 1.35 ping's options, timing, texts and
// exit status, and which addresses of the simulated board answer.
#pragma once
#include <cstdint>
#include <string>

#include "sim/board_state.hpp"

namespace fakeping {

// The options of busybox ping that the board's programs use.
struct Options {
    unsigned count = 0;       // -c: packets to send; 0 = until the deadline or an interrupt
    unsigned wait_s = 10;     // -W: seconds to wait for replies after the last packet when none came
    unsigned deadline_s = 0;  // -w: seconds after which no further packet is sent; 0 = none
    unsigned size = 56;       // -s: data bytes per packet
    bool quiet = false;       // -q: no line per reply
    std::string host;         // the address as given
};

// Parses busybox-style arguments (options before or after the address, "-c1" and "-c 1",
// clustered flags); false with a message for anything else.
bool parseArgs(int argc, const char* const* argv, Options& out, std::string& error);

// stalled: the ping waits for ever, until it is interrupted or killed.
enum class Reply { answered, silent, unreachable, stalled };

struct Answer {
    Reply reply;
    unsigned rtt_us;  // round trip of an answered packet
    unsigned ttl;
};

// The internet_up value for "no route to the internet": a probe of an outside address fails at
// once with "Network is unreachable" and prints no statistics (0 = down: silent, 1 = up).
constexpr uint8_t kInternetNoRoute = 2;

// True for addresses of the board's own networks (loopback, private, link-local): they answer only
// through a device; every other address is the internet.
bool localAddress(uint32_t ip_host_order);

// How the board answers a packet to ip (network byte order) at now_ms of the board's clock: an
// attached, powered, booted device that answers ping; else silence on the board's own networks;
// else the internet's state. May stamp a device's power-on time (see chip::deviceAnswers).
Answer answerFor(sim::BoardState& state, uint32_t ip, uint64_t now_ms);

// Everything the run needs from outside, so the timing can be checked without waiting.
class World {
public:
    virtual ~World() = default;
    // Sends packet seq now and says how it is answered.
    virtual Answer send(unsigned seq) = 0;
    // Sleeps on the board's clock; false when an interrupt (SIGINT) ended the run.
    virtual bool sleepSeconds(unsigned seconds) = 0;
    virtual void out(const std::string& line) = 0;  // one line of standard output
    virtual void err(const std::string& line) = 0;  // one line of the error stream
};

struct Result {
    unsigned transmitted = 0;
    unsigned received = 0;
    bool unreachable = false;  // ended at a send failure, without statistics
    bool stalled = false;      // waited for an answer that never came until it was interrupted
    int status = 1;            // busybox's exit status
};

// One ping run as busybox 1.35 does it: a packet every second until -c packets are sent or the
// -w deadline comes; after the last packet, the end comes at once when every packet was
// answered, after 1 s when some were, else after -W seconds (the deadline is not looked at
// then: "-c 1 -w 1" on a silent address lasts the default 10 s). Status 1 when nothing was
// received, or with a deadline when fewer than -c were.
Result runPing(const Options& options, const std::string& address, World& world);

}  // namespace fakeping
