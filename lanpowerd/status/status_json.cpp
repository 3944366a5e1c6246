// The status snapshot in JSON, formatted into a fixed buffer and replaced atomically.
#include "lanpowerd/status/status_json.hpp"

#include <cmath>
#include <cstring>

#include "lanpowerd/status/number_text.hpp"
#include "lanpowerd/status/status_files.hpp"
#include "lanpowerd/status/status_writes.hpp"

namespace {

// Appends pieces to a fixed buffer and remembers whether any piece did not fit, so a snapshot
// is either whole or not written at all.
class Json {
public:
    Json(char* out, std::size_t size) : out_(out), size_(size) {
        if (size_ > 0) out_[0] = '\0';
    }

    Json& add(const char* piece) { return append(piece, std::strlen(piece)); }

    // A whole number in decimal.
    Json& whole(long long value) {
        char digits[kNumberTextSize];
        return append(digits, integerText(digits, value));
    }

    // "key":whole, the key's quotes added.
    Json& field(const char* key, long long value) { return add("\"").add(key).add("\":").whole(value); }

    // A reading with two decimals; JSON has no NaN or infinity, so such a reading is null.
    Json& number(const char* key, float value) {
        add("\"").add(key).add("\":");
        if (!std::isfinite(value)) return add("null");
        char digits[kNumberTextSize];
        return append(digits, fixed2Text(digits, value));
    }

    std::string_view view() {
        if (ok_) return {out_, len_};
        if (size_ > 0) out_[0] = '\0';
        return {};
    }

private:
    Json& append(const char* piece, std::size_t n) {
        if (!ok_) return *this;
        if (n >= size_ - len_) {
            ok_ = false;
            return *this;
        }
        std::memcpy(out_ + len_, piece, n);
        len_ += n;
        out_[len_] = '\0';
        return *this;
    }

    char* out_;
    std::size_t size_;
    std::size_t len_ = 0;
    bool ok_ = true;
};

}  // namespace

std::string_view formatStatusJson(char* out, std::size_t size, int64_t time_s, const PseStatus& status,
                                  const PoeConfig& config, const AliveState& alive, uint64_t event_seq) {
    Json j(out, size);
    j.add("{").field("time_s", time_s).add(",").field("temperature_c", status.temperature).add(",");
    j.number("supply_voltage_v", status.supply_voltage);
    // The budget is the fixed figure of /tmp/poe_power_budget, so the two never disagree.
    j.add(",\"power_budget_w\":120,").field("total_power_w", status.total_power).add(",");
    j.field("usage_level", powerUsageLevel(status.total_power)).add(",\"ports\":[");
    for (int p = 0; p < kPorts; ++p) {
        if (p > 0) j.add(",");
        j.add("{").field("port", p).add(",").field("opmode", status.port_opmode[p]).add(",");
        j.field("power_state", status.port_power_state[p]).add(",").field("delivery", deliveryCode(status, p)).add(",");
        j.field("class", status.port_class[p]).add(",").field("standard", status.port_standard[p]).add(",");
        j.field("status_code", status.port_status[p]).add(",");
        j.number("current_ma", status.port_current[p]).add(",");
        j.number("voltage_v", status.port_voltage[p]).add(",");
        j.field("power_w", status.port_power[p]).add(",").field("enable", config.port_enable[p]).add(",");
        j.field("priority", config.port_priority[p]).add(",").field("port_mode", config.port_mode[p]).add(",");
        j.field("alive_result", alive.alive_result[p]).add(",").field("alive_off", config.port_alive_off[p]).add(",");
        j.field("alive_enable", config.alive_enable[p]).add(",").field("alive_rebooting", alive.rebooting[p]).add(",");
        j.field("sched_on", config.port_sched_on[p]).add(",").field("sched_reboot", config.port_sched_reboot[p]).add(",");
        j.field("port_off", config.port_off[p]).add("}");
    }
    j.add("],").field("event_seq", static_cast<long long>(event_seq)).add("}\n");
    return j.view();
}

void publishStatusJson(int64_t time_s, const PseStatus& status, const PoeConfig& config, const AliveState& alive,
                       uint64_t event_seq) {
    char text[kStatusJsonSize];
    std::string_view json = formatStatusJson(text, sizeof text, time_s, status, config, alive, event_seq);
    // The buffer holds the widest snapshot; an empty text would only mean a cut one, never written.
    if (!json.empty()) writeStatusFile("poe_status.json", json);
}
