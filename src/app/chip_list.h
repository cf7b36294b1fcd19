// The chip catalogue "Mcu.ini": families, their series and the models of each series.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qk {

struct CChipSeries {
    std::string name;
    uint8_t type = 0;  // low byte of the series' "TYPE"
    std::vector<std::string> models;
};

struct CChipFamily {
    std::string name;
    uint8_t code = 0;  // the number n of the key "SERIES%d" that named it
    std::vector<CChipSeries> series;
};

// Families in file order. A family's code is its key number in section "SERIES"; a series is
// keyed by its TYPE inside its family, so a second series of the same type adds its models to
// the first one; a model appears once per series. Each level holds at most 256 entries (the
// counters are 8-bit): reading stops at key number 255.
class CChipList {
public:
    // Reads the catalogue; a missing or empty file gives an empty list. Returns false when the
    // list is empty.
    bool LoadChipList(const std::string& path);

    const std::vector<CChipFamily>& families() const { return families_; }
    bool empty() const { return families_.empty(); }

    // The family code of the first family that lists the model (exact comparison), or 255.
    uint8_t FindChipFamily(const std::string& model) const;
    // The first model in list order, or the empty name when no series holds a model.
    std::string FirstModel() const;

private:
    CChipFamily* FamilyByCode(uint8_t code);

    std::vector<CChipFamily> families_;
};

}  // namespace qk
