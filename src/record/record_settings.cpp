#include "record/record_settings.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "record/sqlite_record_store.h"

namespace qk::record {
namespace {

constexpr const char* kSection = "RECORD";

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) return {};
    return name;
}

// Replaces the value of every "password=" query parameter with "***".
std::string MaskQueryPassword(std::string url) {
    const std::string key = "password=";
    size_t at = 0;
    while ((at = url.find(key, at)) != std::string::npos) {
        const bool startsParameter = at > 0 && (url[at - 1] == '?' || url[at - 1] == '&');
        at += key.size();
        if (!startsParameter) continue;
        size_t end = url.find('&', at);
        if (end == std::string::npos) end = url.size();
        url.replace(at, end - at, "***");
    }
    return url;
}

// Replaces the password of "scheme://user:password@host..." with "***".
std::string MaskUserInfoPassword(std::string url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const size_t authorityStart = scheme + 3;
    const size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    const size_t at = url.rfind('@', authorityEnd == std::string::npos ? url.size() : authorityEnd);
    if (at == std::string::npos || at < authorityStart) return url;
    const size_t colon = url.find(':', authorityStart);
    if (colon == std::string::npos || colon > at) return url;
    url.replace(colon + 1, at - colon - 1, "***");
    return url;
}

}  // namespace

CRecordSettings ReadRecordSettings(CCustomIniFile& ini) {
    CRecordSettings s;
    s.store = ini.GetString(kSection, "Store", "");
    s.required = ini.GetInt(kSection, "Required", 0) != 0;
    s.station = ini.GetString(kSection, "Station", "");
    if (s.station.empty()) s.station = HostName();
    s.operatorName = ini.GetString(kSection, "Operator", "");
    return s;
}

void ApplyRecordOverrides(CRecordSettings& settings, const char* environmentStore,
                          const std::string& commandStore, const std::string& commandOperator) {
    if (environmentStore != nullptr && *environmentStore != '\0') settings.store = environmentStore;
    if (!commandStore.empty()) settings.store = commandStore;
    if (!commandOperator.empty()) settings.operatorName = commandOperator;
}

std::filesystem::path DefaultRecordFile() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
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
        return MaskQueryPassword(MaskUserInfoPassword(settings.store));
    }
    return settings.store;
}

std::unique_ptr<IRecordStore> OpenRecordStore(const CRecordSettings& settings, std::string& error) {
    if (IsPostgresUrl(settings.store)) {
        error =
            "PostgreSQL stores are not available in this build (" + DescribeStore(settings) + ")";
        return nullptr;
    }
    const std::filesystem::path file =
        settings.store.empty() ? DefaultRecordFile() : std::filesystem::path(settings.store);
    if (file.empty()) {
        error = "no folder for the record file: neither XDG_DATA_HOME nor HOME is set";
        return nullptr;
    }
    return CSqliteRecordStore::Open(file, error);
}

}  // namespace qk::record
