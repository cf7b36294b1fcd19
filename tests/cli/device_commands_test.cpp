// qkprog device commands on the simulated WR and EMUL, run as processes; the state file carries
// the simulated bench from one process to the next.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

// Runs qkprog in English on the simulated bench kept in the sandbox's state file.
RunResult Sim(const CliSandbox& box, std::vector<std::string> args,
              const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), {"--lang", "en", "--simulate=" + (box / "bench.state").string()});
    return box.Run(args, env);
}

nlohmann::json Json(const RunResult& run) {
    nlohmann::json object = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(object.is_discarded()) << run.out << run.err;
    return object;
}

TEST(CliDevice, ListNamesEveryInstrumentAsThePortListDoes) {
    CliSandbox box;
    const RunResult run = Sim(box, {"--json", "list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json object = Json(run);
    std::vector<std::string> names;
    for (const auto& entry : object["instruments"]) names.push_back(entry["name"]);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("QK-Programmer#", 0), 0u) << names[0];
    EXPECT_EQ(names[1], "QK-Debugger");
}

TEST(CliDevice, ListingsPrintOnlyWhatBelongsToThem) {
    // The last chip's description is loaded at every start; its checksum lines belong to the
    // commands that work on a chip.
    CliSandbox box;
    ASSERT_EQ(Sim(box, {"--chip", "ZF105", "info"}).exitCode, 0);
    const RunResult list = Sim(box, {"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> lines;
    std::istringstream text(list.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << list.out;
    EXPECT_EQ(lines[0].rfind("WR\t", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("EMUL\t", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "PASS");

    const RunResult chips = Sim(box, {"--json", "chips"});
    ASSERT_EQ(chips.exitCode, 0) << chips.err;
    EXPECT_EQ(chips.out.front(), '{') << chips.out;
    EXPECT_TRUE(Json(chips)["messages"].empty());

    // A chip command keeps them, in quiet and JSON modes only among the JSON messages.
    const RunResult quiet = Sim(box, {"--quiet", "info"});
    EXPECT_EQ(quiet.out.find("OPTION0 CRC"), std::string::npos) << quiet.out;
    const RunResult info = Sim(box, {"--json", "info"});
    EXPECT_EQ(info.out.front(), '{') << info.out;
    bool logged = false;
    const nlohmann::json infoObject = Json(info);
    for (const auto& message : infoObject["messages"]) {
        logged |= std::string(message).rfind("OPTION0 CRC:", 0) == 0;
    }
    EXPECT_TRUE(logged) << info.out;
}

TEST(CliDevice, ChipsListsTheCatalogueAndRefusesAnUnknownFamily) {
    CliSandbox box;
    const RunResult flash = Sim(box, {"--json", "chips", "--family", "flash"});
    ASSERT_EQ(flash.exitCode, 0) << flash.err;
    const nlohmann::json chips = Json(flash)["chips"];
    ASSERT_FALSE(chips.empty());
    for (const auto& chip : chips) EXPECT_EQ(chip["family"], "FLASH");
    EXPECT_EQ(chips[0]["model"], "ZF101");

    const RunResult unknown = Sim(box, {"chips", "--family", "Z80"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("Z80"), std::string::npos);
}

TEST(CliDevice, InfoShowsTheInformationListOfTheChosenChip) {
    CliSandbox box;
    const RunResult run = Sim(box, {"--json", "--chip", "ZF101", "info"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const nlohmann::json object = Json(run);
    EXPECT_EQ(object["chip"], "ZF101");
    EXPECT_EQ(object["family"], "FLASH");
    EXPECT_EQ(object["info"]["FLASH SIZE"], "0x4000");
    for (const char* crc : {"CODE CRC", "MCU CRC", "QKF CRC"}) {
        const std::string value = object["crc"][crc];
        EXPECT_EQ(value.size(), 6u) << crc;
    }

    // A 64 KiB chip shows its whole size, not the size cut to 16 bits.
    EXPECT_EQ(Json(Sim(box, {"--json", "--chip", "ZT203", "info"}))["info"]["FLASH SIZE"],
              "0x10000");

    // The chip chosen last is remembered in the profile, as the chip dialog does.
    EXPECT_EQ(Json(Sim(box, {"--json", "--chip", "ZF102", "info"}))["chip"], "ZF102");
    EXPECT_EQ(Json(Sim(box, {"--json", "info"}))["chip"], "ZF102");

    const RunResult unknown = Sim(box, {"--chip", "NOPE1", "info"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("NOPE1"), std::string::npos);
}

TEST(CliDevice, UidOfEachKind) {
    CliSandbox box;
    struct Case {
        const char* kind;
        const char* uidStart;  // "QKWR" / "QKEM" in the simulated UIDs
    };
    for (const Case& c : {Case{"WR", "51 4B 57 52"}, Case{"EMUL", "51 4B 45 4D"}}) {
        SCOPED_TRACE(c.kind);
        const RunResult run = Sim(box, {"--json", "--kind", c.kind, "uid"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::string uid = Json(run)["uid"];
        EXPECT_EQ(uid.rfind(c.uidStart, 0), 0u) << uid;
    }
}

TEST(CliDevice, NoInstrumentOrAnUnknownPortExitsThree) {
    CliSandbox box;
    // No simulator and no USB instrument in the test environment.
    const RunResult none = box.Run({"--lang", "en", "--kind", "EMUL", "uid"});
    EXPECT_EQ(none.exitCode, 3) << none.out << none.err;
    EXPECT_NE(none.out.find("Failed to connect the emulator!"), std::string::npos) << none.out;
    EXPECT_EQ(LastLine(none.out), "FAIL");

    const RunResult port = Sim(box, {"--port", "QK-Nothing", "uid"});
    EXPECT_EQ(port.exitCode, 3);
    EXPECT_NE(port.err.find("QK-Nothing"), std::string::npos);
}

TEST(CliDevice, CommandsFollowTheMenuRules) {
    CliSandbox box;
    // Erase and blank check are EMUL items for a FLASH chip; "erase" stands for its own
    // confirmation.
    const RunResult erase = Sim(box, {"--kind", "EMUL", "--chip", "ZF101", "erase"});
    EXPECT_EQ(erase.exitCode, 0) << erase.out << erase.err;
    EXPECT_NE(erase.out.find("Erase finished"), std::string::npos) << erase.out;

    const RunResult blank = Sim(box, {"--kind", "WR", "blank"});
    EXPECT_EQ(blank.exitCode, 2);
    EXPECT_NE(blank.err.find("not available"), std::string::npos);

    // Production Mode masks the memory display, so the code read is not handed out either.
    const RunResult masked = Sim(
        box, {"--kind", "EMUL", "--mode", "production", "read", "--out", (box / "x.bin").string()});
    EXPECT_EQ(masked.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(box / "x.bin"));
}

TEST(CliDevice, ReadSavesTheRequestedRangeOfTheCodeRead) {
    CliSandbox box;
    const RunResult run =
        Sim(box, {"--json", "--kind", "EMUL", "--chip", "ZF101", "--mode", "rd", "read", "--out",
                  (box / "back.bin").string(), "--address", "0x10", "--size", "0x20"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(CliSandbox::Slurp(box / "back.bin").size(), 0x20u);
    EXPECT_EQ(Json(run)["size"], 0x20);

    // An S-record file states the addresses of the range: two records from 0x0010.
    const RunResult srec =
        Sim(box, {"--kind", "EMUL", "read", "--out", (box / "back.srec").string(), "--address",
                  "0x10", "--size", "0x20"});
    ASSERT_EQ(srec.exitCode, 0) << srec.out << srec.err;
    const std::string text = CliSandbox::Slurp(box / "back.srec");
    EXPECT_NE(text.find("\nS1130010"), std::string::npos) << text;
    EXPECT_NE(text.find("\nS1130020"), std::string::npos) << text;
    EXPECT_NE(text.find("\nS5030002FA\n"), std::string::npos) << text;

    const RunResult outside = Sim(box, {"--kind", "EMUL", "read", "--out",
                                        (box / "far.bin").string(), "--address", "0x100000"});
    EXPECT_EQ(outside.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(box / "far.bin"));
}

}  // namespace
}  // namespace qk::test
