/*
 * Holds the logic behind the edit-data dialog with no window code: the byte patterns its fill
 * buttons produce, which buttons apply to 14-bit parts, and its labels in English or Chinese.
 * BuildFill produces the pattern bytes. IsFillEnabled and FillButtonText both test the width
 * against kWordWidth14. CopyBackEdited limits what goes back into the caller's image once the
 * dialog closes.
 */
#include "hexedit/edit_data.h"

#include <algorithm>
#include <random>

namespace qk {

namespace {

constexpr int kChineseLangId = 2052;

struct FillTexts {
    FillPattern pattern;
    std::string_view english;
    std::string_view chinese;
};

// Looked up by pattern in FillButtonText; for 14-bit parts kFill14Texts is searched first.
constexpr FillTexts kFillTexts[] = {
    {FillPattern::Random, "Fill by random number", "填充随机数"},
    {FillPattern::Fill00, "Fill by 0x00", "填充0x00"},
    {FillPattern::FillFF, "Fill by 0xFF", "填充0xFF"},
    {FillPattern::Fill55, "Fill by 0x55", "填充0x55"},
    {FillPattern::FillAA, "Fill by 0xAA", "填充0xAA"},
    {FillPattern::Fill55AA, "Fill by 0x55AA", "填充0x55AA"},
    {FillPattern::FillAA55, "Fill by 0xAA55", "填充0xAA55"},
    {FillPattern::Fill020000, "Fill by 0x020000", "填充0x020000"},
    {FillPattern::Diagonal55, "Fill diagonal line by 0x55", "填充对角线0x55"},
    {FillPattern::DiagonalAA, "Fill diagonal line by 0xAA", "填充对角线0xAA"},
};

// The 14-bit forms of the 0xFF, 0x55 and 0xAA fills.
constexpr FillTexts kFill14Texts[] = {
    {FillPattern::FillFF, "Fill by 0x3FFF", "填充0x3FFF"},
    {FillPattern::Fill55, "Fill by 0x3555", "填充0x3555"},
    {FillPattern::FillAA, "Fill by 0x3AAA", "填充0x3AAA"},
};

constexpr std::string_view kEditDataCaption[] = {"Edit Data", "编辑数据"};
constexpr std::string_view kDataTypeCaption[] = {"Type selection", "类型选择"};
constexpr std::string_view kEditMenu[] = {"Edit", "编辑"};
constexpr std::string_view kCopyItem[] = {"&Copy\tCtrl+C", "复制(&C)\tCtrl+C"};
constexpr std::string_view kPasteItem[] = {"&Paste\tCtrl+V", "粘贴(&P)\tCtrl+V"};

bool IsChinese(int langId) { return langId == kChineseLangId; }

// Index 0 is English and 1 Chinese, for the two-entry arrays above.
std::string_view In(const std::string_view (&text)[2], int langId) {
    return text[IsChinese(langId) ? 1 : 0];
}

// Odd bytes of 14-bit words carry only six bits: 0xFF becomes word 0x3FFF and so on.
void MaskOddBytes(std::vector<uint8_t>& bytes, uint8_t value) {
    // Only odd indexes change and even bytes keep the full value, so a narrow 0x55 fill becomes 55
    // 35 55 35.
    for (size_t i = 1; i < bytes.size(); i += 2) bytes[i] = value;
}

// Two-byte pattern; an odd length ends with the first byte of the pair.
void FillPairs(std::vector<uint8_t>& bytes, uint8_t even, uint8_t odd) {
    // Example: length 5 with 0x55 and 0xAA gives 55 AA 55 AA 55.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (i % 2 == 0) ? even : odd;
}

// An X in every 16 x 16 block; a final partial row stays clear.
void FillDiagonal(std::vector<uint8_t>& bytes, uint8_t value) {
    // Whole 16-byte rows only: 40 bytes give 2 rows, and bytes 32 to 39 stay zero.
    const size_t rows = bytes.size() / 16;
    for (size_t r = 0; r < rows; ++r) {
        // Row r marks column r % 16 and its mirror 15 - r % 16; row 17 sets bytes 273 and 286.
        const size_t column = r % 16;
        bytes[r * 16 + column] = value;
        bytes[r * 16 + 15 - column] = value;
    }
}

}  // namespace

std::vector<uint8_t> BuildFill(FillPattern pattern, uint32_t length, int wordWidth, uint32_t seed) {
    // Starts zeroed, so Fill00 and the gaps of the other patterns need no work.
    std::vector<uint8_t> bytes(length, 0x00);
    const bool narrow = wordWidth == kWordWidth14;
    switch (pattern) {
        case FillPattern::Random: {
            // The same seed and length always give the same bytes.
            std::mt19937 generator(seed);
            for (auto& b : bytes) b = static_cast<uint8_t>(generator() % 256);
            // Every width keeps odd bytes within 0x3F so the words stay valid for 14-bit parts.
            for (size_t i = 1; i < bytes.size(); i += 2) bytes[i] &= 0x3F;
            break;
        }
        case FillPattern::Fill00:
            break;
        case FillPattern::FillFF:
            std::fill(bytes.begin(), bytes.end(), uint8_t{0xFF});
            if (narrow) MaskOddBytes(bytes, 0x3F);
            break;
        case FillPattern::Fill55:
            std::fill(bytes.begin(), bytes.end(), uint8_t{0x55});
            if (narrow) MaskOddBytes(bytes, 0x35);
            break;
        case FillPattern::FillAA:
            std::fill(bytes.begin(), bytes.end(), uint8_t{0xAA});
            if (narrow) MaskOddBytes(bytes, 0x3A);
            break;
        case FillPattern::Fill55AA:
            FillPairs(bytes, 0x55, 0xAA);
            break;
        case FillPattern::FillAA55:
            FillPairs(bytes, 0xAA, 0x55);
            break;
        case FillPattern::Fill020000:
            // Repeats 02 00 00: bytes 0, 3, 6 and so on are 0x02.
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (i % 3 == 0) ? 0x02 : 0x00;
            break;
        case FillPattern::Diagonal55:
            FillDiagonal(bytes, 0x55);
            break;
        case FillPattern::DiagonalAA:
            FillDiagonal(bytes, 0xAA);
            break;
    }
    return bytes;
}

bool IsFillEnabled(FillPattern pattern, int wordWidth) {
    // Every pattern is offered for widths other than 14.
    if (wordWidth != kWordWidth14) return true;
    switch (pattern) {
        case FillPattern::Fill55AA:
        case FillPattern::FillAA55:
        case FillPattern::Fill020000:
        case FillPattern::Diagonal55:
        case FillPattern::DiagonalAA:
            return false;
        default:
            return true;
    }
}

std::string_view FillButtonText(FillPattern pattern, int wordWidth, int langId) {
    // The 14-bit labels replace only those of FillFF, Fill55 and FillAA; the other patterns fall
    // through to the common table.
    if (wordWidth == kWordWidth14) {
        for (const FillTexts& t : kFill14Texts) {
            if (t.pattern == pattern) return IsChinese(langId) ? t.chinese : t.english;
        }
    }
    for (const FillTexts& t : kFillTexts) {
        if (t.pattern == pattern) return IsChinese(langId) ? t.chinese : t.english;
    }
    // An empty view for a value found in neither table.
    return {};
}

std::string_view EditDataCaption(int langId) { return In(kEditDataCaption, langId); }

std::string_view DataTypeCaption(int langId) { return In(kDataTypeCaption, langId); }

std::string_view EditMenuText(int langId) { return In(kEditMenu, langId); }

std::string_view CopyMenuText(int langId) { return In(kCopyItem, langId); }

std::string_view PasteMenuText(int langId) { return In(kPasteItem, langId); }

uint32_t CopyBackEdited(std::span<const uint8_t> edited, uint32_t sourceLength,
                        std::span<uint8_t> dest) {
    // Example: a 100-byte source that the editor grew to 120 bytes, copied into an 80-byte dest,
    // gives 80 bytes copied.
    const size_t n = std::min({static_cast<size_t>(sourceLength), edited.size(), dest.size()});
    std::copy_n(edited.begin(), n, dest.begin());
    return static_cast<uint32_t>(n);
}

}  // namespace qk
