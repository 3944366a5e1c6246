// bench/same_bytes: 3,000 poll ticks of random records (fields changing one at a time, NaN, infinities, -0.0,
// huge values, times jumping across digit counts) published through the status writers; after each
// tick every file under ROOT/tmp and ROOT/proc goes into the log. Built against two trees, the logs
// must be the same byte for byte.
//   same_bytes ROOT LOG
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>
#include <algorithm>
#include <fstream>
#include <iterator>
#include "lanpowerd/status/status_files.hpp"
#include "lanpowerd/status/status_json.hpp"
#include "lanpowerd/status/port_status.hpp"
#include "platform/paths.hpp"

// readdir returns names in no fixed order, so they are sorted; otherwise two equal trees could log
// differently. Names with a leading dot are left out, and a directory that cannot be opened gives
// an empty string.
static std::string slurpDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (auto& n : names) {
        std::ifstream in(dir + "/" + n);
        all += "-- " + n + "\n" + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return all;
}

int main(int argc, char** argv) {
    const std::string root = argv[1];
    // Has to come before paths::init(), so that the writers publish under the root that slurpDir
    // reads back.
    setenv("BOARD_ROOT", root.c_str(), 1);
    if (!paths::init()) return 1;
    // The seed is fixed and the standard defines this generator's output, so both builds draw the
    // same numbers. pick(n) gives 0 to n - 1 by a plain remainder, since the library's
    // distributions may differ between implementations. One draw more or less shifts all later
    // ones.
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    PseStatus status{};
    PoeConfig config{};
    AliveState alive{};
    int64_t time_s = 1765699200;
    uint32_t seq = 0;
    const float specials[] = {0.0f, -0.0f, NAN, INFINITY, -INFINITY, 1e12f, -0.004f, 0.005f, 122.07f, 52.515f};
    FILE* log = std::fopen(argv[2], "w");
    for (int tick = 0; tick < 3000; ++tick) {
        const int change = pick(10);
        // Draws 6 to 9 change a field, about four ticks in ten; the other ticks keep these fields
        // as they were.
        if (change >= 6) {  // some field changes
            const int p = pick(4);
            switch (pick(12)) {
                case 0: status.temperature = pick(200) - 50; break;
                // Two draws in three give 0.000 to 59.999 in steps of a thousandth, the third one
                // of the ten specials.
                case 1: status.supply_voltage = pick(3) ? pick(60000) / 1000.0f : specials[pick(10)]; break;
                case 2: status.total_power = static_cast<uint16_t>(pick(200)); break;
                case 3: status.port_opmode[p] = static_cast<uint8_t>(pick(4)); status.port_power_state[p] = static_cast<uint8_t>(pick(3)); break;
                case 4: status.port_class[p] = static_cast<uint8_t>(pick(6)); status.port_standard[p] = static_cast<uint8_t>(pick(5)); break;
                case 5: status.port_status[p] = static_cast<uint8_t>(pick(16)); break;
                case 6: status.port_current[p] = pick(3) ? pick(900000) / 1000.0f : specials[pick(10)]; break;
                case 7: status.port_voltage[p] = pick(3) ? pick(60000) / 1000.0f : specials[pick(10)]; break;
                case 8: status.port_power[p] = static_cast<uint8_t>(pick(256)); break;
                case 9: config.port_enable[p] = static_cast<uint8_t>(pick(3)); config.port_off[p] = static_cast<uint8_t>(pick(2)); config.port_mode[p] = static_cast<uint8_t>(pick(2)); config.port_priority[p] = static_cast<uint8_t>(pick(3)); break;
                case 10: alive.alive_result[p] = static_cast<uint8_t>(pick(3)); alive.rebooting[p] = static_cast<uint8_t>(pick(2)); config.alive_enable[p] = static_cast<uint8_t>(pick(2)); config.port_alive_off[p] = static_cast<uint8_t>(pick(2)); break;
                case 11: config.port_sched_on[p] = static_cast<uint8_t>(pick(2)); config.port_sched_reboot[p] = static_cast<uint8_t>(pick(2)); seq += static_cast<uint32_t>(pick(3)); break;
            }
        }
        // The time: mostly two seconds on, sometimes a jump of another length, across digit counts.
        switch (pick(20)) {
            // Minus 999 to 999, so one to three digits with or without a sign; later ticks count
            // on from there.
            case 0: time_s = pick(2) ? pick(1000) : -pick(1000); break;
            // Widened before the multiplication: the largest draw, 4294967295, becomes
            // 4294967295000, which 32 bits cannot hold.
            case 1: time_s = static_cast<int64_t>(rng()) * 1000; break;
            default: time_s += 2;
        }
        if (tick % 50 == 0) status.temperature2 = pick(3);
        publishChipFailed(pick(10) == 0);
        publishTemperature(status);
        publishPowerBudget();
        publishPowerUsage(status);
        for (int p = 0; p < kPorts; ++p) writeSinglePortStatus(status, p);
        publishPowerSupply(status);
        publishStatusLists(status, alive);
        publishPowerUsageLevel(status);
        publishStatusJson(time_s, status, config, alive, seq);
        // Ticks 0, 100, 200 and so on; a config change in between reaches these files only at the
        // next of them.
        if (tick % 100 == 0) { publishPoeEnable(config); publishPortPriority(config); publishPortMode(config); }
        // Unchanged files are logged too, so a write wrongly left out shows up as a difference.
        // The strings from slurpDir live until the call ends, which keeps both c_str() pointers
        // valid.
        std::fprintf(log, "== tick %d\n%s%s", tick, slurpDir(root + "/tmp").c_str(), slurpDir(root + "/proc").c_str());
    }
    std::fclose(log);
    return 0;
}
