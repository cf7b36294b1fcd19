// What the record's readers share: times as text, the records as CSV, and the yield statistics
// of `qkprog record stats` and the record window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/production_record.h"

namespace qk::record {

// "2026-05-01T13:45:00.250Z" (UTC).
std::string FormatUtc(int64_t utcMs);
// A UTC time as "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", "YYYY-MM-DD HH:MM:SS" or with ".mmm" and an
// optional "Z"; nullopt for anything else.
std::optional<int64_t> ParseUtc(const std::string& text);

// A serial number as the filters take it: decimal, or hexadecimal after "0x"; nullopt for
// anything else or a value above 64 bits.
std::optional<uint64_t> ParseSerial(const std::string& text);

// The records as CSV (RFC 4180: a header line, fields quoted where they need it, CRLF ends).
std::string RecordsCsv(const std::vector<CProductionRecord>& records);
// The header's column names, in order.
std::vector<std::string> RecordColumns();
// One record's fields, in the order of RecordColumns.
std::vector<std::string> RecordFields(const CProductionRecord& record);

enum class EStatsBy { Hour, Chip, Station, Instrument };

struct CStatsRow {
    std::string key;  // the hour ("2026-05-01T13Z"), chip model, station or instrument
    int64_t attempts = 0;
    int64_t passes = 0;
    // Passes per attempt, 0 to 1.
    double Yield() const { return attempts == 0 ? 0.0 : double(passes) / double(attempts); }
};

// Attempts and passes grouped by `by`, in key order (hours in time order).
std::vector<CStatsRow> RecordStats(const std::vector<CProductionRecord>& records, EStatsBy by);

}  // namespace qk::record
