// qkprog on the RISC-V sample chips: program and read back across processes on the simulated
// probe and over serial mode against a chip behind a pseudo-terminal, erase and verify, and
// projects made, shown and downloaded.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "qkprog_runner.h"
#include "sim/rsicv_pty_chip.h"

namespace qk::test {
namespace {

RunResult Sim(const CliSandbox& box, std::vector<std::string> args) {
    args.insert(args.begin(), {"--lang", "en", "--simulate=" + (box / "bench.state").string(),
                               "--kind", "EMUL", "--chip", "QKV105"});
    return box.Run(args);
}

std::string MakeFirmware(const CliSandbox& box, size_t size) {
    std::string image(size, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(0x21 + i % 199);
    CliSandbox::Write(box / "fw.bin", image);
    return image;
}

TEST(CliRsicv, ProgrammedCodeReadsBackInASecondProcess) {
    CliSandbox box;
    const std::string image = MakeFirmware(box, 0x1234);
    const RunResult program = Sim(box, {"program", "--file", (box / "fw.bin").string()});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    const RunResult read = Sim(box, {"read", "--address", "0x10000000", "--size", "0x1234", "--out",
                                     (box / "back.bin").string()});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), image);

    const RunResult verify = Sim(box, {"verify", "--file", (box / "fw.bin").string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    const RunResult erase = Sim(box, {"erase"});
    ASSERT_EQ(erase.exitCode, 0) << erase.out << erase.err;
    const RunResult after = Sim(box, {"verify", "--file", (box / "fw.bin").string()});
    EXPECT_NE(after.exitCode, 0);
}

TEST(CliRsicv, AProjectIsMadeShownAndDownloaded) {
    CliSandbox box;
    MakeFirmware(box, 0x900);
    const std::string project = (box / "fw.rvx").string();
    const RunResult create = Sim(box, {"project", "create", "--file", (box / "fw.bin").string(),
                                       "-o", project});
    ASSERT_EQ(create.exitCode, 0) << create.out << create.err;
    const RunResult info = Sim(box, {"project", "info", project});
    ASSERT_EQ(info.exitCode, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("RVX CRC"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Chip: QKV105"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Code size: 2304"), std::string::npos) << info.out;  // 0x900
    const RunResult download = Sim(box, {"download", "--project", project});
    EXPECT_EQ(download.exitCode, 0) << download.out << download.err;
    EXPECT_NE(download.out.find("Download finished"), std::string::npos) << download.out;
    // The project also programs the chip.
    const RunResult program = Sim(box, {"program", "--project", project});
    EXPECT_EQ(program.exitCode, 0) << program.out << program.err;
}

TEST(CliRsicv, SerialModeProgramsAndReadsAChipBehindAPseudoTerminal) {
    CSimRsicvPtyChip chip;
    ASSERT_TRUE(chip.Valid());
    CliSandbox box;
    const std::string image = MakeFirmware(box, 0x900);
    const std::vector<std::string> common = {"--lang", "en", "--kind", "EMUL", "--chip", "QKV105",
                                             "--port", chip.SlavePath()};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), common.begin(), common.end());
        return box.Run(args);
    };
    const RunResult program = run({"program", "--file", (box / "fw.bin").string()});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    {
        std::lock_guard lock(chip.Mutex());
        EXPECT_EQ(std::string(chip.Chip().Flash().begin(), chip.Chip().Flash().begin() + 0x900),
                  image);
    }
    const RunResult read = run({"read", "--address", "0x10000000", "--size", "0x900", "--out",
                                (box / "back.bin").string()});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), image);

    // Nobody behind the port: the connect passes, the query tells, and the run fails with it.
    chip.SetSilent(true);
    const RunResult silent = run({"program", "--file", (box / "fw.bin").string()});
    EXPECT_NE(silent.exitCode, 0);
    EXPECT_NE((silent.out + silent.err).find("The chip does not answer"), std::string::npos)
        << silent.out << silent.err;
}

}  // namespace
}  // namespace qk::test
