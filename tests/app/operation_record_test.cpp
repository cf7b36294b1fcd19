/*
 * Tests for the production record written after each chip operation, through CRecordWriter, into a
 * store. CProbeStore keeps every appended record and can refuse an append, so a test can see which
 * results and log lines were already shown when the record went in, and whether a refused append
 * changes the shown result according to the required setting. Each test sets recorder before
 * StartCore. Other checks cover the failure text taken from the log and a real SQLite store that
 * keeps the file name and checksum.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/operation_outcome.h"
#include "app/strings.h"
#include "core_fixture.h"
#include "record/sqlite_record_store.h"

namespace qk {
namespace {

// A store whose Append runs `onAppend` first (it may refuse, as a full disk does).
class CProbeStore : public record::IRecordStore {
public:
    // With no onAppend set, every append succeeds; when it returns false the record is not kept,
    // and the error it wrote is what the caller gets.
    std::function<bool(const record::CProductionRecord&, std::string& error)> onAppend;
    std::vector<record::CProductionRecord> appended;

    bool Append(const record::CProductionRecord& r, std::string& error) override {
        if (onAppend && !onAppend(r, error)) return false;
        appended.push_back(r);
        return true;
    }
    bool List(const record::CRecordFilter&, std::vector<record::CProductionRecord>& out,
              std::string&) override {
        out = appended;
        return true;
    }
    // Serial numbers are not supported by this store: both calls report failure.
    bool TakeSerial(const std::string&, uint64_t, uint64_t, uint64_t&, std::string&) override {
        return false;
    }
    bool Serials(const std::string&, std::vector<record::CSerialEntry>&, std::string&) override {
        return false;
    }
};

class OperationRecordTest : public CoreTest {
protected:
    std::shared_ptr<CProbeStore> store = std::make_shared<CProbeStore>();

    // The station and operator set here are the values each record must carry.
    void UseStore(bool required) {
        record::CRecordSettings settings;
        settings.station = "line-2";
        settings.operatorName = "Li";
        settings.required = required;
        recorder = std::make_shared<CRecordWriter>(settings, store);
    }
    size_t Count(const std::vector<ResultKind>& results, ResultKind kind) {
        return static_cast<size_t>(std::count(results.begin(), results.end(), kind));
    }
};

// The record is appended while the indicator still shows "wait" and before the end line, with
// what the operation did.
TEST_F(OperationRecordTest, EachOperationIsRecordedBeforeItsResultIsShown) {
    // Each case gives the operation code, the result the test burner is told to give, the
    // operation name the record must carry and the end line expected; kAutoProgram records as
    // "program", and kDownload has no end line to check.
    struct Case {
        uint8_t code;
        bool result;
        const char* operation;
        const char* endLine;
    };
    const Case cases[] = {
        {op::kErase, true, "erase", "Erase finished"},
        {op::kBlank, false, "blank", "Blank failed"},
        {op::kProgram, true, "program", "Program finished"},
        {op::kAutoProgram, false, "program", "Automatic operation failed"},
        {op::kVerify, false, "verify", "Verify failed"},
        {op::kRead, true, "read", "Read finished"},
        {op::kDownload, true, "download", nullptr},
    };
    UseStore(false);
    StartCore();
    ASSERT_TRUE(core->SwitchFamily(kFamilyArm));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        burner->operationResult = c.result;
        const size_t shownBefore = Results().size();
        bool endLineAtAppend = false;
        std::vector<ResultKind> shownAtAppend;
        // Runs at the moment of the append: it saves the results shown so far and whether the end
        // line is already logged.
        store->onAppend = [&](const record::CProductionRecord&, std::string&) {
            shownAtAppend = Results();
            endLineAtAppend = c.endLine != nullptr && Logged(c.endLine);
            return true;
        };
        const size_t before = store->appended.size();
        ASSERT_TRUE(Run(c.code));
        ASSERT_EQ(store->appended.size(), before + 1);
        const record::CProductionRecord& r = store->appended.back();
        EXPECT_EQ(r.operation, c.operation);
        EXPECT_EQ(r.passed, c.result);
        // The failure text is empty exactly when the operation passed.
        EXPECT_EQ(r.failureText.empty(), c.result);
        EXPECT_EQ(r.station, "line-2");
        EXPECT_EQ(r.operatorName, "Li");
        EXPECT_EQ(r.family, "ARM");
        EXPECT_EQ(r.instrumentKind, "EMUL");
        EXPECT_FALSE(r.instrumentName.empty());
        EXPECT_EQ(r.chipModel, core->chipModel());
        EXPECT_LE(r.startUtcMs, r.endUtcMs);
        // Nothing but "wait" was shown when the record was appended.
        ASSERT_GT(shownAtAppend.size(), shownBefore);
        EXPECT_EQ(shownAtAppend.back(), ResultKind::Wait);
        EXPECT_FALSE(endLineAtAppend);
        EXPECT_EQ(Results().back(), c.result ? ResultKind::Pass : ResultKind::Fail);
    }
    // The UID, the test run and the statistics are no chip operations: no record.
    const size_t before = store->appended.size();
    ASSERT_TRUE(Run(op::kGetUid));
    ASSERT_TRUE(Run(op::kTestRun));
    EXPECT_EQ(store->appended.size(), before);
}

TEST_F(OperationRecordTest, ARecordThatCannotBeWrittenFailsTheResultOnlyWhenRequired) {
    struct Case {
        bool required;
        ResultKind shown;
        const char* line;
        const char* endLine;
    };
    // A refused append makes the shown result FAIL with "Erase failed" only when the record is
    // required; otherwise the line is a warning and the erase still shows PASS.
    const Case cases[] = {
        {true, ResultKind::Fail, "The production record could not be written: disk full",
         "Erase failed"},
        {false, ResultKind::Pass, "Warning: the production record could not be written: disk full",
         "Erase finished"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.required);
        // A new store and core for each case, so the previous case's records and callback do not
        // carry over.
        store = std::make_shared<CProbeStore>();
        store->onAppend = [](const record::CProductionRecord&, std::string& error) {
            error = "disk full";
            return false;
        };
        UseStore(c.required);
        StartCore();
        burner->operationResult = true;
        const size_t before = Results().size();
        ASSERT_TRUE(Run(op::kErase));
        EXPECT_EQ(Results().back(), c.shown);
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(Logged(c.endLine));
        const std::vector<ResultKind> all = Results();
        // Only the results shown by this run, from index before onward.
        const std::vector<ResultKind> results(all.begin() + static_cast<long>(before), all.end());
        // One result only: the record's failure does not show PASS first and FAIL after it.
        EXPECT_EQ(Count(results, ResultKind::Pass) + Count(results, ResultKind::Fail), 1u);
    }
}

TEST_F(OperationRecordTest, TheFailureTextIsTheOperationsOwnLastLine) {
    UseStore(false);
    StartCore();
    burner->operationResult = false;
    ASSERT_TRUE(Run(op::kVerify));
    ASSERT_FALSE(store->appended.empty());
    // The test burner logs nothing of its own: the record still says what failed.
    EXPECT_EQ(store->appended.back().failureText, "verify failed");

    // A connection that fails says why in the log; that line is the record's reason.
    {
        std::lock_guard lock(sim->Mutex());
        // With every instrument unplugged, the connection fails before the burner runs.
        for (CSimInstrument* i : sim->Instruments()) sim->Unplug(*i);
    }
    ASSERT_TRUE(Run(op::kProgram));
    const record::CProductionRecord& r = store->appended.back();
    EXPECT_FALSE(r.passed);
    EXPECT_NE(r.failureText, "");
    // The reason must not be the generic "<operation> failed" text, and it must be a line found in
    // the log.
    EXPECT_NE(r.failureText, "program failed");
    EXPECT_TRUE(Logged(r.failureText));
}

TEST_F(OperationRecordTest, RecordsGoIntoTheSqliteFileWithTheFileChecksum) {
    const auto file = dir / "record" / "record.sqlite";
    std::string error;
    // The store file lives under the test's folder; Open returns null and fills error when it
    // cannot open it.
    std::shared_ptr<record::IRecordStore> sqlite = record::CSqliteRecordStore::Open(file, error);
    ASSERT_TRUE(sqlite) << error;
    recorder = std::make_shared<CRecordWriter>(record::CRecordSettings{}, sqlite);
    StartCore();
    // A hex file holding only the end record, so it has no data; the record still names the file
    // and hashes its exact bytes.
    WriteText(dir / "fw.hex", ":00000001FF\n");
    ASSERT_TRUE(core->OpenFile((dir / "fw.hex").string()));
    ASSERT_TRUE(Run(op::kProgram));
    std::vector<record::CProductionRecord> records;
    ASSERT_TRUE(sqlite->List({}, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fileName, "fw.hex");
    // sha256sum of ":00000001FF\n"
    EXPECT_EQ(records[0].fileChecksum,
              "9e2df0a1190a1205c098889c455e5b76c4df18b5ccac2b7605da1575f05b64c5");
}

}  // namespace
}  // namespace qk
