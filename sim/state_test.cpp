// The board state file is the same bytes on the PC and on the MIPS board (run there under qemu).
#include "sim/state.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

class StateFile : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/state-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        std::filesystem::create_directories(root_ + "/sim");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::vector<unsigned char> bytes() const {
        std::ifstream in(root_ + "/sim/state", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string root_;
};

// Little-endian whatever the machine: what a host process writes a MIPS program reads, and back.
TEST_F(StateFile, MultiByteFieldsAreLittleEndianOnEveryMachine) {
    sim::BoardState state{};
    state.magic = sim::kStateMagic;
    state.version = sim::kStateVersion;
    state.ports[1].ip = 0x0A0B0C0D;
    state.ports[1].current_ma = 1.5f;  // 0x3FC00000
    state.ports[1].powered_at_ms = 0x0102030405060708ULL;
    state.time_speed = 10;
    ASSERT_TRUE(sim::writeNewState(root_.c_str(), state));

    const std::vector<unsigned char> file = bytes();
    ASSERT_EQ(file.size(), sizeof(sim::BoardState));
    const auto at = [&](size_t offset, size_t n) {
        return std::vector<unsigned char>(&file[offset], &file[offset + n]);
    };
    const size_t port1 = offsetof(sim::BoardState, ports) + sizeof(sim::Device);
    EXPECT_EQ(at(0, 4), (std::vector<unsigned char>{0x31, 0x4D, 0x53, 0x42}));
    EXPECT_EQ(at(port1 + offsetof(sim::Device, ip), 4), (std::vector<unsigned char>{0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(at(port1 + offsetof(sim::Device, current_ma), 4), (std::vector<unsigned char>{0, 0, 0xC0, 0x3F}));
    EXPECT_EQ(at(port1 + offsetof(sim::Device, powered_at_ms), 8),
              (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(at(offsetof(sim::BoardState, time_speed), 4), (std::vector<unsigned char>{10, 0, 0, 0}));

    // A session sees the values and writes its change back in the same order.
    {
        sim::Session session(root_.c_str());
        ASSERT_TRUE(session.ok());
        EXPECT_EQ(session.state().ports[1].powered_at_ms, 0x0102030405060708ULL);
        EXPECT_EQ(session.state().ports[1].current_ma, 1.5f);
        session.state().ports[1].boot_ms = 0x11223344;
    }
    const std::vector<unsigned char> changed = bytes();
    const size_t boot = port1 + offsetof(sim::Device, boot_ms);
    EXPECT_EQ(std::vector<unsigned char>(&changed[boot], &changed[boot + 4]),
              (std::vector<unsigned char>{0x44, 0x33, 0x22, 0x11}));
}

}  // namespace
