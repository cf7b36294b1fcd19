#pragma once

// The chip-setting pages of the three ARM option models without their windows: the named option
// page (model 0, also the option-byte dialog), the generic rows with a write-protect bit list
// (model 1) and the generic rows with write-protect address ranges (model 4). Each page is read
// from the option image when it opens and stores into an option image at OK.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arm/arm_chip_state.h"
#include "formats/custom_ini_file.h"

namespace qk {

// What the option pages need to know about the chip.
struct ArmOptionFacts {
    std::array<uint8_t, kArmOptionCount> optionEnable{};
    uint8_t deviceType = 0;
    uint8_t writeProBlock = 0;
    uint32_t romSize = 0;
    uint32_t sectorSize = 0;
    uint16_t langId = 2052;
};

// One row of a "Flash sectors protection" list.
struct ArmProtectRow {
    std::string page;
    std::string address;
    std::string size;
    bool checked = false;
};

// The "Flash sectors protection" list: rows of write-protect blocks, `rowsPerBit` rows for each
// bit of the write-protect bytes (bit k of byte j for rows rowsPerBit * (8j + k) onwards). A
// checked first row of a bit's rows clears that bit (protected).
struct CArmProtectList {
    std::vector<ArmProtectRow> rows;
    size_t rowsPerBit = 4;

    // Rows "PAGE%d" of `rowBytes` bytes each for the chip: ROM size / writeProBlock / sector
    // size of them, none when either divisor is 0.
    void Build(const ArmOptionFacts& facts, size_t perBit);
    // Checks the rows of every 0 bit of `bytes`.
    void Mark(std::span<const uint8_t> bytes);
    // A click on a row's check box.
    void SetRow(size_t row, bool checked);
    // "Select all" / "Unselect all": the first row of every bit.
    void SelectAll(bool checked);
    // Every bit of `bytes` that has rows: 0 when its first row is checked, else 1.
    void Store(std::span<uint8_t> bytes) const;
    // The "PROTECTION" column of a row.
    static std::string Label(bool checked);
};

// The control an option of the named model has.
enum class ArmOptionControl { ReadProtection, Check, Hex, StoredHex };
ArmOptionControl ArmNamedControl(size_t index);

// Named option page (model 0) and the option-byte dialog: the 43 option controls and the
// write-protect bytes 43..46.
struct CArmNamedOptionPage {
    static constexpr size_t kWriteProtectBytes = 4;

    std::array<bool, kArmOptionCount> enabled{};
    // "Read Out Protection": 0 "Disabled", 1 "Enabled".
    int readProtection = 0;
    // Check boxes (options 3..32).
    std::array<bool, kArmOptionCount> checks{};
    // Hexadecimal fields ("0x%02X"); only "Data 0(H)" and "Data 1(H)" are read back.
    std::array<std::string, kArmOptionCount> texts{};
    CArmProtectList protect;

    void Load(std::span<const uint8_t> option, const ArmOptionFacts& facts);
    // Stores the enabled controls and the write-protect bytes. False with the message when a
    // stored hexadecimal field is no byte.
    bool Store(std::span<uint8_t> option, uint16_t langId, std::string& message) const;
    static std::vector<std::string> ReadProtectionChoices();
};

// A choice of a generic option row.
struct ArmOptionItem {
    std::string name;
    uint8_t value = 0;
};

// A generic option row ("OPTION%d" of the description).
struct ArmOptionRow {
    std::string name;
    uint32_t addr = 0;
    int32_t complement = 0;
    int bitStart = 0;
    int bitEnd = 0;
    bool enabled = true;
    std::vector<ArmOptionItem> items;
    // The chosen item, -1 when the field holds none of the values.
    int choice = -1;
};

// The rows of the description, up to the first section without "EN_NAME".
std::vector<ArmOptionRow> ReadArmOptionRows(CCustomIniFile& ini);
// The row's field in the option image: (byte ADDR >> BIT_START) masked to its width.
uint8_t ArmOptionField(const ArmOptionRow& row, std::span<const uint8_t> option);
// Presets each row's choice from the option image.
void ChooseArmOptionRows(std::vector<ArmOptionRow>& rows, std::span<const uint8_t> option);
// Clears every ADDR byte of the rows, then ORs in each row's chosen value at BIT_START (a row
// without a choice puts back the field it had).
void StoreArmOptionRows(const std::vector<ArmOptionRow>& rows, std::span<uint8_t> option);

// Generic option page (model 1): the rows and the write-protect bit list of "WRITEOPTION".
struct CArmGenericOptionPage {
    std::vector<ArmOptionRow> rows;
    CArmProtectList protect;
    size_t protectAt = 2;
    size_t protectSize = 4;
    // The list is filled only for a chip whose deviceType is below 2.
    bool protectShown = false;

    void Load(CCustomIniFile& ini, std::span<const uint8_t> option, const ArmOptionFacts& facts);
    void Store(std::span<uint8_t> option) const;
};

// Range option page (model 4): the rows and "WRP%d_START:" / "WRP%d_END:" words.
struct CArmRangeOptionPage {
    static constexpr int kMaxRanges = 10;

    std::vector<ArmOptionRow> rows;
    size_t base = 4;
    int type = 0;
    // The number of ranges: "COUNT", halved for TYPE 1, clamped to 1..10.
    int count = 2;
    std::vector<std::string> starts;
    std::vector<std::string> ends;

    void Load(CCustomIniFile& ini, std::span<const uint8_t> option);
    // False with the message when an edit holds more than eight or other than hexadecimal
    // digits.
    bool Store(std::span<uint8_t> option, uint16_t langId, std::string& message) const;
    // Option-image offsets of range i's start and end words.
    size_t StartAt(int i) const;
    size_t EndAt(int i) const;
    static int RangeCount(int type, int count);
};

// Decodes the 64 bytes read at the option register window into the named option values: the
// first word R (read protection bit 1, WDG_SW, nRST_STOP, nRST_STDBY bits 2-4, Data 0 bits
// 10-17, Data 1 bits 18-25) and the write-protect word.
void DecodeArmOptionRegisters(std::span<const uint8_t> registers, std::span<uint8_t> option);

}  // namespace qk
