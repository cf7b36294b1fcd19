// The rows of the region chooser (the modal chooser and the list embedded in settings pages):
// row 0 is the whole area, the others one region each, with their page and address texts and
// the rule that keeps row 0 and the region rows in step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qk {

struct CRegionRow {
    std::string number;   // first column
    std::string pages;    // "Page"
    std::string address;  // "Address"
    bool checked = false;
};

class CRegionRows {
public:
    // The modal chooser: 1 KiB units, `per` units a region (1 or 4; any other value shows the
    // whole area only). `rowStates` holds the opening check state of every row as the region
    // prompt carries them: row 0 (the whole area) first, then region 1, 2, ...; row 0 follows
    // the regions whenever there are any.
    static CRegionRows ForChooser(uint32_t sizeBytes, int per,
                                  const std::vector<uint8_t>& rowStates);
    // The embedded list: `unit` bytes a unit (the family's sector size) with the same `per`
    // rule; a `per` other than 1 and 4 gives one region per `per` units.
    static CRegionRows ForPage(uint32_t sizeBytes, uint32_t unit, int per,
                               const std::vector<uint8_t>& flags);
    // The embedded list in EEPROM mode: four regions of 32 bytes, row 0 covering 0-127.
    static CRegionRows ForEeprom(const std::vector<uint8_t>& flags);

    const std::vector<CRegionRow>& rows() const { return rows_; }
    size_t size() const { return rows_.size(); }
    bool checked(size_t row) const { return row < rows_.size() && rows_[row].checked; }

    // Checks or unchecks one row and keeps the others in step: row 0 sets every region row
    // alike; a region row checks row 0 when every region row is then checked and unchecks it
    // otherwise. Returns the rows whose state changed, the given one first.
    std::vector<size_t> SetChecked(size_t row, bool checked);

    // The check states of rows 0 .. count, row 0 first (what OK stores).
    std::vector<uint8_t> States() const;

private:
    void AddWhole(uint32_t sizeBytes, uint32_t units);
    void AddRegions(uint32_t unitBytes, uint32_t per, uint32_t count,
                    const std::vector<uint8_t>& flags);
    void SyncWhole();

    std::vector<CRegionRow> rows_;
};

}  // namespace qk
