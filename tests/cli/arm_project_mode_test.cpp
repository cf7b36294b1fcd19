// qkprog with ARM projects and code files: a burning mode asked for on the command line keeps the
// project it opens, and a code file larger than the chip's flash is refused as bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

RunResult Sim(const CliSandbox& box, std::vector<std::string> args) {
    args.insert(args.begin(), {"--lang", "en", "--simulate=" + (box / "bench.state").string()});
    return box.Run(args);
}

std::string Firmware(size_t size) {
    std::string image(size, '\0');
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<char>(0x35 + i % 211);
    return image;
}

// A project made in ISP Mode, programmed with --mode rd: the chip holds its code.
TEST(CliArmMode, AProjectOpenedUnderAnotherModeIsProgrammedAsItIs) {
    CliSandbox box;
    const std::string image = Firmware(3000);
    CliSandbox::Write(box / "fw.bin", image);
    const RunResult create = Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "--mode", "isp",
                                       "project", "create", "--file", (box / "fw.bin").string(),
                                       "-o", (box / "isp.arx").string(), "--accept-options"});
    ASSERT_EQ(create.exitCode, 0) << create.out << create.err;
    const RunResult program = Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "--mode", "rd",
                                        "program", "--project", (box / "isp.arx").string()});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    const RunResult read =
        Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "--mode", "rd", "read", "--address",
                  "0x08000000", "--size", "0xBB8", "--out", (box / "back.bin").string()});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), image);
}

// QK32F030 has 64 KB of flash.
TEST(CliArmMode, ACodeFileLargerThanTheFlashIsBadInput) {
    CliSandbox box;
    CliSandbox::Write(box / "big.bin", Firmware(0x10400));
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"project", "create", "--file", (box / "big.bin").string(), "-o",
                                   (box / "big.arx").string()},
          std::vector<std::string>{"program", "--file", (box / "big.bin").string()}}) {
        std::vector<std::string> args = {"--kind", "EMUL", "--chip", "QK32F030"};
        args.insert(args.end(), command.begin(), command.end());
        args.push_back("--accept-options");
        const RunResult run = Sim(box, args);
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_NE((run.out + run.err)
                      .find("The code file holds 66560 bytes from the code start, more than the "
                            "chip's flash of 65536 bytes"),
                  std::string::npos)
            << run.out << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(box / "big.arx"));
}

}  // namespace
}  // namespace qk::test
