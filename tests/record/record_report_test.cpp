#include "record/record_report.h"

#include <gtest/gtest.h>

#include "record_test_util.h"

namespace qk::record {
namespace {

TEST(RecordReport, UtcTimesReadAndWrite) {
    struct Case {
        const char* text;
        std::optional<int64_t> ms;
    };
    const Case cases[] = {
        {"1970-01-01", 0},
        {"2026-03-01", 1772323200000},
        {"2026-03-01T09:05", 1772355900000},
        {"2026-03-01 09:05:07", 1772355907000},
        {"2026-03-01T09:05:07.250Z", 1772355907250},
        {"2024-02-29T23:59:59Z", 1709251199000},
        {"2026-03-01T24:00", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"2026-3-1", std::nullopt},
        {"2026-03-01T09", std::nullopt},
        {"2026-03-01T09:05:07.25", std::nullopt},
        {"2026-03-01x09:05", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseUtc(c.text), c.ms);
    }
    EXPECT_EQ(FormatUtc(1772355907250), "2026-03-01T09:05:07.250Z");
    EXPECT_EQ(FormatUtc(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(ParseUtc(FormatUtc(1709251199123)), 1709251199123);
}

TEST(RecordReport, CsvQuotesCommasQuotesAndLineBreaks) {
    auto r = test::SampleRecord(1772355907250, false);
    r.failureText = "line one\nline \"two\", end";
    r.serialNumber.reset();
    const std::string csv = RecordsCsv({r});
    const size_t headerEnd = csv.find("\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    EXPECT_EQ(csv.substr(0, headerEnd),
              "start,end,duration_ms,station,operator,instrument_kind,instrument,instrument_uid,"
              "chip,family,mode,operation,file,file_sha256,serial,id,result,failure");
    const std::string row = csv.substr(headerEnd + 2);
    EXPECT_EQ(row.substr(0, 57), "2026-03-01T09:05:06.016Z,2026-03-01T09:05:07.250Z,1234,li");
    EXPECT_NE(row.find(",\"/projects/lamp it's \"\"quoted\"\".qkf\","), std::string::npos) << row;
    EXPECT_NE(row.find(",,A5 5A 01,FAIL,\"line one\nline \"\"two\"\", end\"\r\n"),
              std::string::npos)
        << row;
}

TEST(RecordReport, StatsGroupAndOrderTheirRows) {
    std::vector<CProductionRecord> records = {
        test::SampleRecord(*ParseUtc("2026-03-01T10:59:59.999"), true, "B", "s2"),
        test::SampleRecord(*ParseUtc("2026-03-01T09:00"), false, "A", "s1"),
        test::SampleRecord(*ParseUtc("2026-03-01T10:00"), true, "A", "s1"),
        test::SampleRecord(*ParseUtc("2026-03-01T09:59:59.999"), true, "A", "s2"),
    };
    auto rows = RecordStats(records, EStatsBy::Hour);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, "2026-03-01T09Z");
    EXPECT_EQ(rows[0].attempts, 2);
    EXPECT_EQ(rows[0].passes, 1);
    EXPECT_DOUBLE_EQ(rows[0].Yield(), 0.5);
    EXPECT_EQ(rows[1].key, "2026-03-01T10Z");
    EXPECT_DOUBLE_EQ(rows[1].Yield(), 1.0);
    rows = RecordStats(records, EStatsBy::Chip);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, "A");
    EXPECT_EQ(rows[0].attempts, 3);
    EXPECT_EQ(rows[0].passes, 2);
    EXPECT_EQ(RecordStats({}, EStatsBy::Station).size(), 0u);
    EXPECT_EQ(CStatsRow{}.Yield(), 0.0);
}

}  // namespace
}  // namespace qk::record
