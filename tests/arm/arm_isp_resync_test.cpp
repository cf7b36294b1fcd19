// One chip boot loader that stays powered between ISP runs: a read ends without a jump, so the
// next run finds the boot loader still synchronised, and its synchronisation byte is refused as
// half a command. The runs go on only when the boot loader then acknowledges a command.
#include <gtest/gtest.h>

#include <mutex>

#include "arm/arm_isp_flows.h"
#include "arm/isp_bench.h"

namespace qk {
namespace {

using test::Bytes;
using test::Pattern;

class IspResync : public test::IspBench {
protected:
    void SetUp() override {
        ASSERT_TRUE(onPty.Valid());
        burner->SetDevicePath(onPty.SlavePath());
    }
    Bytes Flash(size_t count) {
        std::lock_guard lock(onPty.Mutex());
        return Bytes(onPty.Chip().Flash().begin(),
                     onPty.Chip().Flash().begin() + static_cast<std::ptrdiff_t>(count));
    }
    bool Logged(const std::string& text) { return bench.window.LogContains(text); }
};

TEST_F(IspResync, ProgramReadReadProgramInARowAllPass) {
    const Bytes first = Pattern(3000);
    Bytes second = Pattern(3000);
    for (uint8_t& b : second) b = static_cast<uint8_t>(~b);

    ASSERT_TRUE(IspAutoProgram(*burner, kIspStepErase | kIspStepProgram, first))
        << bench.window.LogTextNow();
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        Bytes image(3000, 0xEE);
        ASSERT_TRUE(IspRead(*burner, 0x08000000, image, 3000)) << bench.window.LogTextNow();
        EXPECT_EQ(image, first);
    }
    {
        std::lock_guard lock(onPty.Mutex());
        ASSERT_TRUE(onPty.Chip().Synchronised()) << "the reads ended without a jump";
    }
    ASSERT_TRUE(IspAutoProgram(*burner, kIspStepErase | kIspStepProgram, second))
        << bench.window.LogTextNow();
    EXPECT_EQ(Flash(3000), second);
}

TEST_F(IspResync, ARefusedSynchronisationWithNoAcknowledgedCommandFails) {
    const Bytes code = Pattern(1024);
    {
        std::lock_guard lock(onPty.Mutex());
        std::copy(code.begin(), code.end(), onPty.Chip().Flash().begin());
    }
    Bytes image(1024, 0xEE);
    ASSERT_TRUE(IspRead(*burner, 0x08000000, image, 1024));
    {
        std::lock_guard lock(onPty.Mutex());
        onPty.Chip().Refuse(kIspGetVersion, IspStage::Command);
    }
    image.assign(1024, 0xEE);
    EXPECT_FALSE(IspRead(*burner, 0x08000000, image, 1024));
    EXPECT_TRUE(Logged("Error: ISP handshake failed")) << bench.window.LogTextNow();
    EXPECT_EQ(image, Bytes(1024, 0xEE));
}

}  // namespace
}  // namespace qk
