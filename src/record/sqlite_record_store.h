// The production record in one SQLite file: the station's own store, and the default. The file
// runs in write-ahead-log mode with full synchronisation, so a committed record survives a killed
// process and a power cut; several processes may append to the same file at once.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "record/record_store.h"

struct sqlite3;

namespace qk::record {

class CSqliteRecordStore : public IRecordStore {
public:
    // Opens the file (creating it and its folder when missing) and brings its schema up to the
    // version this program writes. Returns null with `error` set when that fails.
    static std::unique_ptr<CSqliteRecordStore> Open(const std::filesystem::path& file,
                                                    std::string& error);
    ~CSqliteRecordStore() override;
    CSqliteRecordStore(const CSqliteRecordStore&) = delete;
    CSqliteRecordStore& operator=(const CSqliteRecordStore&) = delete;

    bool Append(const CProductionRecord& record, std::string& error) override;
    bool List(const CRecordFilter& filter, std::vector<CProductionRecord>& out,
              std::string& error) override;
    bool TakeSerial(const std::string& sequence, uint64_t first, uint64_t step, uint64_t& number,
                    std::string& error) override;
    bool Serials(const std::string& sequence, std::vector<CSerialEntry>& out,
                 std::string& error) override;

    // The schema version this program creates and reads.
    static constexpr int kSchemaVersion = 1;

private:
    CSqliteRecordStore(sqlite3* db, std::filesystem::path file);
    bool Migrate(std::string& error);
    bool Exec(const char* sql, std::string& error);
    std::string Error(const char* what) const;

    sqlite3* db_;
    std::filesystem::path file_;
    std::mutex mutex_;  // one connection, used by one thread at a time
};

}  // namespace qk::record
