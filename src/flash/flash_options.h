#pragma once

// The chip page of the FLASH settings sheet without its window: the option records a chip
// description defines over the option image, the chip password pair and the code-protection
// tabs, each with the rule that reads it from the blocks and the rule that stores it back.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "flash/flash_description.h"
#include "flash/program_info.h"
#include "formats/custom_ini_file.h"
#include "formats/message_sink.h"

namespace qk {

using FlashOptionImage = std::array<uint8_t, kFlashOptionImageSize>;

// Room of the page: option records (each with its drop-down) and items per record.
inline constexpr size_t kMaxOptionRecords = 260;
inline constexpr size_t kMaxOptionItems = 256;

struct FlashOptionItem {
    std::string name;
    uint8_t value = 0;
};

// One section "OPTION%d". A complement record makes byte `address` the complement of byte
// `complementAddress` and has no row; every other record is one row with a drop-down.
struct FlashOptionRecord {
    int number = 0;  // the %d of its section
    std::string name;
    uint8_t address = 0;
    bool complement = false;
    uint8_t complementAddress = 0;
    uint8_t bitStart = 0;
    uint8_t bitEnd = 0;
    std::vector<FlashOptionItem> items;
};

// What the chip page needs besides the blocks.
struct FlashChipContext {
    int32_t burnMode = 0;
    std::string chipName;
    int SERIES = 0;
    bool interfaceIapRp = true;
    bool Special602 = false;
    bool is3xxB = false;
    bool viewIap = true;
    int protectSectorSize = 0x400;
    uint8_t TabCount = 0;
    std::array<IapTab, kMaxIapTabs> iapTabs{};
};

// Reads the option records of the description in section order until a section without
// `EN_NAME`. The record named "RVCFG" takes the rest of its keys from "OPTION99" when the
// description's `Speical`/`RVCFG` is set and the burn mode is ISP. Records whose bytes or bits
// lie outside the option image are left out and reported through `log`.
std::vector<FlashOptionRecord> ReadOptionRecords(CCustomIniFile& ini, int32_t burnMode,
                                                 const MessageSink& log);

// The mask of a field from bit `bitStart` to bit `bitEnd` (0x01 for one bit ... 0xFF).
uint8_t OptionFieldMask(const FlashOptionRecord& record);
// (optionImage[address] >> bitStart) & mask.
uint8_t OptionFieldValue(const FlashOptionRecord& record, const FlashOptionImage& option);

// The choices a record's drop-down offers: its items, except "2.6V" of the record "BORVS" on an
// `is3xxB` chip whose current field value is not 3.
std::vector<FlashOptionItem> OfferedItems(const FlashOptionRecord& record,
                                          const FlashOptionImage& option, bool is3xxB);
// The index into `offered` of the item whose value equals the current field value, else 0
// (-1 for an empty list).
int InitialItemIndex(const FlashOptionRecord& record, const std::vector<FlashOptionItem>& offered,
                     const FlashOptionImage& option);

// Stores the drop-down texts: every addressed byte becomes 0, then the records in order either
// take the complement of their source byte or OR the value of the item captioned `choices[n]`
// (one caption per record, complement records ignore theirs) shifted to `bitStart`.
void StoreOptionRecords(const std::vector<FlashOptionRecord>& records,
                        const std::vector<std::string>& choices, FlashOptionImage& option);

// The chip password: where it lives in the option image (`FLASH_SC`).
struct FlashPasswordPlace {
    uint16_t address = 0x20;
    uint8_t size = 4;
};
// `FLASH_SC` / `ADDR` and `SIZE`, limited to what `chipPassword` and the option image hold.
FlashPasswordPlace ReadPasswordPlace(CCustomIniFile& ini, const MessageSink& log);
// "Old Password" (chipPassword) and "New Password" (option bytes) as two digits per byte.
std::string OldPasswordText(const CProgramInfo& info, const FlashPasswordPlace& place);
std::string NewPasswordText(const FlashOptionImage& option, const FlashPasswordPlace& place);
// Stores both texts; a missing pair gives 0. Nothing when the size is 0.
void StorePasswords(const std::string& oldText, const std::string& newText,
                    const FlashPasswordPlace& place, CProgramInfo& info, FlashOptionImage& option);

// Byte values of a hexadecimal text read two characters at a time from the left; a pair of one
// character reads as that digit, a missing or non-hexadecimal pair as 0.
std::vector<uint8_t> HexPairs(const std::string& text, size_t count);

// One bit of the option image.
struct FlashOptionBit {
    uint8_t address = 0;
    uint8_t bit = 0;
};

// One protection tab: its rows (checked = protected), each carried by one or more option bits,
// what a row stands for on the shared protection list (unit bytes, units per row), and the
// bytes that get a companion (the next byte: 0 for 0, else the complement) after a store.
struct FlashProtectionTab {
    std::string label;
    uint32_t unitBytes = 1024;
    int unitsPerRow = 1;
    std::vector<std::vector<FlashOptionBit>> rows;
    std::vector<uint8_t> companions;
};

// The protection tabs the chip page shows: none for a "ZM501" chip or when `viewIap` is 0; the
// IAP tab records when the description has them; the seven `Special602` tabs on series 3; else
// the standard tabs of the series.
std::vector<FlashProtectionTab> BuildProtectionTabs(const FlashChipContext& chip, uint32_t romSize);
// Check states of a tab's rows: a row shows the bit of its last carrier.
std::vector<uint8_t> ReadProtectionRows(const FlashProtectionTab& tab,
                                        const FlashOptionImage& option);
// Sets or clears every carrier bit of each row, then writes the companion bytes.
void StoreProtectionRows(const FlashProtectionTab& tab, const std::vector<uint8_t>& checked,
                         FlashOptionImage& option);

// The chip page ("Chip Setting") as its window shows it.
struct CFlashChipPage {
    std::vector<FlashOptionRecord> records;
    // Per record (same index): the offered items and the caption chosen; complement records
    // have neither.
    std::vector<std::vector<FlashOptionItem>> offered;
    std::vector<std::string> choices;

    FlashPasswordPlace passwordPlace;
    std::string oldPassword;
    std::string newPassword;
    bool passwordsEnabled = false;  // burn mode 0 only ("Password display" too)
    bool passwordShown = false;     // "Password display": unchecked masks both edits

    std::vector<FlashProtectionTab> tabs;
    std::vector<std::vector<uint8_t>> tabRows;
    bool tabsVisible = false;
    bool optionsEnabled = false;  // option list and protection tabs: every mode but production

    std::string rangeText;

    // Reads everything from the description and the blocks.
    void Load(CCustomIniFile& ini, const FlashChipContext& chip, const CProgramInfo& info,
              const FlashOptionImage& option, uint16_t langId, const MessageSink& log);
    // The burn page's sector list enables or disables the option list, the password edits and
    // the protection tabs together.
    void EnableEdits(bool enable);
    // Stores the options, the passwords and the protection tabs. Never refuses.
    void Store(CProgramInfo& info, FlashOptionImage& option) const;

    // Rows with a drop-down (the records that are no complement records), in order.
    std::vector<size_t> RowRecords() const;
};

}  // namespace qk
