// Stations of one line, each a qkprog process programming gang runs of simulated WR
// programmers with the FLASH serial number on, all pointed at one private PostgreSQL server
// (QK_RECORD): every chip's record arrives once, no serial number is written twice, a station
// killed mid-run leaves its taken numbers interrupted, and a server restart mid-run loses
// nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <numeric>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cli/qkprog_runner.h"
#include "record/pg_fixture.h"
#include "record/pg_record_store.h"
#include "record/record_test_util.h"
#include "serial_project.h"
#include "sim/flash_sim_handler.h"
#include "sim/sim_families.h"

namespace qk::test {
namespace {

using record::test::CRecordFolder;

constexpr uint64_t kFirst = 1000;

// One station: its own home (profile, record file) and its own simulated bench.
class CStation {
public:
    std::vector<std::string> Args(const std::string& project, int members,
                                  const std::string& command = "program") const {
        return {"--lang",
                "en",
                "--simulate=" + (box / "bench.state").string(),
                "--kind",
                "WR",
                "--sim-instruments",
                std::to_string(members),
                "--port",
                "all",
                command,
                "--project",
                project};
    }
    std::vector<std::string> Env(const std::string& url, int latencyMs = 0) const {
        return {"QK_RECORD=" + url, "XDG_DATA_HOME=" + (box / "data").string(),
                "QK_SIM_LATENCY_MS=" + std::to_string(latencyMs), "QK_SIM_INSTRUMENTS="};
    }
    // One gang run; the number of chips that ended PASS and FAIL.
    std::pair<int, int> Run(const std::string& url, const std::string& project, int members) {
        const RunResult run = box.Run(Args(project, members), Env(url));
        static const std::regex kResult(R"(^\[.+\] (PASS|FAIL)$)");
        std::pair<int, int> counts;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (!std::regex_match(line, match, kResult)) continue;
            (match[1] == "PASS" ? counts.first : counts.second)++;
        }
        EXPECT_EQ(counts.first + counts.second, members) << run.out << run.err;
        return counts;
    }
    // The serial numbers in the chips of the station's bench, read from its state file.
    std::vector<uint64_t> ChipSerials(uint16_t snAddress, int members) const {
        std::string message;
        CSimBenchOptions bench;
        bench.perKind = static_cast<size_t>(members);
        auto simulator = MakeSimulatorFromOption((box / "bench.state").string(),
                                                 {InstallFamilyHandlers}, message, bench);
        EXPECT_TRUE(simulator) << message;
        std::vector<uint64_t> serials;
        if (!simulator) return serials;
        std::lock_guard lock(simulator->Mutex());
        for (CSimInstrument* instrument : simulator->Instruments()) {
            if (instrument->Kind() != InstrumentKind::WR) continue;
            const auto& option = FlashSimHandler(*instrument)->Chip().option;
            uint64_t value = 0;
            for (size_t i = 0; i < 8; ++i) value |= uint64_t{option[snAddress + i]} << (8 * i);
            serials.push_back(value);
        }
        return serials;
    }

    CliSandbox box;
};

class LineStationsTest : public PgSuite {
protected:
    void SetUp() override {
        PgSuite::SetUp();
        if (IsSkipped() || HasFailure()) return;
        url_ = FreshDatabase();
        std::string error;
        ASSERT_TRUE(record::CPgRecordStore::Open(url_, "set-up", error)) << error;  // the tables
        project_ = MakeSerialProject(folder_.path(), "lamp.qkf", kFirst, 1, snAddress_);
    }

    // Rows of a query on the line's database, each a list of texts.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        PGconn* conn = PQconnectdb(url_.c_str());
        PGresult* result = PQexec(conn, sql.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(conn);
        for (int r = 0; r < PQntuples(result); ++r) {
            rows.emplace_back();
            for (int c = 0; c < PQnfields(result); ++c)
                rows.back().push_back(PQgetvalue(result, r, c));
        }
        PQclear(result);
        PQfinish(conn);
        return rows;
    }
    int64_t Count(const std::string& sql) { return std::stoll(Rows(sql).at(0).at(0)); }

    // No number in two chips, none in two records, none taken twice.
    void ExpectNoDuplicate() {
        EXPECT_EQ(Count("SELECT count(*) FROM (SELECT serial_number FROM qk_record WHERE "
                        "serial_number IS NOT NULL GROUP BY serial_number HAVING count(*) > 1) d"),
                  0);
        EXPECT_EQ(Count("SELECT count(*) - count(DISTINCT number) FROM qk_serial"), 0);
        // A number in a record was taken from the line and carries that record's result.
        EXPECT_EQ(Count("SELECT count(*) FROM qk_record r LEFT JOIN qk_serial s ON"
                        " s.sequence = r.serial_sequence AND s.number = r.serial_number"
                        " WHERE r.serial_number IS NOT NULL AND (s.number IS NULL OR"
                        " s.state <> CASE WHEN r.passed THEN 1 ELSE 2 END)"),
                  0);
    }

    CRecordFolder folder_;
    std::string url_;
    std::string project_;
    uint16_t snAddress_ = 0;
};

TEST_F(LineStationsTest, EightStationsOfFiftyChipsWriteFourHundredNumbersAndRecords) {
    constexpr int kStations = 8;
    constexpr int kRuns = 5;
    constexpr int kMembers = 10;
    std::vector<CStation> stations(kStations);
    std::vector<int> passed(kStations, 0);
    {
        std::vector<std::jthread> line;
        for (int s = 0; s < kStations; ++s) {
            line.emplace_back([&, s] {
                for (int run = 0; run < kRuns; ++run) {
                    passed[s] += stations[s].Run(url_, project_, kMembers).first;
                }
            });
        }
    }
    const int chips = kStations * kRuns * kMembers;
    EXPECT_EQ(std::accumulate(passed.begin(), passed.end(), 0), chips);
    EXPECT_EQ(Count("SELECT count(*) FROM qk_record WHERE passed"), chips);
    EXPECT_EQ(Count("SELECT count(DISTINCT serial_number) FROM qk_record"), chips);
    EXPECT_EQ(Count("SELECT count(*) FROM qk_serial WHERE state = 1"), chips);
    EXPECT_EQ(
        Rows("SELECT min(number), max(number) FROM qk_serial").at(0),
        (std::vector<std::string>{std::to_string(kFirst), std::to_string(kFirst + chips - 1)}));
    ExpectNoDuplicate();
    // The chips of the last runs hold numbers the line handed out to passed chips, no two alike.
    std::set<uint64_t> inChips;
    for (const CStation& station : stations) {
        for (uint64_t serial : station.ChipSerials(snAddress_, kMembers)) {
            EXPECT_TRUE(inChips.insert(serial).second) << serial;
            EXPECT_EQ(Count("SELECT count(*) FROM qk_record WHERE passed AND serial_number = " +
                            std::to_string(serial)),
                      1)
                << serial;
        }
    }
    EXPECT_EQ(inChips.size(), size_t{kStations * kMembers});
}

// Starts qkprog without waiting for it.
pid_t Spawn(const CStation& station, const std::vector<std::string>& args,
            const std::vector<std::string>& env) {
    std::vector<std::string> argStore{std::string(BinDir()) + "/qkprog"};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore = env;
    envStore.push_back("HOME=" + station.box.path().string());
    envStore.push_back("XDG_CONFIG_HOME=" + (station.box / "config").string());
    envStore.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> argv, envp;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST_F(LineStationsTest, AStationKilledMidRunLeavesItsTakenNumbersInterrupted) {
    constexpr int kMembers = 4;
    CStation killed;
    CStation other;
    // The killed station's instruments hold the project already, so its run goes straight to
    // the chips; they answer slowly, so it dies while its chips are programmed, after every
    // member took its number. Loading the project takes no number.
    const RunResult loaded =
        killed.box.Run(killed.Args(project_, kMembers, "download"), killed.Env(url_));
    ASSERT_EQ(loaded.exitCode, 0) << loaded.out << loaded.err;
    ASSERT_EQ(Count("SELECT count(*) FROM qk_serial"), 0);
    const pid_t pid = Spawn(killed, killed.Args(project_, kMembers), killed.Env(url_, 200));
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Count("SELECT count(*) FROM qk_serial") < kMembers &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(other.Run(url_, project_, kMembers).first, kMembers);
    ExpectNoDuplicate();
    // The killed station's numbers stay taken with no result: interrupted, never given again.
    const int64_t interrupted = Count("SELECT count(*) FROM qk_serial WHERE state = 0");
    EXPECT_EQ(interrupted, kMembers);
    EXPECT_EQ(Count("SELECT count(*) FROM qk_serial WHERE state = 0 AND number IN"
                    " (SELECT serial_number FROM qk_record WHERE serial_number IS NOT NULL)"),
              0);
    EXPECT_EQ(Count("SELECT min(number) FROM qk_serial WHERE state = 1"), kFirst + kMembers);
}

TEST_F(LineStationsTest, AServerRestartMidRunLosesNoRecordAndWritesNoNumberTwice) {
    constexpr int kStations = 3;
    constexpr int kRuns = 4;
    constexpr int kMembers = 4;
    std::vector<CStation> stations(kStations);
    std::vector<int> results(kStations, 0);
    {
        std::vector<std::jthread> line;
        for (int s = 0; s < kStations; ++s) {
            line.emplace_back([&, s] {
                for (int run = 0; run < kRuns; ++run) {
                    const auto [pass, fail] = stations[s].Run(url_, project_, kMembers);
                    results[s] += pass + fail;
                }
            });
        }
        // The server goes away once the line has some records, and comes back a moment later.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (Count("SELECT count(*) FROM qk_record") < kMembers &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        server_->Stop();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
    }
    // Records that waited in a station's file when its last run ended go with its next run.
    for (CStation& station : stations) {
        const auto [pass, fail] = station.Run(url_, project_, kMembers);
        EXPECT_EQ(pass, kMembers);
        (void)fail;
    }
    const int decided = std::accumulate(results.begin(), results.end(), 0);
    EXPECT_EQ(decided, kStations * kRuns * kMembers);
    EXPECT_EQ(Count("SELECT count(*) FROM qk_record"), decided + kStations * kMembers);
    ExpectNoDuplicate();
}

}  // namespace
}  // namespace qk::test
