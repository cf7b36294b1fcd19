// Where the production record goes and who writes it: section "RECORD" of "setting.ini",
// overridden by the environment (QK_RECORD) and the command line (--record, --operator).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "formats/custom_ini_file.h"
#include "record/record_store.h"

namespace qk::record {

struct CRecordSettings {
    // Store: empty for the station's own SQLite file (DefaultRecordFile), a
    // "postgresql://..." URL for a line database, any other text is the path of a SQLite file.
    std::string store;
    bool required = false;     // Required=1: a record that cannot be written fails the result
    std::string station;       // Station, default the host name
    std::string operatorName;  // Operator
};

// Reads section "RECORD" of an opened "setting.ini"; an absent Station is the host name.
CRecordSettings ReadRecordSettings(CCustomIniFile& ini);

// The environment and the command line override the file: `environmentStore` is QK_RECORD
// (null when unset), `commandStore` and `commandOperator` the options (empty when not given).
void ApplyRecordOverrides(CRecordSettings& settings, const char* environmentStore,
                          const std::string& commandStore, const std::string& commandOperator);

// $XDG_DATA_HOME/qk-programmer/record.sqlite, or ~/.local/share/qk-programmer/record.sqlite;
// empty when neither folder is known.
std::filesystem::path DefaultRecordFile();

// True for a "postgresql://" or "postgres://" URL.
bool IsPostgresUrl(const std::string& store);

// The store as it may be shown or logged: a URL's password is replaced by "***", and the
// default file is given by its path.
std::string DescribeStore(const CRecordSettings& settings);

// Opens the store the settings name. Returns null with `error` set when it cannot be opened;
// the error never carries a password.
std::unique_ptr<IRecordStore> OpenRecordStore(const CRecordSettings& settings, std::string& error);

}  // namespace qk::record
