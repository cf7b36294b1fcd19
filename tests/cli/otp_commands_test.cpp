// qkprog with OTP and MTP chips on the simulated instruments, each step its own process, the
// bench (and the chip in the socket) carried by the state file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

// Prepends the options every OTP step shares: English output, the sandbox's own state file and the
// EMUL instrument. `args` is taken by value, so the caller's vector is not changed.
RunResult Sim(const CliSandbox& box, std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--lang", "en", "--simulate=" + (box / "bench.state").string(), "--kind", "EMUL"});
    return box.Run(args);
}

// `words` little-endian 14-bit words starting from `seed`, as a BIN image.
std::string Words(size_t words, unsigned seed) {
    std::string image;
    for (size_t n = 0; n < words; ++n) {
        // The mask keeps 14 bits. For example, n = 1 and seed = 1 give 30, which is stored as
        // 0x1E, 0x00. The high byte is therefore at most 0x3F.
        const unsigned word = (n * 29 + seed) & 0x3FFF;
        image += static_cast<char>(word & 0xFF);
        image += static_cast<char>(word >> 8);
    }
    return image;
}

// Writes the image as BIN and converts it to HEX.
std::string HexOf(const CliSandbox& box, const std::string& name, const std::string& image) {
    // Returns the HEX path, not the image. A failed conversion is reported through EXPECT and the
    // path is still returned.
    CliSandbox::Write(box / (name + ".bin"), image);
    const std::string hex = (box / (name + ".hex")).string();
    const RunResult convert = box.Run({"convert", (box / (name + ".bin")).string(), hex});
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    return hex;
}

TEST(CliOtp, InfoShowsTheFourChecksumRows) {
    CliSandbox box;
    // Each of the two chips must show all four checksum rows in its info output. A chip that fails
    // to start stops the test.
    for (const char* chip : {"ZO101", "ZA201"}) {
        const RunResult info = Sim(box, {"--chip", chip, "info"});
        ASSERT_EQ(info.exitCode, 0) << info.out << info.err;
        for (const char* row : {"CODE CRC", "MCU CRC", "QK CRC", "FLASH SIZE"}) {
            EXPECT_NE(info.out.find(row), std::string::npos) << chip << " " << row;
        }
    }
}

TEST(CliOtp, OneTimeChipTakesOneProgramUntilANewChipIsInserted) {
    CliSandbox box;
    // 0x400 words make 0x800 bytes. Seeds 1 and 2 make two different images of the same size.
    const std::string a = Words(0x400, 1);
    const std::string aHex = HexOf(box, "a", a);
    const std::string bHex = HexOf(box, "b", Words(0x400, 2));

    const RunResult first = Sim(box, {"--chip", "ZO101", "program", "--file", aHex});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const RunResult read =
        Sim(box, {"--chip", "ZO101", "read", "--out", (box / "back.bin").string()});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), a);

    // A second program on the same one-time chip ends with exit code 1 and an "Err." line rather
    // than a usage error.
    const RunResult again = Sim(box, {"--chip", "ZO101", "program", "--file", bHex});
    EXPECT_EQ(again.exitCode, 1) << again.out << again.err;
    EXPECT_NE(again.out.find("Err."), std::string::npos) << again.out;
    // The log says what to do: a new chip.
    EXPECT_NE(again.out.find("qkprog sim new-chip"), std::string::npos) << again.out;

    // `sim new-chip` replaces the chip in the socket inside the state file, and the same file then
    // programs again.
    ASSERT_EQ(Sim(box, {"--chip", "ZO101", "sim", "new-chip"}).exitCode, 0);
    const RunResult fresh = Sim(box, {"--chip", "ZO101", "program", "--file", bHex});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.out << fresh.err;

    // The refused attempt still counts: three programs in total (first, refused, fresh), of which
    // two succeeded.
    const RunResult stats = Sim(box, {"--chip", "ZO101", "stats"});
    EXPECT_EQ(stats.exitCode, 0) << stats.out << stats.err;
    EXPECT_NE(stats.out.find("Total number of program: 3, number of successful program: 2"),
              std::string::npos)
        << stats.out;
}

// ZO201 is a 16-bit chip: 0x3FFF is a program word there and goes into the chip as it is.
TEST(CliOtp, SixteenBitChipReadsBackTheFileWithItsWords3FFF) {
    CliSandbox box;
    std::string image;
    for (size_t n = 0; n < 0x1000; ++n) {
        // Odd words are 0x3FFF. Even words follow (n*0x301 + 7) & 0xFFFF, for example 7 at n = 0
        // and 0x609 at n = 2. Half of the image is therefore 0x3FFF words, which must come back
        // unchanged.
        const unsigned word = n % 2 == 1 ? 0x3FFF : (n * 0x301 + 7) & 0xFFFF;
        image += static_cast<char>(word & 0xFF);
        image += static_cast<char>(word >> 8);
    }
    const std::string hex = HexOf(box, "a", image);
    const RunResult program = Sim(box, {"--chip", "ZO201", "program", "--file", hex});
    ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    const RunResult read =
        Sim(box, {"--chip", "ZO201", "read", "--out", (box / "back.bin").string()});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), image);
}

TEST(CliOtp, MtpChipIsProgrammedAgainAndReadsTheSecondImage) {
    CliSandbox box;
    const std::string aHex = HexOf(box, "a", Words(0x800, 3));
    const std::string b = Words(0x800, 4);
    const std::string bHex = HexOf(box, "b", b);
    for (const std::string& file : {aHex, bHex}) {
        // `--data-type code` answers the CODE/EEPROM choice for ZA102 on both runs. The read
        // afterwards must match the second image, not the first.
        const RunResult program =
            Sim(box, {"--chip", "ZA102", "--data-type", "code", "program", "--file", file});
        ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
    }
    const RunResult read =
        Sim(box, {"--chip", "ZA102", "read", "--out", (box / "back.bin").string()});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), b);

    // A chip with EEPROM asks CODE or EEPROM; without --data-type the question names the option.
    const RunResult unanswered = Sim(box, {"--chip", "ZA201", "program", "--file", aHex});
    // Exit code 2 marks a question left unanswered, as opposed to exit code 1 for a failed chip
    // operation.
    EXPECT_EQ(unanswered.exitCode, 2);
    EXPECT_NE((unanswered.out + unanswered.err).find("--data-type"), std::string::npos);
}

TEST(CliOtp, ProjectCreateKeepsRestrictionsOnlyWithABurnLimit) {
    CliSandbox box;
    const std::string aHex = HexOf(box, "a", Words(0x400, 5));
    const std::string project = (box / "p.qk").string();
    // A password with no burn limit is refused with exit code 2, and the message mentions the burn
    // limit.
    const RunResult refused = Sim(box, {"--chip", "ZO101", "project", "create", "--file", aHex,
                                        "-o", project, "--password", "1234ABCD"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE((refused.out + refused.err).find("burn limit"), std::string::npos);

    const RunResult create =
        Sim(box, {"--chip", "ZO101", "--json", "project", "create", "--file", aHex, "-o", project,
                  "--password", "1234ABCD", "--burn-limit", "100", "--download-limit", "2"});
    ASSERT_EQ(create.exitCode, 0) << create.out << create.err;
    const RunResult info = Sim(box, {"--chip", "ZO101", "--json", "project", "info", project});
    ASSERT_EQ(info.exitCode, 0) << info.out << info.err;
    // `project info` reports the password only as a true/false flag. The check below makes sure
    // its text never appears in the output.
    const nlohmann::json result = nlohmann::json::parse(info.out);
    EXPECT_EQ(result["restrictions"]["burnLimit"], 100);
    EXPECT_EQ(result["restrictions"]["downloadLimit"], 2);
    EXPECT_EQ(result["restrictions"]["password"], true);
    EXPECT_EQ(info.out.find("1234ABCD"), std::string::npos);
}

TEST(CliOtp, LeavingProductionModeAsksForThePasswordAndServiceModeForTheAccessCode) {
    CliSandbox box;
    const std::string aHex = HexOf(box, "a", Words(0x400, 3));
    const std::string project = (box / "p.qk").string();
    ASSERT_EQ(Sim(box, {"--chip", "ZO101", "project", "create", "--file", aHex, "-o", project,
                        "--password", "1234ABCD", "--burn-limit", "10"})
                  .exitCode,
              0);
    // Each case gives a mode, the code typed for it and the refusal text expected. The first case
    // of each mode is wrong by one character.
    const struct {
        const char* mode;
        const char* answer;
        const char* refusal;  // null: the mode is taken
    } cases[] = {
        {"rd", "1234ABCE", "Password is wrong!"},
        {"rd", "1234ABCD", nullptr},
        // The shipped setting.ini opens Service Mode with the documented sample code.
        {"service", "QKSERV02", "Wrong password!"},
        {"service", "QKSERV01", nullptr},
    };
    for (const auto& c : cases) {
        // Each case is a separate process on the same project, so a taken mode from one case is
        // not passed to the next.
        const RunResult run = Sim(box, {"--chip", "ZO101", "--mode", c.mode, "--password", c.answer,
                                        "--json", "info", "--project", project});
        const nlohmann::json result = nlohmann::json::parse(run.out);
        if (c.refusal != nullptr) {
            EXPECT_EQ(result["result"], "FAIL") << c.mode << " " << c.answer;
            EXPECT_NE(run.out.find(c.refusal), std::string::npos) << run.out;
            // A refused mode leaves no "mode" key in the JSON, and the result is FAIL.
            EXPECT_FALSE(result.contains("mode")) << run.out;
        } else {
            EXPECT_EQ(result["result"], "PASS") << run.out << run.err;
            EXPECT_EQ(result["mode"], c.mode) << run.out;
        }
        // Whether accepted or refused, the typed code is never echoed in the output.
        EXPECT_EQ(run.out.find(c.answer), std::string::npos) << run.out;
    }
}

TEST(CliOtp, ServiceHashPrintsTheSettingLineForTheCodeGiven) {
    CliSandbox box;
    // `--password -` reads the code from standard input (Run's third argument). The output must
    // start with the setting line in Argon2id's `$argon2id$` encoded form.
    const RunResult made = box.Run({"service-hash", "--password", "-"}, {}, "Bench-7\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // `rfind(prefix, 0) == 0` is the starts-with test: it only looks for the prefix at offset 0.
    EXPECT_EQ(made.out.rfind("ServiceAccessHash=$argon2id$", 0), 0u) << made.out;
    EXPECT_EQ(made.out.find("Bench-7"), std::string::npos);
    // Without `--password` the command ends with exit code 2 and names the option it needs.
    const RunResult none = box.Run({"--lang", "en", "service-hash"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE((none.out + none.err).find("--password"), std::string::npos);
}

}  // namespace
}  // namespace qk::test
