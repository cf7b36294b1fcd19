#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qk {

// The ten fill buttons of the edit-data dialog, by control id.
enum class FillPattern : int {
    Random = 1000,
    Fill00 = 1001,
    FillFF = 1002,
    Fill55 = 1003,
    FillAA = 1004,
    Fill55AA = 1005,
    FillAA55 = 1006,
    Fill020000 = 1007,
    Diagonal55 = 1008,
    DiagonalAA = 1009,
};

inline constexpr FillPattern kFillPatterns[] = {
    FillPattern::Random,     FillPattern::Fill00,     FillPattern::FillFF,
    FillPattern::Fill55,     FillPattern::FillAA,     FillPattern::Fill55AA,
    FillPattern::FillAA55,   FillPattern::Fill020000, FillPattern::Diagonal55,
    FillPattern::DiagonalAA,
};

// Chips with 14-bit program words keep the two spare bits of every odd byte clear.
inline constexpr int kWordWidth14 = 14;

// A new buffer of `length` bytes in the pattern. `seed` drives the random pattern only (the
// dialog passes the current time in seconds).
std::vector<uint8_t> BuildFill(FillPattern pattern, uint32_t length, int wordWidth, uint32_t seed);

// The two-byte, three-byte and diagonal patterns make no sense for 14-bit words.
bool IsFillEnabled(FillPattern pattern, int wordWidth);

// Button label in the dialog's language (2052 Chinese, anything else English).
std::string_view FillButtonText(FillPattern pattern, int wordWidth, int langId);

// Caption of the edit-data dialog and the texts of the CODE/EEPROM choice.
std::string_view EditDataCaption(int langId);
std::string_view DataTypeCaption(int langId);
// The editor's context menu: its title and the Copy and Paste items.
std::string_view EditMenuText(int langId);
std::string_view CopyMenuText(int langId);
std::string_view PasteMenuText(int langId);
inline constexpr std::string_view kDataTypeCodeText = "CODE";
inline constexpr std::string_view kDataTypeEepromText = "EEPROM";
inline constexpr std::string_view kDialogOkText = "OK";
inline constexpr std::string_view kDialogCancelText = "Cancel";

// Answers of the CODE/EEPROM choice.
inline constexpr int kDataTypeCode = 0;
inline constexpr int kDataTypeEeprom = 1;
inline constexpr int kDataTypeCancelled = -1;

// After OK the caller takes back at most `sourceLength` bytes: bytes typed past the end of the
// image grow the editor's buffer but never the caller's image. Also bounded by `dest`.
// Returns the number of bytes copied.
uint32_t CopyBackEdited(std::span<const uint8_t> edited, uint32_t sourceLength,
                        std::span<uint8_t> dest);

}  // namespace qk
