#include "record/record_outbox.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

namespace qk::record {
namespace {

constexpr int kBusyTimeoutMs = 30000;

// A waiting record is kept as one JSON text: the table's layout does not follow the record's.
std::string ToJson(const CProductionRecord& r) {
    nlohmann::json j = {
        {"startUtcMs", r.startUtcMs},
        {"endUtcMs", r.endUtcMs},
        {"station", r.station},
        {"operator", r.operatorName},
        {"instrumentKind", r.instrumentKind},
        {"instrumentName", r.instrumentName},
        {"instrumentUid", r.instrumentUid},
        {"chipModel", r.chipModel},
        {"family", r.family},
        {"burnMode", r.burnMode},
        {"operation", r.operation},
        {"fileName", r.fileName},
        {"fileChecksum", r.fileChecksum},
        {"serialSequence", r.serialSequence},
        {"idWritten", r.idWritten},
        {"passed", r.passed},
        {"failureText", r.failureText},
    };
    if (r.serialNumber) j["serialNumber"] = *r.serialNumber;
    // A text that is not UTF-8 has its bad bytes replaced rather than the record refused.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool FromJson(const std::string& text, CProductionRecord& r) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return false;
    r.startUtcMs = j.value("startUtcMs", int64_t{0});
    r.endUtcMs = j.value("endUtcMs", int64_t{0});
    r.station = j.value("station", "");
    r.operatorName = j.value("operator", "");
    r.instrumentKind = j.value("instrumentKind", "");
    r.instrumentName = j.value("instrumentName", "");
    r.instrumentUid = j.value("instrumentUid", "");
    r.chipModel = j.value("chipModel", "");
    r.family = j.value("family", "");
    r.burnMode = j.value("burnMode", "");
    r.operation = j.value("operation", "");
    r.fileName = j.value("fileName", "");
    r.fileChecksum = j.value("fileChecksum", "");
    r.serialSequence = j.value("serialSequence", "");
    if (j.contains("serialNumber")) r.serialNumber = j["serialNumber"].get<uint64_t>();
    r.idWritten = j.value("idWritten", "");
    r.passed = j.value("passed", false);
    r.failureText = j.value("failureText", "");
    return true;
}

class CStatement {
public:
    CStatement(sqlite3* db, const char* sql) {
        ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
    }
    ~CStatement() { sqlite3_finalize(stmt_); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    void Bind(int index, const std::string& text) {
        ok_ = ok_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
    }
    void Bind(int index, int64_t value) {
        ok_ = ok_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(stmt_, column);
        return text == nullptr
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(text),
                                 static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<CRecordOutbox> CRecordOutbox::Open(const std::filesystem::path& file,
                                                   std::string& error) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open the station's record file " + file.string() + ": " +
                (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<CRecordOutbox> outbox(new CRecordOutbox(db, file));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (!outbox->Exec("PRAGMA journal_mode=WAL", error) ||
        !outbox->Exec("PRAGMA synchronous=FULL", error) ||
        !outbox->Exec("CREATE TABLE IF NOT EXISTS line_outbox ("
                      " position INTEGER PRIMARY KEY AUTOINCREMENT,"
                      " record_id TEXT NOT NULL UNIQUE,"
                      " record TEXT NOT NULL)",
                      error)) {
        return nullptr;
    }
    return outbox;
}

CRecordOutbox::~CRecordOutbox() { sqlite3_close(db_); }

std::string CRecordOutbox::Error(const char* what) const {
    return std::string(what) + " in " + file_.string() + ": " + sqlite3_errmsg(db_);
}

bool CRecordOutbox::Exec(const char* sql, std::string& error) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    error = Error("the waiting records");
    return false;
}

bool CRecordOutbox::Put(const std::string& recordId, const CProductionRecord& record,
                        std::string& error) {
    CStatement put(db_, "INSERT OR IGNORE INTO line_outbox (record_id, record) VALUES (?, ?)");
    put.Bind(1, recordId);
    put.Bind(2, ToJson(record));
    if (put.Step() == SQLITE_DONE) return true;
    error = Error("cannot keep the record for the line");
    return false;
}

bool CRecordOutbox::Oldest(size_t count, std::vector<CWaitingRecord>& out, std::string& error) {
    CStatement read(
        db_, "SELECT position, record_id, record FROM line_outbox ORDER BY position LIMIT ?");
    read.Bind(1, static_cast<int64_t>(count));
    out.clear();
    int rc = SQLITE_ERROR;
    while ((rc = read.Step()) == SQLITE_ROW) {
        CWaitingRecord waiting;
        waiting.position = read.Int(0);
        waiting.recordId = read.Text(1);
        if (!FromJson(read.Text(2), waiting.record)) {
            error = "a waiting record in " + file_.string() + " cannot be read (position " +
                    std::to_string(waiting.position) + ")";
            return false;
        }
        out.push_back(std::move(waiting));
    }
    if (rc == SQLITE_DONE) return true;
    error = Error("cannot read the waiting records");
    return false;
}

bool CRecordOutbox::Remove(int64_t position, std::string& error) {
    CStatement remove(db_, "DELETE FROM line_outbox WHERE position = ?");
    remove.Bind(1, position);
    if (remove.Step() == SQLITE_DONE) return true;
    error = Error("cannot clear a sent record");
    return false;
}

bool CRecordOutbox::Count(size_t& count, std::string& error) {
    CStatement read(db_, "SELECT count(*) FROM line_outbox");
    if (read.Step() != SQLITE_ROW) {
        error = Error("cannot count the waiting records");
        return false;
    }
    count = static_cast<size_t>(read.Int(0));
    return true;
}

}  // namespace qk::record
