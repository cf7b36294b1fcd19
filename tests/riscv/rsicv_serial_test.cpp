// The RISC-V packet object in serial mode against the simulated chip on a pseudo-terminal: how
// many connect frames a ready chip costs, read answers whose sums do not add up, a chip held in
// reset and the line's rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "burner/fake_transport.h"
#include "riscv/rsicv_usb_pack.h"
#include "sim/rsicv_pty_chip.h"

namespace qk::test {
namespace {

class RsicvSerialPack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(chip.Valid());
        pack.SetWait([](uint32_t) {});
        pack.SetSerialMode(true);
        pack.SetComDevice(chip.SlavePath());
    }
    long Connects() {
        std::lock_guard lock(chip.Mutex());
        const auto& commands = chip.Chip().Commands();
        return std::count(commands.begin(), commands.end(), 0);
    }

    CSimRsicvPtyChip chip;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    CDeviceLink link{transport};
    CRsicvUsbPack pack{link};
};

TEST_F(RsicvSerialPack, AReadyChipTakesOneConnectFrame) {
    // The answer's byte 11 reads 3 on the first attempt: no further frame is sent.
    ASSERT_TRUE(pack.ChipConnectAt(CRsicvUsbPack::kDefaultBaud, false));
    EXPECT_EQ(Connects(), 1);
    ASSERT_TRUE(pack.ChipConnect());
    EXPECT_EQ(Connects(), 2);
    EXPECT_TRUE(pack.ChipQuery());
}

TEST_F(RsicvSerialPack, AReadAnswerWithAFlippedByteIsRefused) {
    {
        std::lock_guard lock(chip.Mutex());
        for (size_t i = 0; i < 64; ++i) chip.Chip().Flash()[i] = static_cast<uint8_t>(i + 1);
    }
    ASSERT_TRUE(pack.ChipConnectAt(CRsicvUsbPack::kDefaultBaud, false));
    std::array<uint8_t, 64> out{};
    ASSERT_TRUE(pack.ChipRead(0x10000000, out.data(), 64));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[63], 64);

    // The next unit the chip receives is the read frame: its answer's first data byte is
    // inverted and the payload sum left as it was.
    chip.SetFaultPlan({{SimFaultKind::Corrupt, 1, 0}});
    out.fill(0x77);
    EXPECT_FALSE(pack.ChipRead(0x10000000, out.data(), 64));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x77; }))
        << "a refused answer leaves the destination as it was";
}

TEST_F(RsicvSerialPack, AChipHeldInResetHearsNoFrame) {
    ASSERT_TRUE(pack.ChipConnectAt(CRsicvUsbPack::kDefaultBaud, false));
    ASSERT_TRUE(pack.IspControl(0));
    EXPECT_FALSE(pack.ChipQuery());
    {
        std::lock_guard lock(chip.Mutex());
        EXPECT_EQ(chip.Chip().Commands(), std::vector<uint8_t>{0}) << "frames ran in reset";
    }
    // Released, the boot loader starts afresh: it takes its rate from a connect first.
    ASSERT_TRUE(pack.IspControl(1));
    EXPECT_FALSE(pack.ChipQuery());
    ASSERT_TRUE(pack.ChipConnectAt(CRsicvUsbPack::kDefaultBaud, false));
    EXPECT_TRUE(pack.ChipQuery());
}

TEST_F(RsicvSerialPack, AfterTheQueryTheChipAnswersOnlyAtTheFastRate) {
    ASSERT_TRUE(pack.ChipConnect());
    ASSERT_TRUE(pack.ChipQuery());
    std::array<uint8_t, 64> out{};
    EXPECT_FALSE(pack.ChipRead(0x1F803F24, out.data(), 64)) << "answered at the old rate";
    ASSERT_TRUE(pack.OpenCom(CRsicvUsbPack::kFastBaud));
    ASSERT_TRUE(pack.ChipRead(0x1F803F24, out.data(), 64));
    EXPECT_EQ(out[0], 0x5A);  // the chip identity
}

}  // namespace
}  // namespace qk::test
