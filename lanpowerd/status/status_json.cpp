// The status snapshot in JSON, formatted into a fixed buffer and replaced atomically.
#include "lanpowerd/status/status_json.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "lanpowerd/status/status_files.hpp"
#include "lanpowerd/status/status_writes.hpp"

namespace {

// Appends formatted pieces to a fixed buffer and remembers whether any piece did not fit, so a
// snapshot is either whole or not written at all.
class Json {
public:
    Json(char* out, std::size_t size) : out_(out), size_(size) {
        if (size_ > 0) out_[0] = '\0';
    }

    __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
        if (!ok_) return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(out_ + len_, size_ - len_, format, args);
        va_end(args);
        if (n < 0 || static_cast<std::size_t>(n) >= size_ - len_) {
            ok_ = false;
            return;
        }
        len_ += static_cast<std::size_t>(n);
    }

    // A reading with two decimals; JSON has no NaN or infinity, so such a reading is null.
    void number(const char* key, float value) {
        if (std::isfinite(value))
            add("\"%s\":%.2f", key, static_cast<double>(value));
        else
            add("\"%s\":null", key);
    }

    std::string_view view() {
        if (ok_) return {out_, len_};
        if (size_ > 0) out_[0] = '\0';
        return {};
    }

private:
    char* out_;
    std::size_t size_;
    std::size_t len_ = 0;
    bool ok_ = true;
};

}  // namespace

std::string_view formatStatusJson(char* out, std::size_t size, int64_t time_s, const PseStatus& status,
                                  const PoeConfig& config, const AliveState& alive) {
    Json j(out, size);
    j.add("{\"time_s\":%lld,\"temperature_c\":%d,", static_cast<long long>(time_s), static_cast<int>(status.temperature));
    j.number("supply_voltage_v", status.supply_voltage);
    // The budget is the fixed figure of /tmp/poe_power_budget, so the two never disagree.
    j.add(",\"power_budget_w\":120,\"total_power_w\":%u,\"usage_level\":%d,\"ports\":[",
          static_cast<unsigned>(status.total_power), powerUsageLevel(status.total_power));
    for (int p = 0; p < kPorts; ++p) {
        j.add("%s{\"port\":%d,\"opmode\":%u,\"power_state\":%u,\"delivery\":%u,\"class\":%u,\"standard\":%u,"
              "\"status_code\":%u,",
              p > 0 ? "," : "", p, status.port_opmode[p], status.port_power_state[p], deliveryCode(status, p),
              status.port_class[p], status.port_standard[p], status.port_status[p]);
        j.number("current_ma", status.port_current[p]);
        j.add(",");
        j.number("voltage_v", status.port_voltage[p]);
        j.add(",\"power_w\":%u,\"enable\":%u,\"priority\":%u,\"port_mode\":%u,\"alive_result\":%u,"
              "\"alive_off\":%u,\"sched_on\":%u,\"sched_reboot\":%u,\"port_off\":%u}",
              status.port_power[p], config.port_enable[p], config.port_priority[p], config.port_mode[p],
              alive.alive_result[p], config.port_alive_off[p], config.port_sched_on[p], config.port_sched_reboot[p],
              config.port_off[p]);
    }
    j.add("]}\n");
    return j.view();
}

void publishStatusJson(int64_t time_s, const PseStatus& status, const PoeConfig& config, const AliveState& alive) {
    char text[kStatusJsonSize];
    std::string_view json = formatStatusJson(text, sizeof text, time_s, status, config, alive);
    // The buffer holds the widest snapshot; an empty text would only mean a cut one, never written.
    if (!json.empty()) writeStatusFile("poe_status.json", json);
}
