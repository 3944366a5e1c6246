// The status snapshot in JSON, formatted into a fixed buffer and replaced atomically.
#include "lanpowerd/status/status_json.hpp"

#include <cmath>
#include <cstring>

#include "lanpowerd/status/number_text.hpp"
#include "lanpowerd/status/status_files.hpp"
#include "lanpowerd/status/status_writes.hpp"

namespace {

// Appends pieces to a fixed buffer and remembers whether any piece did not fit, so a snapshot
// is either whole or not written at all. The fixed text between two values is one literal,
// its length known when compiled, so each piece is one bounded copy.
class Json {
public:
    Json(char* out, std::size_t size) : out_(out), end_(size > 0 ? out + size - 1 : out), at_(out) {
        if (size > 0) *out_ = '\0';
        else ok_ = false;  // not even the terminator fits
    }

    template <std::size_t N>
    Json& add(const char (&piece)[N]) { return append(piece, N - 1); }

    // A whole number in decimal: written in place while the buffer has room for any number.
    Json& whole(long long value) {
        if (ok_ && static_cast<std::size_t>(end_ - at_) >= kNumberTextSize) {
            at_ += integerText(at_, value);
            return *this;
        }
        char digits[kNumberTextSize];
        return append(digits, integerText(digits, value));
    }

    // A reading with two decimals; JSON has no NaN or infinity, so such a reading is null.
    Json& number(float value) {
        if (!std::isfinite(value)) return add("null");
        if (ok_ && static_cast<std::size_t>(end_ - at_) >= kNumberTextSize) {
            at_ += fixed2Text(at_, value);
            return *this;
        }
        char digits[kNumberTextSize];
        return append(digits, fixed2Text(digits, value));
    }

    std::string_view view() {
        if (!ok_) {
            if (end_ != out_) *out_ = '\0';  // a buffer of one byte holds it since the start
            return {};
        }
        *at_ = '\0';
        return {out_, static_cast<std::size_t>(at_ - out_)};
    }

private:
    // Whether n more bytes fit before the terminator's place; a piece that does not spoils the text.
    bool room(std::size_t n) {
        if (ok_ && static_cast<std::size_t>(end_ - at_) >= n) return true;
        ok_ = false;
        return false;
    }

    Json& append(const char* piece, std::size_t n) {
        if (!room(n)) return *this;
        std::memcpy(at_, piece, n);
        at_ += n;
        return *this;
    }

    char* out_;
    char* end_;  // the terminator's last possible place
    char* at_;
    bool ok_ = true;
};

}  // namespace

std::string_view formatStatusJson(char* out, std::size_t size, int64_t time_s, const PseStatus& status,
                                  const PoeConfig& config, const AliveState& alive, uint64_t event_seq) {
    Json j(out, size);
    j.add("{\"time_s\":").whole(time_s).add(",\"temperature_c\":").whole(status.temperature);
    j.add(",\"supply_voltage_v\":").number(status.supply_voltage);
    // The budget is the fixed figure of /tmp/poe_power_budget, so the two never disagree.
    j.add(",\"power_budget_w\":120,\"total_power_w\":").whole(status.total_power);
    j.add(",\"usage_level\":").whole(powerUsageLevel(status.total_power)).add(",\"ports\":[");
    for (int p = 0; p < kPorts; ++p) {
        if (p > 0) j.add(",");
        j.add("{\"port\":").whole(p);
        j.add(",\"opmode\":").whole(status.port_opmode[p]);
        j.add(",\"power_state\":").whole(status.port_power_state[p]);
        j.add(",\"delivery\":").whole(deliveryCode(status, p));
        j.add(",\"class\":").whole(status.port_class[p]);
        j.add(",\"standard\":").whole(status.port_standard[p]);
        j.add(",\"status_code\":").whole(status.port_status[p]);
        j.add(",\"current_ma\":").number(status.port_current[p]);
        j.add(",\"voltage_v\":").number(status.port_voltage[p]);
        j.add(",\"power_w\":").whole(status.port_power[p]);
        j.add(",\"enable\":").whole(config.port_enable[p]);
        j.add(",\"priority\":").whole(config.port_priority[p]);
        j.add(",\"port_mode\":").whole(config.port_mode[p]);
        j.add(",\"alive_result\":").whole(alive.alive_result[p]);
        j.add(",\"alive_off\":").whole(config.port_alive_off[p]);
        j.add(",\"alive_enable\":").whole(config.alive_enable[p]);
        j.add(",\"alive_rebooting\":").whole(alive.rebooting[p]);
        j.add(",\"sched_on\":").whole(config.port_sched_on[p]);
        j.add(",\"sched_reboot\":").whole(config.port_sched_reboot[p]);
        j.add(",\"port_off\":").whole(config.port_off[p]).add("}");
    }
    j.add("],\"event_seq\":").whole(static_cast<long long>(event_seq)).add("}\n");
    return j.view();
}

namespace {

constexpr char kTimeKey[] = "{\"time_s\":";
constexpr std::size_t kTimeStart = sizeof kTimeKey - 1;

// Everything of the snapshot but its time: a steady board publishes the same values tick after
// tick, and then only the time is written anew. Compared byte for byte (the padding cleared), so
// a reading of -0.0 never passes for 0.0 and a NaN never for itself.
struct SnapshotValues {
    uint64_t event_seq;
    float supply_voltage;
    int32_t temperature;
    float current[kPorts];
    float voltage[kPorts];
    uint16_t total_power;
    uint8_t port[6][kPorts];     // opmode, power state, status, class, standard, power
    uint8_t setting[8][kPorts];  // enable, priority, mode, alive off, alive enable, sched on, sched reboot, off
    uint8_t alive[2][kPorts];    // result, rebooting
};

void valuesOf(SnapshotValues& v, const PseStatus& status, const PoeConfig& config, const AliveState& alive,
              uint64_t event_seq) {
    std::memset(&v, 0, sizeof v);
    v.event_seq = event_seq;
    v.supply_voltage = status.supply_voltage;
    v.temperature = status.temperature;
    std::memcpy(v.current, status.port_current, sizeof v.current);
    std::memcpy(v.voltage, status.port_voltage, sizeof v.voltage);
    v.total_power = status.total_power;
    const uint8_t* const port[6] = {status.port_opmode, status.port_power_state, status.port_status,
                                    status.port_class,  status.port_standard,    status.port_power};
    const uint8_t* const setting[8] = {config.port_enable,  config.port_priority, config.port_mode,
                                       config.port_alive_off, config.alive_enable, config.port_sched_on,
                                       config.port_sched_reboot, config.port_off};
    for (int i = 0; i < 6; ++i) std::memcpy(v.port[i], port[i], kPorts);
    for (int i = 0; i < 8; ++i) std::memcpy(v.setting[i], setting[i], kPorts);
    std::memcpy(v.alive[0], alive.alive_result, kPorts);
    std::memcpy(v.alive[1], alive.rebooting, kPorts);
}

// The last snapshot written, kept with the values it was formatted from.
struct LastSnapshot {
    char text[kStatusJsonSize];
    std::size_t length;    // 0: none
    std::size_t time_end;  // where the time's digits end
    SnapshotValues values;
};

LastSnapshot g_last;

// Puts time_s into the last snapshot in place of its time; false when it would not fit.
bool retime(LastSnapshot& last, int64_t time_s) {
    char digits[kNumberTextSize];
    const std::size_t n = integerText(digits, time_s);
    const std::size_t old_n = last.time_end - kTimeStart;
    if (n != old_n) {
        const std::size_t length = last.length - old_n + n;
        if (length >= sizeof last.text) return false;
        std::memmove(last.text + kTimeStart + n, last.text + last.time_end, last.length - last.time_end);
        last.length = length;
        last.time_end = kTimeStart + n;
    }
    std::memcpy(last.text + kTimeStart, digits, n);
    return true;
}

}  // namespace

void publishStatusJson(int64_t time_s, const PseStatus& status, const PoeConfig& config, const AliveState& alive,
                       uint64_t event_seq) {
    SnapshotValues values;
    valuesOf(values, status, config, alive, event_seq);
    if (g_last.length == 0 || std::memcmp(&values, &g_last.values, sizeof values) != 0 || !retime(g_last, time_s)) {
        const std::string_view json =
            formatStatusJson(g_last.text, sizeof g_last.text, time_s, status, config, alive, event_seq);
        // The buffer holds the widest snapshot; an empty text would only mean a cut one, never written.
        g_last.length = json.size();
        if (json.empty()) return;
        char digits[kNumberTextSize];
        g_last.time_end = kTimeStart + integerText(digits, time_s);
        g_last.values = values;
    }
    writeStatusFile(StatusFile::kSnapshot, {g_last.text, g_last.length});
}
