/*
 * Resolves a family's two project addends: setting.ini wins, then a non-negative value from the
 * user profile, which is copied into setting.ini, else the given default.
 */
#include "burner/project_addends.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/ini_file.h"
#include "formats/program_folder.h"

namespace qk {

ProjectAddends ReadProjectAddends(std::string_view family, ProjectAddends defaults,
                                  const IProfileStore* profile,
                                  const std::string& descriptionFolder) {
    const std::filesystem::path folder = descriptionFolder.empty()
                                             ? ProgramFolder() / "DEV"
                                             : std::filesystem::path(descriptionFolder);
    CIniFile settings((folder / "setting.ini").string());
    ProjectAddends addends = defaults;
    uint8_t* values[] = {&addends.addend1, &addends.addend2};
    for (size_t i = 0; i < 2; ++i) {
        const std::string key = std::string(family) + "ProjectAddend" + std::to_string(i + 1);
        uint8_t& value = *values[i];
        // A key present with an empty value counts as missing here.
        if (!settings.GetString("SET", key, std::string()).empty()) {
            // The cast keeps the low byte, e.g. 300 becomes 44.
            value = static_cast<uint8_t>(settings.GetInt("SET", key, value));
            continue;
        }
        // -1 stands for absent, so any negative profile value is ignored.
        const int32_t old = profile != nullptr ? profile->GetInt("Settings", key, -1) : -1;
        if (old < 0) continue;
        value = static_cast<uint8_t>(old);
        char text[8];
        // Stored as two hex digits, e.g. 7 is written as "0x07".
        std::snprintf(text, sizeof text, "0x%02X", value);
        settings.WriteString("SET", key, text);
    }
    return addends;
}

}  // namespace qk
