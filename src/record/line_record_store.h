// The store of a station on a line: the line's PostgreSQL database, with the station's own
// SQLite file standing in for records while the database is away. A record goes straight to the
// line when it answers; otherwise it waits in the station's file (CRecordOutbox) and is sent,
// oldest first and exactly once, as soon as the line answers again. Serial numbers come only
// from the line: while it is away none is taken, so no two stations can ever make up the same
// one.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "record/pg_record_store.h"
#include "record/record_outbox.h"

namespace qk::record {

class CLineRecordStore : public IRecordStore {
public:
    // Opens the station's file and connects to the line. With the line away the store still
    // opens: records wait, and with `required` no operation starts (Ready). Null with `error`
    // when the station's file cannot be opened.
    static std::unique_ptr<CLineRecordStore> Open(const std::string& url,
                                                  const std::string& station,
                                                  const std::filesystem::path& stationFile,
                                                  bool required, std::string& error);

    // Durable when it returns true: in the line's database, or waiting in the station's file.
    bool Append(const CProductionRecord& record, std::string& error) override;
    // The line's records (the waiting ones once they are sent).
    bool List(const CRecordFilter& filter, std::vector<CProductionRecord>& out,
              std::string& error) override;
    // Only from the line; false with a message while it is away.
    bool TakeSerial(const std::string& sequence, uint64_t first, uint64_t step, uint64_t& number,
                    std::string& error) override;
    bool Serials(const std::string& sequence, std::vector<CSerialEntry>& out,
                 std::string& error) override;
    // False while the line is away and the settings require it.
    bool Ready(std::string& error) override;

    // Sends the waiting records, oldest first; false when some are still waiting.
    bool SendWaiting(std::string& error);

private:
    CLineRecordStore(std::string url, std::string station, bool required,
                     std::unique_ptr<CRecordOutbox> outbox)
        : url_(std::move(url)),
          station_(std::move(station)),
          required_(required),
          outbox_(std::move(outbox)) {}
    // The line's store, connected on first use and after it was away.
    CPgRecordStore* Line(std::string& error);

    std::string url_;
    std::string station_;
    bool required_;
    std::unique_ptr<CRecordOutbox> outbox_;
    std::mutex lineMutex_;
    std::unique_ptr<CPgRecordStore> line_;
    std::mutex sendMutex_;
};

}  // namespace qk::record
