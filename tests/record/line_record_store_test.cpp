// A line station while its PostgreSQL database goes away and comes back: records wait in the
// station's own file and arrive in order and once; serial numbers are never taken meanwhile;
// Required=1 stops the station.

#include <gtest/gtest.h>

#include "record/line_record_store.h"
#include "record/pg_fixture.h"
#include "record/record_test_util.h"

namespace qk::test {
namespace {

using record::CLineRecordStore;
using record::CPgRecordStore;
using record::CProductionRecord;
using record::CRecordOutbox;
using record::test::CRecordFolder;
using record::test::SampleRecord;

class LineRecordStoreTest : public PgSuite {
protected:
    std::unique_ptr<CLineRecordStore> OpenLine(const std::string& url, bool required = false) {
        std::string error;
        auto store =
            CLineRecordStore::Open(url, "line-1", folder_ / "record.sqlite", required, error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // The failure texts of the line's records, in the line's order.
    std::vector<std::string> LineTexts(const std::string& url) {
        std::string error;
        auto line = CPgRecordStore::Open(url, "reader", error);
        EXPECT_TRUE(line) << error;
        std::vector<CProductionRecord> records;
        std::vector<std::string> texts;
        if (!line || !line->List({}, records, error)) return texts;
        for (const CProductionRecord& r : records) texts.push_back(r.failureText);
        return texts;
    }

    static CProductionRecord Numbered(int n) {
        CProductionRecord r = SampleRecord(5000, false);  // one time: only arrival orders them
        r.failureText = "#" + std::to_string(n);
        return r;
    }

    size_t Waiting() {
        std::string error;
        auto outbox = CRecordOutbox::Open(folder_ / "record.sqlite", error);
        size_t count = 99;
        EXPECT_TRUE(outbox && outbox->Count(count, error)) << error;
        return count;
    }

    CRecordFolder folder_;
};

TEST_F(LineRecordStoreTest, RecordsWaitWhileTheLineIsAwayAndArriveInOrderOnce) {
    const std::string url = FreshDatabase();
    auto store = OpenLine(url);
    ASSERT_TRUE(store);
    std::string error;
    ASSERT_TRUE(store->Append(Numbered(1), error)) << error;

    server_->Stop();
    ASSERT_TRUE(store->Append(Numbered(2), error)) << error;
    ASSERT_TRUE(store->Append(Numbered(3), error)) << error;
    EXPECT_EQ(Waiting(), 2u);
    uint64_t number = 0;
    EXPECT_FALSE(store->TakeSerial("FLASH/ZF104/app.hex", 1, 1, number, error));
    EXPECT_NE(error.find("never makes one up"), std::string::npos) << error;
    EXPECT_TRUE(store->Ready(error));  // not required: the station goes on without serials

    ASSERT_TRUE(server_->Start(error)) << error;
    ASSERT_TRUE(store->Append(Numbered(4), error)) << error;
    EXPECT_EQ(Waiting(), 0u);
    EXPECT_EQ(LineTexts(url), (std::vector<std::string>{"#1", "#2", "#3", "#4"}));
}

TEST_F(LineRecordStoreTest, RecordsLeftWaitingByAnEndedProcessAreSentByTheNext) {
    const std::string url = FreshDatabase();
    server_->Stop();
    {
        auto store = OpenLine(url);
        ASSERT_TRUE(store);
        std::string error;
        ASSERT_TRUE(store->Append(Numbered(1), error)) << error;
        ASSERT_TRUE(store->Append(Numbered(2), error)) << error;
    }
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
    auto store = OpenLine(url);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->SendWaiting(error)) << error;
    EXPECT_EQ(LineTexts(url), (std::vector<std::string>{"#1", "#2"}));
}

TEST_F(LineRecordStoreTest, ARecordTheLineCommittedWithoutAnswerIsNotStoredTwice) {
    const std::string url = FreshDatabase();
    auto store = OpenLine(url);
    ASSERT_TRUE(store);
    std::string error;
    // The commit reached the line but its answer did not: the station kept the record waiting.
    auto line = CPgRecordStore::Open(url, "line-1", error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(line->AppendOnce("a1b2", Numbered(1), error)) << error;
    auto outbox = CRecordOutbox::Open(folder_ / "record.sqlite", error);
    ASSERT_TRUE(outbox) << error;
    ASSERT_TRUE(outbox->Put("a1b2", Numbered(1), error)) << error;

    ASSERT_TRUE(store->Append(Numbered(2), error)) << error;
    EXPECT_EQ(LineTexts(url), (std::vector<std::string>{"#1", "#2"}));
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(LineRecordStoreTest, ARequiredLineStopsTheStationWhileItIsAway) {
    const std::string url = FreshDatabase();
    auto store = OpenLine(url, true);
    ASSERT_TRUE(store);
    std::string error;
    EXPECT_TRUE(store->Ready(error)) << error;
    server_->Stop();
    EXPECT_FALSE(store->Ready(error));
    EXPECT_NE(error.find("Required=1"), std::string::npos) << error;
    EXPECT_NE(error.find("cannot reach the line record database"), std::string::npos) << error;
    // A station started while the line is away opens, and waits for it.
    auto later = OpenLine(url, true);
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->Ready(error));
    ASSERT_TRUE(server_->Start(error)) << error;
    EXPECT_TRUE(later->Ready(error)) << error;
    EXPECT_TRUE(store->Ready(error)) << error;
}

}  // namespace
}  // namespace qk::test
