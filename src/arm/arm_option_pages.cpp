/*
 * These functions turn an option image into editable page state on Load and write that state back
 * into an image on Store. Hex texts pass through ParseHex. The write-protect list maps each bit of
 * the protect bytes to one or more rows, and only a bit's first row decides that bit. Generic rows
 * come from numbered description sections, and each row selects the item whose value matches its
 * bit field. The named and range pages check every edit before they write any byte, so a store
 * that fails leaves the image unchanged. Load must run before Store, since Store reads what Load
 * filled in.
 */
#include "arm/arm_option_pages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "burner/burner_texts.h"

namespace qk {
namespace {

// These are upper bounds on the "OPTION%d" and "ITEM%d" sections read, so a description that never
// ends its list still stops.
constexpr size_t kMaxRows = 256;
constexpr size_t kMaxItems = 256;
constexpr uint8_t kReadProtectionOff = 0xA5;
constexpr uint8_t kReadProtectionOn = 0x55;
constexpr size_t kData0 = 41;
constexpr size_t kData1 = 42;
// The check-box options are indices 3 through 32, inclusive.
constexpr size_t kFirstCheck = 3;
constexpr size_t kLastCheck = 32;

constexpr TextPair kByteFormat{"Enter a hexadecimal byte (00 to FF).",
                               "请输入一个十六进制字节（00 到 FF）。"};
constexpr TextPair kWordFormat{"Enter at most 8 hexadecimal digits.",
                               "请输入最多 8 位十六进制数。"};

std::string Format(const char* format, auto... values) {
    char text[64];
    // snprintf cuts the result to 63 characters plus the terminator.
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string Indexed(const char* format, int i) { return Format(format, i); }

// A hexadecimal text with an optional "0x" of at most `digits` digits; empty reads as 0.
bool ParseHex(const std::string& text, size_t digits, uint32_t& value) {
    // Spaces are dropped anywhere in the text, and the digit limit is checked after any "0x" is
    // removed. For example, "0x 1A" becomes "1A", which is 26, and "1FF" with two digits allowed
    // fails.
    std::string t = text;
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    if (t.size() > digits) return false;
    value = 0;
    for (char c : t) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        // Eight digits at most fit the 32 bits, so the shifts never lose a digit.
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

uint8_t FieldMask(const ArmOptionRow& row) {
    // The field covers BIT_START through BIT_END. For example, bits 2 to 4 give a width of 3 and a
    // mask of 0x07, and an inverted range gives mask 0.
    const int width = row.bitEnd - row.bitStart + 1;
    if (width <= 0) return 0;
    return width >= 8 ? 0xFF : static_cast<uint8_t>((1u << width) - 1);
}

bool InImage(const ArmOptionRow& row, std::span<const uint8_t> option) {
    // A field must start inside its byte and its byte inside the image. Otherwise readers return 0
    // and writers skip the row.
    return row.addr < option.size() && row.bitStart >= 0 && row.bitStart < 8;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The write-protect list.

void CArmProtectList::Build(const ArmOptionFacts& facts, size_t perBit) {
    // rowsPerBit is set even when no rows are built, because Mark and Store divide and multiply by
    // it.
    rowsPerBit = perBit;
    rows.clear();
    // Returning early here keeps both divisions on the next lines from dividing by zero.
    if (facts.writeProBlock == 0 || facts.sectorSize == 0) return;
    const uint32_t rowBytes = facts.sectorSize * facts.writeProBlock;
    // For example, a 64K ROM with writeProBlock 4 and 1024-byte sectors gives 16 rows, capped by
    // the code image size over 512.
    const size_t count = std::min<size_t>(facts.romSize / facts.writeProBlock / facts.sectorSize,
                                          kArmCodeImageSize / 512);
    for (size_t r = 0; r < count; ++r) {
        ArmProtectRow row;
        // For example, row 2 with rowBytes 4096 shows "PAGE2", "0x08002000" and "4.0K".
        row.page = Format("PAGE%zu", r);
        // Each row is one write-protect block: its address steps by the block, as its size says.
        row.address = Format("0x08%06x", static_cast<unsigned>(r * rowBytes));
        row.size = Format("%.1fK", rowBytes / 1024.0);
        rows.push_back(row);
    }
}

void CArmProtectList::Mark(std::span<const uint8_t> bytes) {
    for (size_t r = 0; r < rows.size(); ++r) {
        // Rows map to bits in groups. With 4 rows per bit, row 9 belongs to bit 2, which is bit 2
        // of byte 0, and a row whose byte lies past `bytes` stays unchecked.
        const size_t bit = r / rowsPerBit;
        rows[r].checked = bit / 8 < bytes.size() && ((bytes[bit / 8] >> (bit % 8)) & 1u) == 0;
    }
}

void CArmProtectList::SetRow(size_t row, bool checked) {
    if (row < rows.size()) rows[row].checked = checked;
}

void CArmProtectList::SelectAll(bool checked) {
    // Only the first row of each bit is set, since Store reads nothing else.
    for (size_t r = 0; r < rows.size(); r += rowsPerBit) rows[r].checked = checked;
}

void CArmProtectList::Store(std::span<uint8_t> bytes) const {
    for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
        const size_t first = bit * rowsPerBit;
        // A bit without rows was never shown: it keeps its value.
        if (first >= rows.size()) continue;
        // With 8 rows per bit and 16 rows, only bits 0 and 1 are rewritten, and a checked first
        // row clears its bit.
        const bool protect = rows[first].checked;
        const auto mask = static_cast<uint8_t>(1u << (bit % 8));
        bytes[bit / 8] = protect ? static_cast<uint8_t>(bytes[bit / 8] & ~mask)
                                 : static_cast<uint8_t>(bytes[bit / 8] | mask);
    }
}

std::string CArmProtectList::Label(bool checked) {
    return checked ? "Write protection" : "No protection";
}

// ---------------------------------------------------------------------------------------------
// Named option page.

ArmOptionControl ArmNamedControl(size_t index) {
    // Index 0 is read protection, 3 to 32 are check boxes, 41 and 42 are the only stored hex
    // fields, and every other index is a Hex field that Store passes over.
    if (index == 0) return ArmOptionControl::ReadProtection;
    if (index >= kFirstCheck && index <= kLastCheck) return ArmOptionControl::Check;
    if (index == kData0 || index == kData1) return ArmOptionControl::StoredHex;
    return ArmOptionControl::Hex;
}

std::vector<std::string> CArmNamedOptionPage::ReadProtectionChoices() {
    return {"Disabled", "Enabled"};
}

void CArmNamedOptionPage::Load(std::span<const uint8_t> option, const ArmOptionFacts& facts) {
    for (size_t i = 0; i < kArmOptionCount; ++i) {
        enabled[i] = facts.optionEnable[i] != 0;
        // Each option gets a hex text, but a check box is ticked only for a Check index whose byte
        // is nonzero.
        checks[i] = ArmNamedControl(i) == ArmOptionControl::Check && option[i] != 0;
        texts[i] = Format("0x%02X", option[i]);
    }
    // Any byte other than kReadProtectionOff loads as "Enabled".
    readProtection = option[0] == kReadProtectionOff ? 0 : 1;
    // The list is always built with 4 rows per bit, but it is ticked from the image only when
    // deviceType is below 2.
    protect.Build(facts, 4);
    if (facts.deviceType < 2) {
        protect.Mark(option.subspan(kArmWriteProtectFirst, kWriteProtectBytes));
    }
}

bool CArmNamedOptionPage::Store(std::span<uint8_t> option, uint16_t langId,
                                std::string& message) const {
    // The edits go into a copy of the first kArmOptionCount bytes, so a parse failure returns
    // before `option` is touched.
    std::array<uint8_t, kArmOptionCount> values{};
    std::copy_n(option.begin(), kArmOptionCount, values.begin());
    for (size_t i = 0; i < kArmOptionCount; ++i) {
        // A disabled control cannot have been changed: its byte stays as it is.
        if (!enabled[i]) continue;
        switch (ArmNamedControl(i)) {
            case ArmOptionControl::ReadProtection:
                values[i] = readProtection == 0 ? kReadProtectionOff : kReadProtectionOn;
                break;
            case ArmOptionControl::Check:
                values[i] = checks[i] ? 1 : 0;
                break;
            case ArmOptionControl::StoredHex: {
                uint32_t value = 0;
                // Only two hex digits are allowed, so "0x1FF" is rejected and the message names
                // the option.
                if (!ParseHex(texts[i], 2, value)) {
                    message = std::string(ArmOptionLabel(i)) + ": " + Pick(kByteFormat, langId);
                    return false;
                }
                values[i] = static_cast<uint8_t>(value);
                break;
            }
            case ArmOptionControl::Hex:
                break;
        }
    }
    // Write-protect bytes are rewritten last, from the list's first row of each bit.
    std::copy(values.begin(), values.end(), option.begin());
    protect.Store(option.subspan(kArmWriteProtectFirst, kWriteProtectBytes));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Generic option rows.

std::vector<ArmOptionRow> ReadArmOptionRows(CCustomIniFile& ini) {
    std::vector<ArmOptionRow> rows;
    for (size_t n = 0; n < kMaxRows; ++n) {
        const std::string section = Indexed("OPTION%d", static_cast<int>(n));
        ArmOptionRow row;
        row.name = ini.GetString(section, "EN_NAME", "");
        // The first section without "EN_NAME" ends the list, so a missing OPTION0 gives no rows
        // and a gap hides every later row.
        if (row.name.empty()) break;
        row.addr = static_cast<uint32_t>(ini.GetInt(section, "ADDR", 0));
        row.complement = ini.GetInt(section, "COMPLEMENT", 0);
        row.bitStart = ini.GetInt(section, "BIT_START", 0);
        row.bitEnd = ini.GetInt(section, "BIT_END", 0);
        row.enabled = ini.GetInt(section, "Enable", 1) != 0;
        for (size_t j = 0; j < kMaxItems; ++j) {
            ArmOptionItem item;
            item.name = ini.GetString(section, Indexed("ITEM%d_NAME", static_cast<int>(j)), "");
            if (item.name.empty()) break;
            // The cast keeps the low 8 bits, so 0x1FF is stored as 0xFF.
            item.value = static_cast<uint8_t>(
                ini.GetInt(section, Indexed("ITEM%d_VALUE", static_cast<int>(j)), 0));
            row.items.push_back(item);
        }
        rows.push_back(row);
    }
    return rows;
}

uint8_t ArmOptionField(const ArmOptionRow& row, std::span<const uint8_t> option) {
    if (!InImage(row, option)) return 0;
    // For example, with byte 0xB4, BIT_START 2 and BIT_END 4, the shift gives 0x2D and the 0x07
    // mask leaves 5.
    return static_cast<uint8_t>((option[row.addr] >> row.bitStart) & FieldMask(row));
}

void ChooseArmOptionRows(std::vector<ArmOptionRow>& rows, std::span<const uint8_t> option) {
    for (ArmOptionRow& row : rows) {
        const uint8_t field = ArmOptionField(row, option);
        // The loop keeps the first item whose value equals the field, and -1 means no item
        // matched.
        row.choice = -1;
        for (size_t j = 0; j < row.items.size(); ++j) {
            if (row.items[j].value == field) {
                row.choice = static_cast<int>(j);
                break;
            }
        }
    }
}

void StoreArmOptionRows(const std::vector<ArmOptionRow>& rows, std::span<uint8_t> option) {
    std::vector<uint8_t> fields;
    // All fields are read before any byte is cleared, because several rows can share one ADDR
    // byte. For example, rows at bits 0-1 and 4-5 of byte 3 holding 2 and 1 give 0x12.
    for (const ArmOptionRow& row : rows) fields.push_back(ArmOptionField(row, option));
    for (const ArmOptionRow& row : rows) {
        // Each ADDR byte is cleared once here, so bits that no row covers come out as 0.
        if (InImage(row, option)) option[row.addr] = 0;
    }
    for (size_t n = 0; n < rows.size(); ++n) {
        const ArmOptionRow& row = rows[n];
        if (!InImage(row, option)) continue;
        // A row whose field matched none of its choices keeps the field it had.
        const bool chosen = row.choice >= 0 && row.choice < static_cast<int>(row.items.size());
        const uint8_t value = chosen ? row.items[static_cast<size_t>(row.choice)].value : fields[n];
        option[row.addr] |= static_cast<uint8_t>(value << row.bitStart);
    }
}

// ---------------------------------------------------------------------------------------------
// Generic option page.

void CArmGenericOptionPage::Load(CCustomIniFile& ini, std::span<const uint8_t> option,
                                 const ArmOptionFacts& facts) {
    rows = ReadArmOptionRows(ini);
    ChooseArmOptionRows(rows, option);
    const int32_t at = ini.GetInt("WRITEOPTION", "ADDR ", 2);
    const int32_t size = ini.GetInt("WRITEOPTION", "SIZE  ", 4);
    // The offset and length are clamped so the subspan stays inside the image. For example, a
    // 48-byte image with ADDR 46 and SIZE 4 gives offset 46 and 2 bytes.
    protectAt = std::min<size_t>(at < 0 ? 0 : static_cast<size_t>(at), option.size());
    protectSize = std::min<size_t>(size < 0 ? 0 : static_cast<size_t>(size),
                                   option.size() - protectAt);
    // The list is emptied here, so a Load for a chip with no list leaves no rows from an earlier
    // chip.
    protect.rows.clear();
    protect.rowsPerBit = 8;
    protectShown = facts.deviceType < 2;
    if (protectShown) {
        protect.Build(facts, 8);
        protect.Mark(option.subspan(protectAt, protectSize));
    }
}

void CArmGenericOptionPage::Store(std::span<uint8_t> option) const {
    StoreArmOptionRows(rows, option);
    // A list that was never filled has no marks to rebuild the bytes from.
    if (protectShown) protect.Store(option.subspan(protectAt, protectSize));
}

// ---------------------------------------------------------------------------------------------
// Range option page.

int CArmRangeOptionPage::RangeCount(int type, int count) {
    // TYPE 1 counts start and end words separately, so COUNT 8 means 4 ranges, and a COUNT of 0
    // still yields one range after the clamp.
    if (type == 1) count /= 2;
    return std::clamp(count, 1, kMaxRanges);
}

size_t CArmRangeOptionPage::StartAt(int i) const {
    // TYPE 1 puts all starts first and then all ends. With base 4 and 2 ranges, the starts sit at
    // 4 and 8 and the ends at 12 and 16; other types interleave the pairs, with start 4, end 8,
    // start 12 and end 16.
    return type == 1 ? base + 4 * static_cast<size_t>(i) : base + 8 * static_cast<size_t>(i);
}

size_t CArmRangeOptionPage::EndAt(int i) const {
    return type == 1 ? base + 4 * static_cast<size_t>(count + i)
                     : base + 8 * static_cast<size_t>(i) + 4;
}

void CArmRangeOptionPage::Load(CCustomIniFile& ini, std::span<const uint8_t> option) {
    rows = ReadArmOptionRows(ini);
    ChooseArmOptionRows(rows, option);
    const int32_t at = ini.GetInt("WRITEOPTION", "ADDR ", 4);
    // A negative ADDR becomes offset 0.
    base = at < 0 ? 0 : static_cast<size_t>(at);
    type = ini.GetInt("WRITEOPTION", "TYPE", 0);
    count = RangeCount(type, ini.GetInt("WRITEOPTION", "COUNT", 2));
    starts.clear();
    ends.clear();
    auto word = [&option](size_t at) {
        // A word that does not fit inside the image shows as empty text, which Store parses as 0
        // but never writes.
        return at + 4 <= option.size() ? Format("%08X", Le32(option, at)) : std::string();
    };
    for (int i = 0; i < count; ++i) {
        starts.push_back(word(StartAt(i)));
        ends.push_back(word(EndAt(i)));
    }
}

bool CArmRangeOptionPage::Store(std::span<uint8_t> option, uint16_t langId,
                                std::string& message) const {
    // Every start and end is parsed before the image changes, and range i's pair lands at words 2i
    // and 2i+1.
    std::vector<uint32_t> words;
    for (int i = 0; i < count; ++i) {
        for (const auto* texts : {&starts, &ends}) {
            uint32_t value = 0;
            const std::string text = static_cast<size_t>(i) < texts->size() ? (*texts)[i] : "";
            if (!ParseHex(text, 8, value)) {
                const char* label = texts == &starts ? "WRP%d_START:" : "WRP%d_END:";
                message = Indexed(label, i + 1) + " " + Pick(kWordFormat, langId);
                return false;
            }
            words.push_back(value);
        }
    }
    StoreArmOptionRows(rows, option);
    for (int i = 0; i < count; ++i) {
        // Words whose offset does not fit inside the image are skipped, matching the empty texts
        // from Load.
        if (StartAt(i) + 4 <= option.size()) PutLe32(option, StartAt(i), words[2 * i]);
        if (EndAt(i) + 4 <= option.size()) PutLe32(option, EndAt(i), words[2 * i + 1]);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The option register window.

void DecodeArmOptionRegisters(std::span<const uint8_t> registers, std::span<uint8_t> option) {
    // This performs the same decode as the option-byte sheet. `registers` needs at least eight
    // bytes, and `option` must reach past the write-protect bytes.
    const uint32_t r = Le32(registers, 0);
    option[0] = (r & 0x02) != 0 ? kReadProtectionOn : kReadProtectionOff;
    option[29] = static_cast<uint8_t>((r >> 2) & 1);
    option[27] = static_cast<uint8_t>((r >> 3) & 1);
    option[30] = static_cast<uint8_t>((r >> 4) & 1);
    option[kData0] = static_cast<uint8_t>(r >> 10);
    option[kData1] = static_cast<uint8_t>(r >> 18);
    for (size_t i = 0; i < CArmNamedOptionPage::kWriteProtectBytes; ++i) {
        option[kArmWriteProtectFirst + i] = registers[4 + i];
    }
}

}  // namespace qk
