#include "record/line_record_store.h"

#include "record/record_id.h"

namespace qk::record {
namespace {

// Waiting records are read from the station's file this many at a time.
constexpr size_t kSendBatch = 64;

}  // namespace

std::unique_ptr<CLineRecordStore> CLineRecordStore::Open(const std::string& url,
                                                         const std::string& station,
                                                         const std::filesystem::path& stationFile,
                                                         bool required, std::string& error) {
    std::unique_ptr<CRecordOutbox> outbox = CRecordOutbox::Open(stationFile, error);
    if (!outbox) return nullptr;
    std::unique_ptr<CLineRecordStore> store(
        new CLineRecordStore(url, station, required, std::move(outbox)));
    // A line that is away now is tried again by every call.
    std::string away;
    store->Line(away);
    return store;
}

CPgRecordStore* CLineRecordStore::Line(std::string& error) {
    std::lock_guard lock(lineMutex_);
    if (!line_) line_ = CPgRecordStore::Open(url_, station_, error);
    return line_.get();
}

bool CLineRecordStore::SendWaiting(std::string& error) {
    CPgRecordStore* line = Line(error);
    if (line == nullptr) return false;
    // One sender at a time, so the records leave in their order.
    std::lock_guard lock(sendMutex_);
    std::vector<CWaitingRecord> batch;
    do {
        if (!outbox_->Oldest(kSendBatch, batch, error)) return false;
        for (const CWaitingRecord& waiting : batch) {
            // Removed only once the line holds it; sent again under the same id otherwise.
            if (!line->AppendOnce(waiting.recordId, waiting.record, error) ||
                !outbox_->Remove(waiting.position, error)) {
                return false;
            }
        }
    } while (!batch.empty());
    return true;
}

bool CLineRecordStore::Append(const CProductionRecord& record, std::string& error) {
    const std::string id = NewRecordId();
    // Records that wait go first, so the line receives them in the order they were decided.
    std::string away;
    size_t waiting = 0;
    CPgRecordStore* line = Line(away);
    if (line != nullptr && outbox_->Count(waiting, away) && (waiting == 0 || SendWaiting(away)) &&
        line->AppendOnce(id, record, away)) {
        return true;
    }
    // The line is away, or its answer was lost: the record waits in the station's file under
    // its id, and a second copy of a record the line did commit is not stored.
    if (outbox_->Put(id, record, error)) return true;
    error = away + "; " + error;
    return false;
}

bool CLineRecordStore::List(const CRecordFilter& filter, std::vector<CProductionRecord>& out,
                            std::string& error) {
    CPgRecordStore* line = Line(error);
    return line != nullptr && SendWaiting(error) && line->List(filter, out, error);
}

bool CLineRecordStore::TakeSerial(const std::string& sequence, uint64_t first, uint64_t step,
                                  uint64_t& number, std::string& error) {
    std::string why;
    CPgRecordStore* line = Line(why);
    if (line != nullptr && line->TakeSerial(sequence, first, step, number, why)) return true;
    error =
        "no serial number: the line's record database does not answer, and a station never "
        "makes one up (" +
        why + ")";
    return false;
}

bool CLineRecordStore::Serials(const std::string& sequence, std::vector<CSerialEntry>& out,
                               std::string& error) {
    CPgRecordStore* line = Line(error);
    return line != nullptr && line->Serials(sequence, out, error);
}

bool CLineRecordStore::Ready(std::string& error) {
    if (!required_) return true;
    std::string why;
    CPgRecordStore* line = Line(why);
    if (line != nullptr && line->Reachable(why)) return true;
    error =
        "the line's record database is required ([RECORD] Required=1) and does not answer: " + why;
    return false;
}

}  // namespace qk::record
