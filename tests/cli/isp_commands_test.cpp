// qkprog in ISP Mode: an ARM sample chip programmed through its serial boot loader, straight on
// a serial port (a pseudo-terminal with the simulated boot loader behind it, no instrument at
// all) and through the simulated instrument's UART relay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qkprog_runner.h"
#include "sim/pty_boot_loader.h"

namespace qk::test {
namespace {

// 0x1234 bytes of firmware for 0x08000000, as a BIN and an extended HEX.
std::string MakeFirmware(const CliSandbox& box) {
    // Builds 0x1234 (4660) bytes where byte i is 0x29 + i % 199, so the values run from 0x29 to
    // 0xEF and repeat every 199 bytes. No byte is zero, so a zero-filled area cannot pass for the
    // image.
    std::string image(0x1234, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(0x29 + i % 199);
    CliSandbox::Write(box / "fw.bin", image);
    // Only the HEX is given to program. The `--base 0x08000000` puts the chip's flash address into
    // its records, because the BIN carries no address. The BIN stays for comparison.
    const RunResult convert = box.Run({"convert", (box / "fw.bin").string(),
                                       (box / "fw.hex").string(), "--base", "0x08000000"});
    // EXPECT rather than ASSERT: gtest's fatal ASSERT macros can only be used in functions that
    // return void, and this one returns the image.
    EXPECT_EQ(convert.exitCode, 0) << convert.out << convert.err;
    return image;
}

TEST(CliIsp, ASerialPortPathProgramsAndReadsTheChipWithNoInstrument) {
    // The simulated boot loader sits behind a pseudo-terminal with 0x10000 bytes of flash.
    // `SlavePath()` is the device path handed to `--port`.
    CSimPtyBootLoader chip(SimBootLoaderModel{.flashSize = 0x10000});
    ASSERT_TRUE(chip.Valid());
    CliSandbox box;
    const std::string image = MakeFirmware(box);
    const RunResult program =
        box.Run({"--chip", "QK32F030", "--lang", "en", "--mode", "isp", "--port",
                 chip.SlavePath(), "program", "--file", (box / "fw.hex").string(),
                 "--accept-options"});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    EXPECT_NE(program.out.find("Start Verify"), std::string::npos) << program.out;
    {
        // The lock is held only inside this block, while the chip's flash and counters are
        // inspected. It is released before the read command below talks to the chip.
        std::lock_guard lock(chip.Mutex());
        const std::vector<uint8_t>& flash = chip.Chip().Flash();
        // Flash is 0x10000 bytes long, so only the first 0x1234 bytes are compared with the image.
        EXPECT_EQ(std::string(flash.begin(), flash.begin() + image.size()), image);
        // Exactly one Go reached the boot loader during the whole program run.
        EXPECT_EQ(chip.Chip().GoCount(), 1u);
    }
    // The read names the address and size explicitly and gets back the same bytes the HEX placed
    // at 0x08000000.
    const RunResult read =
        box.Run({"--chip", "QK32F030", "--lang", "en", "--mode", "isp", "--port",
                 chip.SlavePath(), "read", "--address", "0x08000000", "--size", "0x1234", "--out",
                 (box / "back.bin").string()});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), image);

    // The adapter is gone: its path names no device any more and the command fails.
    chip.HangUp();
    const RunResult gone =
        box.Run({"--chip", "QK32F030", "--lang", "en", "--mode", "isp", "--port",
                 chip.SlavePath(), "program", "--file", (box / "fw.hex").string(),
                 "--accept-options"});
    // After the hang-up the same command must fail, and its output must name the port path that no
    // longer opens.
    EXPECT_NE(gone.exitCode, 0);
    EXPECT_NE((gone.out + gone.err).find(chip.SlavePath()), std::string::npos)
        << gone.out << gone.err;
}

// No `--port` here. With `--simulate` and `--kind WR`, the ISP traffic goes through the
// instrument's UART relay, and the boot loader's version line shows up in the log.
TEST(CliIsp, ThroughTheInstrumentsRelay) {
    CliSandbox box;
    MakeFirmware(box);
    const RunResult program =
        box.Run({"--lang", "en", "--simulate", "--kind", "WR", "--chip", "QK32F030", "--mode",
                 "isp", "program", "--file", (box / "fw.hex").string(), "--accept-options"});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    EXPECT_NE(program.out.find("Get Bootloader version 31"), std::string::npos) << program.out;
    EXPECT_NE(program.out.find("Start Verify"), std::string::npos) << program.out;
}

TEST(CliIsp, TheRelaysChipKeepsItsFlashAcrossProcesses) {
    CliSandbox box;
    const std::string image = MakeFirmware(box);
    const std::string state = "--simulate=" + (box / "bench.state").string();
    const RunResult program =
        box.Run({"--lang", "en", state, "--kind", "WR", "--chip", "QK32F030", "--mode", "isp",
                 "program", "--file", (box / "fw.hex").string(), "--accept-options"});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    // This read gives no `--address` and still returns the programmed image, so its default start
    // falls on the code written above.
    const RunResult read =
        box.Run({"--lang", "en", state, "--kind", "WR", "--chip", "QK32F030", "--mode", "isp",
                 "read", "--size", "0x1234", "--out", (box / "back.bin").string()});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), image);
}

}  // namespace
}  // namespace qk::test
