// qkprog program / read / verify and the FLASH project commands on the simulated instruments,
// each step its own process, the bench carried by the state file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

// Like the OTP helper, but it adds no `--kind`, so each test picks the instrument itself. It also
// passes the environment and standard input on to Run.
RunResult Sim(const CliSandbox& box, std::vector<std::string> args,
              const std::vector<std::string>& env = {}, const std::string& input = {}) {
    args.insert(args.begin(), {"--lang", "en", "--simulate=" + (box / "bench.state").string()});
    return box.Run(args, env, input);
}

// A 0x300-byte firmware for the 16 KiB ZF101, as a BIN and as a plain HEX.
std::string MakeFirmware(const CliSandbox& box) {
    // Byte i is 0x30 + i % 199, so the 0x300 (768) bytes run from 0x30 to 0xF6. None of them is
    // zero, unlike the erased reads checked later.
    std::string image(0x300, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(0x30 + i % 199);
    CliSandbox::Write(box / "fw.bin", image);
    // No `--base`: the plain HEX is converted with no base option.
    const RunResult convert =
        box.Run({"convert", (box / "fw.bin").string(), (box / "fw.hex").string()});
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    return image;
}

TEST(CliProgram, ProgrammedCodeReadsBackInALaterProcess) {
    // Each kind gets a fresh sandbox, so the EMUL and WR state files never mix.
    for (const char* kind : {"EMUL", "WR"}) {
        SCOPED_TRACE(kind);
        CliSandbox box;
        const std::string image = MakeFirmware(box);
        const RunResult program = Sim(box, {"--kind", kind, "--chip", "ZF101", "--json", "program",
                                            "--file", (box / "fw.hex").string()});
        ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
        const nlohmann::json result = nlohmann::json::parse(program.out);
        EXPECT_EQ(result["result"], "PASS");
        EXPECT_EQ(result["chip"], "ZF101");
        ASSERT_TRUE(result["crc"].contains("CODE CRC"));

        // The code CRC of the main window is the CRC of the code padded to the ROM size.
        const RunResult crc =
            box.Run({"--json", "crc", (box / "fw.hex").string(), "--size", "0x4000"});
        EXPECT_EQ(nlohmann::json::parse(crc.out)["crc"]["CRC"], result["crc"]["CODE CRC"]);

        // The read names no chip. It relies on the one program chose, carried over in the state
        // file.
        const RunResult read = Sim(
            box, {"--kind", kind, "read", "--out", (box / "back.bin").string(), "--size", "0x300"});
        ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
        EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), image);

        // "Verify" is a menu item of the emulator probe only.
        const RunResult verify =
            Sim(box, {"--kind", kind, "verify", "--file", (box / "fw.bin").string()});
        // The same verify that passes on EMUL is refused with usage exit code 2 on WR.
        EXPECT_EQ(verify.exitCode, std::string(kind) == "EMUL" ? 0 : 2) << verify.out << verify.err;
    }
}

TEST(CliProgram, VerifyAgainstOtherCodeFailsWithExitOne) {
    CliSandbox box;
    MakeFirmware(box);
    ASSERT_EQ(Sim(box, {"--kind", "EMUL", "--chip", "ZF101", "program", "--file",
                        (box / "fw.bin").string()})
                  .exitCode,
              0);
    // Same length as the programmed image but a single repeated byte, so the contents differ.
    CliSandbox::Write(box / "other.bin", std::string(0x300, '\x5A'));
    const RunResult verify =
        Sim(box, {"--kind", "EMUL", "verify", "--file", (box / "other.bin").string()});
    EXPECT_EQ(verify.exitCode, 1) << verify.out << verify.err;
    // `LastLine` is the final verdict line of the output, and it must say FAIL.
    EXPECT_EQ(LastLine(verify.out), "FAIL");
}

TEST(CliProgram, StepsChooseTheAutomaticSequence) {
    CliSandbox box;
    MakeFirmware(box);
    // `--steps erase` runs erase alone. The log must not reach "Start Program".
    const RunResult eraseOnly = Sim(box, {"--kind", "EMUL", "--chip", "ZF101", "program", "--file",
                                          (box / "fw.bin").string(), "--steps", "erase"});
    ASSERT_EQ(eraseOnly.exitCode, 0) << eraseOnly.out << eraseOnly.err;
    EXPECT_EQ(eraseOnly.out.find("Start Program"), std::string::npos) << eraseOnly.out;
    // Nothing was programmed: the chip still reads as erased.
    ASSERT_EQ(
        Sim(box, {"--kind", "EMUL", "read", "--out", (box / "back.bin").string(), "--size", "0x10"})
            .exitCode,
        0);
    // On this simulated chip erased cells read back as 0x00, so 16 zero bytes mean the erase ran
    // and nothing was written.
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), std::string(0x10, '\0'));

    // An unknown step name in the list is a usage error (exit code 2). The error output names the
    // bad token, "polish".
    const RunResult bad = Sim(box, {"--kind", "EMUL", "program", "--file",
                                    (box / "fw.bin").string(), "--steps", "erase,polish"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("polish"), std::string::npos);
}

TEST(CliProgram, AMissingOrBrokenCodeFileExitsTwo) {
    CliSandbox box;
    // `program` with no `--file` at all is a usage error.
    EXPECT_EQ(Sim(box, {"--kind", "EMUL", "--chip", "ZF101", "program"}).exitCode, 2);
    CliSandbox::Write(box / "bad.hex", ":10000000zz\n");
    // A missing file is named as missing; a broken one fails to open, named.
    struct Case {
        const char* name;
        std::string RunResult::*stream;
        std::string text;
    };
    const Case cases[] = {
        {"none.hex", &RunResult::err, "none.hex does not exist"},
        {"bad.hex", &RunResult::out,
         "Failed to open the program file: " + (box / "bad.hex").string()},
    };
    for (const auto& [name, stream, text] : cases) {
        SCOPED_TRACE(name);
        const RunResult run = Sim(
            box, {"--kind", "EMUL", "--chip", "ZF101", "program", "--file", (box / name).string()});
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        // `run.*stream` selects the member that the case's pointer names.
        EXPECT_NE((run.*stream).find(text), std::string::npos) << run.out << run.err;
    }
}

TEST(CliProgram, AHexFileCutShortIsRefusedByEveryCommandNamingTheLine) {
    CliSandbox box;
    MakeFirmware(box);
    // The first 30 of its 50 lines, as `head -n 30 fw.hex` leaves them.
    const std::string whole = CliSandbox::Slurp(box / "fw.hex");
    size_t end = 0;
    // After the loop, `end` is the offset just past the 30th newline.
    for (int line = 0; line < 30; ++line) end = whole.find('\n', end) + 1;
    ASSERT_NE(whole.find('\n', end), std::string::npos) << "the cut must lose lines";
    const std::string cut = (box / "cut.hex").string();
    CliSandbox::Write(cut, whole.substr(0, end));
    const std::string out = (box / "out.bin").string();

    struct Step {
        const char* what;
        std::vector<std::string> args;
    };
    // All three commands read the cut file and must fail in the same way.
    const Step steps[] = {
        {"program", {"--kind", "EMUL", "--chip", "ZF101", "program", "--file", cut}},
        {"crc", {"crc", cut}},
        {"convert", {"convert", cut, out}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const RunResult run = Sim(box, step.args);
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(cut + ": line 31: no end-of-file record"),
                  std::string::npos)
            << run.out << run.err;
        EXPECT_EQ(LastLine(run.out), "FAIL");
    }
    // The failed convert left no partial output file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
    // Nothing of the cut file reached the chip.
    const RunResult read = Sim(box, {"--kind", "EMUL", "--chip", "ZF101", "read", "--out",
                                     (box / "back.bin").string(), "--size", "0x10"});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin"), std::string(0x10, '\0'));
}

// The chip CRC a read logs ("MCU    CRC: 0x....").
std::string ReadChipCrc(const RunResult& read) {
    // With `allow_exceptions` false, bad JSON gives a discarded value instead of an exception. The
    // helper then returns an empty string, which fails the caller's comparison and prints the
    // output.
    const nlohmann::json object = nlohmann::json::parse(read.out, nullptr, false);
    if (object.is_discarded()) return {};
    for (const auto& message : object["messages"]) {
        const std::string text = message;
        const size_t at = text.find("MCU    CRC: ");
        // 12 is the length of "MCU    CRC: " (three letters, four spaces, "CRC:", one space). The
        // six characters after it are "0x" and four digits, for example "0x1A2B".
        if (at != std::string::npos) return text.substr(at + 12, 6);
    }
    return {};
}

TEST(CliProgram, AChipWithADataAreaTakesCodeAndEepromFiles) {
    CliSandbox box;
    MakeFirmware(box);
    std::string eeprom(128, '\0');
    // Byte i is 0xE0 ^ i, so 0xE0 at i = 0, 0xFF at i = 0x1F and 0xC0 at i = 0x20.
    for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<char>(0xE0 ^ i);
    CliSandbox::Write(box / "ee.bin", eeprom);
    // The code file comes first and the EEPROM file second, in the same order as the `--data-type`
    // answers used below.
    const std::vector<std::string> files = {"--file", (box / "fw.hex").string(), "--file",
                                            (box / "ee.bin").string()};

    // The CODE/EEPROM question needs its answer.
    std::vector<std::string> unanswered = {"--kind", "EMUL", "--chip", "ZF105", "program"};
    unanswered.insert(unanswered.end(), files.begin(), files.end());
    // ZF105 has a data area, so two files with no `--data-type` are refused with exit code 2, and
    // stderr names the option.
    const RunResult refused = Sim(box, unanswered);
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("--data-type"), std::string::npos) << refused.err;

    // The probe programs both files directly; the programmer from a project made of them.
    const std::string project = (box / "data.qkf").string();
    // Project creation is given no `--kind`. The ZM501 project bundles both files, answered code
    // then eeprom.
    std::vector<std::string> create = {"--chip", "ZM501",   "--data-type", "code", "--data-type",
                                       "eeprom", "project", "create",      "-o",   project};
    create.insert(create.end(), files.begin(), files.end());
    const RunResult made = Sim(box, create);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

    struct Case {
        const char* kind;
        const char* chip;
        std::vector<std::string> args;
    };
    std::vector<std::string> direct = {"--chip",      "ZF105",  "--data-type", "code",
                                       "--data-type", "eeprom", "--json",      "program"};
    direct.insert(direct.end(), files.begin(), files.end());
    // EMUL programs ZF105 from the two files directly; WR programs ZM501 from the project file.
    const Case cases[] = {
        {"EMUL", "ZF105", direct},
        {"WR", "ZM501", {"--json", "program", "--project", project}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> args = {"--kind", c.kind};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult program = Sim(box, args);
        ASSERT_EQ(program.exitCode, 0) << program.out << program.err;
        const nlohmann::json result = nlohmann::json::parse(program.out);
        // The MCU CRC from program's JSON must equal the one a later read logs. Because that CRC
        // covers the EEPROM too, a wrong EEPROM image would change it.
        const std::string chipCrc = result["crc"]["MCU CRC"];
        // The chip CRC covers the EEPROM: a chip read back gives the project's.
        const RunResult read = Sim(box, {"--kind", c.kind, "--chip", c.chip, "--json", "read"});
        ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
        EXPECT_EQ(ReadChipCrc(read), chipCrc) << read.out;
    }
}

TEST(CliProject, CreateInfoAndDownloadCountedAgainstItsLimit) {
    CliSandbox box;
    MakeFirmware(box);
    const std::string project = (box / "line.qkf").string();
    // `--password -` takes the password from standard input. The download limit is 3 and the burn
    // limit is 5000.
    const RunResult create =
        Sim(box,
            {"--chip", "ZF101", "project", "create", "--file", (box / "fw.hex").string(), "-o",
             project, "--download-limit", "3", "--burn-limit", "5000", "--password", "-"},
            {}, "1A2B3C4D\n");
    ASSERT_EQ(create.exitCode, 0) << create.out << create.err;

    const RunResult info = Sim(box, {"--json", "project", "info", project});
    ASSERT_EQ(info.exitCode, 0) << info.out << info.err;
    const nlohmann::json object = nlohmann::json::parse(info.out);
    EXPECT_EQ(object["chip"], "ZF101");
    EXPECT_EQ(object["restrictions"]["downloadLimit"], 3);
    EXPECT_EQ(object["restrictions"]["burnLimit"], 5000);
    EXPECT_EQ(object["restrictions"]["password"], true);
    EXPECT_EQ(info.out.find("1A2B3C4D"), std::string::npos);

    // Downloads one to three report 2, 1 and 0 left. Each one is a separate process, so the count
    // lives in the state file.
    for (int left = 2; left >= 0; --left) {
        SCOPED_TRACE(left);
        const RunResult download = Sim(box, {"--kind", "WR", "download", "--project", project});
        ASSERT_EQ(download.exitCode, 0) << download.out << download.err;
        EXPECT_NE(
            download.out.find("limited to 3 times; downloads left: " + std::to_string(left) + "."),
            std::string::npos)
            << download.out;
    }
    // The fourth download is over the limit and ends with exit code 1, a failed operation rather
    // than a usage error.
    const RunResult fourth = Sim(box, {"--kind", "WR", "download", "--project", project});
    EXPECT_EQ(fourth.exitCode, 1) << fourth.out << fourth.err;
    EXPECT_NE(fourth.out.find("The number of downloads has exceeded the maximum limit 3"),
              std::string::npos)
        << fourth.out;
}

TEST(CliProject, QuestionsWithoutTheirAnswerFailAndNameTheOption) {
    CliSandbox box;
    MakeFirmware(box);
    const std::string project = (box / "bound.qkf").string();
    // Binding the project to a U_ID without a password needs confirmation. Without `--yes` the
    // command ends with exit code 2 and writes no project file.
    const std::vector<std::string> create = {"--chip",     "ZF101",
                                             "project",    "create",
                                             "--file",     (box / "fw.bin").string(),
                                             "-o",         project,
                                             "--bind-uid", "514B57520001202612160001"};
    // U_IDs without a password ask for confirmation.
    const RunResult unanswered = Sim(box, create);
    EXPECT_EQ(unanswered.exitCode, 2);
    EXPECT_NE(unanswered.err.find("--yes"), std::string::npos) << unanswered.err;
    EXPECT_FALSE(std::filesystem::exists(project));

    std::vector<std::string> confirmed = create;
    // `--yes` is put at the front, among the options before the command.
    confirmed.insert(confirmed.begin(), "--yes");
    ASSERT_EQ(Sim(box, confirmed).exitCode, 0);

    // "12 34" is refused as a U_ID with exit code 2, and stderr names `--bind-uid`.
    const RunResult badUid = Sim(box, {"project", "create", "--file", (box / "fw.bin").string(),
                                       "-o", (box / "x.qkf").string(), "--bind-uid", "12 34"});
    EXPECT_EQ(badUid.exitCode, 2);
    EXPECT_NE(badUid.err.find("--bind-uid"), std::string::npos);
}

}  // namespace
}  // namespace qk::test
