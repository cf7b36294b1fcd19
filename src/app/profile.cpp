/*
 * Keeps the program's settings in an INI file and guards typed reads and writes with a mutex.
 * Reads attach only to a file that already exists, and otherwise return the caller's default.
 * Writes first create the folder, then attach. The language id comes from the profile or, when
 * unset, from the locale variables. CRegistryTool stores tool values and five-element arrays in
 * the Set section through any IProfileStore.
 */
#include "app/profile.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "app/strings.h"

namespace qk {

CProfile::CProfile(std::filesystem::path file) : file_(std::move(file)) { AttachIfPresent(); }

// An existing profile is read in place; a missing one stays missing until the first write (the
// INI object would otherwise create it empty).
bool CProfile::AttachIfPresent() const {
    if (attached_) return true;
    std::error_code ec;
    // A failed existence check counts as missing. attached_ is set only on success, so a file that
    // appears later is picked up by the next call.
    if (file_.empty() || !std::filesystem::exists(file_, ec)) return false;
    ini_.SetPath(file_.string());
    attached_ = true;
    return true;
}

std::filesystem::path CProfile::DefaultPath(const std::string& programName) {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value in either variable is ignored. Without an absolute HOME the path is empty
    // and the profile never attaches. For example, HOME=/home/op and programName "qk" give
    // /home/op/.config/NOVASEMI/qk.ini.
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || !std::filesystem::path(home).is_absolute()) return {};
        base = std::filesystem::path(home) / ".config";
    }
    return base / "NOVASEMI" / (programName + ".ini");
}

bool CProfile::OpenForWrite() {
    if (AttachIfPresent()) return true;
    if (file_.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    ini_.SetPath(file_.string());
    // attached_ is true only when the file exists after SetPath; otherwise the setter skips the
    // write and returns false.
    attached_ = std::filesystem::exists(file_, ec);
    return attached_;
}

int32_t CProfile::GetInt(const std::string& section, const std::string& key,
                         int32_t defaultValue) const {
    std::lock_guard lock(mutex_);
    if (!AttachIfPresent()) return defaultValue;
    return ini_.GetInt(section, key, defaultValue);
}

std::string CProfile::GetString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    std::lock_guard lock(mutex_);
    if (!AttachIfPresent()) return defaultValue;
    return ini_.GetString(section, key, defaultValue);
}

bool CProfile::SetInt(const std::string& section, const std::string& key, int32_t value) {
    std::lock_guard lock(mutex_);
    return OpenForWrite() && ini_.WriteInt(section, key, value);
}

bool CProfile::SetString(const std::string& section, const std::string& key,
                         const std::string& value) {
    std::lock_guard lock(mutex_);
    return OpenForWrite() && ini_.WriteString(section, key, value);
}

uint16_t CProfile::LangId() const {
    // A stored 0 or a missing key means follow the desktop; any other value is cut to 16 bits.
    const int32_t chosen = GetInt(profile::kSettings, profile::kLangId, 0);
    return chosen != 0 ? static_cast<uint16_t>(chosen) : DesktopLangId();
}

uint16_t LangIdOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    // The first set, non-empty variable decides, in the order LC_ALL, LC_MESSAGES, LANG. For
    // example, LC_ALL=C with LANG=zh_CN gives English.
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value == nullptr || *value == '\0') continue;
        return std::string_view(value).starts_with("zh") ? kLangChinese : kLangEnglish;
    }
    return kLangEnglish;
}

uint16_t DesktopLangId() {
    return LangIdOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

bool CProfile::AutoLoadFile() const {
    return GetInt(profile::kSettings, profile::kAutoLoadFile, 0) != 0;
}

int32_t CProfile::Device() const { return GetInt(profile::kSettings, profile::kDevice, 0); }

std::string CProfile::Mcu(const std::string& defaultChip) const {
    return GetString(profile::kSet, profile::kMcu, defaultChip);
}

uint8_t CProfile::OnLineOption() const {
    return static_cast<uint8_t>(GetInt(profile::kSet, profile::kOnLineOption, 1));
}

namespace {

// The pattern with its first "%d" replaced by the number; the pattern is never used as a printf
// format, so a stray "%s" in it stays text.
std::string KeyOf(const std::string& pattern, int i) {
    std::string key = pattern;
    size_t at = key.find("%d");
    // Only the first "%d" is replaced: "Addr%d" with 3 gives "Addr3". A pattern without "%d" gives
    // the same key for all five slots.
    if (at != std::string::npos) key.replace(at, 2, std::to_string(i));
    return key;
}

}  // namespace

CRegistryTool::CRegistryTool(IProfileStore& profile) : profile_(profile) {}

void CRegistryTool::SaveArray(const std::string& keyPattern) {
    // Values above INT32_MAX are stored as negatives through the cast, and the reverse cast in
    // LoadArray brings them back.
    for (int i = 0; i < 5; ++i)
        profile_.SetInt(profile::kSet, KeyOf(keyPattern, i), static_cast<int32_t>(values[i]));
}

void CRegistryTool::LoadArray(const std::string& keyPattern) {
    for (int i = 0; i < 5; ++i)
        values[i] = static_cast<uint32_t>(profile_.GetInt(profile::kSet, KeyOf(keyPattern, i), 0));
}

void CRegistryTool::SaveValue(const std::string& key, uint32_t value) {
    profile_.SetInt(profile::kSet, key, static_cast<int32_t>(value));
}

uint32_t CRegistryTool::LoadValue(const std::string& key) const {
    return static_cast<uint32_t>(profile_.GetInt(profile::kSet, key, 0x20000));
}

void CRegistryTool::SaveOnlineOption(uint8_t value) {
    profile_.SetInt(profile::kSet, profile::kOnLineOption, value);
}

uint8_t CRegistryTool::LoadOnlineOption() const {
    return static_cast<uint8_t>(profile_.GetInt(profile::kSet, profile::kOnLineOption, 1));
}

}  // namespace qk
