#include "record/pg_record_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "record/record_id.h"

namespace qk::record {
namespace {

// Taken by every station that readies the tables, for the length of that transaction.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(5138245637152)";

// The layouts, oldest first: entry i brings layout i to layout i + 1.
constexpr const char* kMigrations[] = {
    "CREATE TABLE qk_record ("
    " id bigserial PRIMARY KEY,"
    " record_id text NOT NULL UNIQUE,"
    " start_utc_ms bigint NOT NULL,"
    " end_utc_ms bigint NOT NULL,"
    " station text NOT NULL,"
    " operator_name text NOT NULL,"
    " instrument_kind text NOT NULL,"
    " instrument_name text NOT NULL,"
    " instrument_uid text NOT NULL,"
    " chip_model text NOT NULL,"
    " family text NOT NULL,"
    " burn_mode text NOT NULL,"
    " operation text NOT NULL,"
    " file_name text NOT NULL,"
    " file_checksum text NOT NULL,"
    " serial_sequence text NOT NULL,"
    " serial_number numeric(20, 0),"
    " id_written text NOT NULL,"
    " passed boolean NOT NULL,"
    " failure_text text NOT NULL);"
    "CREATE INDEX qk_record_start ON qk_record (start_utc_ms);"
    "CREATE TABLE qk_sequence ("
    " name text PRIMARY KEY,"
    " last_number numeric(20, 0) NOT NULL);"
    "CREATE TABLE qk_serial ("
    " sequence text NOT NULL,"
    " number numeric(20, 0) NOT NULL,"
    " state smallint NOT NULL,"
    " station text NOT NULL,"
    " taken_utc_ms bigint NOT NULL,"
    " PRIMARY KEY (sequence, number));",
};
static_assert(std::size(kMigrations) == CPgRecordStore::kSchemaVersion);

constexpr const char* kRecordColumns =
    "start_utc_ms, end_utc_ms, station, operator_name, instrument_kind, instrument_name,"
    " instrument_uid, chip_model, family, burn_mode, operation, file_name, file_checksum,"
    " serial_sequence, serial_number, id_written, passed, failure_text";

// One statement: the record is added unless its id is already there, and the serial number it
// carries is settled by the same transaction.
constexpr const char* kAppend =
    "WITH added AS ("
    " INSERT INTO qk_record (record_id, start_utc_ms, end_utc_ms, station, operator_name,"
    "  instrument_kind, instrument_name, instrument_uid, chip_model, family, burn_mode,"
    "  operation, file_name, file_checksum, serial_sequence, serial_number, id_written, passed,"
    "  failure_text)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16::numeric,"
    "  $17, $18, $19)"
    " ON CONFLICT (record_id) DO NOTHING"
    " RETURNING serial_sequence, serial_number, passed)"
    "UPDATE qk_serial SET state = CASE WHEN added.passed THEN 1 ELSE 2 END"
    " FROM added"
    " WHERE qk_serial.sequence = added.serial_sequence AND qk_serial.number = added.serial_number";

// The sequence's row is locked by the upsert until the statement commits; numbers wrap as the
// instrument's 64-bit counters do, and a wrapped number already taken fails on the key.
constexpr const char* kTakeSerial =
    "WITH taken AS ("
    " INSERT INTO qk_sequence AS s (name, last_number) VALUES ($1, $2::numeric)"
    " ON CONFLICT (name) DO UPDATE"
    "  SET last_number = (s.last_number + $3::numeric) % 18446744073709551616"
    " RETURNING last_number)"
    "INSERT INTO qk_serial (sequence, number, state, station, taken_utc_ms)"
    " SELECT $1, last_number, 0, $4, $5 FROM taken"
    " RETURNING number";

int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Trimmed(const char* text) {
    std::string s = text == nullptr ? "" : text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

uint64_t ToU64(const char* text) { return std::strtoull(text, nullptr, 10); }

}  // namespace

std::string RedactedUrl(const std::string& url) {
    std::string out = url;
    // "scheme://user:password@host…": the authority ends at the first "/", "?" or "#"; its
    // last "@" ends the user part, so a password holding "@" is covered whole.
    const size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const size_t start = scheme + 3;
        const size_t end = std::min(out.find_first_of("/?#", start), out.size());
        const size_t at = out.rfind('@', end);
        const size_t colon = out.find(':', start);
        if (at != std::string::npos && at >= start && colon < at) {
            out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // Every "password=" parameter.
    const std::string key = "password=";
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at)) {
        const bool parameter = at > 0 && (out[at - 1] == '?' || out[at - 1] == '&');
        at += key.size();
        if (!parameter) continue;
        out.replace(at, std::min(out.find('&', at), out.size()) - at, "***");
    }
    return out;
}

struct CPgRecordStore::CResult {
    PGresult* result = nullptr;
    ~CResult() { PQclear(result); }
    int Rows() const { return PQntuples(result); }
    const char* At(int row, int column) const { return PQgetvalue(result, row, column); }
    bool Null(int row, int column) const { return PQgetisnull(result, row, column) != 0; }
};

// A connection of the pool for one call: an idle one, a new one while fewer than kConnections
// are out, else the next one returned. Back to the pool at the end (dropped when it failed).
class CPgRecordStore::CLease {
public:
    explicit CLease(CPgRecordStore& store) : store_(store) {
        std::unique_lock lock(store_.mutex_);
        store_.returned_.wait(
            lock, [&] { return !store_.idle_.empty() || store_.leased_ < kConnections; });
        if (!store_.idle_.empty()) {
            conn = store_.idle_.back();
            store_.idle_.pop_back();
        }
        ++store_.leased_;
    }
    ~CLease() {
        std::lock_guard lock(store_.mutex_);
        --store_.leased_;
        if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) {
            store_.idle_.push_back(conn);
        } else {
            PQfinish(conn);
        }
        store_.returned_.notify_one();
    }
    CLease(const CLease&) = delete;
    CLease& operator=(const CLease&) = delete;

    pg_conn* conn = nullptr;

private:
    CPgRecordStore& store_;
};

CPgRecordStore::CPgRecordStore(std::string url, std::string station)
    : url_(std::move(url)), station_(std::move(station)) {}

CPgRecordStore::~CPgRecordStore() {
    for (pg_conn* conn : idle_) PQfinish(conn);
}

std::unique_ptr<CPgRecordStore> CPgRecordStore::Open(const std::string& url,
                                                     const std::string& station,
                                                     std::string& error) {
    std::unique_ptr<CPgRecordStore> store(new CPgRecordStore(url, station));
    if (!store->Migrate(error)) return nullptr;
    return store;
}

bool CPgRecordStore::Connect(pg_conn*& conn, std::string& error) {
    PQfinish(conn);
    // The URL comes last, so what it says overrides these defaults.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "qk-programmer", url_.c_str(), nullptr};
    conn = PQconnectdbParams(keys, values, 1);
    if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) {
        // The server's notices ("relation already exists, skipping") are not the user's concern.
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
        return true;
    }
    error = "cannot reach the line record database " + RedactedUrl(url_) + ": " +
            Trimmed(conn == nullptr ? "out of memory" : PQerrorMessage(conn));
    return false;
}

bool CPgRecordStore::ExecOnce(pg_conn*& conn, const char* sql,
                              const std::vector<const char*>& params, CResult& result,
                              std::string& error) {
    if ((conn == nullptr || PQstatus(conn) != CONNECTION_OK) && !Connect(conn, error)) {
        return false;
    }
    PQclear(result.result);
    result.result = params.empty() ? PQexec(conn, sql)
                                   : PQexecParams(conn, sql, static_cast<int>(params.size()),
                                                  nullptr, params.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result.result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
    const std::string why = result.result != nullptr ? Trimmed(PQresultErrorMessage(result.result))
                                                     : Trimmed(PQerrorMessage(conn));
    error = "line record database " + RedactedUrl(url_) + ": " + why;
    return false;
}

bool CPgRecordStore::Exec(const char* sql, const std::vector<const char*>& params, CResult& result,
                          std::string& error) {
    CLease lease(*this);
    if (ExecOnce(lease.conn, sql, params, result, error)) return true;
    // A statement the server refused is not sent again; one lost with the connection (the
    // server restarted) is, on a new connection. Every statement here is safe to repeat.
    if (lease.conn != nullptr && PQstatus(lease.conn) == CONNECTION_OK) return false;
    return ExecOnce(lease.conn, sql, params, result, error);
}

bool CPgRecordStore::Migrate(std::string& error) {
    // One connection for the whole transaction.
    CLease lease(*this);
    const auto exec = [&](const char* sql, const std::vector<const char*>& params,
                          CResult& result) {
        return ExecOnce(lease.conn, sql, params, result, error);
    };
    CResult result;
    const auto fail = [&] {
        CResult ignored;
        std::string rollback;
        ExecOnce(lease.conn, "ROLLBACK", {}, ignored, rollback);
        return false;
    };
    if (!exec("BEGIN", {}, result)) return false;
    if (!exec(kMigrationLock, {}, result) ||
        !exec("CREATE TABLE IF NOT EXISTS qk_schema_version (version integer NOT NULL)", {},
              result) ||
        !exec("SELECT coalesce(max(version), 0) FROM qk_schema_version", {}, result)) {
        return fail();
    }
    const int version = std::atoi(result.At(0, 0));
    if (version > kSchemaVersion) {
        error = "the line record database " + RedactedUrl(url_) + " has layout " +
                std::to_string(version) + ", newer than this program's " +
                std::to_string(kSchemaVersion) + ": update the program";
        return fail();
    }
    for (int v = version; v < kSchemaVersion; ++v) {
        if (!exec(kMigrations[v], {}, result)) return fail();
    }
    if (version < kSchemaVersion) {
        const std::string next = std::to_string(kSchemaVersion);
        if (!exec("DELETE FROM qk_schema_version", {}, result) ||
            !exec("INSERT INTO qk_schema_version VALUES ($1)", {next.c_str()}, result)) {
            return fail();
        }
    }
    return exec("COMMIT", {}, result) || fail();
}

bool CPgRecordStore::Append(const CProductionRecord& record, std::string& error) {
    return AppendOnce(NewRecordId(), record, error);
}

bool CPgRecordStore::AppendOnce(const std::string& recordId, const CProductionRecord& record,
                                std::string& error) {
    const std::string start = std::to_string(record.startUtcMs);
    const std::string end = std::to_string(record.endUtcMs);
    const std::string serial =
        record.serialNumber ? std::to_string(*record.serialNumber) : std::string();
    const std::vector<const char*> params = {
        recordId.c_str(),
        start.c_str(),
        end.c_str(),
        record.station.c_str(),
        record.operatorName.c_str(),
        record.instrumentKind.c_str(),
        record.instrumentName.c_str(),
        record.instrumentUid.c_str(),
        record.chipModel.c_str(),
        record.family.c_str(),
        record.burnMode.c_str(),
        record.operation.c_str(),
        record.fileName.c_str(),
        record.fileChecksum.c_str(),
        record.serialSequence.c_str(),
        record.serialNumber ? serial.c_str() : nullptr,
        record.idWritten.c_str(),
        record.passed ? "true" : "false",
        record.failureText.c_str(),
    };
    CResult result;
    return Exec(kAppend, params, result, error);
}

bool CPgRecordStore::List(const CRecordFilter& filter, std::vector<CProductionRecord>& out,
                          std::string& error) {
    // Only column names and placeholders go into the text; every value is bound.
    std::string sql = std::string("SELECT ") + kRecordColumns + " FROM qk_record WHERE true";
    std::vector<std::string> values;
    const auto where = [&](const char* condition, std::string value) {
        values.push_back(std::move(value));
        sql += std::string(" AND ") + condition + " $" + std::to_string(values.size());
    };
    if (filter.sinceUtcMs) where("start_utc_ms >=", std::to_string(*filter.sinceUtcMs));
    if (filter.untilUtcMs) where("start_utc_ms <", std::to_string(*filter.untilUtcMs));
    if (filter.passed) where("passed =", *filter.passed ? "true" : "false");
    if (!filter.chipModel.empty()) where("chip_model =", filter.chipModel);
    if (filter.serialNumber) where("serial_number =", std::to_string(*filter.serialNumber));
    if (!filter.station.empty()) where("station =", filter.station);
    sql += " ORDER BY start_utc_ms, id";
    std::vector<const char*> params;
    for (const std::string& value : values) params.push_back(value.c_str());

    CResult result;
    if (!Exec(sql.c_str(), params, result, error)) return false;
    out.clear();
    for (int row = 0; row < result.Rows(); ++row) {
        CProductionRecord r;
        r.startUtcMs = std::strtoll(result.At(row, 0), nullptr, 10);
        r.endUtcMs = std::strtoll(result.At(row, 1), nullptr, 10);
        r.station = result.At(row, 2);
        r.operatorName = result.At(row, 3);
        r.instrumentKind = result.At(row, 4);
        r.instrumentName = result.At(row, 5);
        r.instrumentUid = result.At(row, 6);
        r.chipModel = result.At(row, 7);
        r.family = result.At(row, 8);
        r.burnMode = result.At(row, 9);
        r.operation = result.At(row, 10);
        r.fileName = result.At(row, 11);
        r.fileChecksum = result.At(row, 12);
        r.serialSequence = result.At(row, 13);
        if (!result.Null(row, 14)) r.serialNumber = ToU64(result.At(row, 14));
        r.idWritten = result.At(row, 15);
        r.passed = result.At(row, 16)[0] == 't';
        r.failureText = result.At(row, 17);
        out.push_back(std::move(r));
    }
    return true;
}

bool CPgRecordStore::TakeSerial(const std::string& sequence, uint64_t first, uint64_t step,
                                uint64_t& number, std::string& error) {
    const std::string firstText = std::to_string(first);
    const std::string stepText = std::to_string(step);
    const std::string now = std::to_string(NowUtcMs());
    CResult result;
    if (!Exec(
            kTakeSerial,
            {sequence.c_str(), firstText.c_str(), stepText.c_str(), station_.c_str(), now.c_str()},
            result, error)) {
        return false;
    }
    number = ToU64(result.At(0, 0));
    return true;
}

bool CPgRecordStore::Serials(const std::string& sequence, std::vector<CSerialEntry>& out,
                             std::string& error) {
    CResult result;
    if (!Exec("SELECT number, state, station, taken_utc_ms FROM qk_serial WHERE sequence = $1"
              " ORDER BY number",
              {sequence.c_str()}, result, error)) {
        return false;
    }
    out.clear();
    for (int row = 0; row < result.Rows(); ++row) {
        CSerialEntry entry;
        entry.sequence = sequence;
        entry.number = ToU64(result.At(row, 0));
        entry.state = static_cast<ESerialState>(std::atoi(result.At(row, 1)));
        entry.station = result.At(row, 2);
        entry.takenUtcMs = std::strtoll(result.At(row, 3), nullptr, 10);
        out.push_back(std::move(entry));
    }
    return true;
}

bool CPgRecordStore::Reachable(std::string& error) {
    CResult result;
    return Exec("SELECT 1", {}, result, error);
}

}  // namespace qk::record
