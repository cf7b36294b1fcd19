/*
 * Keeps production records and serial numbers in one SQLite file shared by threads and processes.
 * Open creates the folder and file, sets WAL logging, full sync and a busy wait, and then Migrate
 * creates the schema once, under a write lock, in a file that has none. Each public call holds
 * mutex_ against other threads of this process, and each write runs in a CTransaction begun with
 * BEGIN IMMEDIATE against other processes. So the insert and serial update in Append, and the
 * sequence advance and serial row in TakeSerial, commit together or not at all. CStatement carries
 * the first prepare or bind error through to Step, so callers check only Step's result.
 */
#include "record/sqlite_record_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace qk::record {
namespace {

// How long a writer waits for another process's transaction before it gives up.
constexpr int kBusyTimeoutMs = 30000;

// Run by one sqlite3_exec inside Migrate's transaction, so the tables, indexes and version row
// appear together. AUTOINCREMENT ids give List its arrival order. serial_number alone may be NULL,
// for records without a number. The serials key makes taking a number twice in one sequence fail.
constexpr const char* kCreateSchema = R"(
CREATE TABLE records (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    station TEXT NOT NULL,
    operator TEXT NOT NULL,
    instrument_kind TEXT NOT NULL,
    instrument_name TEXT NOT NULL,
    instrument_uid TEXT NOT NULL,
    chip_model TEXT NOT NULL,
    family TEXT NOT NULL,
    burn_mode TEXT NOT NULL,
    operation TEXT NOT NULL,
    file_name TEXT NOT NULL,
    file_checksum TEXT NOT NULL,
    serial_number INTEGER,
    serial_sequence TEXT NOT NULL,
    id_written TEXT NOT NULL,
    passed INTEGER NOT NULL,
    failure_text TEXT NOT NULL
);
CREATE INDEX records_end ON records(end_ms);
CREATE INDEX records_serial ON records(serial_number);
CREATE TABLE sequences (
    sequence TEXT PRIMARY KEY,
    last_number INTEGER NOT NULL
);
CREATE TABLE serials (
    sequence TEXT NOT NULL,
    number INTEGER NOT NULL,
    state INTEGER NOT NULL,
    station TEXT NOT NULL,
    taken_ms INTEGER NOT NULL,
    PRIMARY KEY (sequence, number)
);
INSERT INTO schema_version(version) VALUES (1);
)";

// Eighteen columns, in the order Append binds them and List reads them back; changing one means
// changing both.
constexpr const char* kRecordColumns =
    "start_ms, end_ms, station, operator, instrument_kind, instrument_name, instrument_uid, "
    "chip_model, family, burn_mode, operation, file_name, file_checksum, serial_number, "
    "serial_sequence, id_written, passed, failure_text";

// SQLite keeps 64-bit signed integers; serial numbers are unsigned and keep their bits.
int64_t ToColumn(uint64_t value) { return static_cast<int64_t>(value); }
// Reverses ToColumn: a stored -1 reads back as 18446744073709551615.
uint64_t FromColumn(int64_t value) { return static_cast<uint64_t>(value); }

// Wall-clock milliseconds since the Unix epoch, stored as taken_ms.
int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One prepared statement, finalised when it goes out of scope. Parameters are bound in order.
class CStatement {
public:
    CStatement(sqlite3* db, const std::string& sql) {
        // A failed prepare is kept in rc_. Step then returns that code without stepping, so
        // callers need no separate check.
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
    }
    ~CStatement() { sqlite3_finalize(stmt_); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    // rc_ also holds the last Step result, so a row or the end of the rows counts as no error.
    bool Ok() const { return rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE; }
    void Bind(const std::string& text) {
        // ++index_ starts at 1, SQLite's first parameter. SQLITE_TRANSIENT makes SQLite copy the
        // text, so a temporary string may be passed.
        Check(sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
    }
    void Bind(int64_t value) { Check(sqlite3_bind_int64(stmt_, ++index_, value)); }
    void BindNull() { Check(sqlite3_bind_null(stmt_, ++index_)); }
    // SQLITE_ROW while there are rows, SQLITE_DONE at the end, an error code otherwise.
    int Step() {
        if (!Ok()) return rc_;
        rc_ = sqlite3_step(stmt_);
        return rc_;
    }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(stmt_, column);
        // The length comes from sqlite3_column_bytes, read after the text, so embedded zero bytes
        // are kept. NULL reads as an empty string.
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    void Check(int rc) {
        // Keeps only the first error: once rc_ holds a failure, later codes do not replace it.
        if (rc != SQLITE_OK && Ok()) rc_ = rc;
    }
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
    int index_ = 0;
};

// Rolls the transaction back unless it was committed.
class CTransaction {
public:
    explicit CTransaction(sqlite3* db) : db_(db) {}
    ~CTransaction() {
        // Any return before Commit, including a failed Commit, rolls the transaction back here.
        if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;
    // BEGIN IMMEDIATE takes the write lock at once, so a read-then-write inside cannot race with
    // another process.
    bool Begin() {
        open_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        return open_;
    }
    bool Commit() {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        open_ = false;
        return true;
    }

private:
    sqlite3* db_;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<CSqliteRecordStore> CSqliteRecordStore::Open(const std::filesystem::path& file,
                                                             std::string& error) {
    std::error_code ec;
    // create_directories sets ec on failure; an existing folder is not an error.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        error = "cannot create the folder " + file.parent_path().string() + ": " + ec.message();
        return nullptr;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 may hand back a handle even on failure, so that handle's message is
        // preferred, and the handle is then closed.
        error = "cannot open the record file " + file.string() + ": " +
                (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<CSqliteRecordStore> store(new CSqliteRecordStore(db, file));
    // While another connection holds a lock, calls wait up to 30 s instead of failing at once.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The log mode is kept in the file; the synchronisation level is per connection. FULL syncs
    // the log on every commit, so a commit that returned survives a power cut.
    if (!store->Exec("PRAGMA journal_mode=WAL", error) ||
        !store->Exec("PRAGMA synchronous=FULL", error) || !store->Migrate(error)) {
        return nullptr;
    }
    return store;
}

CSqliteRecordStore::CSqliteRecordStore(sqlite3* db, std::filesystem::path file)
    : db_(db), file_(std::move(file)) {}

CSqliteRecordStore::~CSqliteRecordStore() { sqlite3_close(db_); }

std::string CSqliteRecordStore::Error(const char* what) const {
    return std::string(what) + " in " + file_.string() + ": " + sqlite3_errmsg(db_);
}

bool CSqliteRecordStore::Exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = "record file " + file_.string() + ": " + (message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
}

bool CSqliteRecordStore::Migrate(std::string& error) {
    // Created outside the transaction, so the version read below works on any file, new or old.
    if (!Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", error)) {
        return false;
    }
    CTransaction transaction(db_);
    // The write lock makes a second process opening a new file wait; it then finds version 1 and
    // skips creation.
    if (!transaction.Begin()) {
        error = Error("cannot lock the schema");
        return false;
    }
    CStatement read(db_, "SELECT MAX(version) FROM schema_version");
    if (read.Step() != SQLITE_ROW) {
        error = Error("cannot read the schema version");
        return false;
    }
    // MAX over an empty table yields one row holding NULL, which marks a new file.
    const bool empty = read.IsNull(0);
    const int64_t version = read.Int(0);
    // Any version up to kSchemaVersion is taken as it is; only a newer one is refused.
    if (!empty && version > kSchemaVersion) {
        error = "the record file " + file_.string() + " was written by a newer program (schema " +
                std::to_string(version) + ", this program reads up to " +
                std::to_string(kSchemaVersion) + ")";
        return false;
    }
    if (empty && !Exec(kCreateSchema, error)) return false;
    if (!transaction.Commit()) {
        error = Error("cannot write the schema");
        return false;
    }
    return true;
}

bool CSqliteRecordStore::Append(const CProductionRecord& r, std::string& error) {
    // mutex_ orders the threads that share this connection, and the transaction orders processes.
    std::lock_guard lock(mutex_);
    CTransaction transaction(db_);
    if (!transaction.Begin()) {
        error = Error("cannot lock the record");
        return false;
    }
    CStatement insert(db_, std::string("INSERT INTO records(") + kRecordColumns +
                               ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // Binding follows kRecordColumns: two times, eleven texts, then the serial, sequence, id,
    // passed and failure.
    insert.Bind(r.startUtcMs);
    insert.Bind(r.endUtcMs);
    for (const std::string* text :
         {&r.station, &r.operatorName, &r.instrumentKind, &r.instrumentName, &r.instrumentUid,
          &r.chipModel, &r.family, &r.burnMode, &r.operation, &r.fileName, &r.fileChecksum}) {
        insert.Bind(*text);
    }
    if (r.serialNumber) {
        insert.Bind(ToColumn(*r.serialNumber));
    } else {
        // A NULL serial keeps records without a number out of serial-number filters.
        insert.BindNull();
    }
    insert.Bind(r.serialSequence);
    insert.Bind(r.idWritten);
    insert.Bind(int64_t{r.passed ? 1 : 0});
    insert.Bind(r.failureText);
    if (insert.Step() != SQLITE_DONE) {
        error = Error("cannot write the record");
        return false;
    }
    // Runs in the same transaction, so a record and its serial's state commit together. An UPDATE
    // that matches no row still ends with SQLITE_DONE, so the record is stored anyway.
    if (r.serialNumber && !r.serialSequence.empty()) {
        CStatement settle(db_, "UPDATE serials SET state = ? WHERE sequence = ? AND number = ?");
        settle.Bind(static_cast<int64_t>(r.passed ? ESerialState::Passed : ESerialState::Failed));
        settle.Bind(r.serialSequence);
        settle.Bind(ToColumn(*r.serialNumber));
        if (settle.Step() != SQLITE_DONE) {
            error = Error("cannot settle the serial number");
            return false;
        }
    }
    if (!transaction.Commit()) {
        error = Error("cannot commit the record");
        return false;
    }
    return true;
}

bool CSqliteRecordStore::List(const CRecordFilter& filter, std::vector<CProductionRecord>& out,
                              std::string& error) {
    std::lock_guard lock(mutex_);
    // WHERE 1 lets each filter append its own AND clause.
    std::string sql = std::string("SELECT ") + kRecordColumns + " FROM records WHERE 1";
    // The time range is on end_ms, with since inclusive and until exclusive.
    if (filter.sinceUtcMs) sql += " AND end_ms >= ?";
    if (filter.untilUtcMs) sql += " AND end_ms < ?";
    if (filter.passed) sql += " AND passed = ?";
    if (!filter.chipModel.empty()) sql += " AND chip_model = ?";
    if (filter.serialNumber) sql += " AND serial_number = ?";
    if (!filter.station.empty()) sql += " AND station = ?";
    // Ordering by id returns records in the order Append stored them.
    sql += " ORDER BY id";
    CStatement select(db_, sql);
    // Values are bound in the same order as their clauses were appended above.
    if (filter.sinceUtcMs) select.Bind(*filter.sinceUtcMs);
    if (filter.untilUtcMs) select.Bind(*filter.untilUtcMs);
    if (filter.passed) select.Bind(int64_t{*filter.passed ? 1 : 0});
    if (!filter.chipModel.empty()) select.Bind(filter.chipModel);
    if (filter.serialNumber) select.Bind(ToColumn(*filter.serialNumber));
    if (!filter.station.empty()) select.Bind(filter.station);
    out.clear();
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        CProductionRecord r;
        r.startUtcMs = select.Int(0);
        r.endUtcMs = select.Int(1);
        int column = 2;
        for (std::string* text :
             {&r.station, &r.operatorName, &r.instrumentKind, &r.instrumentName, &r.instrumentUid,
              &r.chipModel, &r.family, &r.burnMode, &r.operation, &r.fileName, &r.fileChecksum}) {
            *text = select.Text(column++);
        }
        // Column 13 is the serial; each ++column below then moves to the next column.
        if (!select.IsNull(column)) r.serialNumber = FromColumn(select.Int(column));
        r.serialSequence = select.Text(++column);
        r.idWritten = select.Text(++column);
        r.passed = select.Int(++column) != 0;
        r.failureText = select.Text(++column);
        out.push_back(std::move(r));
    }
    // On failure, out may already hold the rows read before the error.
    if (rc != SQLITE_DONE) {
        error = Error("cannot read the records");
        return false;
    }
    return true;
}

bool CSqliteRecordStore::TakeSerial(const std::string& sequence, uint64_t first, uint64_t step,
                                    uint64_t& number, std::string& error) {
    std::lock_guard lock(mutex_);
    CTransaction transaction(db_);
    if (!transaction.Begin()) {
        error = Error("cannot lock the serial numbers");
        return false;
    }
    CStatement read(db_, "SELECT last_number FROM sequences WHERE sequence = ?");
    read.Bind(sequence);
    int rc = read.Step();
    // SQLITE_DONE means the sequence is new; only another code is an error.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = Error("cannot read the serial numbers");
        return false;
    }
    // Example: with first 1000 and step 5, a new sequence gives 1000, and the next call reads 1000
    // and gives 1005.
    const uint64_t taken = rc == SQLITE_ROW ? FromColumn(read.Int(0)) + step : first;
    CStatement advance(db_,
                       "INSERT INTO sequences(sequence, last_number) VALUES (?, ?) "
                       "ON CONFLICT(sequence) DO UPDATE SET last_number = excluded.last_number");
    advance.Bind(sequence);
    advance.Bind(ToColumn(taken));
    // The serial row starts as Taken with an empty station, and Append later sets it to Passed or
    // Failed. Its primary key makes a duplicate number fail, which rolls everything back.
    CStatement mark(db_,
                    "INSERT INTO serials(sequence, number, state, station, taken_ms) "
                    "VALUES (?, ?, ?, '', ?)");
    mark.Bind(sequence);
    mark.Bind(ToColumn(taken));
    mark.Bind(static_cast<int64_t>(ESerialState::Taken));
    mark.Bind(NowUtcMs());
    // advance runs first; if mark fails, the transaction's rollback undoes advance as well.
    if (advance.Step() != SQLITE_DONE || mark.Step() != SQLITE_DONE) {
        error = Error("cannot take a serial number");
        return false;
    }
    if (!transaction.Commit()) {
        error = Error("cannot commit the serial number");
        return false;
    }
    // number is set only after the commit, so a caller never gets a number that was not stored.
    number = taken;
    return true;
}

bool CSqliteRecordStore::Serials(const std::string& sequence, std::vector<CSerialEntry>& out,
                                 std::string& error) {
    std::lock_guard lock(mutex_);
    CStatement select(db_,
                      "SELECT number, state, station, taken_ms FROM serials WHERE sequence = ?");
    select.Bind(sequence);
    out.clear();
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
        CSerialEntry entry;
        entry.sequence = sequence;
        entry.number = FromColumn(select.Int(0));
        entry.state = static_cast<ESerialState>(select.Int(1));
        entry.station = select.Text(2);
        entry.takenUtcMs = select.Int(3);
        out.push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) {
        error = Error("cannot read the serial numbers");
        return false;
    }
    // Sorted here on the unsigned value, because numbers of 2^63 and above are stored as negative
    // integers and an SQL ORDER BY would put them first.
    std::sort(out.begin(), out.end(),
              [](const CSerialEntry& a, const CSerialEntry& b) { return a.number < b.number; });
    return true;
}

}  // namespace qk::record
