// The product configuration "setting.ini" (section "SET") and the folders the tool works in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/command_rules.h"
#include "formats/custom_ini_file.h"

namespace qk {

// Folders below the program's own folder.
struct CAppFolders {
    std::filesystem::path programFolder;
    std::filesystem::path descriptionFolder;  // programFolder/DEV
    std::filesystem::path firmwareFolder;     // programFolder/Firmware

    static CAppFolders Below(const std::filesystem::path& programFolder);
    // The manual for the language (Markdown): "Doc/使用手册.md" for 2052, else "Doc/Manual.md".
    std::filesystem::path ManualPath(uint16_t langId) const;
    // The pin sheet of a chip model: "PIN/<model>.pdf"; empty for a name that is no plain file
    // name.
    std::filesystem::path PinSheetPath(const std::string& chipModel) const;
};

// Every key of "setting.ini" section "SET"; a missing key takes the default given here.
struct CAppSettings {
    std::string productName;     // Name
    std::string productVersion;  // Version
    std::string defaultChip;     // InitMcyu
    CProjectSuffixes suffixes;   // Suffix_Arm, Suffix_Flash, Suffix_Otp, Suffix_Mtp, Suffix_Rsicv
    std::string devicePrefix = "QK";                    // Suffix
    bool checkFirmware = true;                          // CheckFmVer (nonzero)
    std::string checkUrl;                               // CK_URL
    std::string downloadUrl;                            // DL_URL
    std::string websiteUrl;                             // OfficialWebsiteAddress
    int versionLength = 7;                              // VersionLength
    std::vector<std::string> firmwareVersionsWr{""};    // FmVer
    std::vector<std::string> firmwareVersionsEmul{""};  // EmulVer
    std::string descriptionKey;  // DescriptionKey: key file of the enciphered descriptions

    // Window title: Name + " V" + Version.
    std::string WindowTitle() const;
};

// True when `name` can stand as one file name inside a folder: not empty, no folder separator,
// not "." or "..", no control character. Chip model names reach file paths; a name from a
// profile or a project file must not lead outside the folder it is meant for.
bool IsPlainFileName(const std::string& name);

// Splits a comma-separated list at every ",": empty items stay as empty strings, so an empty
// value is one empty entry.
std::vector<std::string> SplitList(const std::string& value);

// Reads section "SET" of an opened "setting.ini".
CAppSettings ReadAppSettings(CCustomIniFile& ini);

}  // namespace qk
