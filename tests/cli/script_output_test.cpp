// What a script reads from qkprog: standard output line by line for a chip of every family, the
// JSON object of every ending (usage errors included), and refusals that name their cause.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

RunResult Sim(const CliSandbox& box, std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--lang", "en", "--simulate=" + (box / "bench.state").string(), "--kind", "EMUL"});
    return box.Run(args);
}

nlohmann::json Json(const RunResult& run) {
    nlohmann::json object = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(object.is_discarded()) << run.out << run.err;
    return object;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// A log line "hh:mm:ss text".
bool IsStamped(const std::string& line) {
    return line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ';
}

// A BIN file every family's chip takes: small words, so a 14-bit OTP chip loads them too.
std::string CodeFile(const CliSandbox& box) {
    std::string image;
    for (unsigned n = 0; n < 0x200; ++n) {
        const unsigned word = (n * 29 + 7) & 0x0FFF;
        image += static_cast<char>(word & 0xFF);
        image += static_cast<char>(word >> 8);
    }
    CliSandbox::Write(box / "code.bin", image);
    return (box / "code.bin").string();
}

struct FamilyCase {
    const char* chip;
    // A chip of another family, remembered from an earlier run.
    const char* remembered;
    // The information rows that close a passed program, in order.
    std::vector<std::string> rows;
};

const std::vector<FamilyCase> kFamilies = {
    {"ZF101", "QKV105", {"CODE CRC", "MCU CRC", "QKF CRC", "FLASH SIZE"}},
    {"ZO101", "ZF105", {"CODE CRC", "MCU CRC", "QK CRC", "FLASH SIZE"}},
    {"ZA101", "ZF105", {"CODE CRC", "MCU CRC", "QK CRC", "FLASH SIZE"}},
    {"QK32F030", "ZF105", {"CODE CRC", "MCU CRC", "ARX CRC", "FLASH SIZE"}},
    {"QKV105", "ZF105", {"CODE CRC", "MCU CRC", "RVX CRC"}},
};

TEST(CliScriptOutput, ProgramPrintsTheChipsOwnLinesOnlyForEveryFamily) {
    for (const FamilyCase& c : kFamilies) {
        SCOPED_TRACE(c.chip);
        CliSandbox box;
        const std::string code = CodeFile(box);
        ASSERT_EQ(Sim(box, {"--chip", c.remembered, "info"}).exitCode, 0);

        const RunResult run = Sim(box, {"--chip", c.chip, "--yes", "program", "--accept-options",
                                        "--file", code});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = Lines(run.out);
        // The FLASH chip's option checksums once, as its log shows them after the load; then
        // the operation's log, the information rows and the result.
        size_t at = 0;
        if (std::string(c.chip) == "ZF101") {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_TRUE(StartsWith(lines[0], "OPTION0 CRC: 0x")) << lines[0];
            EXPECT_TRUE(StartsWith(lines[1], "OPTION1 CRC: 0x")) << lines[1];
            at = 2;
        }
        ASSERT_GE(lines.size(), at + c.rows.size() + 1) << run.out;
        const size_t rowsAt = lines.size() - 1 - c.rows.size();
        for (size_t i = at; i < rowsAt; ++i) EXPECT_TRUE(IsStamped(lines[i])) << lines[i];
        EXPECT_GT(rowsAt, at) << "no log of the operation:\n" << run.out;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_TRUE(StartsWith(lines[rowsAt + i], c.rows[i] + ": 0x")) << lines[rowsAt + i];
        }
        EXPECT_EQ(lines.back(), "PASS");

        const RunResult quiet = Sim(box, {"--chip", c.chip, "--yes", "--quiet", "verify",
                                          "--accept-options", "--file", code});
        EXPECT_EQ(quiet.out, quiet.exitCode == 0 ? "PASS\n" : "FAIL\n") << quiet.err;
        const RunResult quietInfo = Sim(box, {"--chip", c.chip, "--quiet", "info"});
        EXPECT_EQ(quietInfo.exitCode, 0) << quietInfo.err;
        EXPECT_EQ(quietInfo.out, "PASS\n");
    }
}

TEST(CliScriptOutput, AProjectOfAnotherFamilyLoadsOnlyItsOwnChip) {
    CliSandbox box;
    const std::string code = CodeFile(box);
    const std::string project = (box / "line8.qkf").string();
    ASSERT_EQ(Sim(box, {"--chip", "ZF101", "project", "create", "--file", code, "-o", project})
                  .exitCode,
              0);
    ASSERT_EQ(Sim(box, {"--chip", "QKV105", "info"}).exitCode, 0);

    const RunResult run = Sim(box, {"program", "--project", project});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    size_t optionLines = 0;
    for (const std::string& line : lines) optionLines += StartsWith(line, "OPTION0 CRC") ? 1 : 0;
    EXPECT_EQ(optionLines, 1u) << run.out;
    EXPECT_EQ(lines.back(), "PASS");
}

TEST(CliScriptOutput, AFailurePrintsNoChecksumRows) {
    CliSandbox box;
    const std::string code = CodeFile(box);
    // The simulated probe leaves the bus in the middle of the program.
    std::vector<std::string> args = {"--lang",  "en",        "--simulate", "--kind",
                                      "EMUL",   "--chip",    "ZF101",      "program",
                                      "--file", code};
    const RunResult run = box.Run(args, {"QK_SIM_FAULT=unplug@20"});
    ASSERT_NE(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("CODE CRC"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FLASH SIZE"), std::string::npos) << run.out;
    EXPECT_EQ(LastLine(run.out), "FAIL");

    args.insert(args.begin(), "--json");
    const nlohmann::json object = Json(box.Run(args, {"QK_SIM_FAULT=unplug@20"}));
    EXPECT_TRUE(object["crc"].empty()) << object.dump();
    EXPECT_FALSE(object.contains("info")) << object.dump();
}

TEST(CliScriptOutput, JsonReportsWhatWasDone) {
    CliSandbox box;
    const std::string code = CodeFile(box);
    ASSERT_EQ(Sim(box, {"--chip", "ZF102", "info"}).exitCode, 0);

    // An unknown model is an error that names it, not the chip remembered from before.
    const RunResult unknown = Sim(box, {"--json", "--chip", "ZF999", "info"});
    EXPECT_EQ(unknown.exitCode, 2);
    nlohmann::json object = Json(unknown);
    EXPECT_EQ(object["chip"], "ZF999");
    EXPECT_EQ(object["exitCode"], 2);
    EXPECT_EQ(object["messages"], nlohmann::json::array(
                                      {"unknown chip model ZF999; `qkprog chips` lists them"}));
    const RunResult plain = Sim(box, {"--chip", "ZF999", "program", "--file", code});
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_EQ(plain.out, "FAIL\n");
    EXPECT_EQ(plain.err, "unknown chip model ZF999; `qkprog chips` lists them\n");

    // A command refused before it chose a chip names the chip it was asked for.
    object = Json(Sim(box, {"--json", "--chip", "ZF101", "program"}));
    EXPECT_EQ(object["chip"], "ZF101");
    EXPECT_EQ(object["exitCode"], 2);
    object = Json(Sim(box, {"--json", "program"}));
    EXPECT_TRUE(object["chip"].is_null()) << object.dump();

    // The range read is the range asked for, at the chip's own addresses.
    ASSERT_EQ(Sim(box, {"--chip", "QK32F030", "program", "--accept-options", "--file", code})
                  .exitCode,
              0);
    object = Json(Sim(box, {"--json", "--chip", "QK32F030", "read", "--address", "0x08000010",
                            "--size", "0x20"}));
    EXPECT_EQ(object["exitCode"], 0) << object.dump();
    EXPECT_EQ(object["address"], 0x08000010);
    EXPECT_EQ(object["size"], 0x20);
    object = Json(Sim(box, {"--json", "--chip", "ZF101", "read", "--address", "0x10"}));
    EXPECT_EQ(object["address"], 0x10) << object.dump();
    EXPECT_EQ(object["size"], 0x4000 - 0x10);
    // A FLASH chip's code starts at 0: an ARM address is outside what was read.
    object = Json(Sim(box, {"--json", "--chip", "ZF101", "read", "--address", "0x08000000"}));
    EXPECT_EQ(object["exitCode"], 2) << object.dump();
    EXPECT_FALSE(object.contains("address")) << object.dump();
    // The OTP and MTP instruments read the whole chip: a range is refused, not ignored.
    object = Json(Sim(box, {"--json", "--chip", "ZO101", "read", "--size", "4"}));
    EXPECT_EQ(object["exitCode"], 2) << object.dump();
    EXPECT_FALSE(object.contains("size")) << object.dump();
}

TEST(CliScriptOutput, UsageErrorsWithJsonAreOneJsonObject) {
    CliSandbox box;
    struct Case {
        std::vector<std::string> args;
        const char* command;
        const char* message;  // a part of the parser's message
    };
    const std::vector<Case> cases = {
        {{"--json", "program", "--flie", "fw.hex"}, "program", "--flie"},
        {{"program", "--json", "--kind", "USB"}, "program", "USB"},
        {{"--json", "read", "--size", "lots"}, "read", "lots"},
        {{"--json"}, "", "subcommand"},
    };
    for (const Case& c : cases) {
        const RunResult run = box.Run(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        const nlohmann::json object = Json(run);
        EXPECT_EQ(object["command"], c.command);
        EXPECT_EQ(object["result"], "FAIL");
        EXPECT_EQ(object["exitCode"], 2);
        ASSERT_EQ(object["messages"].size(), 1u) << run.out;
        EXPECT_NE(std::string(object["messages"][0]).find(c.message), std::string::npos)
            << run.out;
    }
    // Without --json the parser's own text stays on standard error.
    const RunResult plain = box.Run({"program", "--flie", "fw.hex"});
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_EQ(plain.out, "");
    EXPECT_NE(plain.err.find("--flie"), std::string::npos);
}

TEST(CliScriptOutput, ChipGivenWithAProjectForAnotherChipIsRefused) {
    CliSandbox box;
    const std::string code = CodeFile(box);
    const std::string project = (box / "line8.qkf").string();
    ASSERT_EQ(Sim(box, {"--chip", "ZF101", "project", "create", "--file", code, "-o", project})
                  .exitCode,
              0);

    const RunResult mismatch =
        Sim(box, {"--json", "--chip", "ZF102", "program", "--project", project});
    EXPECT_EQ(mismatch.exitCode, 2) << mismatch.out;
    const nlohmann::json object = Json(mismatch);
    EXPECT_EQ(object["chip"], "ZF102");
    const std::string message = object["messages"].back();
    EXPECT_NE(message.find("ZF101"), std::string::npos) << message;
    EXPECT_NE(message.find("--chip"), std::string::npos) << message;
    for (const auto& line : object["messages"]) {
        EXPECT_EQ(std::string(line).find("Program Success"), std::string::npos) << line;
    }

    // The chip the project names, or none at all, runs it.
    for (const std::vector<std::string>& chip :
         {std::vector<std::string>{"--chip", "ZF101"}, std::vector<std::string>{}}) {
        std::vector<std::string> args = chip;
        args.insert(args.end(), {"--json", "program", "--project", project});
        const nlohmann::json done = Json(Sim(box, args));
        EXPECT_EQ(done["exitCode"], 0) << done.dump();
        EXPECT_EQ(done["chip"], "ZF101");
    }
}

TEST(CliScriptOutput, MessagesSayWhatIsWrong) {
    CliSandbox box;
    const std::string code = CodeFile(box);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* err;  // a part of standard error
    };
    const std::string missing = (box / "nothere.qkf").string();
    const std::vector<Case> cases = {
        {{"--lang", "en", "project", "info", code}, 2, "code.bin: not a project file"},
        {{"--lang", "en", "project", "info", missing}, 2, "nothere.qkf does not exist"},
        {{"--lang", "en", "--chip", "ZF101", "program", "--project", missing},
         2,
         "nothere.qkf does not exist"},
        // No instrument (no USB one in a test, no simulator): the listing says so and passes;
        // a command that needs one ends with exit code 3.
        {{"--lang", "en", "list"}, 0, "No instrument was found"},
        {{"--lang", "en", "--chip", "ZF101", "uid"}, 3, ""},
        {{"--lang", "en", "check-update"},
         1,
         "setting.ini names no web site"},
    };
    for (const Case& c : cases) {
        const RunResult run = box.Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << run.out << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(LastLine(run.out), c.exitCode == 0 ? "PASS" : "FAIL") << run.out;
    }
}

TEST(CliScriptOutput, DescriptionCommandsEndWithTheResultLine) {
    CliSandbox box;
    const std::string sealed = std::string(BinDir()) + "/DEV/FLASH/ZF101.dll";
    const RunResult decrypt = box.Run({"desc", "decrypt", sealed, (box / "plain.ini").string()});
    ASSERT_EQ(decrypt.exitCode, 0) << decrypt.err;
    EXPECT_EQ(decrypt.out, "PASS\n");
    const RunResult encrypt = box.Run(
        {"desc", "encrypt", (box / "plain.ini").string(), (box / "again.dll").string()});
    EXPECT_EQ(encrypt.out, "PASS\n") << encrypt.err;
    // To standard output the text stays as it is; the result line goes to standard error.
    const RunResult toStdout = box.Run({"desc", "decrypt", sealed, "-"});
    EXPECT_EQ(toStdout.out, CliSandbox::Slurp(box / "plain.ini"));
    EXPECT_EQ(toStdout.err, "PASS\n");
    const RunResult broken = box.Run({"desc", "decrypt", (box / "plain.ini").string(), "-"});
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_EQ(LastLine(broken.err), "FAIL");
}

}  // namespace
}  // namespace qk::test
