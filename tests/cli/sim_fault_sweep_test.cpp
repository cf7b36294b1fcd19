// qkprog on a simulated instrument that fails at the first, a middle and the last report of each
// command's exchange: the command fails (exit 1 or 3), prints FAIL with a reason, and --json
// says FAIL. The exchange is counted from a clean run's QK_SIM_TRACE.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

struct CommandCase {
    const char* name;
    const char* kind;  // the instrument, "WR" or "EMUL"
    std::vector<std::string> args;
    bool programmed;  // starts from the state of a chip that holds the file
    bool firstToo;    // also faulted at the first report
    // The reports that close the exchange after its result is settled (the probe's run after
    // an automatic program, whose answer is not tested, the target released, its supply off,
    // "OffLine"; the download's last link call and "OffLine"; the boot loader's
    // run, which has no answer, and the new version's query): the last point is before them.
    uint64_t closing;
};

class CliFaultSweep : public ::testing::Test {
protected:
    void SetUp() override {
        std::string image(0x400, '\0');
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 11 + 5);
        CliSandbox::Write(box / "fw.bin", image);
    }

    // A copy of the bench `from` (empty: a fresh bench) for one run.
    RunResult Run(const CommandCase& c, const std::string& from, std::vector<std::string> env,
                  bool json = false) const {
        const std::filesystem::path state = box / "run.state";
        std::filesystem::remove(state);
        if (!from.empty()) std::filesystem::copy_file(box / from, state);
        std::vector<std::string> args = {
            "--lang", "en", "--simulate=" + state.string(), "--kind", c.kind, "--chip", "ZF101"};
        if (json) args.push_back("--json");
        args.insert(args.end(), c.args.begin(), c.args.end());
        return box.Run(args, env);
    }

    // The reports the instrument received in a clean run.
    uint64_t CountReports(const CommandCase& c, const std::string& from) const {
        const std::string trace = (box / (c.args.front() + ".trace")).string();
        const RunResult clean = Run(c, from, {"QK_SIM_FAULT=", "QK_SIM_TRACE=" + trace});
        EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
        const std::string text = CliSandbox::Slurp(trace);
        const std::string received = std::string(" ") + c.kind + "#1 > ";
        uint64_t count = 0;
        for (size_t at = text.find(received); at != std::string::npos;
             at = text.find(received, at + 1)) {
            ++count;
        }
        return count;
    }

    CliSandbox box;
};

bool SaysWhy(const RunResult& run) {
    std::string text = run.out.substr(0, run.out.rfind("FAIL")) + run.err;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("fail") != std::string::npos || text.find("error") != std::string::npos ||
           text.find("not ") != std::string::npos;
}

TEST_F(CliFaultSweep, AFaultAtTheFirstMiddleOrLastReportFailsTheCommand) {
    const std::string file = (box / "fw.bin").string();
    const std::string project = (box / "fw.qkf").string();
    const RunResult create = box.Run(
        {"--lang", "en", "--chip", "ZF101", "project", "create", "--file", file, "-o", project});
    ASSERT_EQ(create.exitCode, 0) << create.out << create.err;

    const std::string back = (box / "back.bin").string();
    const std::vector<CommandCase> cases = {
        {"program", "EMUL", {"program", "--file", file}, false, true, 4},
        {"verify", "EMUL", {"verify", "--file", file}, true, false, 3},
        {"read", "EMUL", {"read", "--out", back, "--size", "0x400"}, true, false, 3},
        {"download", "WR", {"download", "--project", project}, false, false, 2},
        {"firmware update", "EMUL", {"firmware-update"}, false, false, 3},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = c.programmed ? "programmed.state" : "";
        const uint64_t reports = CountReports(c, from);
        ASSERT_GT(reports, 3u);
        if (std::string(c.name) == "program") {
            std::filesystem::copy_file(box / "run.state", box / "programmed.state");
        }
        struct Point {
            std::string fault;
            bool json;
        };
        std::vector<Point> points = {
            {"silent@" + std::to_string(reports / 2), false},
            {"unplug@" + std::to_string(reports - c.closing), true},
        };
        if (c.firstToo) points.push_back({"unplug@1", false});
        for (const Point& point : points) {
            SCOPED_TRACE(point.fault + " of " + std::to_string(reports));
            const RunResult run = Run(c, from, {"QK_SIM_FAULT=" + point.fault}, point.json);
            EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 3) << run.exitCode << "\n"
                                                                << run.out << run.err;
            if (point.json) {
                const nlohmann::json object = nlohmann::json::parse(run.out, nullptr, false);
                ASSERT_FALSE(object.is_discarded()) << run.out;
                EXPECT_EQ(object["result"], "FAIL") << run.out;
                EXPECT_TRUE(SaysWhy({run.exitCode, object.dump(), run.err})) << run.out;
            } else {
                EXPECT_EQ(LastLine(run.out), "FAIL") << run.out;
                EXPECT_TRUE(SaysWhy(run)) << run.out << run.err;
            }
        }
    }
}

}  // namespace
}  // namespace qk::test
