// The production record of a whole line: every station points at one PostgreSQL database
// ("postgresql://user:password@host/db"). The program creates the tables and brings an older
// layout up to date (the table qk_schema_version holds the layout's number); stations starting
// at the same moment take turns through an advisory lock, so none of them fails.
//
// Every call is one transaction. A serial number is taken with one INSERT … ON CONFLICT DO UPDATE
// … RETURNING on the sequence's row, which PostgreSQL locks, so no two callers ever get the same
// number; each number taken is kept (qk_serial) with its fate: taken, passed or failed, and a
// number is never handed out twice. A record carries an id made by the station, so a record
// sent again after a commit whose outcome was unknown is not stored twice.
//
// Values are always bound as parameters. The URL's password is never shown: messages name the
// database by RedactedUrl. A connection lost (the server restarted) is opened again on the next
// call.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "record/record_store.h"

struct pg_conn;

namespace qk::record {

// The URL with its password (in the user part or as a "password=" parameter) replaced by "***".
std::string RedactedUrl(const std::string& url);

class CPgRecordStore : public IRecordStore {
public:
    // Connects and readies the tables. Null with `error` when the server cannot be reached or
    // the database was made by a newer program. `station` is kept with every serial number
    // taken.
    static std::unique_ptr<CPgRecordStore> Open(const std::string& url, const std::string& station,
                                                std::string& error);
    ~CPgRecordStore() override;
    CPgRecordStore(const CPgRecordStore&) = delete;
    CPgRecordStore& operator=(const CPgRecordStore&) = delete;

    // Append with an id made here.
    bool Append(const CProductionRecord& record, std::string& error) override;
    bool List(const CRecordFilter& filter, std::vector<CProductionRecord>& out,
              std::string& error) override;
    bool TakeSerial(const std::string& sequence, uint64_t first, uint64_t step, uint64_t& number,
                    std::string& error) override;
    bool Serials(const std::string& sequence, std::vector<CSerialEntry>& out,
                 std::string& error) override;

    // Appends a record under the id the station gave it; an id the database already holds adds
    // nothing and counts as success (the first send was committed).
    bool AppendOnce(const std::string& recordId, const CProductionRecord& record,
                    std::string& error);
    // True when the server answers now.
    bool Reachable(std::string& error);

    // The layout number this program writes.
    static constexpr int kSchemaVersion = 1;

private:
    // Calls of several threads (the members of a gang run) each use a connection of their own,
    // up to this many at once, so their commits go to the server together.
    static constexpr size_t kConnections = 8;

    CPgRecordStore(std::string url, std::string station);
    struct CResult;
    class CLease;
    // Runs one statement with bound text parameters (null: SQL NULL). A failure on a lost
    // connection opens it again and runs the statement once more.
    bool Exec(const char* sql, const std::vector<const char*>& params, CResult& result,
              std::string& error);
    // On `conn`, connecting it first when it is not connected.
    bool ExecOnce(pg_conn*& conn, const char* sql, const std::vector<const char*>& params,
                  CResult& result, std::string& error);
    bool Connect(pg_conn*& conn, std::string& error);
    bool Migrate(std::string& error);

    std::string url_;
    std::string station_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<pg_conn*> idle_;
    size_t leased_ = 0;
};

}  // namespace qk::record
