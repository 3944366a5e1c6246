// Micro-benchmarks of the daemon's hot pure code: the status file texts and the snapshot written
// every poll tick, the usage report answers, the measurement conversions, the hex parsers of
// every register read, and the chip initialisation's decisions.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "lanpowerd/core/chip_init.hpp"
#include "lanpowerd/status/measurements.hpp"
#include "lanpowerd/status/port_status.hpp"
#include "lanpowerd/status/status_files.hpp"
#include "lanpowerd/status/status_json.hpp"
#include "lanpowerd/supervision/reports.hpp"
#include "pse/hex_parse.hpp"

namespace {

// A busy board: three ports powered with different classes and loads, one in Shutdown, so every
// list has mixed widths and the float lists have real digits.
PseStatus busyStatus() {
    PseStatus s{};
    s.supply_voltage = 52.51f;
    s.temperature = 45;
    s.power_budget = 120;
    s.total_power = 27;
    const uint8_t opmode[kPorts] = {3, 3, 3, 0};
    const uint8_t power_state[kPorts] = {2, 2, 1, 0};
    const uint8_t status[kPorts] = {3, 10, 15, 0};
    const uint8_t klass[kPorts] = {3, 4, 0, 0};
    const float current[kPorts] = {122.07f, 245.5f, 0.0f, 0.0f};
    const float voltage[kPorts] = {52.3f, 51.9f, 0.0f, 0.0f};
    const uint8_t power[kPorts] = {5, 22, 0, 0};
    for (int p = 0; p < kPorts; ++p) {
        s.port_opmode[p] = opmode[p];
        s.port_power_state[p] = power_state[p];
        s.port_status[p] = status[p];
        s.port_class[p] = klass[p];
        s.port_current[p] = current[p];
        s.port_voltage[p] = voltage[p];
        s.port_power[p] = power[p];
    }
    return s;
}

// PoE on, limit mode 2, all ports enabled with their own allocations and priorities.
PoeConfig typicalConfig() {
    PoeConfig c{};
    c.poe_admin = 1;
    c.poe_limit_mode = 2;
    for (int p = 0; p < kPorts; ++p) {
        c.port_enable[p] = 1;
        c.port_alloc[p] = static_cast<uint8_t>(0x10 + p);
        c.port_priority[p] = static_cast<uint8_t>(p % 3);
    }
    c.port_mode[0] = 1;
    c.port_off[1] = 1;
    return c;
}

// Runs one formatter per iteration into a buffer of the size the writers use.
template <typename Format>
void formatLoop(benchmark::State& state, Format format) {
    char out[kStatusTextSize];
    for (auto _ : state) {
        std::string_view text = format(out, sizeof out);
        benchmark::DoNotOptimize(text);
        benchmark::ClobberMemory();
    }
}

const PseStatus kStatus = busyStatus();
const PoeConfig kConfig = typicalConfig();
const AliveState kAlive = [] {
    AliveState a{};
    a.alive_result[1] = 1;
    return a;
}();

#define FORMAT_BENCH(name, call)                                                              \
    void BM_##name(benchmark::State& state) {                                                 \
        formatLoop(state, [](char* out, std::size_t size) { return call; });                  \
    }                                                                                         \
    BENCHMARK(BM_##name)

FORMAT_BENCH(FormatTemperature, formatTemperature(out, size, kStatus));
FORMAT_BENCH(FormatPowerBudget, formatPowerBudget(out, size));
FORMAT_BENCH(FormatPowerUsage, formatPowerUsage(out, size, kStatus));
FORMAT_BENCH(FormatPowerSupply, formatPowerSupply(out, size, kStatus));
FORMAT_BENCH(FormatPortClass, formatPortClass(out, size, kStatus));
FORMAT_BENCH(FormatDelivery, formatDelivery(out, size, kStatus));
FORMAT_BENCH(FormatPortStatus, formatPortStatus(out, size, kStatus));
FORMAT_BENCH(FormatPortCurrent, formatPortCurrent(out, size, kStatus));
FORMAT_BENCH(FormatPortPower, formatPortPower(out, size, kStatus));
FORMAT_BENCH(FormatAliveResult, formatAliveResult(out, size, kAlive));
FORMAT_BENCH(FormatPowerUsageLevel, formatPowerUsageLevel(out, size, kStatus));
FORMAT_BENCH(FormatSinglePortStatus, formatSinglePortStatus(out, size, kStatus, 1));
FORMAT_BENCH(FormatPoeEnable, formatPoeEnable(out, size, kConfig));
FORMAT_BENCH(FormatPortPriority, formatPortPriority(out, size, kConfig));
FORMAT_BENCH(FormatPortMode, formatPortMode(out, size, kConfig));

// Every text one poll tick formats: the ten lists, the usage level and the four single-port
// files. The sum the daemon pays for text every two seconds, files aside.
void BM_PollTickTexts(benchmark::State& state) {
    char out[kStatusTextSize];
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatTemperature(out, sizeof out, kStatus));
        benchmark::DoNotOptimize(formatPowerBudget(out, sizeof out));
        benchmark::DoNotOptimize(formatPowerUsage(out, sizeof out, kStatus));
        benchmark::DoNotOptimize(formatPowerSupply(out, sizeof out, kStatus));
        benchmark::DoNotOptimize(formatPortClass(out, sizeof out, kStatus));
        benchmark::DoNotOptimize(formatDelivery(out, sizeof out, kStatus));
        benchmark::DoNotOptimize(formatPortStatus(out, sizeof out, kStatus));
        benchmark::DoNotOptimize(formatPortCurrent(out, sizeof out, kStatus));
        benchmark::DoNotOptimize(formatPortPower(out, sizeof out, kStatus));
        benchmark::DoNotOptimize(formatAliveResult(out, sizeof out, kAlive));
        benchmark::DoNotOptimize(formatPowerUsageLevel(out, sizeof out, kStatus));
        for (int p = 0; p < kPorts; ++p)
            benchmark::DoNotOptimize(formatSinglePortStatus(out, sizeof out, kStatus, p));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PollTickTexts);

// The status snapshot, the last text of every poll tick.
void BM_FormatStatusJson(benchmark::State& state) {
    char out[kStatusJsonSize];
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatStatusJson(out, sizeof out, 1797120000, kStatus, kConfig, kAlive, 4096));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FormatStatusJson);

// The largest usage report answer: both files of a full turn of the ring, counted from a pointer.
void BM_ReportAnswersFullTurn(benchmark::State& state) {
    static ReportStore store = [] {
        ReportStore r{};
        r.report_count = kReportEntries;
        r.report_ptr = 100;
        for (int i = 0; i < kReportEntries; ++i) {
            r.report_capacity[i] = 1000.25f + static_cast<float>(i);
            r.report_consumption[i] = static_cast<uint16_t>(60000 + i);
        }
        return r;
    }();
    static char out[kCapacityAnswerSize];
    const ReportSpan span = reportSpan(0, 2147483647);
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatCapacityAnswer(out, sizeof out, store, span));
        benchmark::DoNotOptimize(formatConsumptionAnswer(out, sizeof out, store, span));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReportAnswersFullTurn);

// Conversions: one call per iteration over every raw value the register pair can give, so no
// single input's branch pattern flatters the figure.
void BM_TemperatureFromRaw(benchmark::State& state) {
    unsigned raw = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(temperatureFromRaw(static_cast<uint8_t>(raw)));
        raw = (raw + 1) % 255;  // 255 is the failure value, never converted
    }
}
BENCHMARK(BM_TemperatureFromRaw);

void BM_CurrentFromRaw(benchmark::State& state) {
    uint16_t raw = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(currentFromRaw(raw));
        raw = static_cast<uint16_t>(raw + 7);
    }
}
BENCHMARK(BM_CurrentFromRaw);

void BM_VoltageFromRaw(benchmark::State& state) {
    uint16_t raw = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(voltageFromRaw(raw));
        raw = static_cast<uint16_t>(raw + 7);
    }
}
BENCHMARK(BM_VoltageFromRaw);

// The measurement step of one poll tick after the register reads: four ports into the record.
void BM_ApplyPortMeasurements(benchmark::State& state) {
    const PortReadings readings[kPorts] = {{1000, 8963, 5}, {2011, 8900, 22}, {0, 0, 0}, {5, 9, 1}};
    PseStatus status = kStatus;
    for (auto _ : state) {
        applyPortMeasurements(status, 0x73, readings);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_ApplyPortMeasurements);

// Device read texts as the driver gives them, and the odd ones the parser must take.
constexpr std::array<const char*, 6> kReadTexts = {"  2d", "   5", "0x2d", "    ", "ffff", "  5 "};
constexpr std::array<const char*, 6> kByteTexts = {"2D", "2d7", "5", "x5", "zz", ""};

void BM_ParseHexField(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseHexField(kReadTexts[i]));
        i = i + 1 == kReadTexts.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_ParseHexField);

void BM_ParseHexByte(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseHexByte(kByteTexts[i]));
        i = i + 1 == kByteTexts.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_ParseHexByte);

// Chip initialisation over a chip that answers reads from fixed values and does nothing else,
// so only the deciding is timed.
uint8_t quietRead(uint8_t reg) { return reg == 0x7F ? 0xA6 : reg == 0x7E ? 0x40 : 0x01; }
int quietWrite(uint8_t, uint8_t) { return 0; }
void quietPause() {}
constexpr ChipIo kQuietIo = {quietRead, quietWrite, quietPause};

// Start: every register.
void BM_RunChipConfigStart(benchmark::State& state) {
    PoeConfig prev = kConfig;
    for (int p = 0; p < kPorts; ++p) prev.port_off[p] = kConfig.port_off[p] == 0 ? 1 : 0;
    for (auto _ : state) benchmark::DoNotOptimize(runChipConfig(kConfig, prev, false, kQuietIo));
}
BENCHMARK(BM_RunChipConfigStart);

// Reload with nothing changed: what every reload request costs when the store change did not
// touch the PoE settings.
void BM_RunChipConfigReloadUnchanged(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runChipConfig(kConfig, kConfig, true, kQuietIo));
}
BENCHMARK(BM_RunChipConfigReloadUnchanged);

// Reload after a port mode change: a read of 0x44, a pause, the final Operating Mode write.
void BM_RunChipConfigReloadPortMode(benchmark::State& state) {
    PoeConfig config = kConfig;
    config.port_mode[1] = 1;
    for (auto _ : state) benchmark::DoNotOptimize(runChipConfig(config, kConfig, true, kQuietIo));
}
BENCHMARK(BM_RunChipConfigReloadPortMode);

}  // namespace

BENCHMARK_MAIN();
