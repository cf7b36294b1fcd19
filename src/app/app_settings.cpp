/*
 * Builds the tool's folder paths below the program folder and reads section "SET" of the product
 * configuration into a CAppSettings. ReadAppSettings looks up every key through one lambda bound
 * to that section, so each missing key takes the default written beside it, and it splits the two
 * firmware version lists with SplitList. PinSheetPath checks the chip model with IsPlainFileName
 * before it joins it into a path.
 */
#include "app/app_settings.h"

namespace qk {
namespace {
constexpr const char* kSection = "SET";
}

CAppFolders CAppFolders::Below(const std::filesystem::path& programFolder) {
    CAppFolders folders;
    folders.programFolder = programFolder;
    folders.descriptionFolder = programFolder / "DEV";
    folders.firmwareFolder = programFolder / "Firmware";
    return folders;
}

std::filesystem::path CAppFolders::ManualPath(uint16_t langId) const {
    // Only kLangChinese picks the Chinese manual; every other language id gets "Manual.md".
    return programFolder / "Doc" / (langId == kLangChinese ? "使用手册.md" : "Manual.md");
}

std::filesystem::path CAppFolders::PinSheetPath(const std::string& chipModel) const {
    // A model with a separator, "." or "..", or a control character gets an empty path, never a
    // path that leaves the "PIN" folder.
    if (!IsPlainFileName(chipModel)) return {};
    return programFolder / "PIN" / (chipModel + ".pdf");
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // The cast keeps bytes 0x80 and above (parts of non-ASCII names) from turning negative and
        // being refused; only 0x00 to 0x1F are refused.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

std::string CAppSettings::WindowTitle() const { return productName + " V" + productVersion; }

std::vector<std::string> SplitList(const std::string& value) {
    std::vector<std::string> items;
    size_t start = 0;
    // Each pass takes the text up to the next comma: "a,,b" gives "a", "", "b"; "a," gives "a",
    // ""; "" gives one empty item.
    while (true) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(value.substr(start));
            return items;
        }
        items.push_back(value.substr(start, comma - start));
        start = comma + 1;
    }
}

CAppSettings ReadAppSettings(CCustomIniFile& ini) {
    CAppSettings s;
    auto text = [&ini](const char* key, const std::string& def) {
        return ini.GetString(kSection, key, def);
    };
    s.productName = text("Name", "");
    s.productVersion = text("Version", "");
    s.defaultChip = text("InitMcyu", "");
    s.suffixes.arm = text("Suffix_Arm", "arx");
    s.suffixes.flash = text("Suffix_Flash", "qkf");
    s.suffixes.otp = text("Suffix_Otp", "qk");
    s.suffixes.mtp = text("Suffix_Mtp", "qk");
    s.suffixes.rsicv = text("Suffix_Rsicv", "rvx");
    s.devicePrefix = text("Suffix", "QK");
    // Any nonzero number turns the firmware check on; a missing key counts as 1.
    s.checkFirmware = ini.GetInt(kSection, "CheckFmVer", 1) != 0;
    s.checkUrl = text("CK_URL", "");
    s.downloadUrl = text("DL_URL", "");
    s.websiteUrl = text("OfficialWebsiteAddress", "");
    s.versionLength = ini.GetInt(kSection, "VersionLength", 7);
    // A missing key gives a list of one empty entry, the same as the struct's default.
    s.firmwareVersionsWr = SplitList(text("FmVer", ""));
    s.firmwareVersionsEmul = SplitList(text("EmulVer", ""));
    s.descriptionKey = text("DescriptionKey", "");
    return s;
}

}  // namespace qk
