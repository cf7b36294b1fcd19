// Where production records and line-wide serial numbers live: a SQLite file on the station or
// one PostgreSQL database for a whole line. Every call is safe to make from several threads of
// one process and from several processes at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/production_record.h"

namespace qk::record {

class IRecordStore {
public:
    virtual ~IRecordStore() = default;

    // Appends one record; when it returns true the record is durable (committed). A record that
    // carries a serial number taken from this store settles that number (Passed or Failed).
    virtual bool Append(const CProductionRecord& record, std::string& error) = 0;

    // The records the filter selects, oldest first.
    virtual bool List(const CRecordFilter& filter, std::vector<CProductionRecord>& out,
                      std::string& error) = 0;

    // Takes the next serial number of the sequence `sequence` (one per project identity)
    // atomically: no two callers, in any process or on any station, ever get the same number.
    // A sequence not seen before starts at `first`; each number is the previous one + `step`.
    virtual bool TakeSerial(const std::string& sequence, uint64_t first, uint64_t step,
                            uint64_t& number, std::string& error) = 0;

    // Every number taken from the sequence, lowest first, with its state.
    virtual bool Serials(const std::string& sequence, std::vector<CSerialEntry>& out,
                         std::string& error) = 0;

    // False with `error` when no operation may start: the settings require a store that does
    // not answer now.
    virtual bool Ready(std::string& error) {
        (void)error;
        return true;
    }
};

}  // namespace qk::record
