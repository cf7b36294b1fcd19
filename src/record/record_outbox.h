// The records of a line station that wait for the line's database while it is away: a table
// "line_outbox" in the station's own SQLite file, in the order they were decided. A record is
// put there whole before its result is shown and leaves only once the line's database holds
// it. Each keeps the id the station gave it, so sending it again after an answer that never
// came cannot store it twice. Several processes of the station may share the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "record/production_record.h"

struct sqlite3;

namespace qk::record {

struct CWaitingRecord {
    int64_t position = 0;  // order of arrival
    std::string recordId;
    CProductionRecord record;
};

class CRecordOutbox {
public:
    // Opens the file (creating it and its folder when missing). Null with `error`.
    static std::unique_ptr<CRecordOutbox> Open(const std::filesystem::path& file,
                                               std::string& error);
    ~CRecordOutbox();
    CRecordOutbox(const CRecordOutbox&) = delete;
    CRecordOutbox& operator=(const CRecordOutbox&) = delete;

    // Durable when it returns true.
    bool Put(const std::string& recordId, const CProductionRecord& record, std::string& error);
    // Up to `count` records, oldest first.
    bool Oldest(size_t count, std::vector<CWaitingRecord>& out, std::string& error);
    bool Remove(int64_t position, std::string& error);
    bool Count(size_t& count, std::string& error);

private:
    CRecordOutbox(sqlite3* db, std::filesystem::path file) : db_(db), file_(std::move(file)) {}
    bool Exec(const char* sql, std::string& error);
    std::string Error(const char* what) const;

    sqlite3* db_;
    std::filesystem::path file_;
};

}  // namespace qk::record
