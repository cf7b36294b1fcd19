// The per-user profile: an INI file with the sections "Settings" and "SET", in
// $XDG_CONFIG_HOME/NOVASEMI/<program>.ini (default ~/.config/NOVASEMI/<program>.ini).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "burner/burner.h"
#include "burner/profile_store.h"
#include "formats/ini_file.h"

namespace qk {

// Section and key names of the profile.
namespace profile {
inline constexpr const char* kSettings = "Settings";
inline constexpr const char* kSet = "SET";
inline constexpr const char* kLangId = "LANGID";
inline constexpr const char* kAutoLoadFile = "AutoLoadFile";
inline constexpr const char* kAutoMassMode = "AutoMassMode";
inline constexpr const char* kDevice = "Device";
inline constexpr const char* kMode = "Mode";
inline constexpr const char* kEmulatorRunAfterProgram = "emulatorRunAfterProgram";
inline constexpr const char* kLoadAppAfterDownload = "LoadAppAfterDownload";
inline constexpr const char* kMcu = "Mcu";
inline constexpr const char* kProgrammer = "Programmer";
inline constexpr const char* kOnLineOption = "OnLineOption";
}  // namespace profile

// The profile file. Reads of a missing file or key give the caller's default; nothing is written
// until a value is set (the folder is made then). Any thread may use it.
class CProfile : public IProfileStore {
public:
    explicit CProfile(std::filesystem::path file);

    // The profile file of a program: $XDG_CONFIG_HOME (or $HOME/.config) + "/NOVASEMI/" +
    // program + ".ini". Empty when neither variable gives an absolute folder.
    static std::filesystem::path DefaultPath(const std::string& programName);

    int32_t GetInt(const std::string& section, const std::string& key,
                   int32_t defaultValue) const override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const override;
    bool SetInt(const std::string& section, const std::string& key, int32_t value) override;
    bool SetString(const std::string& section, const std::string& key,
                   const std::string& value) override;

    const std::filesystem::path& file() const { return file_; }

    // Typed values the shell uses, with their defaults.
    // Settings/LANGID; until the user picks a language, the desktop's (DesktopLangId).
    uint16_t LangId() const;
    bool AutoLoadFile() const;                              // Settings/AutoLoadFile [0]
    int32_t Device() const;                                 // Settings/Device [0]: 0 EMUL, 1 WR
    std::string Mcu(const std::string& defaultChip) const;  // SET/Mcu [InitMcyu]
    uint8_t OnLineOption() const;                           // SET/OnLineOption [1]

private:
    bool AttachIfPresent() const;
    bool OpenForWrite();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable CIniFile ini_;
    mutable bool attached_ = false;
};

// Five 32-bit values kept in profile section "SET" for the families that remember read regions.
class CRegistryTool {
public:
    explicit CRegistryTool(IProfileStore& profile);

    // Value i (0..4) under `keyPattern` with its "%d" replaced by i.
    void SaveArray(const std::string& keyPattern);
    void LoadArray(const std::string& keyPattern);  // default 0
    void SaveValue(const std::string& key, uint32_t value);
    uint32_t LoadValue(const std::string& key) const;  // default 0x20000
    void SaveOnlineOption(uint8_t value);
    uint8_t LoadOnlineOption() const;  // default 1

    std::array<uint32_t, 5> values{};

private:
    IProfileStore& profile_;
};

// The language a first start takes from the desktop locale: the first of LC_ALL, LC_MESSAGES
// and LANG that is set decides; a Chinese locale ("zh...") gives 2052, anything else 1033.
uint16_t LangIdOfLocale(const char* lcAll, const char* lcMessages, const char* lang);
uint16_t DesktopLangId();

}  // namespace qk
