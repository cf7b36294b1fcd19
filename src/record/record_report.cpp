/*
 * Turns production records into text for their readers: UTC times formatted and parsed, serial
 * numbers parsed from filter text, records written as CSV, and pass counts grouped for yield
 * statistics. FormatUtc and StatsKey share UtcParts, which floors milliseconds to whole seconds
 * before calling gmtime_r. ParseUtc goes the other way through DaysFromCivil, so the local time
 * zone never enters. RecordsCsv builds its header from RecordColumns and each line from
 * RecordFields, so those two lists must stay in the same order. RecordStats groups rows in a
 * sorted map keyed by StatsKey, and that map fixes the order of the rows it returns.
 */
#include "record/record_report.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>

namespace qk::record {
namespace {

constexpr int64_t kMsPerSecond = 1000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so that the leap day falls at the year's end: January and
    // February belong to the previous year, so y drops by one for them.
    y -= m <= 2;
    // An era is a 400-year block of 146097 days. For a negative y, subtracting 399 makes the
    // division round down, so y = -1 falls in era -1, not era 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: m=3, d=1 gives (153*0+2)/5+0 = 0, and m=1, d=1 gives
    // (153*10+2)/5+0 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // Day within the era: 365 per year, plus one leap day every fourth year, less one every
    // hundredth.
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::tm UtcParts(int64_t utcMs) {
    int64_t seconds = utcMs / kMsPerSecond;
    // Division truncates toward zero, so a negative time with a remainder is moved down one
    // second: -1500 ms gives -1, then -2 s, which is the second that holds it.
    if (utcMs % kMsPerSecond < 0) --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    return parts;
}

std::string CsvField(const std::string& text) {
    // Only a comma, a quote, CR or LF forces quoting. Inside the quotes each quote is doubled, so
    // a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string StatsKey(const CProductionRecord& r, EStatsBy by) {
    switch (by) {
        case EStatsBy::Hour: {
            const std::tm t = UtcParts(r.endUtcMs);
            char text[64];
            // Zero-padded fields make the text order of hour keys match time order, and
            // RecordStats relies on that through its sorted map.
            std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02dZ", t.tm_year + 1900,
                          t.tm_mon + 1, t.tm_mday, t.tm_hour);
            return text;
        }
        case EStatsBy::Chip:
            return r.chipModel;
        case EStatsBy::Station:
            return r.station;
        case EStatsBy::Instrument:
            // The key is the name alone when there is no uid; otherwise it is the name followed by
            // the uid in parentheses.
            return r.instrumentUid.empty() ? r.instrumentName
                                           : r.instrumentName + " (" + r.instrumentUid + ")";
    }
    // Reached only for a value outside the four enumerators; such records are grouped under the
    // empty key.
    return {};
}

}  // namespace

std::string FormatUtc(int64_t utcMs) {
    const std::tm t = UtcParts(utcMs);
    // The remainder is made non-negative to match the floored second from UtcParts: -1500 ms gives
    // (-500+1000)%1000 = 500 ms.
    const int64_t ms = ((utcMs % kMsPerSecond) + kMsPerSecond) % kMsPerSecond;
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms));
    return text;
}

std::optional<int64_t> ParseUtc(const std::string& text) {
    std::string s = text;
    // A trailing Z or z is dropped before the length check, so each accepted length is counted
    // without it.
    if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.pop_back();
    // The shape, position by position: 'd' a digit, anything else itself (' ' also takes 'T').
    static const std::string kShape = "dddd-dd-dd dd:dd:dd.ddd";
    // The accepted lengths are a date only, a date with hours and minutes, a date with seconds,
    // and a date with milliseconds; each is a prefix of kShape.
    static const size_t kLengths[] = {10, 16, 19, 23};
    bool lengthOk = false;
    for (size_t length : kLengths) lengthOk = lengthOk || s.size() == length;
    if (!lengthOk) return std::nullopt;
    for (size_t i = 0; i < s.size(); ++i) {
        const char want = kShape[i];
        const bool ok = want == 'd'   ? (s[i] >= '0' && s[i] <= '9')
                        : want == ' ' ? (s[i] == ' ' || s[i] == 'T')
                                      : s[i] == want;
        if (!ok) return std::nullopt;
    }
    // Reads digits that the shape loop has already checked. Parts past the end of the text read as
    // 0, so a date alone means midnight.
    auto number = [&s](size_t at, size_t digits) {
        unsigned value = 0;
        for (size_t i = at; i < at + digits && i < s.size(); ++i) value = value * 10 + (s[i] - '0');
        return value;
    };
    const unsigned y = number(0, 4), mo = number(5, 2), d = number(8, 2);
    const unsigned h = number(11, 2), mi = number(14, 2), sec = number(17, 2);
    const unsigned ms = number(20, 3);
    // Rejects any field out of range. The year needs no check, since four digits always fit
    // DaysFromCivil.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) {
        return std::nullopt;
    }
    const int64_t days = DaysFromCivil(y, mo, d);
    // Example: a date alone, one day after the epoch, gives ((1*24+0)*60+0)*60*1000+0+0 = 86400000
    // ms.
    return ((days * 24 + h) * 60 + mi) * 60 * kMsPerSecond + sec * kMsPerSecond + ms;
}

std::optional<uint64_t> ParseSerial(const std::string& text) {
    // Hexadecimal needs at least one character after the prefix, so "0x" alone is read as decimal
    // and fails on 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return std::nullopt;
    const uint64_t base = hex ? 16 : 10;
    uint64_t value = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        // Stops before overflow: value*base+digit fits only when value <= (UINT64_MAX-digit)/base.
        // So 18446744073709551615 is accepted and 18446744073709551616 is rejected.
        if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) return std::nullopt;
        value = value * base + static_cast<uint64_t>(digit);
    }
    return value;
}

std::vector<std::string> RecordColumns() {
    return {"start",       "end",
            "duration_ms", "station",
            "operator",    "instrument_kind",
            "instrument",  "instrument_uid",
            "chip",        "family",
            "mode",        "operation",
            "file",        "file_sha256",
            "serial",      "id",
            "result",      "failure"};
}

std::vector<std::string> RecordFields(const CProductionRecord& r) {
    // Same order as RecordColumns. A missing serial number becomes an empty field, and a present
    // one is written in decimal.
    return {FormatUtc(r.startUtcMs),
            FormatUtc(r.endUtcMs),
            std::to_string(r.DurationMs()),
            r.station,
            r.operatorName,
            r.instrumentKind,
            r.instrumentName,
            r.instrumentUid,
            r.chipModel,
            r.family,
            r.burnMode,
            r.operation,
            r.fileName,
            r.fileChecksum,
            r.serialNumber ? std::to_string(*r.serialNumber) : std::string(),
            r.idWritten,
            r.passed ? "PASS" : "FAIL",
            r.failureText};
}

std::string RecordsCsv(const std::vector<CProductionRecord>& records) {
    auto line = [](const std::vector<std::string>& fields) {
        std::string text;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) text += ',';
            text += CsvField(fields[i]);
        }
        // Every line, the last one included, ends with CRLF.
        return text + "\r\n";
    };
    std::string csv = line(RecordColumns());
    for (const CProductionRecord& r : records) csv += line(RecordFields(r));
    return csv;
}

std::vector<CStatsRow> RecordStats(const std::vector<CProductionRecord>& records, EStatsBy by) {
    std::map<std::string, CStatsRow> rows;
    for (const CProductionRecord& r : records) {
        // operator[] creates a zeroed row the first time a key is seen, so one record of a new key
        // counts as 1 attempt.
        CStatsRow& row = rows[StatsKey(r, by)];
        ++row.attempts;
        if (r.passed) ++row.passes;
    }
    std::vector<CStatsRow> out;
    for (auto& [key, row] : rows) {
        // Keys are copied into the rows only here, after all counting is done.
        row.key = key;
        out.push_back(row);
    }
    return out;
}

}  // namespace qk::record
