// qkprog convert / crc and the command-line frame (exit codes, result line, JSON), run as a
// process the way a production script runs it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

// Turns a byte vector into the std::string form that Write takes and Slurp returns, so files can
// be compared byte for byte.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A 300-byte image with an all-zero 16-byte line inside and a short last line.
std::vector<uint8_t> SampleImage(size_t size = 300) {
    std::vector<uint8_t> image(size);
    // The value is truncated to eight bits. 300 bytes make 18 full 16-byte lines and a last line
    // of 12 bytes.
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    // Bytes 32..47 are exactly the third 16-byte line. The i < size guard lets smaller images skip
    // part or all of it.
    for (size_t i = 32; i < 48 && i < size; ++i) image[i] = 0;
    return image;
}

TEST(CliConvert, BinHexBinRoundTripsInBothForms) {
    struct Case {
        const char* name;
        size_t size;
        std::vector<std::string> base;
        // Looked up as a substring of the written HEX text to prove that the upper address bits
        // were emitted.
        const char* upperRecord;  // a type-04 record the HEX must hold
    };
    const Case cases[] = {
        {"plain", 300, {}, ":020000040000FA"},
        {"plain above 64 KiB", 0x10000 + 40, {}, ":020000040001F9"},
        {"extended at 0x08000000", 300, {"--base", "0x08000000"}, ":020000040800F2"},
        {"extended at 0", 300, {"--base", "0"}, ":020000040000FA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliSandbox box;
        const std::vector<uint8_t> image = SampleImage(c.size);
        CliSandbox::Write(box / "in.bin", Bytes(image));

        std::vector<std::string> toHex{"convert", (box / "in.bin").string(),
                                       (box / "mid.hex").string()};
        // The same --base goes on both legs, so HEX to BIN subtracts what BIN to HEX added; the
        // image must come back unchanged.
        toHex.insert(toHex.end(), c.base.begin(), c.base.end());
        const RunResult first = box.Run(toHex);
        ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
        // On success the last stdout line is the result word, which scripts read.
        EXPECT_EQ(LastLine(first.out), "PASS");
        EXPECT_NE(CliSandbox::Slurp(box / "mid.hex").find(c.upperRecord), std::string::npos);

        std::vector<std::string> toBin{"convert", (box / "mid.hex").string(),
                                       (box / "out.bin").string()};
        toBin.insert(toBin.end(), c.base.begin(), c.base.end());
        const RunResult second = box.Run(toBin);
        ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
        EXPECT_EQ(CliSandbox::Slurp(box / "out.bin"), Bytes(image));
    }
}

TEST(CliConvert, PlainHexToBinEndsAtTheLastRecordsEndNotItsLoadAddress) {
    CliSandbox box;
    // Two records: 16 bytes at 0x0000 and 4 bytes at 0x0070.
    CliSandbox::Write(box / "two.hex",
                      ":10000000000102030405060708090A0B0C0D0E0F78\n"
                      ":04007000AABBCCDD7E\n"
                      ":00000001FF\n");
    const RunResult run =
        box.Run({"convert", (box / "two.hex").string(), (box / "two.bin").string()});
    // ASSERT here because the size check and the indexing below depend on the file existing.
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string bin = CliSandbox::Slurp(box / "two.bin");
    // The BIN ends where the last record ends: 0x70 + 4 = 0x74 bytes. Ending at the load address
    // would give 0x70.
    ASSERT_EQ(bin.size(), 0x74u);
    // The last byte of the first record lands at its own offset.
    EXPECT_EQ(static_cast<uint8_t>(bin[0x0F]), 0x0F);
    // 0x40 falls in the gap between the records, which must be zero-filled.
    EXPECT_EQ(static_cast<uint8_t>(bin[0x40]), 0x00);
    // The last byte of the second record is the last byte of the file.
    EXPECT_EQ(static_cast<uint8_t>(bin[0x73]), 0xDD);
}

TEST(CliConvert, RefusesBadInputWithExitTwoAndTheReadersMessage) {
    struct Case {
        const char* name;
        const char* inName;
        // This lets the missing-file case run without creating the input.
        const char* inText;  // null: the file is not made
        const char* outName;
        std::vector<std::string> extra;
        // A substring that stderr must contain; a full sentence is only required where the exact
        // wording matters.
        const char* message;
    };
    const Case cases[] = {
        {"missing file", "none.bin", nullptr, "out.hex", {}, "cannot open"},
        {"broken HEX line", "bad.hex", ":10000000zz\n", "out.bin", {}, "line 1: not a hex digit"},
        {"bad checksum", "sum.hex", ":0100000001FF\n", "out.bin", {}, "line 1: checksum"},
        {"no code in HEX", "empty.hex", ":00000001FF\n", "out.bin", {}, "holds no code"},
        {"empty BIN", "empty.bin", "", "out.hex", {}, "holds no code"},
        {"not a code file", "in.txt", "x", "out.bin", {}, "not a code file"},
        {"below the extended base",
         "low.hex",
         ":0100000001FE\n:00000001FF\n",
         "out.bin",
         {"--base", "0x08000000"},
         "low.hex: line 1: The code addresses of the HEX file are wrong: the start address must "
         "not "
         "be below 0x08000000"},
        {"extended base the writer cannot place",
         "in.bin",
         "\x01\x02",
         "out.hex",
         {"--base", "0x10000000"},
         "0x10000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliSandbox box;
        if (c.inText != nullptr) CliSandbox::Write(box / c.inName, c.inText);
        std::vector<std::string> args{"--lang", "en", "convert", (box / c.inName).string(),
                                      (box / c.outName).string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult run = box.Run(args);
        // Every case here is input trouble, and input trouble ends with exit code 2.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The message goes to stderr, but the result word still ends stdout.
        EXPECT_EQ(LastLine(run.out), "FAIL");
        // A refused conversion must not leave a partial or empty output file.
        EXPECT_FALSE(std::filesystem::exists(box / c.outName));
    }
}

TEST(CliConvert, AFailedConversionLeavesAnExistingOutputAlone) {
    CliSandbox box;
    CliSandbox::Write(box / "good.bin", "keep me");
    // The input fails to parse on its first line, after the output path has been named.
    CliSandbox::Write(box / "bad.hex", ":10000000zz\n");
    const RunResult run =
        box.Run({"convert", (box / "bad.hex").string(), (box / "good.bin").string()});
    EXPECT_EQ(run.exitCode, 2);
    // The existing file's contents must survive the failed conversion byte for byte.
    EXPECT_EQ(CliSandbox::Slurp(box / "good.bin"), "keep me");
}

TEST(CliConvert, SRecordAndElfTravelLikeHexAndSrecCatReadsWhatWeWrite) {
    CliSandbox box;
    // The image is larger than 64 KiB, so the S-record and HEX writers must handle addresses
    // beyond 16 bits.
    const std::vector<uint8_t> image = SampleImage(0x10000 + 40);
    CliSandbox::Write(box / "in.bin", Bytes(image));
    const auto shell = [](const std::string& command) {
        // Output is discarded, and the call counts as a success only when the command exits with
        // status 0.
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    };
    const auto convert = [&](const std::string& in, const std::string& out,
                             std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"convert", (box / in).string(), (box / out).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult run = box.Run(args);
        EXPECT_EQ(run.exitCode, 0) << in << " -> " << out << run.out << run.err;
    };

    convert("in.bin", "fw.hex");
    convert("fw.hex", "fw.srec");
    // This chain crosses three formats and must end with the original bytes.
    convert("fw.srec", "back.bin");
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), Bytes(image));
    // A .s37 output placed at 0x08000000 needs more address bytes than the plain chain, and --base
    // has to be repeated when reading it back.
    convert("in.bin", "at.s37", {"--base", "0x08000000"});
    convert("at.s37", "at.bin", {"--base", "0x08000000"});
    EXPECT_EQ(CliSandbox::Slurp(box / "at.bin"), Bytes(image));

    // The skip comes after the tool's own round trips, so their expectations have already counted.
    // Only the external cross-check is skipped.
    if (!shell("srec_cat -version")) GTEST_SKIP() << "srec_cat is not available";
    ASSERT_TRUE(shell("srec_cat '" + (box / "fw.srec").string() + "' -o '" +
                      (box / "cat.bin").string() + "' -binary"));
    EXPECT_EQ(CliSandbox::Slurp(box / "cat.bin"), Bytes(image));
    // -offset -0x08000000 moves the data back to address 0, so the binary output starts with the
    // image's first byte.
    ASSERT_TRUE(shell("srec_cat '" + (box / "at.s37").string() + "' -offset -0x08000000 -o '" +
                      (box / "cat-at.bin").string() + "' -binary"));
    EXPECT_EQ(CliSandbox::Slurp(box / "cat-at.bin"), Bytes(image));

    // Wraps the raw image as an ELF whose .data section is at 0x08000000, an ELF the converter did
    // not write itself.
    if (!shell("objcopy -I binary -O elf32-little --change-section-address .data=0x08000000 '" +
               (box / "in.bin").string() + "' '" + (box / "fw.elf").string() + "'")) {
        GTEST_SKIP() << "objcopy is not available";
    }
    convert("fw.elf", "elf.bin", {"--base", "0x08000000"});
    EXPECT_EQ(CliSandbox::Slurp(box / "elf.bin"), Bytes(image));
}

TEST(CliConvert, SRecordChecksumErrorNamesTheLine) {
    CliSandbox box;
    CliSandbox::Write(box / "bad.srec",
                      "S00600004844521B\n"
                      "S106001011223384\n"
                      "S9030000FC\n");
    const RunResult run =
        box.Run({"convert", (box / "bad.srec").string(), (box / "out.bin").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("line 2: checksum does not match"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(box / "out.bin"));

    // ELF output is refused with "not written" and exit code 2, even though ELF is accepted as
    // input above.
    CliSandbox::Write(box / "in.bin", "\x01\x02");
    const RunResult elf =
        box.Run({"convert", (box / "in.bin").string(), (box / "out.elf").string()});
    EXPECT_EQ(elf.exitCode, 2);
    EXPECT_NE(elf.err.find("not written"), std::string::npos) << elf.err;
}

TEST(CliCrc, ChecksumOfTheFilesBytes) {
    CliSandbox box;
    CliSandbox::Write(box / "digits.txt", "123456789");
    CliSandbox::Write(box / "digits.bin", "123456789");
    // The same nine ASCII digits in a .txt file and a .bin file must give the same checksum, so
    // the extension does not change which bytes are summed.
    for (const char* name : {"digits.txt", "digits.bin"}) {
        SCOPED_TRACE(name);
        const RunResult run = box.Run({"crc", (box / name).string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // 0x31C3 is the expected checksum of these nine bytes; the test asks only that it appears
        // somewhere on stdout.
        EXPECT_NE(run.out.find("0x31C3"), std::string::npos) << run.out;
        EXPECT_EQ(LastLine(run.out), "PASS");
    }
}

TEST(CliCrc, HexFileGivesTheChecksumOfItsCodeAndSizePadsLikeTheChipsRom) {
    CliSandbox box;
    const std::vector<uint8_t> image = SampleImage();
    CliSandbox::Write(box / "fw.bin", Bytes(image));
    ASSERT_EQ(box.Run({"convert", (box / "fw.bin").string(), (box / "fw.hex").string()}).exitCode,
              0);
    const RunResult bin = box.Run({"--json", "crc", (box / "fw.bin").string()});
    const RunResult hex = box.Run({"--json", "crc", (box / "fw.hex").string()});
    const auto binJson = nlohmann::json::parse(bin.out);
    const auto hexJson = nlohmann::json::parse(hex.out);
    // The HEX gives the checksum of its decoded code, not of its text, so it must match the BIN of
    // the same image.
    EXPECT_EQ(binJson["crc"]["CRC"], hexJson["crc"]["CRC"]);

    // Padding with zeros up to the ROM size changes the checksum; a size below the code's is
    // refused.
    const RunResult padded =
        box.Run({"--json", "crc", (box / "fw.hex").string(), "--size", "0x4000"});
    ASSERT_EQ(padded.exitCode, 0);
    EXPECT_NE(nlohmann::json::parse(padded.out)["crc"]["CRC"], hexJson["crc"]["CRC"]);
    // The JSON "bytes" field reports the padded length, not the 300 bytes of code.
    EXPECT_EQ(nlohmann::json::parse(padded.out)["bytes"], 0x4000);
    // 16 is below the code's 300 bytes, so the size is refused as bad input.
    EXPECT_EQ(box.Run({"crc", (box / "fw.hex").string(), "--size", "16"}).exitCode, 2);
}

TEST(CliFrame, JsonObjectCarriesCommandResultChecksumsAndMessages) {
    CliSandbox box;
    CliSandbox::Write(box / "digits.txt", "123456789");
    const RunResult ok = box.Run({"--json", "crc", (box / "digits.txt").string()});
    ASSERT_EQ(ok.exitCode, 0);
    const auto object = nlohmann::json::parse(ok.out);
    EXPECT_EQ(object["command"], "crc");
    EXPECT_EQ(object["result"], "PASS");
    EXPECT_EQ(object["crc"]["CRC"], "0x31C3");
    EXPECT_TRUE(object["messages"].is_array());
    EXPECT_TRUE(object["duration"].is_number());

    // --json placed after the command's arguments is accepted too.
    const RunResult bad = box.Run({"crc", (box / "none.txt").string(), "--json"});
    EXPECT_EQ(bad.exitCode, 2);
    // A failed run still writes a parseable JSON object to stdout.
    const auto failed = nlohmann::json::parse(bad.out);
    EXPECT_EQ(failed["result"], "FAIL");
    ASSERT_FALSE(failed["messages"].empty());
    // The first message must name the missing file.
    EXPECT_NE(failed["messages"][0].get<std::string>().find("none.txt"), std::string::npos);
}

TEST(CliFrame, UsageErrorsExitTwoAndHelpExitsZero) {
    CliSandbox box;
    // No arguments, an unknown command, crc without a file, an unparseable --base and an unknown
    // --kind all count as usage errors.
    EXPECT_EQ(box.Run({}).exitCode, 2);
    EXPECT_EQ(box.Run({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(box.Run({"crc"}).exitCode, 2);
    EXPECT_EQ(box.Run({"convert", "a.bin", "b.hex", "--base", "zz"}).exitCode, 2);
    EXPECT_EQ(box.Run({"--kind", "XX", "list"}).exitCode, 2);
    // Help for the tool, for a command and for a nested command, plus --version, must each print
    // something and exit with 0.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"convert", "--help"},
                                                 {"desc", "encrypt", "--help"},
                                                 {"--version"}}) {
        const RunResult run = box.Run(args);
        EXPECT_EQ(run.exitCode, 0) << args.front();
        EXPECT_FALSE(run.out.empty());
    }
}

TEST(CliFrame, LogFileReceivesTheMessagesAndTheResult) {
    CliSandbox box;
    const RunResult run =
        box.Run({"--log", (box / "run.log").string(), "crc", (box / "none.bin").string()});
    EXPECT_EQ(run.exitCode, 2);
    const std::string log = CliSandbox::Slurp(box / "run.log");
    EXPECT_NE(log.find("none.bin"), std::string::npos);
    // The log ends with the same result word as stdout.
    EXPECT_EQ(LastLine(log), "FAIL");
}

}  // namespace
}  // namespace qk::test
