/*
 * Loads the settings pages from the chip record, checks them and stores them back. The basic,
 * advanced, burn and restriction pages each read record bytes into texts, indexes and flags in
 * Load. Their Store writes them back, and the checking pages first validate every field and refuse
 * with a message before writing anything. The sheet constructor loads every page, including the
 * chip-setting page picked by OptionModel. Accept stores into copies of the record and option
 * image and writes both back only after every page accepted. The option-byte dialog decodes the
 * register bytes it read into its option image, edits that image with the named page and
 * summarises it as caption/value rows.
 */
#include "arm/arm_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "burner/burner_texts.h"
#include "burner/hex_text.h"

namespace qk {
namespace {

constexpr TextPair kCaption{"ARM chip burn settings", "ARM 芯片烧录设置"};
constexpr TextPair kTabs[] = {{"Basic Setting", "基本设置"},
                              {"Advanced Setting", "高级设置"},
                              {"Burn Setting", "烧录设置"},
                              {"Chip Setting", "芯片设置"},
                              {"Burn Restriction", "烧录限制"}};
constexpr TextPair kRollLength{"roll code is not equal 16!", "roll code is not equal 16!"};
constexpr TextPair kStepRange{"Enter an integer between -65535 and 65535.",
                              "请输入一个介于 -65535 和 65535 之间的整数。"};
constexpr TextPair kDownloadRange{"Enter an integer between 0 and 255.",
                                  "请输入一个介于 0 和 255 之间的整数。"};
constexpr TextPair kBurnLimitRange{"Enter an integer between 0 and 99999999.",
                                   "请输入一个介于 0 和 99999999 之间的整数。"};
constexpr TextPair kPasswordFormat{"The password of the burning file takes 6 hexadecimal digits.",
                                   "烧录文件密码须为 6 位十六进制数。"};
constexpr TextPair kUidFormat{"The format of U_ID is not correct", "U_ID格式不正确"};

constexpr long long kStepLimit = 65535;
constexpr long long kMaxBurnLimit = 99999999;
constexpr long long kMaxDownloadLimit = 255;
constexpr size_t kRollDigits = 16;
constexpr size_t kPasswordDigits = 6;
constexpr size_t kUidDigits = 24;
constexpr size_t kSmallMapSectors = arec::kEraseMapSmallSize * 8;
constexpr size_t kLargeMapSectors = arec::kEraseMapLargeSize * 8;
constexpr uint8_t kRunBit = 0x80;
constexpr uint8_t kOfflineBits = 0x03;
constexpr uint8_t kOfflineKeep = 0x04;

// Output longer than the 96-byte buffer is cut off by snprintf, so callers keep to short formats
// such as addresses, sizes and hex pairs.
std::string Format(const char* format, auto... values) {
    char text[96];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// A decimal integer with an optional sign and nothing else, within low..high.
bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
    // Blanks around the number are dropped first, so " 12 " is accepted while "1 2" fails the
    // digit loop.
    const std::string t = TrimBlanks(text);
    // `sign` is both a flag and the index of the first digit: 1 after a leading '+' or '-', else
    // 0.
    const size_t sign = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    // This refuses an empty text, a lone sign ("-" gives sign 1 >= size 1) and more than 12
    // digits, which keeps strtoll well inside the long long range.
    if (sign >= t.size() || t.size() - sign > 12) return false;
    for (size_t k = sign; k < t.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
    }
    // After the digit check strtoll consumes the whole text, so no end pointer is needed.
    value = std::strtoll(t.c_str(), nullptr, 10);
    // The bounds are inclusive: with -65535..65535, "-65535" passes and "-65536" fails, leaving
    // `value` set but returning false.
    return value >= low && value <= high;
}

// An empty text counts as all hexadecimal, so callers check the length before or alongside this.
bool AllHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Only spaces and tabs are removed, wherever they stand: "AB CD EF" becomes "ABCDEF".
std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\t') out += c;
    }
    return out;
}

// A zero size, or one with bit 31 set, is replaced by kArmDefaultSectorSize, so the burn page
// never divides the ROM size by zero.
uint32_t BurnSectorSize(uint32_t size) {
    return (size == 0 || (size & 0x80000000u) != 0) ? kArmDefaultSectorSize : size;
}

// This uses the same kArmLargeRom threshold as CArmBurnPage::Load, so Store writes the same bitmap
// the page was loaded from when both get the same ROM size.
std::span<uint8_t> EraseBitmap(ArmRecord& record, uint32_t romSize) {
    return romSize <= kArmLargeRom
               ? std::span<uint8_t>(record).subspan(arec::kEraseMapSmall, arec::kEraseMapSmallSize)
               : std::span<uint8_t>(record).subspan(arec::kEraseMapLarge,
                                                    arec::kEraseMapLargeSize);
}

}  // namespace

std::vector<std::string> ArmSupplyChoices(uint8_t vddType) {
    // Any nonzero vddType offers only 3.3V. A record whose supply byte is 1 then has no matching
    // choice, and Load shows no selection.
    if (vddType != 0) return {"3.3V"};
    return {"3.3V", "5.0V"};
}

std::vector<std::string> ArmResetChoices() { return {"Normal", "HW Reset"}; }

// ---------------------------------------------------------------------------------------------
// Basic page.

void CArmBasicPage::Load(const ArmRecord& record, const ArmSheetFacts& facts) {
    commItems = {"SWD"};
    supplyItems = ArmSupplyChoices(facts.vddType);
    const uint8_t supply = record[arec::kSupply];
    // The record byte is an index into the choices. An index past the list becomes -1, and Store
    // then leaves the record byte as it was.
    supplyIndex = supply < supplyItems.size() ? supply : -1;
    resetItems = ArmResetChoices();
    const uint8_t reset = record[arec::kResetType];
    resetIndex = reset < resetItems.size() ? reset : -1;
    // Only bit 0x80 of the run-flags byte is this page's. Store keeps the other bits.
    powerOnRun = (record[arec::kRunFlags] & kRunBit) != 0;
    offlineShown = facts.emul;
    // Off-line burning counts as on only when the byte equals kAutoOfflineOn exactly.
    offline = record[arec::kAutoOffline] == arec::kAutoOfflineOn;
}

void CArmBasicPage::Store(ArmRecord& record) const {
    if (supplyIndex >= 0 && supplyIndex < static_cast<int>(supplyItems.size())) {
        record[arec::kSupply] = static_cast<uint8_t>(supplyIndex);
    }
    if (resetIndex >= 0 && resetIndex < static_cast<int>(resetItems.size())) {
        record[arec::kResetType] = static_cast<uint8_t>(resetIndex);
    }
    // The run bit is set or cleared and the other seven bits are kept.
    record[arec::kRunFlags] = powerOnRun ? static_cast<uint8_t>(record[arec::kRunFlags] | kRunBit)
                                         : static_cast<uint8_t>(record[arec::kRunFlags] & ~kRunBit);
    // Switching on sets bits 0x03 and keeps the rest. Switching off keeps only bit 0x04. For
    // example, 0x07 becomes 0x04 when switched off, and 0x04 becomes 0x07 when switched on.
    record[arec::kAutoOffline] =
        offline ? static_cast<uint8_t>(record[arec::kAutoOffline] | kOfflineBits)
                : static_cast<uint8_t>(record[arec::kAutoOffline] & kOfflineKeep);
}

// ---------------------------------------------------------------------------------------------
// Advanced page.

void CArmAdvancedPage::Load(const ArmRecord& record) {
    rollText.clear();
    // The roll code is shown from its last record byte to its first, in lowercase hex, so the
    // first two digits are the highest byte.
    for (size_t i = 0; i < arec::kRollCodeSize; ++i) {
        rollText += Format("%02x", record[arec::kRollCode + arec::kRollCodeSize - 1 - i]);
    }
    const uint8_t flags = record[arec::kRecordFlags];
    const int step = Le16(record, arec::kRollStep);
    // The record keeps the step's magnitude as a 16-bit little-endian value and its sign in
    // kFlagRollDown. A stored 5 with that flag shows as "-5".
    stepText = std::to_string((flags & arec::kFlagRollDown) != 0 ? -step : step);
    rollEnabled = (flags & arec::kFlagRollCode) != 0;
}

bool CArmAdvancedPage::Store(ArmRecord& record, uint16_t langId, std::string& message) const {
    // The code must be exactly 16 hex digits, and it is checked before the step, so a bad code is
    // reported even when the step is bad too.
    if (rollText.size() != kRollDigits || !AllHex(rollText)) {
        message = Pick(kRollLength, langId);
        return false;
    }
    long long step = 0;
    if (!ParseInteger(stepText, -kStepLimit, kStepLimit, step)) {
        message = Pick(kStepRange, langId);
        return false;
    }
    // The first digit pair goes to the highest roll-code byte, the reverse of Load's order, so an
    // unchanged text round-trips.
    const std::vector<uint8_t> bytes = HexPairsToBytes(rollText, arec::kRollCodeSize);
    for (size_t i = 0; i < arec::kRollCodeSize; ++i) {
        record[arec::kRollCode + arec::kRollCodeSize - 1 - i] = bytes[i];
    }
    // Only the magnitude is stored: -65535 is written as 65535, which fits 16 bits.
    PutLe16(record, arec::kRollStep, static_cast<uint16_t>(std::llabs(step)));
    uint8_t flags = record[arec::kRecordFlags];
    // A zero or positive step clears the down flag, so "-0" loads back as "0".
    flags = step < 0 ? (flags | arec::kFlagRollDown) : (flags & ~arec::kFlagRollDown);
    flags = rollEnabled ? (flags | arec::kFlagRollCode) : (flags & ~arec::kFlagRollCode);
    record[arec::kRecordFlags] = flags;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Burn page.

void CArmBurnPage::Load(const ArmRecord& record, const ArmSheetFacts& facts) {
    const uint8_t steps = record[arec::kSteps];
    erase = (steps & arec::kStepErase) != 0;
    program = (steps & arec::kStepProgram) != 0;
    option = (steps & arec::kStepOption) != 0;

    const uint32_t rom = facts.romSize;
    const uint32_t sector = BurnSectorSize(facts.sectorSize);
    // The sector count is capped at the bits its erase map holds, kEraseMapSmallSize or
    // kEraseMapLargeSize bytes times eight.
    const size_t limit = rom <= kArmLargeRom ? kSmallMapSectors : kLargeMapSectors;
    // With a 64 KiB ROM and 1 KiB sectors this gives 64 sector rows, unless the map holds fewer
    // bits.
    const size_t sectors = std::min<size_t>(rom / sector, limit);
    const size_t map = rom <= kArmLargeRom ? arec::kEraseMapSmall : arec::kEraseMapLarge;

    rows.clear();
    marks.clear();
    // Row 0 covers the whole ROM. The "0x08" prefix and six digits give, for 65536 bytes,
    // "0x08000000 - 0x0800ffff" and "64 k". A zero ROM size shows one address, with no underflow.
    rows.push_back({"ALL",
                    Format("0x08%06x - 0x08%06x", 0u, rom > 0 ? rom - 1 : 0u),
                    Format("%d k", static_cast<int>(rom / 1024))});
    marks.push_back(0);
    // With no sectors the "ALL" row starts unchecked, whatever the record holds.
    bool all = sectors > 0;
    for (size_t i = 0; i < sectors; ++i) {
        const auto start = static_cast<unsigned>(i * sector);
        rows.push_back({Format("PAGE %zu", i),
                        Format("0x08%06x - 0x08%06x", start, start + sector - 1),
                        Format("%.1fK", sector / 1024.0)});
        // Sector i is bit i % 8 of bitmap byte i / 8, lowest bit first, so sector 9 is bit 1 of
        // the second byte.
        const bool on = ((record[map + i / 8] >> (i % 8)) & 1u) != 0;
        marks.push_back(on ? 1 : 0);
        all = all && on;
    }
    // The "ALL" mark is checked only when every sector row is.
    marks[0] = all ? 1 : 0;
}

void CArmBurnPage::SetRow(size_t row, bool checked) {
    // A row past the list is ignored.
    if (row >= marks.size()) return;
    if (row == 0) {
        // Checking or clearing row 0 sets every row alike.
        std::fill(marks.begin(), marks.end(), checked ? 1 : 0);
        return;
    }
    marks[row] = checked ? 1 : 0;
    // After a sector row changes, row 0 is recomputed, checked only when all sector rows are
    // checked.
    marks[0] = std::all_of(marks.begin() + 1, marks.end(), [](uint8_t m) { return m != 0; });
}

void CArmBurnPage::Store(ArmRecord& record, uint32_t romSize) const {
    auto set = [&record](uint8_t bit, bool on) {
        record[arec::kSteps] = on ? static_cast<uint8_t>(record[arec::kSteps] | bit)
                                  : static_cast<uint8_t>(record[arec::kSteps] & ~bit);
    };
    set(arec::kStepErase, erase);
    set(arec::kStepProgram, program);
    set(arec::kStepOption, option);

    // The whole bitmap is cleared first, so bits past SectorCount and sectors no longer marked end
    // up zero.
    std::span<uint8_t> map = EraseBitmap(record, romSize);
    std::fill(map.begin(), map.end(), 0);
    size_t marked = 0;
    for (size_t i = 0; i < SectorCount(); ++i) {
        // marks is offset by one from the sectors because marks[0] is the "ALL" row.
        if (marks[i + 1] == 0) continue;
        map[i / 8] = static_cast<uint8_t>(map[i / 8] | (1u << (i % 8)));
        ++marked;
    }
    // When there are sector rows, "whole" means every one was marked. With none, it follows the
    // "ALL" mark alone.
    const bool whole = SectorCount() > 0 ? marked == SectorCount() : !marks.empty() && marks[0];
    // Whole erase wins over none. A chip with no sector rows and "ALL" unchecked gets kEraseNone.
    record[arec::kEraseType] = whole         ? arec::kEraseWhole
                               : marked == 0 ? arec::kEraseNone
                                             : arec::kEraseSectors;
}

// ---------------------------------------------------------------------------------------------
// Restriction page.

void CArmLimitPage::Load(const ArmRecord& record) {
    password.clear();
    for (size_t i = 0; i < arec::kPasswordSize; ++i) {
        // The password bytes are shown as uppercase hex with no separator, two digits per byte.
        password += Format("%02X", record[arec::kPassword + i]);
    }
    // The burn limit is a 32-bit big-endian value in four record bytes.
    const uint32_t burns = (uint32_t{record[arec::kBurnLimit]} << 24) |
                           (uint32_t{record[arec::kBurnLimit + 1]} << 16) |
                           (uint32_t{record[arec::kBurnLimit + 2]} << 8) |
                           record[arec::kBurnLimit + 3];
    burnLimit = std::to_string(burns);
    downloadLimit = std::to_string(record[arec::kDownloadLimit]);
    // There are always kUidRows edit rows. Rows beyond the stored count stay empty.
    uidRows.assign(kUidRows, std::string());
    // A stored count above kMaxUids is capped so the loop stays inside the UID area.
    const size_t count = std::min<size_t>(record[arec::kUidCount], arec::kMaxUids);
    for (size_t u = 0; u < count; ++u) {
        for (size_t k = 0; k < arec::kUidSize; ++k) {
            // Each UID byte is followed by a space. Store removes the blanks before checking the
            // 24 digits.
            uidRows[u] += Format("%02X ", record[arec::kUids + u * arec::kUidSize + k]);
        }
    }
}

bool CArmLimitPage::Store(ArmRecord& record, uint16_t langId, std::string& message) const {
    const std::string pass = WithoutBlanks(password);
    // A blank password is accepted. Otherwise it must be exactly six hex digits once its blanks
    // are removed.
    if (!pass.empty() && (pass.size() != kPasswordDigits || !AllHex(pass))) {
        message = Pick(kPasswordFormat, langId);
        return false;
    }
    long long burns = 0;
    if (!ParseInteger(burnLimit, 0, kMaxBurnLimit, burns)) {
        message = Pick(kBurnLimitRange, langId);
        return false;
    }
    long long downloads = 0;
    if (!ParseInteger(downloadLimit, 0, kMaxDownloadLimit, downloads)) {
        message = Pick(kDownloadRange, langId);
        return false;
    }
    std::vector<std::vector<uint8_t>> uids;
    for (const std::string& row : uidRows) {
        const std::string text = WithoutBlanks(row);
        if (text.empty()) continue;
        // Rows that are blank after removing spaces are skipped. A non-blank row past kMaxUids
        // fails with the same UID message as a malformed one.
        if (text.size() != kUidDigits || !AllHex(text) || uids.size() >= arec::kMaxUids) {
            message = Pick(kUidFormat, langId);
            return false;
        }
        uids.push_back(HexPairsToBytes(text, arec::kUidSize));
    }

    // Every check has passed at this point, so a refused page never changes the record partly.
    const std::vector<uint8_t> bytes = HexPairsToBytes(pass, arec::kPasswordSize);
    std::copy(bytes.begin(), bytes.end(), record.begin() + arec::kPassword);
    for (size_t i = 0; i < 4; ++i) {
        // The limit is written big-endian: 99999999 (0x05F5E0FF) becomes 05 F5 E0 FF.
        record[arec::kBurnLimit + i] = static_cast<uint8_t>(burns >> (24 - 8 * i));
    }
    // The burn-limit flag follows the value: set for any nonzero limit, cleared for 0.
    record[arec::kRecordFlags] =
        burns != 0 ? static_cast<uint8_t>(record[arec::kRecordFlags] | arec::kFlagBurnLimit)
                   : static_cast<uint8_t>(record[arec::kRecordFlags] & ~arec::kFlagBurnLimit);
    record[arec::kDownloadLimit] = static_cast<uint8_t>(downloads);
    // The whole UID area is zeroed first, so removed rows leave no old bytes behind the new count.
    std::fill_n(record.begin() + arec::kUids, arec::kMaxUids * arec::kUidSize, 0);
    for (size_t u = 0; u < uids.size(); ++u) {
        std::copy(uids[u].begin(), uids[u].end(), record.begin() + arec::kUids + u * arec::kUidSize);
    }
    record[arec::kUidCount] = static_cast<uint8_t>(uids.size());
    return true;
}

// ---------------------------------------------------------------------------------------------
// The sheet.

CArmSettingsSheet::CArmSettingsSheet(ArmRecord& record, ArmOptionImage& option,
                                     const ArmSheetFacts& facts_, CCustomIniFile& ini)
    : facts(facts_), record_(record), option_(option) {
    // Pages load in this order from the caller's record. The restriction page loads last, after
    // the chip-setting page.
    basic.Load(record, facts);
    advanced.Load(record);
    burn.Load(record, facts);
    // Only models 0, 1 and 4 have a chip-setting page. For -1, no option page is loaded and Accept
    // stores none.
    switch (OptionModel()) {
        case 0:
            named.Load(option, facts.option);
            break;
        case 1:
            generic.Load(ini, option, facts.option);
            break;
        case 4:
            range.Load(ini, option);
            break;
        default:
            break;
    }
    limit.Load(record);
}

std::string CArmSettingsSheet::Caption() const { return Pick(kCaption, facts.langId); }

std::vector<std::string> ArmSheetTabCaptions(uint16_t langId) {
    std::vector<std::string> captions;
    for (const TextPair& tab : kTabs) captions.push_back(Pick(tab, langId));
    return captions;
}

std::vector<std::string> CArmSettingsSheet::TabCaptions() const {
    return ArmSheetTabCaptions(facts.langId);
}

// Any regionAlgorithm other than 0, 1 or 4 gives -1.
int CArmSettingsSheet::OptionModel() const {
    const uint8_t model = facts.regionAlgorithm;
    return model == 0 || model == 1 || model == 4 ? model : -1;
}

void CArmSettingsSheet::SelectTab(int tab) {
    // Once the chip tab is selected the flag stays set for the sheet's life, whichever tab
    // follows.
    if (tab == kChipTab) chipSeen_ = true;
}

bool CArmSettingsSheet::Accept(std::string& message) {
    message.clear();
    // The pages work on copies. The caller's record and option image change only at the end.
    ArmRecord record = record_;
    ArmOptionImage option = option_;
    if (!advanced.Store(record, facts.langId, message)) return false;
    // The burn page cannot refuse, so it is stored right after the advanced page succeeds.
    burn.Store(record, facts.romSize);
    switch (OptionModel()) {
        case 0:
            if (!named.Store(option, facts.langId, message)) return false;
            break;
        case 1:
            generic.Store(option);
            break;
        case 4:
            if (!range.Store(option, facts.langId, message)) return false;
            break;
        default:
            break;
    }
    // The restriction page is checked after the chip-setting page. Its message is therefore seen
    // only when the earlier pages accepted.
    if (!limit.Store(record, facts.langId, message)) return false;
    // The basic page has no checks and is stored last.
    basic.Store(record);
    record_ = record;
    option_ = option;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The option-byte dialog.

CArmOptionByteSheet::CArmOptionByteSheet(const std::array<uint8_t, 64>& read,
                                         const ArmOptionImage& current,
                                         const ArmOptionFacts& facts_)
    : registers(read), optionImage(current), facts(facts_) {
    // The register bytes are decoded into the option image before the page loads from it.
    DecodeArmOptionRegisters(registers, optionImage);
    page.Load(optionImage, facts);
}

bool CArmOptionByteSheet::Accept(std::string& message) {
    // The page stores into a copy, so a refused field leaves optionImage unchanged.
    ArmOptionImage option = optionImage;
    if (!page.Store(option, facts.langId, message)) return false;
    optionImage = option;
    return true;
}

std::vector<std::pair<std::string, std::string>> CArmOptionByteSheet::Summary() const {
    std::vector<std::pair<std::string, std::string>> rows;
    // Read-out protection shows "Disabled" only when option byte 0 is 0xA5, and "Enabled" for
    // every other value.
    rows.emplace_back("Read Out Protection", optionImage[0] == 0xA5 ? "Disabled" : "Enabled");
    // These three option values are listed in this order, in decimal, under their kArmOptionNames
    // captions.
    for (size_t index : {29u, 27u, 30u}) {
        rows.emplace_back(kArmOptionNames[index], std::to_string(optionImage[index]));
    }
    rows.emplace_back(kArmOptionNames[41], Format("0x%02X", optionImage[41]));
    rows.emplace_back(kArmOptionNames[42], Format("0x%02X", optionImage[42]));
    // There is one row per write-protect byte, counted from kArmWriteProtectFirst and labelled
    // "WritePro0", "WritePro1" and so on.
    for (size_t i = 0; i < CArmNamedOptionPage::kWriteProtectBytes; ++i) {
        rows.emplace_back("WritePro" + std::to_string(i),
                          Format("0x%02X", optionImage[kArmWriteProtectFirst + i]));
    }
    return rows;
}

}  // namespace qk
