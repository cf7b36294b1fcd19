// Feeds arbitrary bytes to the INI reader, then reads back every section and key it found and
// edits the text in memory.
#include <cstdint>
#include <string>

#include "formats/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qk::CIniFile ini;
    ini.OpenText(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& section : ini.GetSectionNames()) {
        for (const auto& key : ini.GetKeyNames(section)) {
            ini.GetString(section, key, "");
            ini.GetInt(section, key, 0);
            ini.GetDouble(section, key, 0);
            ini.GetDateTime(section, key, {});
        }
        ini.WriteString(section, "Added", "1");
        ini.DeleteKey(section, "Added");
    }
    if (size > 0) {
        const std::string name(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
        ini.WriteString(name, name, name);
        ini.ClearSection(name);
        ini.DeleteSection(name);
    }
    return 0;
}
