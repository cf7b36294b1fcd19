#include "record/sqlite_record_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "record_test_util.h"

namespace qk::record {
namespace {

using test::CRecordFolder;
using test::SampleRecord;

void ExpectSameRecord(const CProductionRecord& a, const CProductionRecord& b) {
    EXPECT_EQ(a.startUtcMs, b.startUtcMs);
    EXPECT_EQ(a.endUtcMs, b.endUtcMs);
    EXPECT_EQ(a.station, b.station);
    EXPECT_EQ(a.operatorName, b.operatorName);
    EXPECT_EQ(a.instrumentKind, b.instrumentKind);
    EXPECT_EQ(a.instrumentName, b.instrumentName);
    EXPECT_EQ(a.instrumentUid, b.instrumentUid);
    EXPECT_EQ(a.chipModel, b.chipModel);
    EXPECT_EQ(a.family, b.family);
    EXPECT_EQ(a.burnMode, b.burnMode);
    EXPECT_EQ(a.operation, b.operation);
    EXPECT_EQ(a.fileName, b.fileName);
    EXPECT_EQ(a.fileChecksum, b.fileChecksum);
    EXPECT_EQ(a.serialNumber, b.serialNumber);
    EXPECT_EQ(a.serialSequence, b.serialSequence);
    EXPECT_EQ(a.idWritten, b.idWritten);
    EXPECT_EQ(a.passed, b.passed);
    EXPECT_EQ(a.failureText, b.failureText);
}

TEST(SqliteRecordStore, RecordsSurviveReopeningInTheOrderTheyWereAppended) {
    CRecordFolder folder;
    const auto file = folder / "deep" / "folder" / "record.sqlite";
    std::vector<CProductionRecord> written = {SampleRecord(1000, true), SampleRecord(2000, false)};
    written[1].serialNumber.reset();
    written[1].operation = "verify";
    std::string error;
    {
        auto store = CSqliteRecordStore::Open(file, error);
        ASSERT_TRUE(store) << error;
        for (const auto& r : written) ASSERT_TRUE(store->Append(r, error)) << error;
    }
    auto store = CSqliteRecordStore::Open(file, error);
    ASSERT_TRUE(store) << error;
    std::vector<CProductionRecord> read;
    ASSERT_TRUE(store->List({}, read, error)) << error;
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameRecord(read[i], written[i]);
    }
}

TEST(SqliteRecordStore, TheFileIsInWriteAheadLogModeWithAVersionTable) {
    CRecordFolder folder;
    const auto file = folder / "record.sqlite";
    std::string error;
    ASSERT_TRUE(CSqliteRecordStore::Open(file, error)) << error;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    auto single = [db](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        std::string value;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return value;
    };
    EXPECT_EQ(single("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(single("SELECT MAX(version) FROM schema_version"), "1");
    sqlite3_close(db);
}

TEST(SqliteRecordStore, RefusesAFileItCannotReadAndLeavesItAlone) {
    CRecordFolder folder;
    const auto notADatabase = folder / "notes.sqlite";
    const std::string text(8192, 'x');
    std::ofstream(notADatabase) << text;
    std::string error;
    EXPECT_FALSE(CSqliteRecordStore::Open(notADatabase, error));
    EXPECT_NE(error.find(notADatabase.string()), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::file_size(notADatabase), text.size());

    const auto newer = folder / "newer.sqlite";
    {
        auto store = CSqliteRecordStore::Open(newer, error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->Append(SampleRecord(1000, true), error)) << error;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO schema_version(version) VALUES (99)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    error.clear();
    EXPECT_FALSE(CSqliteRecordStore::Open(newer, error));
    EXPECT_NE(error.find("newer program"), std::string::npos) << error;
}

TEST(SqliteRecordStore, FilterSelectsByTimeResultChipSerialAndStation) {
    CRecordFolder folder;
    std::string error;
    auto store = CSqliteRecordStore::Open(folder / "record.sqlite", error);
    ASSERT_TRUE(store) << error;
    auto withSerial = [](CProductionRecord r, std::optional<uint64_t> serial) {
        r.serialNumber = serial;
        return r;
    };
    ASSERT_TRUE(store->Append(withSerial(SampleRecord(1000, true, "ZF101", "A"), 7), error));
    ASSERT_TRUE(store->Append(withSerial(SampleRecord(2000, false, "ZF101", "B"), 8), error));
    ASSERT_TRUE(store->Append(withSerial(SampleRecord(3000, true, "ZA32", "A"), {}), error));
    ASSERT_TRUE(store->Append(withSerial(SampleRecord(4000, true, "ZF101", "B"), 9), error));

    struct Case {
        const char* name;
        CRecordFilter filter;
        std::vector<int64_t> ends;
    };
    auto filter = [](auto set) {
        CRecordFilter f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"everything", {}, {1000, 2000, 3000, 4000}},
        {"since is inclusive", filter([](auto& f) { f.sinceUtcMs = 2000; }), {2000, 3000, 4000}},
        {"until is exclusive", filter([](auto& f) { f.untilUtcMs = 3000; }), {1000, 2000}},
        {"passed", filter([](auto& f) { f.passed = true; }), {1000, 3000, 4000}},
        {"failed", filter([](auto& f) { f.passed = false; }), {2000}},
        {"chip", filter([](auto& f) { f.chipModel = "ZA32"; }), {3000}},
        {"serial", filter([](auto& f) { f.serialNumber = 8; }), {2000}},
        {"station", filter([](auto& f) { f.station = "B"; }), {2000, 4000}},
        {"combined",
         filter([](auto& f) {
             f.station = "A";
             f.chipModel = "ZF101";
             f.sinceUtcMs = 500;
         }),
         {1000}},
        {"nothing matches", filter([](auto& f) { f.chipModel = "NONE"; }), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CProductionRecord> out;
        ASSERT_TRUE(store->List(c.filter, out, error)) << error;
        std::vector<int64_t> ends;
        for (const auto& r : out) ends.push_back(r.endUtcMs);
        EXPECT_EQ(ends, c.ends);
    }
}

TEST(SqliteRecordStore, SerialNumbersFollowTheSequenceAndSettleWithTheirRecord) {
    CRecordFolder folder;
    std::string error;
    auto store = CSqliteRecordStore::Open(folder / "record.sqlite", error);
    ASSERT_TRUE(store) << error;
    uint64_t a = 0, b = 0, c = 0, other = 0;
    ASSERT_TRUE(store->TakeSerial("lamp", 100, 5, a, error)) << error;
    ASSERT_TRUE(store->TakeSerial("lamp", 999, 5, b, error)) << error;  // first: only once
    ASSERT_TRUE(store->TakeSerial("lamp", 100, 5, c, error)) << error;
    ASSERT_TRUE(store->TakeSerial("fan", 1, 1, other, error)) << error;
    EXPECT_EQ(a, 100u);
    EXPECT_EQ(b, 105u);
    EXPECT_EQ(c, 110u);
    EXPECT_EQ(other, 1u);

    auto settled = SampleRecord(1000, true);
    settled.serialNumber = b;
    settled.serialSequence = "lamp";
    ASSERT_TRUE(store->Append(settled, error)) << error;
    settled.serialNumber = c;
    settled.passed = false;
    ASSERT_TRUE(store->Append(settled, error)) << error;

    std::vector<CSerialEntry> serials;
    ASSERT_TRUE(store->Serials("lamp", serials, error)) << error;
    ASSERT_EQ(serials.size(), 3u);
    EXPECT_EQ(serials[0].number, 100u);
    EXPECT_EQ(serials[0].state, ESerialState::Taken);  // no result: interrupted
    EXPECT_EQ(serials[1].state, ESerialState::Passed);
    EXPECT_EQ(serials[2].state, ESerialState::Failed);
    ASSERT_TRUE(store->Serials("fan", serials, error)) << error;
    EXPECT_EQ(serials.size(), 1u);
}

// Several processes, each with its own connection and several threads, share one file.
TEST(SqliteRecordStore, ProcessesAndThreadsNeverTakeTheSameNumberNorLoseARecord) {
    CRecordFolder folder;
    const auto file = folder / "record.sqlite";
    constexpr int kProcesses = 4;
    constexpr int kThreads = 3;
    constexpr int kEach = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string error;
            auto store = CSqliteRecordStore::Open(file, error);
            bool ok = store != nullptr;
            std::vector<std::thread> threads;
            std::vector<int> failures(kThreads, 0);
            for (int t = 0; t < kThreads && ok; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kEach; ++i) {
                        std::string threadError;
                        uint64_t number = 0;
                        auto r = SampleRecord(1000, true);
                        r.serialSequence = "lamp";
                        if (!store->TakeSerial("lamp", 1, 1, number, threadError)) {
                            ++failures[t];
                            continue;
                        }
                        r.serialNumber = number;
                        if (!store->Append(r, threadError)) ++failures[t];
                    }
                });
            }
            for (auto& t : threads) t.join();
            for (int f : failures) ok = ok && f == 0;
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string error;
    auto store = CSqliteRecordStore::Open(file, error);
    ASSERT_TRUE(store) << error;
    std::vector<CProductionRecord> records;
    ASSERT_TRUE(store->List({}, records, error)) << error;
    std::set<uint64_t> numbers;
    for (const auto& r : records) numbers.insert(r.serialNumber.value_or(0));
    constexpr size_t kTotal = kProcesses * kThreads * kEach;
    EXPECT_EQ(records.size(), kTotal);
    EXPECT_EQ(numbers.size(), kTotal);
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), kTotal);
    std::vector<CSerialEntry> serials;
    ASSERT_TRUE(store->Serials("lamp", serials, error)) << error;
    for (const auto& s : serials) EXPECT_EQ(s.state, ESerialState::Passed) << s.number;
}

}  // namespace
}  // namespace qk::record
