// qkprog and the production record: what a run records, what `record list` and `record stats`
// read back, and a record file that survives a process killed in the middle of a gang run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "qkprog_runner.h"
#include "record/record_report.h"
#include "record/sqlite_record_store.h"

namespace qk::test {
namespace {

// The record file qkprog writes by default in a sandbox (XDG_DATA_HOME is the sandbox's data/).
std::filesystem::path DefaultRecord(const CliSandbox& box) {
    return box / "data" / "qk-programmer" / "record.sqlite";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void MakeFirmware(const CliSandbox& box) {
    std::string image(0x300, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(0x41 + i % 173);
    CliSandbox::Write(box / "fw.bin", image);
    const RunResult convert =
        box.Run({"convert", (box / "fw.bin").string(), (box / "fw.hex").string()});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
}

std::vector<record::CProductionRecord> ReadAll(const std::filesystem::path& file) {
    std::string error;
    auto store = record::CSqliteRecordStore::Open(file, error);
    EXPECT_TRUE(store) << error;
    std::vector<record::CProductionRecord> records;
    if (store) {
        EXPECT_TRUE(store->List({}, records, error)) << error;
    }
    return records;
}

TEST(CliRecord, AProgramRunIsRecordedAndListed) {
    CliSandbox box;
    MakeFirmware(box);
    const RunResult run =
        box.Run({"--lang", "en", "--simulate", "--kind", "EMUL", "--chip", "ZF101", "--operator",
                 "Wang", "program", "--file", (box / "fw.hex").string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto records = ReadAll(DefaultRecord(box));
    ASSERT_EQ(records.size(), 1u);
    const record::CProductionRecord& r = records[0];
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.operation, "program");
    EXPECT_EQ(r.chipModel, "ZF101");
    EXPECT_EQ(r.family, "FLASH");
    EXPECT_EQ(r.instrumentKind, "EMUL");
    EXPECT_EQ(r.operatorName, "Wang");
    EXPECT_EQ(r.fileName, "fw.hex");
    EXPECT_EQ(r.fileChecksum.size(), 64u);
    EXPECT_FALSE(r.station.empty());

    const RunResult list = box.Run({"record", "list", "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const nlohmann::json listed = nlohmann::json::parse(list.out);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["result"], "PASS");
    EXPECT_EQ(listed[0]["chip"], "ZF101");
    EXPECT_EQ(listed[0]["operator"], "Wang");

    // A listing records nothing.
    EXPECT_EQ(ReadAll(DefaultRecord(box)).size(), 1u);
}

// Records of two stations, two chips and three hours, written straight into the default file.
class CliRecordFilters : public testing::Test {
protected:
    CliSandbox box;

    void SetUp() override {
        std::string error;
        auto store = record::CSqliteRecordStore::Open(DefaultRecord(box), error);
        ASSERT_TRUE(store) << error;
        struct Row {
            const char* end;
            bool passed;
            const char* chip;
            const char* station;
            std::optional<uint64_t> serial;
        };
        const Row rows[] = {
            {"2026-03-01T08:10:00Z", true, "ZF101", "A", 1001},
            {"2026-03-01T08:20:00Z", false, "ZF101", "A", 1002},
            {"2026-03-01T09:05:00Z", true, "ZF102", "B", 1003},
            {"2026-03-01T09:40:00Z", true, "ZF101", "B", {}},
            {"2026-03-01T10:00:00Z", false, "ZF102", "A", 1004},
        };
        for (const Row& row : rows) {
            record::CProductionRecord r;
            r.endUtcMs = *record::ParseUtc(row.end);
            r.startUtcMs = r.endUtcMs - 500;
            r.passed = row.passed;
            r.chipModel = row.chip;
            r.station = row.station;
            r.instrumentName = "QK-WR #1";
            r.operation = "program";
            r.serialNumber = row.serial;
            r.failureText = row.passed ? "" : "Verify Failed, at 0x10";
            ASSERT_TRUE(store->Append(r, error)) << error;
        }
    }

    // The end times `record list` prints, in order.
    std::vector<std::string> Listed(std::vector<std::string> args) {
        args.insert(args.begin(), {"record", "list", "--json"});
        const RunResult run = box.Run(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> ends;
        for (const auto& r : nlohmann::json::parse(run.out)) ends.push_back(r["end"]);
        return ends;
    }
};

TEST_F(CliRecordFilters, ListSelectsByEveryFilter) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> hours;  // "HH:MM" of each record listed
    };
    const Case cases[] = {
        {{}, {"08:10", "08:20", "09:05", "09:40", "10:00"}},
        {{"--since", "2026-03-01T09:05"}, {"09:05", "09:40", "10:00"}},
        {{"--until", "2026-03-01 09:05:00"}, {"08:10", "08:20"}},
        {{"--since", "2026-03-01T08:15", "--until", "2026-03-01T09:41Z"},
         {"08:20", "09:05", "09:40"}},
        {{"--result", "fail"}, {"08:20", "10:00"}},
        {{"--result", "pass", "--station", "B"}, {"09:05", "09:40"}},
        {{"--chip", "ZF102"}, {"09:05", "10:00"}},
        {{"--serial", "0x3EB"}, {"09:05"}},
        {{"--serial", "1002"}, {"08:20"}},
        {{"--station", "C"}, {}},
        {{"--since", "2026-03-02"}, {}},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> hours;
        for (const std::string& end : Listed(c.args)) hours.push_back(end.substr(11, 5));
        EXPECT_EQ(hours, c.hours);
    }
}

TEST_F(CliRecordFilters, CsvQuotesWhatNeedsItAndHasAHeader) {
    const RunResult run = box.Run({"record", "list", "--csv", "--result", "fail"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0].substr(0, 25), "start,end,duration_ms,sta");
    EXPECT_EQ(lines[1].substr(0, 50), "2026-03-01T08:19:59.500Z,2026-03-01T08:20:00.000Z,");
    EXPECT_NE(lines[1].find(",FAIL,\"Verify Failed, at 0x10\""), std::string::npos) << lines[1];
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.out.find("PASS\n"), std::string::npos) << "no result line after the data";
}

TEST_F(CliRecordFilters, StatsCountAttemptsPassesAndYield) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> rows;  // key,attempts,passes,yield
    };
    const Case cases[] = {
        {{},
         {"2026-03-01T08Z,2,1,0.5000", "2026-03-01T09Z,2,2,1.0000", "2026-03-01T10Z,1,0,0.0000"}},
        {{"--by", "chip"}, {"ZF101,3,2,0.6667", "ZF102,2,1,0.5000"}},
        {{"--by", "station"}, {"A,3,1,0.3333", "B,2,2,1.0000"}},
        {{"--by", "instrument"}, {"QK-WR #1,5,3,0.6000"}},
        {{"--by", "station", "--chip", "ZF102"}, {"A,1,0,0.0000", "B,1,1,1.0000"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"record", "stats", "--csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = box.Run(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.rows) << run.out;
    }
}

TEST_F(CliRecordFilters, BadValuesAndUnreadableStoresAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int exitCode;
        const char* message;  // in standard error
    };
    const Case cases[] = {
        {{"record", "list", "--since", "yesterday"}, {}, 2, "not a UTC time"},
        {{"record", "list", "--since", "2026-13-01"}, {}, 2, "not a UTC time"},
        {{"record", "list", "--serial", "12ab"}, {}, 2, "not a serial number"},
        {{"record", "stats", "--by", "week"}, {}, 2, "week"},
        {{"--record", "postgresql://qk:hunter2@db.line/qk", "record", "list"},
         {},
         1,
         "postgresql://qk:***@db.line/qk"},
        {{"record", "list"},
         {"QK_RECORD=postgres://qk:hunter2@db.line/qk"},
         1,
         "cannot reach the line record database postgres://qk:***@db.line/qk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult run = box.Run(c.args, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("hunter2"), std::string::npos) << run.out;
    }
}

TEST_F(CliRecordFilters, RecordAndTheEnvironmentChooseTheFile) {
    const std::string other = (box / "other.sqlite").string();
    {
        std::string error;
        auto store = record::CSqliteRecordStore::Open(other, error);
        ASSERT_TRUE(store) << error;
        record::CProductionRecord r;
        r.chipModel = "ZA101";
        ASSERT_TRUE(store->Append(r, error)) << error;
    }
    const RunResult byOption = box.Run({"--record", other, "record", "list", "--json"});
    const RunResult byEnvironment = box.Run({"record", "list", "--json"}, {"QK_RECORD=" + other});
    for (const RunResult* run : {&byOption, &byEnvironment}) {
        ASSERT_EQ(run->exitCode, 0) << run->err;
        const nlohmann::json listed = nlohmann::json::parse(run->out);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]["chip"], "ZA101");
    }
}

// Runs qkprog with standard output on a pipe, hands each whole line to `onLine` as it comes,
// and kills the process with SIGKILL when `onLine` returns true. True when it was killed.
bool RunUntil(const CliSandbox& box, const std::vector<std::string>& args,
              const std::vector<std::string>& env,
              const std::function<bool(const std::string&)>& onLine, std::string& out) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    const std::string program = std::string(BinDir()) + "/qkprog";
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore = {
        "HOME=" + box.path().string(), "XDG_CONFIG_HOME=" + (box / "config").string(),
        "XDG_DATA_HOME=" + (box / "data").string(), "PATH=/usr/bin:/bin"};
    if (const char* asan = std::getenv("ASAN_OPTIONS")) {
        envStore.push_back(std::string("ASAN_OPTIONS=") + asan);
    }
    envStore.insert(envStore.end(), env.begin(), env.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    bool killed = false;
    if (spawned == 0) {
        std::string pending;
        char buffer[4096];
        ssize_t n;
        while (!killed && (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
            pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            while (!killed && (end = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                out += line + "\n";
                pending.erase(0, end + 1);
                if (onLine(line)) {
                    kill(pid, SIGKILL);
                    killed = true;
                }
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(pipeFds[0]);
    return killed;
}

// The end lines the instruments of a gang run print ("[label] ... finished" / "... failed").
const std::regex kEndLine(R"(^\[(.+)\] .*(Automatic operation (finished|failed))$)");

TEST(CliRecordKill, AGangRunKilledMidwayLeavesEveryShownResultRecorded) {
    CliSandbox box;
    MakeFirmware(box);
    std::map<std::string, bool> shown;  // label -> passed
    std::string out;
    const bool killed = RunUntil(
        box,
        {"--lang", "en", "--simulate", "--sim-instruments", "6", "--kind", "EMUL", "--chip",
         "ZF101", "--port", "all", "program", "--file", (box / "fw.hex").string()},
        {"QK_SIM_LATENCY_MS=2"},
        [&shown](const std::string& line) {
            std::smatch match;
            if (!std::regex_match(line, match, kEndLine)) return false;
            shown[match[1]] = match[3] == "finished";
            return true;  // killed at the first result it shows
        },
        out);
    ASSERT_TRUE(killed) << out;
    ASSERT_FALSE(shown.empty()) << out;

    // The file opens (the log is rolled forward), passes its own check and holds every shown
    // result, each under the instrument that showed it.
    const std::filesystem::path file = DefaultRecord(box);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    const auto records = ReadAll(file);
    EXPECT_LE(records.size(), 6u);
    for (const auto& [label, passed] : shown) {
        SCOPED_TRACE(label);
        // A label is the instrument's list name, or where names repeat, the name + "@" + the end
        // of its device path.
        const size_t at = label.find('@');
        const std::string tail = at == std::string::npos ? "" : label.substr(at + 1);
        int found = 0;
        for (const auto& r : records) {
            const bool same = r.instrumentName == label ||
                              (!tail.empty() && r.instrumentUid.size() >= tail.size() &&
                               r.instrumentUid.compare(r.instrumentUid.size() - tail.size(),
                                                       tail.size(), tail) == 0);
            if (!same) continue;
            ++found;
            EXPECT_EQ(r.passed, passed);
        }
        EXPECT_EQ(found, 1) << out;
    }
}

}  // namespace
}  // namespace qk::test
