// Power usage reports: the 336-entry history loaded at start from the files another component
// leaves in /tmp, and ranges of it handed out through a request and answer file protocol.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lanpowerd/core/records.hpp"
#include "platform/files.hpp"

// Room for a history file: 336 values of up to 31 characters with their "/", and the
// terminating zero. The 2200 bytes of readTextFile would cut a full history of 7-character
// values (2688 bytes) and lose its last entries.
constexpr std::size_t kHistoryTextSize = kReportEntries * 32 + 1;

// Longest answer file text: every capacity figure of a full turn of the ring at its widest
// ("-340282346638528859811704183484516925440.00/", 44 characters), plus the terminating zero.
constexpr std::size_t kCapacityAnswerSize = kReportEntries * 44 + 1;
// Every consumption figure of a full turn at its widest ("65535/"), plus the terminating zero.
constexpr std::size_t kConsumptionAnswerSize = kReportEntries * 6 + 1;

// Fills store, which the caller has cleared, from /tmp/ftp_report_capacity,
// /tmp/ftp_report_consumption and /tmp/report_ptr; a missing file leaves its part at 0. Called
// once at start, it first removes the answer temporaries that a killed earlier run left.
void reportLoad(ReportStore& store);

// When a regular file stands at /tmp/need_report (anything else there is no request, see
// RequestFlag): answers the range of /tmp/report_range into
// /tmp/report_capacity and /tmp/report_consumption, removes the range and flag files if they are
// still the ones it read (their identity and modification time: one written meanwhile is the
// next request) and then creates /tmp/report_ready. Called once a second.
void reportRequest(const ReportStore& store);

// A request as it was read: its range and the versions of the files it came from.
struct TakenRequest {
    int32_t range[2];
    files::Version flag;
    files::Version range_file;
    bool range_read;  // report_range was a regular file and was read
};

// The first half of reportRequest: false when no request stands at /tmp/need_report; otherwise reads
// the range (both numbers -1 when the file is missing or holds fewer than two numbers).
bool takeReportRequest(TakenRequest& taken);
// The second half, once the answers are written: removes /tmp/report_range and /tmp/need_report
// where they are still the files taken, then creates /tmp/report_ready.
void completeReportRequest(const TakenRequest& taken);

// Writes entries range[0]..range[1] of the history into the two answer files, each replaced
// atomically; a range that answers nothing leaves both files empty, and a file that cannot be
// written is removed.
void reportWrite(const ReportStore& store, const int32_t (&range)[2], const char* capacity_path,
                 const char* consumption_path);

// The entries a request answers: entry numbers first .. first + count - 1.
struct ReportSpan {
    int32_t first;
    int32_t count;
};

// The span of a requested range: none (count 0) when either number is negative or first is
// above last, and at most one full turn of the ring (336 entries) from first.
ReportSpan reportSpan(int32_t first, int32_t last);

// Array index of entry number entry: counted from index 0 while the history is not full, from
// report_ptr round the ring once it is. Always 0..335 for a non-negative entry.
int reportIndex(const ReportStore& store, int32_t entry);

// The capacity figures of span as "%.2lf/" each, no line breaks, in out (size bytes).
std::string_view formatCapacityAnswer(char* out, std::size_t size, const ReportStore& store, ReportSpan span);
// The consumption figures of span as "%hu/" each, no line breaks, in out (size bytes).
std::string_view formatConsumptionAnswer(char* out, std::size_t size, const ReportStore& store, ReportSpan span);

// Stores the values of a history text (each ended by "/", text after the last one ignored) into
// out, at most capacity of them; gives how many were stored. Capacities are decimal numbers with
// fraction, rounded to 32-bit floats.
std::size_t parseCapacityHistory(std::string_view text, float* out, std::size_t capacity);
// The same for consumption figures: decimal integers kept to their low 16 bits.
std::size_t parseConsumptionHistory(std::string_view text, uint16_t* out, std::size_t capacity);

// The low 16 bits of the integer at the start of text (white space skipped, optional sign,
// decimal digits up to the first other character; 0 without digits), however many digits it has.
uint16_t parseLow16(std::string_view text);
