// qkprog on the ARM sample chips: program and read back across processes, the option
// confirmation, the option-byte command and the external flash, on the simulated instruments.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

RunResult Sim(const CliSandbox& box, std::vector<std::string> args) {
    args.insert(args.begin(), {"--lang", "en", "--simulate=" + (box / "bench.state").string()});
    return box.Run(args);
}

// 0x1234 bytes of firmware for the code start 0x08000000, as a BIN and an extended HEX.
std::string MakeFirmware(const CliSandbox& box) {
    // Byte i is 0x41 + i % 173: 0x41 at 0, 0x42 at 1, back to 0x41 at 173. The largest byte is
    // 0xED, so no byte of the image equals the erased value 0xFF that the read-back checks expect
    // after it.
    std::string image(0x1234, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(0x41 + i % 173);
    CliSandbox::Write(box / "fw.bin", image);
    // EXPECT rather than ASSERT, because a gtest ASSERT only compiles in a function returning
    // void. A failed conversion still lets the test go on with the BIN image.
    const RunResult convert = box.Run({"convert", (box / "fw.bin").string(),
                                       (box / "fw.hex").string(), "--base", "0x08000000"});
    EXPECT_EQ(convert.exitCode, 0) << convert.out << convert.err;
    return image;
}

TEST(CliArm, ProgrammedCodeReadsBackInASecondProcess) {
    // A fresh sandbox is made per kind, so the EMUL pass starts from a new state file and cannot
    // read back what the WR pass programmed.
    for (const char* kind : {"WR", "EMUL"}) {
        SCOPED_TRACE(kind);
        CliSandbox box;
        const std::string image = MakeFirmware(box);
        // Programming from the HEX relies on its 0x08000000 base; --accept-options is needed for
        // any code loading, as CodeLoadingNeedsConfirmedOptions shows.
        const RunResult program =
            Sim(box, {"--kind", kind, "--chip", "QK32F030", "program", "--file",
                      (box / "fw.hex").string(), "--accept-options"});
        ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
        const RunResult read =
            Sim(box, {"--kind", kind, "--chip", "QK32F030", "read", "--address", "0x08000000",
                      "--size", "0x1234", "--out", (box / "back.bin").string()});
        ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
        EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), image);
        // A range inside the code.
        const RunResult part =
            Sim(box, {"--kind", kind, "--chip", "QK32F030", "read", "--address", "0x08000100",
                      "--size", "0x10", "--out", (box / "part.bin").string()});
        ASSERT_EQ(part.exitCode, 0) << part.out << part.err;
        EXPECT_EQ(CliSandbox::Slurp(box / "part.bin"), image.substr(0x100, 0x10));
    }
}

TEST(CliArm, ReadTakesTheWholeChipUnlessToldAndRemembersNothing) {
    CliSandbox box;
    const std::string image = MakeFirmware(box);
    const RunResult program = Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "program", "--file",
                                        (box / "fw.bin").string(), "--accept-options"});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    // QK32F030: 64 KB of flash, the file's bytes and erased ones after them.
    std::string chip(0x10000, '\xFF');
    chip.replace(0, image.size(), image);
    // The range words go after --out. An empty range gives a read with neither --address nor
    // --size, which must cover the whole flash.
    const auto read = [&box](std::vector<std::string> range, const std::string& out) {
        std::vector<std::string> args{
            "--kind", "EMUL", "--chip", "QK32F030", "read", "--out", (box / out).string()};
        args.insert(args.end(), range.begin(), range.end());
        return Sim(box, args);
    };
    const RunResult whole = read({}, "whole.bin");
    ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "whole.bin"), chip);
    // A size and an address hold for their own command only.
    const RunResult small = read({"--size", "0x100"}, "small.bin");
    ASSERT_EQ(small.exitCode, 0) << small.out << small.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "small.bin"), chip.substr(0, 0x100));
    // With only an address, the read runs to the end of flash: 0x0800FF00 is offset 0xFF00,
    // leaving 0x100 bytes.
    const RunResult tail = read({"--address", "0x0800FF00"}, "tail.bin");
    ASSERT_EQ(tail.exitCode, 0) << tail.out << tail.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "tail.bin"), chip.substr(0xFF00));
    // A plain read after the sized and addressed ones must again return all 64 KB, so neither
    // earlier option was saved into the profile or the state.
    const RunResult again = read({}, "again.bin");
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "again.bin"), chip);
}

TEST(CliArm, HexReadBackCarriesTheChipsAddressesAndProgramsAgain) {
    CliSandbox box;
    const std::string image = MakeFirmware(box);
    const auto run = [&box](std::vector<std::string> args) {
        args.insert(args.begin(), {"--kind", "EMUL", "--chip", "QK32F030"});
        return Sim(box, args);
    };
    ASSERT_EQ(run({"program", "--file", (box / "fw.bin").string(), "--accept-options"}).exitCode,
              0);
    const RunResult read = run({"read", "--out", (box / "back.hex").string()});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    const std::string hex = CliSandbox::Slurp(box / "back.hex");
    // rfind(prefix, 0) == 0 is a starts-with check. The file must open with an extended linear
    // address record for 0x0800, then a 16-byte data record at offset 0 holding 41 42 43 44...,
    // the image's first bytes.
    EXPECT_EQ(hex.rfind(":020000040800F2\n:1000000041424344", 0), 0u) << hex.substr(0, 80);
    // Without its base the file is not taken for an image from 0; with it, it holds the chip.
    const RunResult plain = box.Run({"--lang", "en", "crc", (box / "back.hex").string()});
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_NE(plain.err.find("--base"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("beyond the end of the buffer"), std::string::npos) << plain.err;
    // With the base given, the read-back converts to the full chip, image plus 0xFF fill, not just
    // the programmed bytes.
    const RunResult based = box.Run({"--lang", "en", "convert", (box / "back.hex").string(),
                                     (box / "back.bin").string(), "--base", "0x08000000"});
    ASSERT_EQ(based.exitCode, 0) << based.out << based.err;
    std::string chip(0x10000, '\xFF');
    chip.replace(0, image.size(), image);
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), chip);

    // The read-back programs an erased chip again as it is.
    ASSERT_EQ(run({"erase"}).exitCode, 0);
    const RunResult again =
        run({"program", "--file", (box / "back.hex").string(), "--accept-options"});
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    ASSERT_EQ(run({"read", "--out", (box / "again.bin").string()}).exitCode, 0);
    EXPECT_EQ(CliSandbox::Slurp(box / "again.bin"), chip);

    // A range inside the flash keeps its own addresses.
    const RunResult part = run({"read", "--address", "0x08000100", "--size", "0x10", "--out",
                                (box / "part.hex").string()});
    ASSERT_EQ(part.exitCode, 0) << part.out << part.err;
    // The same upper address record, then a data record at 0x0100, so a partial read keeps its
    // real addresses and is not shifted to 0.
    EXPECT_EQ(CliSandbox::Slurp(box / "part.hex").rfind(":020000040800F2\n:10010000", 0), 0u);
}

TEST(CliArm, VerifyAndBlankReadTheChip) {
    CliSandbox box;
    MakeFirmware(box);
    const std::string hex = (box / "fw.hex").string();
    // On a fresh bench the chip is blank, so blank exits 0 before anything is programmed.
    const RunResult blank = Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "blank"});
    EXPECT_EQ(blank.exitCode, 0) << blank.out << blank.err;
    // Verify loads code as program does: the chip settings are confirmed with the same option.
    const RunResult unconfirmed =
        Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "verify", "--file", hex});
    // Exit 2 without --accept-options: verify is held to the same confirmation rule as program.
    EXPECT_EQ(unconfirmed.exitCode, 2);
    EXPECT_NE((unconfirmed.out + unconfirmed.err).find("--accept-options"), std::string::npos);
    const RunResult differs = Sim(
        box, {"--kind", "EMUL", "--chip", "QK32F030", "verify", "--file", hex, "--accept-options"});
    // Exit 1 reports a mismatch. The first address differs because the file holds 0x41 and the
    // erased chip 0xFF.
    EXPECT_EQ(differs.exitCode, 1) << differs.out << differs.err;
    EXPECT_NE(differs.out.find("Failed to verify, address = 0x8000000, W-Data = 0x00000041, "
                               "R-Data = 0x000000FF!"),
              std::string::npos)
        << differs.out;

    const RunResult program = Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "program", "--file",
                                        hex, "--accept-options"});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    const RunResult same = Sim(
        box, {"--kind", "EMUL", "--chip", "QK32F030", "verify", "--file", hex, "--accept-options"});
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    const RunResult full = Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "blank"});
    // After programming the roles swap: verify passes and blank check fails at the first written
    // byte.
    EXPECT_EQ(full.exitCode, 1) << full.out << full.err;
    EXPECT_NE(full.out.find("The chip is not blank: address 0x08000000 holds 0x41"),
              std::string::npos)
        << full.out;
}

TEST(CliArm, CodeLoadingNeedsConfirmedOptions) {
    CliSandbox box;
    MakeFirmware(box);
    const RunResult program = Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "program",
                                        "--file", (box / "fw.bin").string()});
    // Only a nonzero exit is required here, with the message pointing the user to
    // --accept-options.
    EXPECT_NE(program.exitCode, 0);
    EXPECT_NE((program.out + program.err).find("--accept-options"), std::string::npos)
        << program.out << program.err;
}

TEST(CliArm, OptionBytesAreShownAndWrittenBack) {
    CliSandbox box;
    MakeFirmware(box);
    ASSERT_EQ(Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "program", "--file",
                        (box / "fw.bin").string(), "--accept-options"})
                  .exitCode,
              0);
    // --read-only shows the option bytes without writing them, so the download message must be
    // absent.
    const RunResult readOnly =
        Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "option-bytes", "--read-only"});
    ASSERT_EQ(readOnly.exitCode, 0) << readOnly.out << readOnly.err;
    EXPECT_NE(readOnly.out.find("Read Out Protection: Disabled"), std::string::npos)
        << readOnly.out;
    EXPECT_NE(readOnly.out.find("Data 0(H): 0xFF"), std::string::npos) << readOnly.out;
    EXPECT_EQ(readOnly.out.find("OPTION was successfully downloaded."), std::string::npos);
    // Without --read-only the same command writes the option bytes back and reports the download.
    const RunResult write = Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "option-bytes"});
    ASSERT_EQ(write.exitCode, 0) << write.out << write.err;
    EXPECT_NE(write.out.find("OPTION was successfully downloaded."), std::string::npos);
    // The menu item belongs to the emulator probe.
    EXPECT_NE(Sim(box, {"--kind", "WR", "--chip", "QK32F030", "option-bytes"}).exitCode, 0);
}

TEST(CliArm, ExternalFlashThroughTheModeAndTheDialog) {
    CliSandbox box;
    const std::string image = MakeFirmware(box);
    // QK32H750 in extern mode is programmed without --accept-options. The log must report the
    // external flash's JEDEC ID and size line.
    const RunResult program =
        Sim(box, {"--kind", "EMUL", "--chip", "QK32H750", "--mode", "extern", "program",
                  "--file", (box / "fw.bin").string()});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    EXPECT_NE(program.out.find("Extern Flash JEDEC ID:0xEF4017, Size:8 MB"), std::string::npos)
        << program.out;
    // The extern-flash write command is a second route to the same external flash and must report
    // success.
    const RunResult write = Sim(box, {"--kind", "EMUL", "--chip", "QK32H750", "extern-flash",
                                      "write", "--file", (box / "fw.bin").string()});
    ASSERT_EQ(write.exitCode, 0) << write.out << write.err;
    EXPECT_NE(write.out.find("Program success"), std::string::npos) << write.out;
    // Without an external flash the command is not offered.
    EXPECT_NE(Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "extern-flash", "write",
                        "--file", (box / "fw.bin").string()})
                  .exitCode,
              0);
}

}  // namespace
}  // namespace qk::test

namespace qk::test {
namespace {

TEST(CliArm, ProjectWithDownloadLimitDownloadsThreeTimes) {
    CliSandbox box;
    MakeFirmware(box);
    const std::string project = (box / "p.arx").string();
    // The project is built with box.Run, without --simulate, so creating it needs no bench. It
    // carries the confirmed options and a download limit of 3.
    const RunResult create =
        box.Run({"--chip", "QK32F030", "--lang", "en", "project", "create", "--file",
                 (box / "fw.hex").string(), "--accept-options", "--download-limit", "3", "-o",
                 project});
    ASSERT_EQ(create.exitCode, 0) << create.out << create.err;
    const RunResult info = box.Run({"--lang", "en", "project", "info", project});
    ASSERT_EQ(info.exitCode, 0) << info.out << info.err;
    // info must list the archive's CRC, the limit and the absence of a password.
    EXPECT_NE(info.out.find("ARX CRC"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Download limit: 3"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Password: none"), std::string::npos) << info.out;
    // Four downloads against a limit of 3: the first three exit 0 and the fourth exits 1 with the
    // limit message, so the count persists across processes.
    const int expected[] = {0, 0, 0, 1};
    for (int want : expected) {
        const RunResult download =
            Sim(box, {"--kind", "WR", "--chip", "QK32F030", "download", "--project", project});
        EXPECT_EQ(download.exitCode, want) << download.out << download.err;
        if (want != 0) {
            EXPECT_NE((download.out + download.err).find("exceeded the maximum limit"),
                      std::string::npos);
        }
    }
    // The project programs a chip too.
    const RunResult program =
        Sim(box, {"--kind", "EMUL", "--chip", "QK32F030", "program", "--project", project});
    EXPECT_EQ(program.exitCode, 0) << program.out << program.err;
}

}  // namespace
}  // namespace qk::test
