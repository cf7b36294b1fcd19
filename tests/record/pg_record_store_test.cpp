// The line's PostgreSQL store against a real server: records, serial numbers taken at once by
// many connections, the layout readied by stations starting together, a server restart, and a
// URL's password kept out of every message.

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "record/pg_fixture.h"
#include "record/pg_record_store.h"

namespace qk::test {
namespace {

using record::CPgRecordStore;
using record::CProductionRecord;
using record::CRecordFilter;
using record::CSerialEntry;
using record::ESerialState;

class PgRecordStoreTest : public PgSuite {
protected:
    std::unique_ptr<CPgRecordStore> OpenStore(const std::string& url,
                                              const std::string& station = "S1") {
        std::string error;
        auto store = CPgRecordStore::Open(url, station, error);
        EXPECT_TRUE(store) << error;
        return store;
    }
};

CProductionRecord Sample(int64_t start, const std::string& chip, bool passed) {
    CProductionRecord r;
    r.startUtcMs = start;
    r.endUtcMs = start + 1234;
    r.station = "line-2";
    r.operatorName = "wang";
    r.instrumentKind = "WR";
    r.instrumentName = "QK-WR";
    r.instrumentUid = "0011AABB";
    r.chipModel = chip;
    r.family = "FLASH";
    r.burnMode = "production";
    r.operation = "program";
    r.fileName = "app.hex";
    r.fileChecksum = "0x1A2B";
    r.idWritten = "00000007";
    r.passed = passed;
    r.failureText = passed ? "" : "CODE verify fail!";
    return r;
}

TEST_F(PgRecordStoreTest, RecordsComeBackWholeAndFiltered) {
    const std::string url = FreshDatabase();
    auto store = OpenStore(url);
    ASSERT_TRUE(store);
    std::string error;
    CProductionRecord first = Sample(1000, "ZF104", true);
    first.serialNumber = 18446744073709551615ull;  // the largest 64-bit serial number
    first.serialSequence = "FLASH/ZF104/app.hex";
    ASSERT_TRUE(store->Append(first, error)) << error;
    ASSERT_TRUE(store->Append(Sample(3000, "ZB11", false), error)) << error;
    ASSERT_TRUE(store->Append(Sample(2000, "ZF104", false), error)) << error;

    std::vector<CProductionRecord> all;
    ASSERT_TRUE(store->List({}, all, error)) << error;
    ASSERT_EQ(all.size(), 3u);
    const CProductionRecord& got = all[0];
    EXPECT_EQ(got.startUtcMs, 1000);
    EXPECT_EQ(got.DurationMs(), 1234);
    EXPECT_EQ(got.station, "line-2");
    EXPECT_EQ(got.operatorName, "wang");
    EXPECT_EQ(got.instrumentKind, "WR");
    EXPECT_EQ(got.instrumentName, "QK-WR");
    EXPECT_EQ(got.instrumentUid, "0011AABB");
    EXPECT_EQ(got.chipModel, "ZF104");
    EXPECT_EQ(got.family, "FLASH");
    EXPECT_EQ(got.burnMode, "production");
    EXPECT_EQ(got.operation, "program");
    EXPECT_EQ(got.fileName, "app.hex");
    EXPECT_EQ(got.fileChecksum, "0x1A2B");
    EXPECT_EQ(got.serialNumber, 18446744073709551615ull);
    EXPECT_EQ(got.serialSequence, "FLASH/ZF104/app.hex");
    EXPECT_EQ(got.idWritten, "00000007");
    EXPECT_TRUE(got.passed);
    EXPECT_EQ(all[1].startUtcMs, 2000);  // oldest first
    EXPECT_EQ(all[2].failureText, "CODE verify fail!");
    EXPECT_FALSE(all[2].serialNumber);

    struct Case {
        const char* name;
        CRecordFilter filter;
        std::vector<int64_t> starts;
    };
    CRecordFilter since, until, failed, chip, serial, station, quote;
    since.sinceUtcMs = 2000;
    until.untilUtcMs = 2000;
    failed.passed = false;
    chip.chipModel = "ZF104";
    serial.serialNumber = 18446744073709551615ull;
    station.station = "line-9";
    quote.chipModel = "x' OR 'a'='a";  // a value is bound, never part of the statement
    const Case cases[] = {
        {"since", since, {2000, 3000}},
        {"until", until, {1000}},
        {"failed", failed, {2000, 3000}},
        {"chip", chip, {1000, 2000}},
        {"serial", serial, {1000}},
        {"station", station, {}},
        {"quote", quote, {}},
    };
    for (const Case& c : cases) {
        std::vector<CProductionRecord> out;
        ASSERT_TRUE(store->List(c.filter, out, error)) << c.name << ": " << error;
        std::vector<int64_t> starts;
        for (const CProductionRecord& r : out) starts.push_back(r.startUtcMs);
        EXPECT_EQ(starts, c.starts) << c.name;
    }
}

TEST_F(PgRecordStoreTest, ARecordSentAgainUnderItsIdIsStoredOnce) {
    auto store = OpenStore(FreshDatabase());
    ASSERT_TRUE(store);
    std::string error;
    ASSERT_TRUE(store->AppendOnce("id-1", Sample(1, "ZF104", true), error)) << error;
    ASSERT_TRUE(store->AppendOnce("id-1", Sample(1, "ZF104", true), error)) << error;
    ASSERT_TRUE(store->AppendOnce("id-2", Sample(1, "ZF104", true), error)) << error;
    std::vector<CProductionRecord> all;
    ASSERT_TRUE(store->List({}, all, error)) << error;
    EXPECT_EQ(all.size(), 2u);
}

TEST_F(PgRecordStoreTest, ConnectionsTakingAtOnceNeverGetTheSameNumber) {
    const std::string url = FreshDatabase();
    constexpr int kStations = 8;
    constexpr int kEach = 40;
    std::vector<std::vector<uint64_t>> taken(kStations);
    {
        std::vector<std::jthread> stations;
        for (int s = 0; s < kStations; ++s) {
            stations.emplace_back([&, s] {
                std::string error;
                auto store = CPgRecordStore::Open(url, "S" + std::to_string(s), error);
                ASSERT_TRUE(store) << error;
                for (int i = 0; i < kEach; ++i) {
                    uint64_t number = 0;
                    ASSERT_TRUE(store->TakeSerial("seq", 100, 3, number, error)) << error;
                    taken[s].push_back(number);
                }
            });
        }
    }
    std::set<uint64_t> distinct;
    for (const auto& numbers : taken) distinct.insert(numbers.begin(), numbers.end());
    ASSERT_EQ(distinct.size(), size_t{kStations * kEach});
    EXPECT_EQ(*distinct.begin(), 100u);
    EXPECT_EQ(*distinct.rbegin(), 100u + 3u * (kStations * kEach - 1));

    auto store = OpenStore(url);
    std::vector<CSerialEntry> serials;
    std::string error;
    ASSERT_TRUE(store->Serials("seq", serials, error)) << error;
    ASSERT_EQ(serials.size(), size_t{kStations * kEach});
    EXPECT_EQ(serials.front().number, 100u);
    EXPECT_EQ(serials.front().state, ESerialState::Taken);
    EXPECT_GT(serials.front().takenUtcMs, 0);
}

TEST_F(PgRecordStoreTest, ANumberIsSettledByItsRecordAndNeverHandedOutAgain) {
    auto store = OpenStore(FreshDatabase(), "bench-3");
    ASSERT_TRUE(store);
    std::string error;
    const uint64_t down = ~uint64_t{2} + 1;  // a step of -2
    uint64_t a = 0, b = 0, c = 0, other = 0;
    ASSERT_TRUE(store->TakeSerial("p", 10, down, a, error)) << error;
    ASSERT_TRUE(store->TakeSerial("p", 10, down, b, error)) << error;
    ASSERT_TRUE(store->TakeSerial("p", 10, down, c, error)) << error;
    ASSERT_TRUE(store->TakeSerial("q", 10, down, other, error)) << error;
    EXPECT_EQ(a, 10u);
    EXPECT_EQ(b, 8u);
    EXPECT_EQ(c, 6u);
    EXPECT_EQ(other, 10u);  // a sequence of its own

    CProductionRecord failed = Sample(1, "ZF104", false);
    failed.serialSequence = "p";
    failed.serialNumber = a;
    CProductionRecord passed = Sample(2, "ZF104", true);
    passed.serialSequence = "p";
    passed.serialNumber = b;
    ASSERT_TRUE(store->Append(failed, error)) << error;
    ASSERT_TRUE(store->Append(passed, error)) << error;

    std::vector<CSerialEntry> serials;
    ASSERT_TRUE(store->Serials("p", serials, error)) << error;
    ASSERT_EQ(serials.size(), 3u);
    EXPECT_EQ(serials[0].number, 6u);
    EXPECT_EQ(serials[0].state, ESerialState::Taken);  // no record: interrupted
    EXPECT_EQ(serials[1].state, ESerialState::Passed);
    EXPECT_EQ(serials[2].state, ESerialState::Failed);
    EXPECT_EQ(serials[2].station, "bench-3");

    uint64_t next = 0;
    ASSERT_TRUE(store->TakeSerial("p", 10, down, next, error)) << error;
    EXPECT_EQ(next, 4u);  // the failed chip's 10 is spent
}

TEST_F(PgRecordStoreTest, StationsStartingTogetherAllReadyTheSameLayout) {
    const std::string url = FreshDatabase();
    constexpr int kStations = 8;
    std::atomic<int> opened{0};
    {
        std::vector<std::jthread> stations;
        for (int s = 0; s < kStations; ++s) {
            stations.emplace_back([&] {
                std::string error;
                if (CPgRecordStore::Open(url, "S", error)) {
                    ++opened;
                } else {
                    ADD_FAILURE() << error;
                }
            });
        }
    }
    EXPECT_EQ(opened.load(), kStations);
    EXPECT_TRUE(Sql(url,
                    "SELECT 1 FROM qk_schema_version HAVING count(*) = 1 AND max(version) = 1"
                    " AND 1 = (SELECT count(*) FROM qk_schema_version)"));
}

TEST_F(PgRecordStoreTest, ADatabaseOfANewerProgramIsRefused) {
    const std::string url = FreshDatabase();
    ASSERT_TRUE(OpenStore(url));
    ASSERT_TRUE(Sql(url, "UPDATE qk_schema_version SET version = 99"));
    std::string error;
    EXPECT_FALSE(CPgRecordStore::Open(url, "S", error));
    EXPECT_NE(error.find("layout 99"), std::string::npos) << error;
}

TEST_F(PgRecordStoreTest, AServerRestartIsSurvivedWithoutReopening) {
    auto store = OpenStore(FreshDatabase());
    ASSERT_TRUE(store);
    std::string error;
    ASSERT_TRUE(store->Append(Sample(1, "ZF104", true), error)) << error;
    server_->Stop();
    EXPECT_FALSE(store->Append(Sample(2, "ZF104", true), error));
    EXPECT_FALSE(store->Reachable(error));
    ASSERT_TRUE(server_->Start(error)) << error;
    ASSERT_TRUE(store->Append(Sample(3, "ZF104", true), error)) << error;
    std::vector<CProductionRecord> all;
    ASSERT_TRUE(store->List({}, all, error)) << error;
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].startUtcMs, 3);
}

TEST(PgRecordUrl, ThePasswordIsNeverShown) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"postgresql://line:s3cret@db.plant/qk", "postgresql://line:***@db.plant/qk"},
        {"postgresql://line@db.plant/qk?password=s3cret&sslmode=require",
         "postgresql://line@db.plant/qk?password=***&sslmode=require"},
        {"postgresql://db.plant/qk", "postgresql://db.plant/qk"},
        {"postgresql://line:@db.plant/qk", "postgresql://line:***@db.plant/qk"},
    };
    for (const auto& c : cases) EXPECT_EQ(record::RedactedUrl(c.url), c.shown);

    std::string error;
    EXPECT_FALSE(CPgRecordStore::Open(
        "postgresql://line:s3cret@/qk?host=/nonexistent-qk-folder&port=1", "S", error));
    EXPECT_NE(error.find("cannot reach the line record database"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

}  // namespace
}  // namespace qk::test
