/*
 * Reads the production record through the recorder's store and prints it either as one line per
 * attempt or as grouped counts. Both commands share one CListOptions: AddFilterOptions binds the
 * same filter fields on each, MakeFilter turns the text into a record filter, and ReadRecords
 * fetches the matching records before List or Stats formats them. Output is JSON when the global
 * --json flag is set, otherwise CSV with --csv, otherwise a plain table. Errors go to standard
 * error with a "qkprog record:" prefix.
 */
#include "cli/record_commands.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/record_report.h"

namespace qk {
namespace {

// CLI11 fills this for whichever of list and stats runs; by is used only by stats and defaults to
// hour.
struct CListOptions {
    std::string since;
    std::string until;
    std::string result;
    std::string chip;
    std::string serial;
    std::string station;
    bool csv = false;
    std::string by = "hour";
};

// Prints the message to standard error and returns the bad-input exit code.
int Refuse(const std::string& message) {
    std::cerr << "qkprog record: " << message << '\n';
    return kExitBadInput;
}

// The filter the options give; false (with a message printed) for a value that is no time or
// number.
bool MakeFilter(const CListOptions& o, record::CRecordFilter& filter) {
    // since and until are handled the same way, and an empty text leaves its bound unset.
    for (const auto& [text, field] :
         {std::pair{&o.since, &filter.sinceUtcMs}, std::pair{&o.until, &filter.untilUtcMs}}) {
        if (text->empty()) continue;
        *field = record::ParseUtc(*text);
        if (!*field) {
            Refuse("not a UTC time (YYYY-MM-DD[THH:MM[:SS[.mmm]]][Z]): " + *text);
            return false;
        }
    }
    // passed is set only when --result is given; the IsMember check allows only pass or fail, so
    // "fail" sets it to false.
    if (!o.result.empty()) filter.passed = o.result == "pass";
    filter.chipModel = o.chip;
    filter.station = o.station;
    if (!o.serial.empty()) {
        filter.serialNumber = record::ParseSerial(o.serial);
        if (!filter.serialNumber) {
            Refuse("not a serial number (decimal or 0x hexadecimal): " + o.serial);
            return false;
        }
    }
    return true;
}

// The records the options select; kExitPass when they were read.
int ReadRecords(CCliApp& cli, const CListOptions& o, std::vector<record::CProductionRecord>& out) {
    record::CRecordFilter filter;
    if (!MakeFilter(o, filter)) return kExitBadInput;
    std::string error;
    // A null store and a failed List both give kExitFail, with the error text the store set.
    const std::shared_ptr<record::IRecordStore> store = cli.Recorder()->Store(error);
    if (!store || !store->List(filter, out, error)) {
        std::cerr << "qkprog record: " << error << '\n';
        return kExitFail;
    }
    return kExitPass;
}

nlohmann::json RecordJson(const record::CProductionRecord& r) {
    nlohmann::json object = nlohmann::json::object();
    const std::vector<std::string> columns = record::RecordColumns();
    const std::vector<std::string> fields = record::RecordFields(r);
    // RecordColumns and RecordFields are walked by the same index, so each field is stored as a
    // string under its column name.
    for (size_t i = 0; i < columns.size(); ++i) object[columns[i]] = fields[i];
    object["duration_ms"] = r.DurationMs();
    // serial is JSON null when the record has no serial number.
    object["serial"] = r.serialNumber ? nlohmann::json(*r.serialNumber) : nlohmann::json();
    return object;
}

int List(CCliApp& cli, const CListOptions& o) {
    std::vector<record::CProductionRecord> records;
    const int code = ReadRecords(cli, o, records);
    if (code != kExitPass) return code;
    if (cli.globals.json) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& r : records) array.push_back(RecordJson(r));
        // The replace error handler makes nlohmann substitute bytes that are not valid UTF-8
        // instead of throwing.
        std::cout << array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else if (o.csv) {
        std::cout << record::RecordsCsv(records);
    } else {
        for (const auto& r : records) {
            std::cout << record::FormatUtc(r.endUtcMs) << "  " << (r.passed ? "PASS" : "FAIL")
                      << "  " << r.operation << "  " << r.chipModel << "  " << r.station << "  "
                      << r.instrumentName;
            if (r.serialNumber) std::cout << "  SN " << *r.serialNumber;
            if (!r.fileName.empty()) std::cout << "  " << r.fileName;
            if (!r.failureText.empty()) std::cout << "  " << r.failureText;
            std::cout << '\n';
        }
    }
    // A failed write, such as to a closed pipe, shows up at the flush and gives kExitFail.
    return std::cout.flush() ? kExitPass : kExitFail;
}

int Stats(CCliApp& cli, const CListOptions& o) {
    std::vector<record::CProductionRecord> records;
    const int code = ReadRecords(cli, o, records);
    if (code != kExitPass) return code;
    // Any other text falls through to Hour, although the --by check admits only the four names.
    const record::EStatsBy by = o.by == "chip"         ? record::EStatsBy::Chip
                                : o.by == "station"    ? record::EStatsBy::Station
                                : o.by == "instrument" ? record::EStatsBy::Instrument
                                                       : record::EStatsBy::Hour;
    const std::vector<record::CStatsRow> rows = record::RecordStats(records, by);
    if (cli.globals.json) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& row : rows) {
            // The first key is the --by name itself, as in {"chip": ...}.
            array.push_back({{o.by, row.key},
                             {"attempts", row.attempts},
                             {"passes", row.passes},
                             {"yield", row.Yield()}});
        }
        std::cout << array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else if (o.csv) {
        // CSV rows end in CRLF, and yield is a fraction with four decimals, so 3 passes in 4
        // attempts print 0.7500.
        std::cout << o.by << ",attempts,passes,yield\r\n";
        for (const auto& row : rows) {
            char yield[16];
            std::snprintf(yield, sizeof(yield), "%.4f", row.Yield());
            std::cout << row.key << ',' << row.attempts << ',' << row.passes << ',' << yield
                      << "\r\n";
        }
    } else {
        for (const auto& row : rows) {
            char line[64];
            // The table shows yield as a percentage, so 3 of 4 prints 75.00 %; a row with an empty
            // key is labelled "-".
            std::snprintf(line, sizeof(line), "  %8lld attempts  %8lld passes  %6.2f %%",
                          static_cast<long long>(row.attempts), static_cast<long long>(row.passes),
                          row.Yield() * 100.0);
            std::cout << (row.key.empty() ? "-" : row.key) << line << '\n';
        }
    }
    return std::cout.flush() ? kExitPass : kExitFail;
}

void AddFilterOptions(CLI::App& command, CListOptions& o) {
    command.add_option("--since", o.since, "Records that ended at or after this UTC time")
        ->type_name("TIME");
    command.add_option("--until", o.until, "Records that ended before this UTC time")
        ->type_name("TIME");
    command.add_option("--result", o.result, "Only passed or only failed attempts")
        ->check(CLI::IsMember({"pass", "fail"}));
    command.add_option("--chip", o.chip, "Only this chip model")->type_name("M");
    command.add_option("--serial", o.serial, "Only the records of this serial number")
        ->type_name("N");
    command.add_option("--station", o.station, "Only this station")->type_name("S");
    command.add_flag("--csv", o.csv, "CSV instead of a table");
}

}  // namespace

void AddRecordCommands(CLI::App& app, CCliApp& cli) {
    CLI::App* record = app.add_subcommand(
        "record", "Read the production record (the store of setting.ini, QK_RECORD or --record)");
    record->require_subcommand(1);
    // One options object serves both subcommands; only one of them runs, because
    // require_subcommand(1) asks for exactly one.
    auto options = std::make_shared<CListOptions>();

    CLI::App* list = record->add_subcommand("list", "One line per attempt, oldest first");
    AddFilterOptions(*list, *options);
    // The exit code goes straight into cli.exitCode.
    list->callback([&cli, options] { cli.exitCode = List(cli, *options); });

    CLI::App* stats =
        record->add_subcommand("stats",
                               "Attempts, passes and yield per hour, chip, station or "
                               "instrument");
    AddFilterOptions(*stats, *options);
    stats->add_option("--by", options->by, "What the rows are (default: hour, UTC)")
        ->check(CLI::IsMember({"hour", "chip", "station", "instrument"}));
    stats->callback([&cli, options] { cli.exitCode = Stats(cli, *options); });
}

}  // namespace qk
