// Status file texts and their writers. Each file gets exactly what "echo <values> > file"
// leaves: the values and one line feed, replaced as a whole (procfs nodes written in place).
#include "lanpowerd/status/status_files.hpp"

#include <cstring>

#include "lanpowerd/status/number_text.hpp"
#include "lanpowerd/status/status_writes.hpp"

namespace {

// Appends pieces to a fixed buffer; what does not fit is cut, the text stays terminated.
class Text {
public:
    Text(char* out, std::size_t size) : out_(out), size_(size) {
        if (size_ > 0) out_[0] = '\0';
    }

    // A literal, its length known when compiled.
    template <std::size_t N>
    Text& add(const char (&piece)[N]) { return append(piece, N - 1); }

    Text& add(std::string_view piece) { return append(piece.data(), piece.size()); }

    // A whole number in decimal ("%d").
    Text& number(long long value) {
        char digits[kNumberTextSize];
        return append(digits, integerText(digits, value));
    }

    // A reading with two decimals ("%.2f").
    Text& fixed2(float value) {
        char digits[kNumberTextSize];
        return append(digits, fixed2Text(digits, value));
    }

    std::string_view view() const { return {out_, len_}; }

private:
    Text& append(const char* piece, std::size_t n) {
        if (len_ + 1 >= size_) return *this;
        if (n > size_ - 1 - len_) n = size_ - 1 - len_;
        std::memcpy(out_ + len_, piece, n);
        len_ += n;
        out_[len_] = '\0';
        return *this;
    }

    char* out_;
    std::size_t size_;
    std::size_t len_ = 0;
};

// The four values of a per-port list, apart from the first by separator, and the line feed.
template <typename Format>
std::string_view list(char* out, std::size_t size, std::string_view separator, Format formatValue) {
    Text text(out, size);
    for (int p = 0; p < kPorts; ++p) {
        if (p > 0) text.add(separator);
        formatValue(text, p);
    }
    return text.add("\n").view();
}

constexpr std::string_view kCommaBlank = ", ";
constexpr std::string_view kComma = ",";

void publishFile(StatusFile file, std::string_view text) {
    // A failed write leaves the old file; the next tick writes again.
    writeStatusFile(file, text);
}

}  // namespace

uint8_t deliveryCode(const PseStatus& status, int p) {
    if (status.port_opmode[p] == 0) return 0;
    return status.port_power_state[p] == 2 ? 2 : 1;
}

int powerUsageLevel(uint16_t total_power) {
    // Tested from the lowest band upwards; the last two bands are wider than the others.
    constexpr uint16_t kUpperBounds[] = {15, 30, 45, 60, 75, 90, 100, 120};
    int level = 0;
    for (uint16_t bound : kUpperBounds) {
        if (total_power < bound) return level;
        ++level;
    }
    return level;
}

std::string_view formatTemperature(char* out, std::size_t size, const PseStatus& status) {
    // The second slot has no source and reads 0; readers expect both.
    return Text(out, size).number(status.temperature).add(", ").number(status.temperature2).add("\n").view();
}

std::string_view formatPowerBudget(char* out, std::size_t size) {
    // Fixed: readers get 120 whatever the budget register holds.
    return Text(out, size).add("120\n").view();
}

std::string_view formatPowerUsage(char* out, std::size_t size, const PseStatus& status) {
    return Text(out, size).number(status.total_power).add("\n").view();
}

std::string_view formatPowerSupply(char* out, std::size_t size, const PseStatus& status) {
    return Text(out, size).fixed2(status.supply_voltage).add("\n").view();
}

std::string_view formatPortClass(char* out, std::size_t size, const PseStatus& status) {
    return list(out, size, kCommaBlank, [&](Text& t, int p) { t.number(static_cast<unsigned short>(status.port_class[p])); });
}

std::string_view formatDelivery(char* out, std::size_t size, const PseStatus& status) {
    return list(out, size, kCommaBlank, [&](Text& t, int p) { t.number(deliveryCode(status, p)); });
}

std::string_view formatPortStatus(char* out, std::size_t size, const PseStatus& status) {
    return list(out, size, kCommaBlank, [&](Text& t, int p) { t.number(status.port_status[p]); });
}

std::string_view formatPortCurrent(char* out, std::size_t size, const PseStatus& status) {
    return list(out, size, kCommaBlank, [&](Text& t, int p) { t.fixed2(status.port_current[p]); });
}

std::string_view formatPortPower(char* out, std::size_t size, const PseStatus& status) {
    return list(out, size, kCommaBlank, [&](Text& t, int p) { t.number(static_cast<unsigned short>(status.port_power[p])); });
}

std::string_view formatAliveResult(char* out, std::size_t size, const AliveState& alive) {
    return list(out, size, kCommaBlank, [&](Text& t, int p) { t.number(alive.alive_result[p]); });
}

std::string_view formatPowerUsageLevel(char* out, std::size_t size, const PseStatus& status) {
    return Text(out, size).number(powerUsageLevel(status.total_power)).add("\n").view();
}

// The enable and priority files separate by a comma alone, the mode file by comma and blank:
// each file's readers expect its own form.
std::string_view formatPoeEnable(char* out, std::size_t size, const PoeConfig& config) {
    return list(out, size, kComma, [&](Text& t, int p) { t.number(config.port_off[p]); });
}

std::string_view formatPortPriority(char* out, std::size_t size, const PoeConfig& config) {
    return list(out, size, kComma, [&](Text& t, int p) { t.number(config.port_priority[p]); });
}

std::string_view formatPortMode(char* out, std::size_t size, const PoeConfig& config) {
    return list(out, size, kCommaBlank, [&](Text& t, int p) { t.number(config.port_mode[p]); });
}

void publishStatusLists(const PseStatus& status, const AliveState& alive) {
    publishPortClass(status);
    publishDelivery(status);
    publishPortStatus(status);
    publishPortCurrent(status);
    publishPortPower(status);
    publishAliveResult(alive);
}

void publishChipFailed(bool failed) {
    // Written every tick, changed or not: the driver behind the node keeps no history.
    writeStatusNode(StatusNode::kChipFailed, failed ? "1\n" : "0\n");
}

void publishPowerUsageLevel(const PseStatus& status) {
    char text[kStatusTextSize];
    writeStatusNode(StatusNode::kUsageLevel, formatPowerUsageLevel(text, sizeof text, status));
}

void publishTemperature(const PseStatus& status) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kTemperature, formatTemperature(text, sizeof text, status));
}

void publishPowerBudget() {
    char text[kStatusTextSize];
    publishFile(StatusFile::kPowerBudget, formatPowerBudget(text, sizeof text));
}

void publishPowerUsage(const PseStatus& status) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kPowerUsage, formatPowerUsage(text, sizeof text, status));
}

void publishPowerSupply(const PseStatus& status) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kPowerSupply, formatPowerSupply(text, sizeof text, status));
}

void publishPortClass(const PseStatus& status) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kPortClass, formatPortClass(text, sizeof text, status));
}

void publishDelivery(const PseStatus& status) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kDelivery, formatDelivery(text, sizeof text, status));
}

void publishPortStatus(const PseStatus& status) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kPortStatus, formatPortStatus(text, sizeof text, status));
}

void publishPortCurrent(const PseStatus& status) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kPortCurrent, formatPortCurrent(text, sizeof text, status));
}

void publishPortPower(const PseStatus& status) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kPortPower, formatPortPower(text, sizeof text, status));
}

void publishAliveResult(const AliveState& alive) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kAliveResult, formatAliveResult(text, sizeof text, alive));
}

void publishPoeEnable(const PoeConfig& config) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kPoeEnable, formatPoeEnable(text, sizeof text, config));
}

void publishPortPriority(const PoeConfig& config) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kPortPriority, formatPortPriority(text, sizeof text, config));
}

void publishPortMode(const PoeConfig& config) {
    char text[kStatusTextSize];
    publishFile(StatusFile::kPortMode, formatPortMode(text, sizeof text, config));
}
