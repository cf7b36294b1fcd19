// Gang runs of qkprog: one command on several simulated instruments at once, each process its
// own step, the bench carried by the state file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

// Puts English output and the sandbox's state file in front of every command. env adds variables
// such as QK_SIM_INSTRUMENTS to the child process.
RunResult Sim(const CliSandbox& box, std::vector<std::string> args,
              const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), {"--lang", "en", "--simulate=" + (box / "bench.state").string()});
    return box.Run(args, env);
}

// A 0x300-byte firmware for the 16 KiB ZF101, as a BIN and as a plain HEX.
std::string MakeFirmware(const CliSandbox& box) {
    std::string image(0x300, '\0');
    // The values run from 0x41 to 0xED and are never zero, so a chip left blank or partly written
    // cannot match the image by accident.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(0x41 + i % 173);
    CliSandbox::Write(box / "fw.bin", image);
    const RunResult convert =
        box.Run({"convert", (box / "fw.bin").string(), (box / "fw.hex").string()});
    // EXPECT instead of ASSERT, because a helper returning a value cannot use ASSERT. The tests
    // that follow fail on their own if fw.hex is missing.
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    // Returned so the tests can compare read-back files against it.
    return image;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline splits on '\n', and a trailing newline does not add an empty last line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The labels of the result lines ("[label] PASS"), by result.
std::map<std::string, std::vector<std::string>> ResultLines(const std::string& out) {
    // The label group is greedy, so "[a] [b] PASS" yields the label "a] [b". Only lines that end
    // in exactly " PASS" or " FAIL" count.
    static const std::regex kResult(R"(^\[(.+)\] (PASS|FAIL)$)");
    std::map<std::string, std::vector<std::string>> results;
    for (const std::string& line : Lines(out)) {
        std::smatch match;
        // For example, "[X] PASS" appends "X" to results["PASS"]. Lookups with [] create empty
        // entries, which callers check with empty().
        if (std::regex_match(line, match, kResult)) results[match[2]].push_back(match[1]);
    }
    return results;
}

TEST(CliGang, ProgramsEveryInstrumentOfTheKindAndEachReadsBackTheCode) {
    CliSandbox box;
    const std::string image = MakeFirmware(box);
    const RunResult run =
        Sim(box, {"--sim-instruments", "4", "--kind", "EMUL", "--chip", "ZF101", "--port", "all",
                  "program", "--file", (box / "fw.hex").string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    auto results = ResultLines(run.out);
    ASSERT_EQ(results["PASS"].size(), 4u) << run.out;
    EXPECT_TRUE(results["FAIL"].empty());
    const std::set<std::string> labels(results["PASS"].begin(), results["PASS"].end());
    // Every EMUL instrument has the same name, so four distinct labels show that the labels come
    // from something else.
    EXPECT_EQ(labels.size(), 4u) << "every EMUL is \"QK-Debugger\": the labels tell them apart";
    // The surrounding newlines make the summary match only as a whole line.
    EXPECT_NE(run.out.find("\n4 passed, 0 failed\n"), std::string::npos) << run.out;
    EXPECT_EQ(LastLine(run.out), "PASS");
    // Every log line of an instrument carries its label; each instrument logged its own run.
    for (const std::string& label : labels) {
        EXPECT_NE(run.out.find("[" + label + "] "), std::string::npos) << label;
    }
    int verified = 0;
    for (const std::string& line : Lines(run.out)) {
        // Counts the lines that report verification. Each must start with a label, so no
        // instrument's report goes unattributed.
        if (line.find("Verify Success") == std::string::npos) continue;
        ++verified;
        EXPECT_EQ(line[0], '[') << line;
    }
    EXPECT_EQ(verified, 4) << "each instrument verified its own chip";

    // A later gang run reads each chip back into its own file.
    const RunResult read = Sim(box, {"--kind", "EMUL", "--port", "all", "read", "--out",
                                     (box / "back.bin").string(), "--size", "0x300"});
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(box.path())) {
        const std::string name = entry.path().filename().string();
        // Only files named <label>-back.bin count. A length of at most 9 skips "back.bin" itself
        // and a bare "-back.bin".
        if (name.size() <= 9 || name.substr(name.size() - 9) != "-back.bin") continue;
        ++files;
        EXPECT_EQ(CliSandbox::Slurp(entry.path()), image) << name;
        // Whatever a label holds, the file name may contain only letters, digits, '-', '_' and
        // '.'.
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789-_."),
                  std::string::npos)
            << name;
    }
    EXPECT_EQ(files, 4);
}

TEST(CliGang, JsonCarriesOneObjectPerInstrument) {
    CliSandbox box;
    MakeFirmware(box);
    const RunResult run = Sim(box,
                              {"--json", "--kind", "WR", "--chip", "ZF101", "--port", "all",
                               "program", "--file", (box / "fw.bin").string()},
                              {"QK_SIM_INSTRUMENTS=3"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const nlohmann::json object = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(object.is_discarded()) << run.out;
    EXPECT_EQ(object["result"], "PASS");
    EXPECT_EQ(object["passed"], 3);
    EXPECT_EQ(object["failed"], 0);
    ASSERT_EQ(object["instruments"].size(), 3u);
    std::set<std::string> paths;
    for (const auto& instrument : object["instruments"]) {
        EXPECT_EQ(instrument["result"], "PASS");
        EXPECT_EQ(instrument["exitCode"], 0);
        // Each instrument's object carries its own checksums, including "CODE CRC".
        EXPECT_TRUE(instrument["crc"].contains("CODE CRC")) << instrument.dump();
        EXPECT_FALSE(instrument["messages"].empty());
        paths.insert(instrument["path"].get<std::string>());
    }
    // Three distinct paths show that each object belongs to a different instrument.
    EXPECT_EQ(paths.size(), 3u);
}

TEST(CliGang, AMissingInstrumentFailsAloneAndNoneReachedExitsThree) {
    CliSandbox box;
    MakeFirmware(box);
    // Lists the bench first to learn the real paths, so the gang run below can name each one with
    // --port.
    const RunResult list = Sim(box, {"--json", "--sim-instruments", "3", "--kind", "WR", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> paths;
    const nlohmann::json listed = nlohmann::json::parse(list.out);
    for (const auto& entry : listed["instruments"]) {
        if (entry["kind"] == "WR") paths.push_back(entry["path"]);
    }
    ASSERT_EQ(paths.size(), 3u);

    // Three attached, a fourth named that is not there.
    std::vector<std::string> args{"--sim-instruments", "3", "--kind", "WR", "--chip", "ZF101"};
    for (const std::string& path : paths) args.insert(args.end(), {"--port", path});
    args.insert(args.end(),
                {"--port", "QK-Nowhere", "program", "--file", (box / "fw.bin").string()});
    const RunResult run = Sim(box, args);
    // One failed instrument out of several that were reached gives exit code 1, not 3.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    auto results = ResultLines(run.out);
    EXPECT_EQ(results["PASS"].size(), 3u) << run.out;
    ASSERT_EQ(results["FAIL"].size(), 1u) << run.out;
    // A port that cannot be found is labelled by the name it was given.
    EXPECT_EQ(results["FAIL"][0], "QK-Nowhere");
    EXPECT_NE(run.out.find("\n3 passed, 1 failed\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("QK-Nowhere"), std::string::npos) << run.err;

    // Neither QK-A nor QK-B is a listed path. With no instrument reached at all, the run must exit
    // with 3 and still print a summary.
    const RunResult none = Sim(box, {"--kind", "WR", "--chip", "ZF101", "--port", "QK-A", "--port",
                                     "QK-B", "program", "--file", (box / "fw.bin").string()});
    EXPECT_EQ(none.exitCode, 3) << none.out << none.err;
    EXPECT_NE(none.out.find("\n0 passed, 2 failed\n"), std::string::npos) << none.out;
}

TEST(CliGang, AFailingInstrumentLeavesTheOthersAlone) {
    CliSandbox box;
    MakeFirmware(box);
    const RunResult list = Sim(box, {"--json", "--sim-instruments", "3", "--kind", "EMUL", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> paths;
    const nlohmann::json listed = nlohmann::json::parse(list.out);
    for (const auto& entry : listed["instruments"]) {
        if (entry["kind"] == "EMUL") paths.push_back(entry["path"]);
    }
    ASSERT_EQ(paths.size(), 3u);
    // Only the second probe's chip holds the firmware: verifying all of them passes there alone.
    const RunResult one = Sim(box, {"--kind", "EMUL", "--chip", "ZF101", "--port", paths[1],
                                    "program", "--file", (box / "fw.bin").string()});
    ASSERT_EQ(one.exitCode, 0) << one.out << one.err;
    const RunResult verify = Sim(box, {"--json", "--kind", "EMUL", "--chip", "ZF101", "--port",
                                       "all", "verify", "--file", (box / "fw.bin").string()});
    EXPECT_EQ(verify.exitCode, 1) << verify.out << verify.err;
    const nlohmann::json object = nlohmann::json::parse(verify.out, nullptr, false);
    ASSERT_FALSE(object.is_discarded()) << verify.out;
    EXPECT_EQ(object["passed"], 1);
    EXPECT_EQ(object["failed"], 2);
    ASSERT_EQ(object["instruments"].size(), 3u);
    for (const auto& instrument : object["instruments"]) {
        // Objects are matched by path, not by position, so the order of the instruments array does
        // not matter.
        const bool holdsCode = instrument["path"] == paths[1];
        EXPECT_EQ(instrument["result"], holdsCode ? "PASS" : "FAIL") << instrument.dump();
        EXPECT_EQ(instrument["exitCode"], holdsCode ? 0 : 1) << instrument.dump();
    }
}

TEST(CliGang, EachResultLineFollowsItsInstrumentsEndAndTheSummaryComesLast) {
    CliSandbox box;
    MakeFirmware(box);
    // A control hub's 24 probes, more than the first instrument lists held; the last leaves the
    // bus at its 20th report, long before the others end.
    const RunResult run = Sim(box,
                              {"--sim-instruments", "24", "--kind", "EMUL", "--chip", "ZF101",
                               "--port", "all", "program", "--file", (box / "fw.hex").string()},
                              {"QK_SIM_LATENCY_MS=2", "QK_SIM_FAULT=unplug@20#24"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    auto results = ResultLines(run.out);
    ASSERT_EQ(results["PASS"].size(), 23u) << run.out;
    ASSERT_EQ(results["FAIL"].size(), 1u) << run.out;
    const std::vector<std::string> lines = Lines(run.out);
    std::map<std::string, size_t> resultAt;
    size_t summaryAt = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (const char* result : {"] PASS", "] FAIL"}) {
            // "] PASS" and "] FAIL" are 6 characters each. For example, "[P3] PASS" has size 9 and
            // end 3, and substr(1, 2) gives "P3".
            const size_t end = lines[i].size() - 6;
            // The size > 7 test is evaluated before substr, so short lines never reach it.
            if (lines[i].size() > 7 && lines[i][0] == '[' && lines[i].substr(end) == result) {
                resultAt[lines[i].substr(1, end - 1)] = i;
            }
        }
        // summaryAt stays 0 if the summary line is missing, and then every check in the last loop
        // fails.
        if (lines[i] == "23 passed, 1 failed") summaryAt = i;
    }
    ASSERT_EQ(resultAt.size(), 24u);
    for (const std::string& label : results["PASS"]) {
        // The unplugged probe stops early, so its result line must come before every passing
        // result line and not be held back until the end.
        EXPECT_LT(resultAt[results["FAIL"][0]], resultAt[label]) << run.out;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] != '[') continue;
        // Takes the text up to the first ']' as the label; lines whose label has no result line
        // are skipped.
        const auto result = resultAt.find(lines[i].substr(1, lines[i].find(']') - 1));
        if (result == resultAt.end()) continue;
        // No instrument may log anything after its own result line.
        EXPECT_LE(i, result->second) << "a log line after the result line: " << lines[i];
    }
    for (const auto& [label, at] : resultAt) EXPECT_LT(at, summaryAt) << label;
}

TEST(CliGang, BadInputIsRefusedOnceBeforeAnyInstrumentRuns) {
    CliSandbox box;
    CliSandbox::Write(box / "bad.hex", ":10000000zz\n");
    // The HEX is parsed once, before any instrument runs. A parse failure therefore gives exit
    // code 2 and no per-instrument result lines, so the map stays empty.
    const RunResult bad = Sim(box, {"--kind", "EMUL", "--chip", "ZF101", "--port", "all", "program",
                                    "--file", (box / "bad.hex").string()});
    EXPECT_EQ(bad.exitCode, 2) << bad.out << bad.err;
    EXPECT_EQ(ResultLines(bad.out).size(), 0u) << bad.out;

    // A missing input file is refused the same way, even without --chip.
    const RunResult missing = Sim(box, {"--kind", "EMUL", "--port", "all", "program", "--file",
                                        (box / "absent.hex").string()});
    EXPECT_EQ(missing.exitCode, 2) << missing.out << missing.err;

    // Commands that do not run on several instruments say so.
    const RunResult info = Sim(box, {"--port", "all", "info"});
    EXPECT_EQ(info.exitCode, 2);
    EXPECT_NE(info.err.find("several instruments"), std::string::npos) << info.err;

    const RunResult badCount =
        Sim(box, {"--kind", "EMUL", "--port", "all", "uid"}, {"QK_SIM_INSTRUMENTS=0"});
    EXPECT_EQ(badCount.exitCode, 2) << badCount.out << badCount.err;
    EXPECT_NE(badCount.err.find("QK_SIM_INSTRUMENTS"), std::string::npos) << badCount.err;
}

}  // namespace
}  // namespace qk::test
