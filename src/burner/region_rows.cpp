/*
 * Builds the text and check state of each region chooser row: row 0 covers the whole area and each
 * later row one region of per units. The factories call AddWhole, then AddRegions or their own
 * loop, and finish with SyncWhole so row 0 starts checked exactly when every region is; SetChecked
 * keeps that rule after each click and States reads the result back.
 */
#include "burner/region_rows.h"

#include <cstdio>

namespace qk {
namespace {

// Both numbers are always passed; a format using only one ignores b.
std::string Format(const char* format, long long a, long long b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kEepromRegion = 32;
constexpr uint32_t kEepromRegions = 4;

}  // namespace

void CRegionRows::AddWhole(uint32_t sizeBytes, uint32_t units) {
    CRegionRow row;
    row.number = "0";
    // An area smaller than one unit still names unit 00 rather than a negative number.
    const long long last = units == 0 ? 0 : static_cast<long long>(units) - 1;
    // E.g. 8 units give pages "00-07" and 8192 bytes give "0x0000-0x1FFF".
    row.pages = Format("00-%02lld", last);
    const long long end = sizeBytes == 0 ? 0 : static_cast<long long>(sizeBytes) - 1;
    row.address = Format("0x%04llX-0x%04llX", 0, end);
    rows_.push_back(row);
}

void CRegionRows::AddRegions(uint32_t unitBytes, uint32_t per, uint32_t count,
                             const std::vector<uint8_t>& flags) {
    for (uint32_t i = 1; i <= count; ++i) {
        CRegionRow row;
        row.number = Format("%lld", i);
        if (per == 1) {
            row.pages = Format("%02lld", i - 1);
        } else {
            // With per 4 and i 2 this gives pages "04-07" and, for 1 KiB units, address
            // "0x1000-0x1FFF".
            row.pages = Format("%02lld-%02lld", static_cast<long long>(per) * (i - 1),
                               static_cast<long long>(per) * (i - 1) + per - 1);
        }
        const long long regionBytes = static_cast<long long>(unitBytes) * per;
        row.address = Format("0x%04llX-0x%04llX", regionBytes * (i - 1),
                             regionBytes * (i - 1) + regionBytes - 1);
        // Regions beyond the end of flags open unchecked.
        row.checked = i - 1 < flags.size() && flags[i - 1] != 0;
        rows_.push_back(row);
    }
    SyncWhole();
}

void CRegionRows::SyncWhole() {
    // Row 0 is left alone when there are no region rows.
    bool all = rows_.size() > 1;
    for (size_t i = 1; i < rows_.size(); ++i) all = all && rows_[i].checked;
    if (rows_.size() > 1) rows_[0].checked = all;
}

CRegionRows CRegionRows::ForChooser(uint32_t sizeBytes, int per,
                                    const std::vector<uint8_t>& rowStates) {
    CRegionRows rows;
    // An area under 1 KiB gives 0 units, and AddWhole shows that as pages "00-00".
    rows.AddWhole(sizeBytes, sizeBytes / kKiB);
    // Region k opens from row state k; row 0's own state only counts when it is alone.
    const std::vector<uint8_t> regionFlags =
        rowStates.size() > 1 ? std::vector<uint8_t>(rowStates.begin() + 1, rowStates.end())
                             : std::vector<uint8_t>();
    if (per == 1 && sizeBytes >= kKiB) {
        rows.AddRegions(kKiB, 1, sizeBytes / kKiB, regionFlags);
    } else if (per == 4 && sizeBytes > 4095) {
        rows.AddRegions(kKiB, 4, sizeBytes / kKiB / 4, regionFlags);
    } else {
        // No region rows, so row 0 opens from its own state.
        rows.rows_[0].checked = !rowStates.empty() && rowStates[0] != 0;
    }
    return rows;
}

CRegionRows CRegionRows::ForPage(uint32_t sizeBytes, uint32_t unit, int per,
                                 const std::vector<uint8_t>& flags) {
    CRegionRows rows;
    if (unit == 0) unit = kKiB;
    const uint32_t units = sizeBytes / unit;
    rows.AddWhole(sizeBytes, units);
    // A per of 0 or below becomes 1.
    const uint32_t step = per > 0 ? static_cast<uint32_t>(per) : 1;
    rows.AddRegions(unit, step, units / step, flags);
    // Fewer units than one region leaves only row 0, which then opens from flags[0].
    if (rows.size() == 1) rows.rows_[0].checked = !flags.empty() && flags[0] != 0;
    return rows;
}

CRegionRows CRegionRows::ForEeprom(const std::vector<uint8_t>& flags) {
    CRegionRows rows;
    CRegionRow whole;
    whole.number = "0";
    // 4 × 32 − 1 = 127, so row 0 reads pages "00-127" and address "0x0000-0x007F".
    whole.pages = Format("00-%02lld", kEepromRegions * kEepromRegion - 1);
    whole.address = Format("0x%04llX-0x%04llX", 0, kEepromRegions * kEepromRegion - 1);
    rows.rows_.push_back(whole);
    for (uint32_t i = 1; i <= kEepromRegions; ++i) {
        CRegionRow row;
        row.number = Format("%lld", i);
        const long long start = static_cast<long long>(kEepromRegion) * (i - 1);
        row.pages = Format("%02lld-%02lld", start, start + kEepromRegion - 1);
        row.address = Format("0x%04llX-0x%04llX", start, start + kEepromRegion - 1);
        row.checked = i - 1 < flags.size() && flags[i - 1] != 0;
        rows.rows_.push_back(row);
    }
    rows.SyncWhole();
    return rows;
}

std::vector<size_t> CRegionRows::SetChecked(size_t row, bool checked) {
    std::vector<size_t> changed;
    if (row >= rows_.size()) return changed;
    if (rows_[row].checked != checked) changed.push_back(row);
    rows_[row].checked = checked;
    // Row 0 pushes its state onto every region; a region row instead recomputes row 0.
    if (row == 0) {
        for (size_t i = 1; i < rows_.size(); ++i) {
            if (rows_[i].checked != checked) changed.push_back(i);
            rows_[i].checked = checked;
        }
    } else {
        const bool before = rows_[0].checked;
        SyncWhole();
        // Row 0 is reported only if the recount flipped it.
        if (rows_[0].checked != before) changed.push_back(0);
    }
    return changed;
}

std::vector<uint8_t> CRegionRows::States() const {
    std::vector<uint8_t> states;
    states.reserve(rows_.size());
    for (const CRegionRow& row : rows_) states.push_back(row.checked ? 1 : 0);
    return states;
}

}  // namespace qk
