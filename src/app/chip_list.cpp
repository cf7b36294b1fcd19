/*
 * Loads a three-level chip catalogue of families, series and models from an INI file and answers
 * lookups on it. Section "SERIES" names the families as "SERIES0", "SERIES1" and so on. Each
 * family's section names its series the same way, and each series section holds its "TYPE" and its
 * models as "MCU0" onward. At every level the numbering stops at the first empty or missing key,
 * or after 256 keys. FindChipFamily and FirstModel scan in load order, so the first match wins.
 */
#include "app/chip_list.h"

#include <algorithm>

#include "burner/burner.h"
#include "formats/ini_file.h"

namespace qk {
namespace {

// The key numbers of one level are 8-bit: 0 .. 255.
constexpr int kLevelLimit = 256;

std::string NumberedKey(const char* prefix, int n) { return prefix + std::to_string(n); }

}  // namespace

CChipFamily* CChipList::FamilyByCode(uint8_t code) {
    for (CChipFamily& family : families_)
        if (family.code == code) return &family;
    return nullptr;
}

bool CChipList::LoadChipList(const std::string& path) {
    // Clearing first makes a second load replace the list; a file without families leaves it empty
    // and returns false.
    families_.clear();
    CIniFile ini(path);
    for (int n = 0; n < kLevelLimit; ++n) {
        const std::string familyName = ini.GetString("SERIES", NumberedKey("SERIES", n), "");
        if (familyName.empty()) break;
        // A family's code is its key number: "SERIES3" gives code 3.
        const uint8_t code = static_cast<uint8_t>(n);
        const bool known = std::any_of(families_.begin(), families_.end(),
                                       [&](const CChipFamily& f) { return f.name == familyName; });
        if (!known) families_.push_back(CChipFamily{familyName, code, {}});
        // A repeated family name under a later number has no entry of its own: its series go
        // nowhere.
        CChipFamily* family = FamilyByCode(code);
        if (family == nullptr) continue;
        for (int m = 0; m < kLevelLimit; ++m) {
            const std::string seriesName = ini.GetString(familyName, NumberedKey("SERIES", m), "");
            if (seriesName.empty()) break;
            // Only the low 8 bits of TYPE are kept (0x1234 becomes 0x34); a missing TYPE is 0.
            const uint8_t type = static_cast<uint8_t>(ini.GetInt(seriesName, "TYPE", 0) & 0xFF);
            auto series = std::find_if(family->series.begin(), family->series.end(),
                                       [&](const CChipSeries& s) { return s.type == type; });
            // Series are merged by type, not by name: a later series with the same TYPE adds its
            // models to the first one's entry, which keeps the first name.
            if (series == family->series.end()) {
                family->series.push_back(CChipSeries{seriesName, type, {}});
                series = family->series.end() - 1;
            }
            for (int k = 0; k < kLevelLimit; ++k) {
                std::string model = ini.GetString(seriesName, NumberedKey("MCU", k), "");
                if (model.empty()) break;
                // A model repeated within a series is stored once; a model listed under two series
                // stays in both.
                if (std::find(series->models.begin(), series->models.end(), model) ==
                    series->models.end())
                    series->models.push_back(std::move(model));
            }
        }
    }
    return !families_.empty();
}

// Gives kFamilyNone when no series lists the model.
uint8_t CChipList::FindChipFamily(const std::string& model) const {
    for (const CChipFamily& family : families_)
        for (const CChipSeries& series : family.series)
            if (std::find(series.models.begin(), series.models.end(), model) != series.models.end())
                return family.code;
    return kFamilyNone;
}

// Gives an empty string when no series holds any model.
std::string CChipList::FirstModel() const {
    for (const CChipFamily& family : families_)
        for (const CChipSeries& series : family.series)
            if (!series.models.empty()) return series.models.front();
    return {};
}

}  // namespace qk
