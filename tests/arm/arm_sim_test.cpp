// The simulated ARM target is a strict peer: it refuses calls out of order, of the wrong form
// or outside the area the set-up opened, and keeps its chips in the bench's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "burner/device_link.h"
#include "sim/arm_sim_handler.h"

namespace qk {
namespace {

class SimTarget {
public:
    SimTarget() : instrument_(InstrumentKind::EMUL, {}) {
        instrument_.SetFamilyHandler(2, std::make_shared<CSimArmHandler>());
        Ascii("Choice", 2);
        Ascii("OnLine", 0);
    }
    // Sends one link request; true when the reply's status is 3 and it echoes the operation.
    bool Call(LinkOp op, std::initializer_list<uint8_t> fields) {
        HidOutReport r{};
        r[1] = kLinkCommand;
        r[2] = static_cast<uint8_t>(op);
        std::copy(fields.begin(), fields.end(), r.begin() + 3);
        return Send(r);
    }
    bool Write(LinkOp op, uint32_t address, uint8_t length, uint8_t value = 0x5A) {
        HidOutReport r{};
        r[1] = kLinkCommand;
        r[2] = static_cast<uint8_t>(op);
        for (int i = 0; i < 4; ++i) r[3 + i] = static_cast<uint8_t>(address >> (8 * i));
        r[7] = length;
        std::memset(r.data() + 8, value, length);
        return Send(r);
    }
    bool WriteBytes(LinkOp op, uint32_t address, const std::vector<uint8_t>& bytes) {
        HidOutReport r{};
        r[1] = kLinkCommand;
        r[2] = static_cast<uint8_t>(op);
        for (int i = 0; i < 4; ++i) r[3 + i] = static_cast<uint8_t>(address >> (8 * i));
        r[7] = static_cast<uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), r.begin() + 8);
        return Send(r);
    }
    bool Setup(uint8_t serial, uint8_t kind) {
        return Call(LinkOp::ConfigureAlgorithm, {1, serial, kind, 1, 0, 1, 0});
    }
    // One configuration block (F2 E4 FF, offset high byte first, 32 bytes); true when the
    // instrument answers "$".
    bool Block(uint16_t offset, uint8_t value) {
        HidOutReport r{};
        r[1] = 0xF2;
        r[2] = 0xE4;
        r[3] = 0xFF;
        r[4] = static_cast<uint8_t>(offset >> 8);
        r[5] = static_cast<uint8_t>(offset);
        std::fill_n(r.begin() + 6, 32, value);
        return instrument_.Receive(r) && instrument_.TakeReply(last) && last[0] == '$';
    }
    CSimArmHandler& Handler() { return *ArmSimHandler(instrument_); }
    HidReport last{};
    CSimInstrument instrument_;

private:
    void Ascii(const char* text, uint8_t argument) {
        HidOutReport r{};
        std::memcpy(r.data() + 1, text, std::strlen(text));
        if (argument != 0) r[1 + std::strlen(text)] = argument;
        instrument_.Receive(r);
        instrument_.DropReplies();
    }
    bool Send(HidOutReport r) {
        r[64] = 1;  // a sequence number; the instrument refuses a request numbered 0
        if (!instrument_.Receive(r) || !instrument_.TakeReply(last)) return false;
        return last[0] == kLinkOk && last[1] == r[2];
    }
};

TEST(ArmSim, CallOrderIsChecked) {
    SimTarget t;
    EXPECT_FALSE(t.Call(LinkOp::InitMCU, {}));                 // no supply, no set-up
    EXPECT_TRUE(t.Call(LinkOp::ConfigureVdd, {1, 0}));
    EXPECT_FALSE(t.Call(LinkOp::InitMCU, {}));                 // no set-up
    EXPECT_FALSE(t.Call(LinkOp::EraseMcu, {0, 0, 0, 8, 1}));   // access not open
    EXPECT_FALSE(t.Setup(3, 0));                                // unknown algorithm code
    EXPECT_FALSE(t.Setup(0, 2));                                // no external flash on it
    ASSERT_TRUE(t.Setup(0, 0));
    ASSERT_TRUE(t.Call(LinkOp::InitMCU, {}));
    EXPECT_FALSE(t.Setup(0, 1));                                // not while access is open
    EXPECT_TRUE(t.Call(LinkOp::EraseMcu, {0, 0, 0, 8, 1}));
    EXPECT_TRUE(t.Call(LinkOp::UnInitMCU, {}));
    EXPECT_FALSE(t.Call(LinkOp::InitMCU, {}));                 // the set-up was used up
    // Malformed supply and set-up requests.
    EXPECT_FALSE(t.Call(LinkOp::ConfigureVdd, {2, 0, 0}));
    EXPECT_FALSE(t.Call(LinkOp::ConfigureVdd, {1, 2}));
    EXPECT_FALSE(t.Call(LinkOp::ConfigureAlgorithm, {1, 0, 0, 1, 0, 1, 2}));
    EXPECT_FALSE(t.Call(LinkOp::ConfigureAlgorithm, {1, 0, 0, 1, 0, 1, 0, 9}));
}

TEST(ArmSim, AreasAlignmentAndFlashBehaviour) {
    SimTarget t;
    ASSERT_TRUE(t.Call(LinkOp::ConfigureVdd, {1, 1}));
    ASSERT_TRUE(t.Setup(0, 0));
    ASSERT_TRUE(t.Call(LinkOp::InitMCU, {}));
    EXPECT_FALSE(t.Call(LinkOp::EraseMcu, {0x00, 0x02, 0, 8, 0}));  // not on a 1 KB sector
    EXPECT_TRUE(t.Call(LinkOp::EraseMcu, {0x00, 0x04, 0, 8, 0}));
    EXPECT_FALSE(t.Call(LinkOp::EraseMcu, {0x00, 0xF8, 0xFF, 0x1F, 1}));  // option area, kind 0
    EXPECT_FALSE(t.Write(LinkOp::WriteCode, 0x08000038, 56));  // not the start of a 1 KB block
    ASSERT_TRUE(t.Write(LinkOp::WriteCode, 0x08000400, 56, 0xF0));
    EXPECT_FALSE(t.Write(LinkOp::WriteCode, 0x08000440, 56));  // a gap inside the block
    ASSERT_TRUE(t.Write(LinkOp::WriteCode, 0x08000438, 56, 0x0F));
    EXPECT_FALSE(t.Write(LinkOp::WriteOption, 0x1FFFF800, 16));  // options need kind 1
    EXPECT_FALSE(t.Write(LinkOp::WriteCode, 0x08010000, 8));    // past the 64 KB flash
    // Writing 0x5A over 0xF0 leaves 0x50: flash only clears bits.
    ASSERT_TRUE(t.Write(LinkOp::WriteCode, 0x08000400, 1, 0x5A));
    const SimArmChip& chip = *t.Handler().Chip(0);
    EXPECT_EQ(chip.flash[0x400], 0x50);
    EXPECT_EQ(chip.flash[0x438], 0x0F);
    EXPECT_EQ(chip.flash[0x800], 0xFF);
    ASSERT_TRUE(t.Call(LinkOp::ReadCode, {0x00, 0x04, 0x00, 0x08, 0, 0, 0, 0, 4}));
    EXPECT_EQ(t.last[2], 0x50);
    EXPECT_EQ(t.last[3], 0xF0);
    EXPECT_FALSE(t.Call(LinkOp::ReadCode, {0x00, 0x04, 0x00, 0x08, 1, 0, 0, 0, 4}));  // high word
}

TEST(ArmSim, OptionWindowAndStateFile) {
    SimTarget t;
    ASSERT_TRUE(t.Call(LinkOp::ConfigureVdd, {1, 0}));
    ASSERT_TRUE(t.Setup(0, 1));
    ASSERT_TRUE(t.Call(LinkOp::InitMCU, {}));
    ASSERT_TRUE(t.Call(LinkOp::EraseMcu, {0x00, 0xF8, 0xFF, 0x1F, 1}));
    std::vector<uint8_t> pairs;
    for (int i = 0; i < 8; ++i) pairs.insert(pairs.end(), {0xA5, 0x5A});
    ASSERT_TRUE(t.WriteBytes(LinkOp::WriteOption, 0x1FFFF800, pairs));
    EXPECT_FALSE(t.Write(LinkOp::WriteCode, 0x08000000, 8));  // code needs kind 0
    // The status word: not protected (A5), user bits 101 -> bits 2 and 4, data 0xA5 twice.
    ASSERT_TRUE(t.Call(LinkOp::ReadCode, {0x1C, 0x20, 0x02, 0x40, 0, 0, 0, 0, 8}));
    EXPECT_EQ(t.last[2], 0x14);
    EXPECT_EQ(t.last[3], 0x94);
    EXPECT_EQ(t.last[4], 0x96);
    EXPECT_EQ(t.last[5], 0x02);
    EXPECT_EQ(t.last[6], 0xA5);

    const std::vector<uint8_t> state = t.Handler().SaveState();
    CSimArmHandler other;
    ASSERT_TRUE(other.LoadState(state));
    EXPECT_EQ(other.Chip(0)->option[3], 0x5A);
    std::vector<uint8_t> cut(state.begin(), state.end() - 1);
    EXPECT_FALSE(other.LoadState(cut));
    EXPECT_EQ(other.Chip(0)->option[3], 0x5A);
}

TEST(ArmSim, PairedOptionAreaTakesOnlyValueComplementPairs) {
    struct Case {
        const char* name;
        uint8_t serial;
        uint32_t address;
        std::vector<uint8_t> bytes;
        bool taken;
    };
    const Case cases[] = {
        {"pairs", 0, 0x1FFFF800, {0xAA, 0x55, 0x12, 0xED}, true},
        {"a value without its complement", 0, 0x1FFFF800, {0xAA, 0x55, 0x12, 0xEE}, false},
        {"a pair cut in two", 0, 0x1FFFF801, {0x55, 0xAA}, false},
        {"an odd length", 0, 0x1FFFF800, {0xAA, 0x55, 0x12}, false},
        // QK32F031 keeps raw option bytes.
        {"raw option bytes", 1, 0x1FFFF800, {0xA5, 0xA5, 0xFF, 0xFF}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimTarget t;
        ASSERT_TRUE(t.Call(LinkOp::ConfigureVdd, {1, 0}));
        ASSERT_TRUE(t.Setup(c.serial, 1));
        ASSERT_TRUE(t.Call(LinkOp::InitMCU, {}));
        EXPECT_EQ(t.WriteBytes(LinkOp::WriteOption, c.address, c.bytes), c.taken);
        const std::vector<uint8_t>& option = t.Handler().Chip(c.serial)->option;
        const size_t at = c.address - 0x1FFFF800;
        const bool holds = std::equal(c.bytes.begin(), c.bytes.end(), option.begin() + at);
        EXPECT_EQ(holds, c.taken);
        if (!c.taken) {
            EXPECT_TRUE(
                std::all_of(option.begin(), option.end(), [](uint8_t b) { return b == 0xFF; }));
        }
    }
}

TEST(ArmSim, ConfigurationBlocksComeInOrderFromOffsetZero) {
    SimTarget t;
    EXPECT_FALSE(t.Block(0x20, 1));  // a configuration starts at 0
    ASSERT_TRUE(t.Block(0x00, 1));
    EXPECT_FALSE(t.Block(0x40, 2));  // a block left out
    EXPECT_FALSE(t.Block(0x30, 2));  // not on a block
    ASSERT_TRUE(t.Block(0x20, 2));
    for (uint16_t offset = 0x40; offset < 0x100; offset += 0x20) {
        ASSERT_TRUE(t.Block(offset, static_cast<uint8_t>(offset >> 5) + 1));
    }
    EXPECT_FALSE(t.Block(0x100, 9));  // the configuration is 256 bytes
    // A new configuration starts over at 0.
    EXPECT_TRUE(t.Block(0x00, 7));
    EXPECT_FALSE(t.Block(0x40, 7));
}

}  // namespace
}  // namespace qk
