/*
 * Reads a chip description's option records and chip password place from an ini file, and lays out
 * protection tabs whose rows map to bits of the OPTION image. CFlashChipPage::Load fills the
 * records, offered items, current choices, passwords and tab row states from the current image.
 * The page's fields can then be edited, and CFlashChipPage::Store writes them back into the image
 * in a fixed order: record fields, then password bytes, then tab bits with their companion bytes.
 * The tab layout comes from IAP records in the description if there are any, else from Special602
 * on series 3, else from the series number and ROM size.
 */
#include "flash/flash_options.h"

#include <algorithm>
#include <cstdio>

#include "burner/burner.h"
#include "flash/flash_texts.h"

namespace qk {
namespace {

constexpr const char* kRvcfgName = "RVCFG";
constexpr const char* kRvcfgSection = "OPTION99";
constexpr const char* kBorvsName = "BORVS";
constexpr const char* kHiddenBorvsItem = "2.6V";
// With the BORVS field at this value a 3xxB chip still offers the 2.6V item; any other value hides
// it.
constexpr uint8_t kBorvsKeepsAll = 3;

std::string Indexed(const char* format, int i) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, i);
    return buffer;
}

// Returns -1 for any character that is not a hex digit, so callers can tell a bad digit from a
// zero.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Checks addresses read from the description before they are narrowed to uint8_t indices into the
// image.
bool InOptionImage(int32_t address) {
    return address >= 0 && address < static_cast<int32_t>(kFlashOptionImageSize);
}

void SetOptionBit(FlashOptionImage& option, const FlashOptionBit& b, bool on) {
    // Sets or clears only the carrier's bit and leaves the rest of the byte as it was.
    const uint8_t mask = static_cast<uint8_t>(1u << b.bit);
    option[b.address] =
        static_cast<uint8_t>(on ? (option[b.address] | mask) : (option[b.address] & ~mask));
}

// Rows whose carrier is bit `firstBit + i` of `low` for the first `split` rows and bit
// `secondBit + i - split` of `high` after them.
std::vector<std::vector<FlashOptionBit>> SplitRows(size_t count, uint8_t low, unsigned firstBit,
                                                   size_t split, uint8_t high, unsigned secondBit) {
    std::vector<std::vector<FlashOptionBit>> rows;
    for (size_t i = 0; i < count; ++i) {
        if (i < split) {
            // Each row gets exactly one carrier. Example: count 12, split 8, low 0x80, high 0x82
            // gives rows 0 to 7 on bits 0 to 7 of 0x80 and rows 8 to 11 on bits 0 to 3 of 0x82.
            rows.push_back({{low, static_cast<uint8_t>(firstBit + i)}});
        } else {
            rows.push_back({{high, static_cast<uint8_t>(secondBit + i - split)}});
        }
    }
    return rows;
}

// `count` rows over bits `firstBit` ... of one byte.
std::vector<std::vector<FlashOptionBit>> ByteRows(size_t count, uint8_t address,
                                                  unsigned firstBit) {
    // With split equal to count the second byte is never reached.
    return SplitRows(count, address, firstBit, count, address, 0);
}

FlashProtectionTab Tab(const char* label, uint32_t unit, int per,
                       std::vector<std::vector<FlashOptionBit>> rows) {
    FlashProtectionTab tab;
    tab.label = label;
    tab.unitBytes = unit;
    tab.unitsPerRow = per;
    tab.rows = std::move(rows);
    return tab;
}

// The bytes a tab's rows touch, in order of first use.
std::vector<uint8_t> TouchedBytes(const FlashProtectionTab& tab) {
    std::vector<uint8_t> bytes;
    for (const auto& row : tab.rows) {
        for (const FlashOptionBit& b : row) {
            // A linear search keeps the first-use order and leaves out repeats.
            if (std::find(bytes.begin(), bytes.end(), b.address) == bytes.end()) {
                bytes.push_back(b.address);
            }
        }
    }
    return bytes;
}

bool ContainsAny(const std::string& name, std::initializer_list<const char*> parts) {
    // A plain substring match: any name containing one of the parts counts.
    return std::any_of(parts.begin(), parts.end(),
                       [&](const char* p) { return name.find(p) != std::string::npos; });
}

// Series 0: "IAP_RP" in 4 KiB rows over 0x80/0x82, the 1 KiB tabs in groups of eight rows over
// every second byte from their base; every byte written is followed by its companion.
void Series0Tabs(const FlashChipContext& chip, uint32_t rom, uint32_t unit,
                 std::vector<FlashProtectionTab>& tabs) {
    const bool isp = chip.burnMode == kModeIsp;
    // IAP_RP appears when the interface enables it or outside ISP mode.
    if (chip.interfaceIapRp || !isp) {
        // Example: a 48 KiB ROM gives 12 rows, 8 on 0x80 and 4 on 0x82; below 4 KiB there are
        // none, and at most 16.
        const size_t rows = rom >= 4096 ? std::min<size_t>(rom / 4096, 16) : 0;
        FlashProtectionTab tab = Tab("IAP_RP", unit, 4, SplitRows(rows, 0x80, 0, 8, 0x82, 0));
        // StoreProtectionRows writes each touched byte's complement into the byte after it, here
        // 0x81 and 0x83.
        tab.companions = TouchedBytes(tab);
        tabs.push_back(std::move(tab));
    }
    if (rom < 8192) return;
    // Eight groups reach 0x9E, 0xAE and 0xBE; a further group would run into the next tab.
    const size_t groups = std::min<size_t>(rom / 8192, 8);
    auto grouped = [&](const char* label, uint8_t base) {
        std::vector<std::vector<FlashOptionBit>> rows;
        for (size_t g = 0; g < groups; ++g) {
            for (uint8_t bit = 0; bit < 8; ++bit) {
                rows.push_back({{static_cast<uint8_t>(base + 2 * g), bit}});
            }
        }
        FlashProtectionTab tab = Tab(label, unit, 1, std::move(rows));
        tab.companions = TouchedBytes(tab);
        tabs.push_back(std::move(tab));
    };
    grouped("IAP_EWP", 0x90);
    // The ICP tabs are added only in RnD mode.
    if (chip.burnMode == kModeRnD) {
        grouped("ICP_RP", 0xA0);
        grouped("ICP_EWP", 0xB0);
    }
}

void StandardTabs(const FlashChipContext& chip, uint32_t rom,
                  std::vector<FlashProtectionTab>& tabs) {
    // A sector size of zero or less falls back to 1 KiB units.
    const uint32_t unit =
        chip.protectSectorSize > 0 ? static_cast<uint32_t>(chip.protectSectorSize) : 1024;
    const bool withIapRp = chip.interfaceIapRp || chip.burnMode != kModeIsp;
    const bool withIcp = chip.burnMode == kModeRnD;
    // The four tabs of one series, in order IAP_RP, IAP_EWP, ICP_RP, ICP_EWP.
    auto add = [&](std::array<std::vector<std::vector<FlashOptionBit>>, 4> rows) {
        static constexpr const char* kLabels[4] = {"IAP_RP", "IAP_EWP", "ICP_RP", "ICP_EWP"};
        for (size_t t = 0; t < 4; ++t) {
            if (t == 0 && !withIapRp) continue;
            if (t >= 2 && !withIcp) continue;
            tabs.push_back(Tab(kLabels[t], unit, 4, std::move(rows[t])));
        }
    };
    switch (chip.SERIES) {
        case 0:
            Series0Tabs(chip, rom, unit, tabs);
            break;
        case 1: {
            // Each pair of bytes holds eight rows per tab: the low nibble of the first byte and
            // of the second one for read protection, the high nibbles for erase/write.
            const size_t units = rom / unit;
            // Example: a 32 KiB ROM in 1 KiB units gives 32 units and 8 rows, four on the first
            // byte of the pair and four on the second.
            const size_t rows = units >= 4 ? std::min<size_t>(units / 4, 8) : 0;
            add({SplitRows(rows, 0x88, 0, 4, 0x8C, 0), SplitRows(rows, 0x88, 4, 4, 0x8C, 4),
                 SplitRows(rows, 0x89, 0, 4, 0x8D, 0), SplitRows(rows, 0x89, 4, 4, 0x8D, 4)});
            break;
        }
        case 2: {
            // ZT201 to ZT203 spread each tab over two bytes with up to 16 rows; other series 2
            // chips use one byte with up to 8.
            if (ContainsAny(chip.chipName, {"ZT201", "ZT202", "ZT203"})) {
                const size_t rows = std::min<size_t>(rom / 4096, 16);
                add({SplitRows(rows, 0x80, 0, 8, 0x81, 0), SplitRows(rows, 0x84, 0, 8, 0x85, 0),
                     SplitRows(rows, 0x88, 0, 8, 0x89, 0), SplitRows(rows, 0x8C, 0, 8, 0x8D, 0)});
            } else {
                const size_t rows = std::min<size_t>(rom / 4096, 8);
                add({ByteRows(rows, 0x80, 0), ByteRows(rows, 0x81, 0), ByteRows(rows, 0x82, 0),
                     ByteRows(rows, 0x83, 0)});
            }
            break;
        }
        case 4: {
            const size_t rows = rom >= 4096 ? std::min<size_t>(rom / 4096, 16) : 0;
            add({SplitRows(rows, 0x80, 0, 8, 0x84, 0), SplitRows(rows, 0x81, 0, 8, 0x85, 0),
                 SplitRows(rows, 0x82, 0, 8, 0x86, 0), SplitRows(rows, 0x83, 0, 8, 0x87, 0)});
            break;
        }
        // Series 3 without Special602, and any series not listed, get no tabs.
        default:
            break;
    }
}

// Series 3 with `Special602`: code protection in 0x10/0x11, the E tabs in 0x12/0x13.
void Special602Tabs(const FlashChipContext& chip, uint32_t rom,
                    std::vector<FlashProtectionTab>& tabs) {
    const uint32_t unit =
        chip.protectSectorSize > 0 ? static_cast<uint32_t>(chip.protectSectorSize) : 1024;
    // Example: a 16 KiB ROM gives 4 rows; IAP_RP may reach 8 rows of byte 0x11, while the ICP tabs
    // share byte 0x10 by nibble and stop at 4.
    const size_t rows = rom / 4096;
    // Byte 0x10 holds ICP read protection in its low nibble and erase/write in its high one.
    const size_t icpRows = std::min<size_t>(rows, 4);
    tabs.push_back(Tab("IAP_RP", unit, 4, ByteRows(std::min<size_t>(rows, 8), 0x11, 0)));
    tabs.push_back(Tab("ICP_RP", unit, 4, ByteRows(icpRows, 0x10, 0)));
    tabs.push_back(Tab("ICP_EWP", unit, 4, ByteRows(icpRows, 0x10, 4)));
    // The E tabs always have four rows, whatever the ROM size.
    tabs.push_back(Tab("EIAP_RP", unit, 4, ByteRows(4, 0x13, 0)));
    tabs.push_back(Tab("EIAP_EWP", unit, 4, ByteRows(4, 0x13, 4)));
    tabs.push_back(Tab("EICP_RP", unit, 4, ByteRows(4, 0x12, 0)));
    tabs.push_back(Tab("EICP_EWP", unit, 4, ByteRows(4, 0x12, 4)));
}

// One tab per IAP record: eight rows, row b carried by bit b of every entry whose flag has bit
// 7 - b set.
void IapTabs(const FlashChipContext& chip, std::vector<FlashProtectionTab>& tabs) {
    // Both the tab count and the entry count are clamped to the fixed array sizes.
    const size_t count = std::min<size_t>(chip.TabCount, kMaxIapTabs);
    for (size_t t = 0; t < count; ++t) {
        const IapTab& record = chip.iapTabs[t];
        std::vector<std::vector<FlashOptionBit>> rows(8);
        const size_t entries = std::min<size_t>(record.COUNT, kMaxIapEntries);
        for (uint8_t b = 0; b < 8; ++b) {
            for (size_t j = 0; j < entries; ++j) {
                // Example: an entry whose flag is 0x81 carries row 0 with its bit 0 and row 7 with
                // its bit 7; a row no entry carries stays empty and reads as unchecked.
                if (record.BitFlag[j] & (0x80u >> b)) rows[b].push_back({record.ARR[j], b});
            }
        }
        // BitSize counts KiB; zero means 1 KiB.
        const uint32_t unit = record.BitSize == 0 ? 1024u : record.BitSize * 1024u;
        tabs.push_back(Tab(record.Name.c_str(), unit, 1, std::move(rows)));
    }
}

}  // namespace

// Missing or invalid pairs leave 0 and characters past 2 × count are ignored; a trailing single
// digit becomes that digit, so "ABC" with count 2 gives 0xAB, 0x0C.
std::vector<uint8_t> HexPairs(const std::string& text, size_t count) {
    std::vector<uint8_t> bytes(count, 0);
    for (size_t i = 0; i < count && 2 * i < text.size(); ++i) {
        const int high = HexDigit(text[2 * i]);
        if (2 * i + 1 >= text.size()) {
            if (high >= 0) bytes[i] = static_cast<uint8_t>(high);
            break;
        }
        const int low = HexDigit(text[2 * i + 1]);
        if (high >= 0 && low >= 0) bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return bytes;
}

std::vector<FlashOptionRecord> ReadOptionRecords(CCustomIniFile& ini, int32_t burnMode,
                                                 const MessageSink& log) {
    std::vector<FlashOptionRecord> records;
    const bool rvcfg = ini.GetInt("Speical", "RVCFG", 0) != 0;
    // Records are read from OPTION0 upward and the first section without EN_NAME ends the list, so
    // a gap hides every later record.
    for (int n = 0;; ++n) {
        const std::string own = Indexed("OPTION%d", n);
        const std::string name = ini.GetString(own, "EN_NAME", "");
        if (name.empty()) break;
        if (records.size() == kMaxOptionRecords) {
            if (log) {
                log("The chip description has more than " + std::to_string(kMaxOptionRecords) +
                    " option records; the rest are not shown.");
            }
            break;
        }
        // In ISP mode with the RVCFG flag set, the RVCFG record takes its fields from OPTION99 but
        // keeps its own number and name.
        const std::string section =
            (name == kRvcfgName && rvcfg && burnMode == kModeIsp) ? kRvcfgSection : own;
        FlashOptionRecord record;
        record.number = n;
        record.name = name;
        const int32_t address = ini.GetInt(section, "ADDR", 0);
        record.complement = ini.GetInt(section, "COMPLEMENT", 0) != 0;
        int32_t source = 0;
        int32_t bitStart = 0;
        int32_t bitEnd = 0;
        // A complement record has no bits or items; its bit range stays 0 to 0 and passes the
        // check below.
        if (record.complement) {
            source = ini.GetInt(section, "COMPLEMENT_ADDR", 0);
        } else {
            bitStart = ini.GetInt(section, "BIT_START", 0);
            bitEnd = ini.GetInt(section, "BIT_END", 0);
        }
        const bool bitsOk = bitStart >= 0 && bitEnd <= 7 && bitStart <= bitEnd;
        if (!InOptionImage(address) || !InOptionImage(source) || !bitsOk) {
            if (log) {
                log("The option record \"" + name +
                    "\" names a byte or bits outside the OPTION "
                    "area; it is left out.");
            }
            // A bad record is skipped and the loop goes on, so record numbers can have gaps.
            continue;
        }
        record.address = static_cast<uint8_t>(address);
        record.complementAddress = static_cast<uint8_t>(source);
        record.bitStart = static_cast<uint8_t>(bitStart);
        record.bitEnd = static_cast<uint8_t>(bitEnd);
        if (!record.complement) {
            // Items stop at the first empty caption or at kMaxOptionItems.
            for (int i = 0; i < static_cast<int>(kMaxOptionItems); ++i) {
                const std::string caption = ini.GetString(section, Indexed("ITEM%d_NAME", i), "");
                if (caption.empty()) break;
                const auto value =
                    static_cast<uint8_t>(ini.GetInt(section, Indexed("ITEM%d_VALUE", i), 0));
                record.items.push_back({caption, value});
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

uint8_t OptionFieldMask(const FlashOptionRecord& record) {
    // Example: bits 2 to 4 give width 3 and mask 0x07; bits 0 to 7 give width 8 and mask 0xFF.
    const unsigned width = static_cast<unsigned>(record.bitEnd - record.bitStart) + 1;
    return static_cast<uint8_t>((1u << width) - 1);
}

uint8_t OptionFieldValue(const FlashOptionRecord& record, const FlashOptionImage& option) {
    return static_cast<uint8_t>((option[record.address] >> record.bitStart) &
                                OptionFieldMask(record));
}

std::vector<FlashOptionItem> OfferedItems(const FlashOptionRecord& record,
                                          const FlashOptionImage& option, bool is3xxB) {
    if (record.complement) return {};
    // The 2.6V item is hidden only on a 3xxB chip, only for BORVS, and only while the field is not
    // 3.
    const bool hide26 =
        is3xxB && record.name == kBorvsName && OptionFieldValue(record, option) != kBorvsKeepsAll;
    std::vector<FlashOptionItem> items;
    for (const FlashOptionItem& item : record.items) {
        if (hide26 && item.name == kHiddenBorvsItem) continue;
        items.push_back(item);
    }
    return items;
}

int InitialItemIndex(const FlashOptionRecord& record, const std::vector<FlashOptionItem>& offered,
                     const FlashOptionImage& option) {
    // -1 means the record offers nothing to pick; a field value matching no item picks the first
    // offered item.
    if (offered.empty()) return -1;
    const uint8_t value = OptionFieldValue(record, option);
    for (size_t i = 0; i < offered.size(); ++i) {
        if (offered[i].value == value) return static_cast<int>(i);
    }
    return 0;
}

void StoreOptionRecords(const std::vector<FlashOptionRecord>& records,
                        const std::vector<std::string>& choices, FlashOptionImage& option) {
    // Each record's byte is cleared first, so bits no record covers are dropped and fields sharing
    // a byte are ORed together.
    for (const FlashOptionRecord& r : records) option[r.address] = 0;
    for (size_t n = 0; n < records.size(); ++n) {
        const FlashOptionRecord& r = records[n];
        if (r.complement) {
            // The source byte is read as it stands now, so only records earlier in the list have
            // written their fields into it.
            option[r.address] = static_cast<uint8_t>(~option[r.complementAddress]);
            continue;
        }
        // With no choice or no item of that name, the field stays 0.
        if (n >= choices.size()) continue;
        for (const FlashOptionItem& item : r.items) {
            if (item.name == choices[n]) {
                option[r.address] |= static_cast<uint8_t>(item.value << r.bitStart);
                break;
            }
        }
    }
}

FlashPasswordPlace ReadPasswordPlace(CCustomIniFile& ini, const MessageSink& log) {
    FlashPasswordPlace place;
    // Without a FLASH_SC section the password is 4 bytes at 0x20.
    const int32_t address = ini.GetInt("FLASH_SC", "ADDR", 0x20);
    const int32_t size = ini.GetInt("FLASH_SC", "SIZE", 4);
    const int32_t maxSize = static_cast<int32_t>(pinfo::kChipPasswordSize);
    if (!InOptionImage(address) || size < 0 || size > maxSize ||
        address + size > static_cast<int32_t>(kFlashOptionImageSize)) {
        if (log) log("The chip password of the description lies outside the OPTION area.");
        // Size 0 means no password: the text builders give empty text and StorePasswords does
        // nothing.
        place.size = 0;
        return place;
    }
    place.address = static_cast<uint16_t>(address);
    place.size = static_cast<uint8_t>(size);
    return place;
}

std::string OldPasswordText(const CProgramInfo& info, const FlashPasswordPlace& place) {
    std::string text;
    char pair[4];
    for (size_t j = 0; j < place.size; ++j) {
        // Two uppercase hex digits per byte, so bytes 0x12 and 0xAB give "12AB".
        std::snprintf(pair, sizeof pair, "%02X", info.bytes[pinfo::kChipPassword + j]);
        text += pair;
    }
    return text;
}

std::string NewPasswordText(const FlashOptionImage& option, const FlashPasswordPlace& place) {
    std::string text;
    char pair[4];
    for (size_t j = 0; j < place.size; ++j) {
        std::snprintf(pair, sizeof pair, "%02X", option[place.address + j]);
        text += pair;
    }
    return text;
}

void StorePasswords(const std::string& oldText, const std::string& newText,
                    const FlashPasswordPlace& place, CProgramInfo& info, FlashOptionImage& option) {
    if (place.size == 0) return;
    // Short or invalid text gives zero bytes where the pairs are missing or bad.
    const std::vector<uint8_t> oldBytes = HexPairs(oldText, place.size);
    const std::vector<uint8_t> newBytes = HexPairs(newText, place.size);
    for (size_t j = 0; j < place.size; ++j) {
        // The old password goes to the program info, the new one into the image at the described
        // place.
        info.bytes[pinfo::kChipPassword + j] = oldBytes[j];
        option[place.address + j] = newBytes[j];
    }
}

std::vector<FlashProtectionTab> BuildProtectionTabs(const FlashChipContext& chip,
                                                    uint32_t romSize) {
    std::vector<FlashProtectionTab> tabs;
    // No tabs when the chip hides IAP or its name contains ZM501.
    if (!chip.viewIap || chip.chipName.find("ZM501") != std::string::npos) return tabs;
    // IAP records in the description take priority over every built-in layout.
    if (chip.TabCount > 0) {
        IapTabs(chip, tabs);
    } else if (chip.Special602 && chip.SERIES == 3) {
        Special602Tabs(chip, romSize, tabs);
    } else {
        StandardTabs(chip, romSize, tabs);
    }
    return tabs;
}

std::vector<uint8_t> ReadProtectionRows(const FlashProtectionTab& tab,
                                        const FlashOptionImage& option) {
    std::vector<uint8_t> rows;
    for (const auto& carriers : tab.rows) {
        if (carriers.empty()) {
            rows.push_back(0);
            continue;
        }
        // Only the last carrier is read; StoreProtectionRows sets every carrier of a row alike.
        const FlashOptionBit& last = carriers.back();
        rows.push_back((option[last.address] >> last.bit) & 1u);
    }
    return rows;
}

void StoreProtectionRows(const FlashProtectionTab& tab, const std::vector<uint8_t>& checked,
                         FlashOptionImage& option) {
    for (size_t r = 0; r < tab.rows.size(); ++r) {
        // Rows past the end of checked are cleared.
        const bool on = r < checked.size() && checked[r] != 0;
        for (const FlashOptionBit& b : tab.rows[r]) SetOptionBit(option, b, on);
    }
    // Runs after all rows of the tab are set, so each companion gets its byte's final value.
    for (uint8_t address : tab.companions) {
        if (address + 1u >= kFlashOptionImageSize) continue;
        const uint8_t value = option[address];
        // A zero byte gives a zero companion, anything else its complement, so 0x0F gives 0xF0.
        option[address + 1] = value == 0 ? 0 : static_cast<uint8_t>(~value);
    }
}

void CFlashChipPage::Load(CCustomIniFile& ini, const FlashChipContext& chip,
                          const CProgramInfo& info, const FlashOptionImage& option, uint16_t langId,
                          const MessageSink& log) {
    // Each call replaces every field from the description and the given image.
    records = ReadOptionRecords(ini, chip.burnMode, log);
    offered.clear();
    choices.clear();
    for (const FlashOptionRecord& r : records) {
        offered.push_back(OfferedItems(r, option, chip.is3xxB));
        const int index = InitialItemIndex(r, offered.back(), option);
        // Choices run parallel to records, with empty text for a record that offers no item.
        choices.push_back(index < 0 ? std::string() : offered.back()[index].name);
    }
    passwordPlace = ReadPasswordPlace(ini, log);
    oldPassword = OldPasswordText(info, passwordPlace);
    newPassword = NewPasswordText(option, passwordPlace);
    // Passwords are editable only in RnD mode and options in every mode but production;
    // EnableEdits later sets both together.
    passwordsEnabled = chip.burnMode == kModeRnD;
    passwordShown = false;
    optionsEnabled = chip.burnMode != kModeProduction;
    tabsVisible = chip.viewIap;
    tabs = BuildProtectionTabs(chip, info.romSize());
    tabRows.clear();
    // tabRows runs parallel to tabs, one checked state per row.
    for (const FlashProtectionTab& tab : tabs) tabRows.push_back(ReadProtectionRows(tab, option));
    rangeText = Pick(ftext::kRange, langId);
}

void CFlashChipPage::EnableEdits(bool enable) {
    passwordsEnabled = enable;
    optionsEnabled = enable;
}

void CFlashChipPage::Store(CProgramInfo& info, FlashOptionImage& option) const {
    StoreOptionRecords(records, choices, option);
    StorePasswords(oldPassword, newPassword, passwordPlace, info, option);
    // Tab bits are written last, so they win in bytes shared with records or passwords; a tab
    // without a row list has all its rows cleared.
    for (size_t t = 0; t < tabs.size(); ++t) {
        StoreProtectionRows(tabs[t], t < tabRows.size() ? tabRows[t] : std::vector<uint8_t>{},
                            option);
    }
}

std::vector<size_t> CFlashChipPage::RowRecords() const {
    std::vector<size_t> rows;
    // Lists the indices of records that are not complement records, in record order.
    for (size_t n = 0; n < records.size(); ++n) {
        if (!records[n].complement) rows.push_back(n);
    }
    return rows;
}

}  // namespace qk
