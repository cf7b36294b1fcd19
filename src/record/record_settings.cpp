/*
 * Builds the record settings from the ini file, applies the environment and command-line
 * overrides, and opens the store those settings name. ReadRecordSettings must run before
 * ApplyRecordOverrides, because the overrides replace what the file gave. OpenRecordStore picks a
 * PostgreSQL line store or a local SQLite store from the store text. Either way it needs a local
 * file, which comes from DefaultRecordFile unless the text is itself a path.
 */
#include "record/record_settings.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "record/line_record_store.h"
#include "record/sqlite_record_store.h"

namespace qk::record {
namespace {

constexpr const char* kSection = "RECORD";

std::string HostName() {
    // The buffer is zeroed and one byte is held back from gethostname, so the name stays
    // terminated even when cut short. On failure the station is left empty.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) return {};
    return name;
}

}  // namespace

CRecordSettings ReadRecordSettings(CCustomIniFile& ini) {
    CRecordSettings s;
    s.store = ini.GetString(kSection, "Store", "");
    // Any non-zero integer counts as required.
    s.required = ini.GetInt(kSection, "Required", 0) != 0;
    s.station = ini.GetString(kSection, "Station", "");
    if (s.station.empty()) s.station = HostName();
    s.operatorName = ini.GetString(kSection, "Operator", "");
    return s;
}

void ApplyRecordOverrides(CRecordSettings& settings, const char* environmentStore,
                          const std::string& commandStore, const std::string& commandOperator) {
    // Later assignments win: the command line overrides the environment, which overrides the file.
    // An empty QK_RECORD is ignored, just like an unset one.
    if (environmentStore != nullptr && *environmentStore != '\0') settings.store = environmentStore;
    if (!commandStore.empty()) settings.store = commandStore;
    if (!commandOperator.empty()) settings.operatorName = commandOperator;
}

std::filesystem::path DefaultRecordFile() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, and HOME is used instead.
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // The empty path tells OpenRecordStore and DescribeStore that no folder is known.
        if (home == nullptr || !std::filesystem::path(home).is_absolute()) return {};
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / "qk-programmer" / "record.sqlite";
}

bool IsPostgresUrl(const std::string& store) {
    return store.starts_with("postgresql://") || store.starts_with("postgres://");
}

std::string DescribeStore(const CRecordSettings& settings) {
    if (settings.store.empty()) return DefaultRecordFile().string();
    if (IsPostgresUrl(settings.store)) {
        return RedactedUrl(settings.store);
    }
    return settings.store;
}

std::unique_ptr<IRecordStore> OpenRecordStore(const CRecordSettings& settings, std::string& error) {
    const bool line = IsPostgresUrl(settings.store);
    // A line station keeps the records that wait for the line in its own file.
    const std::filesystem::path file = settings.store.empty() || line
                                           ? DefaultRecordFile()
                                           : std::filesystem::path(settings.store);
    // This check also covers line stores, because they keep their waiting records in this same
    // local file.
    if (file.empty()) {
        error = "no folder for the record file: neither XDG_DATA_HOME nor HOME is set";
        return nullptr;
    }
    if (line) {
        return CLineRecordStore::Open(settings.store, settings.station, file, settings.required,
                                      error);
    }
    return CSqliteRecordStore::Open(file, error);
}

}  // namespace qk::record
