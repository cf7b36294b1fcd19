/*
 * Builds the FLASH burn settings sheet, whose five pages copy their fields out of the burner's
 * images (programInfo, settingsBlock, limitBlock, project password, option image) and write them
 * back when stored. The constructor loads each page once. While the dialog is open, the Click and
 * SetSectorRow handlers change images and pages together. Accept stores the pages in a fixed order
 * and stops at the first page that refuses its input. ShowSettings opens the chip description and
 * runs the sheet on the burner itself; after OK it refreshes the counters, the display and the
 * CRCs.
 */
#include "flash/flash_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "burner/burner.h"
#include "burner/hex_text.h"
#include "flash/flash_burner.h"
#include "flash/flash_texts.h"

namespace qk {
namespace {

// With kLangChinese, the only language whose supply texts Store can match back to a supply number.
constexpr uint16_t kLangEnglish = 1033;
// The upper bound on ITEMn entries scanned in the COMMU_TYPE section.
constexpr int kMaxCommItems = 260;
// Limits checked by the Advanced and Restriction pages; a step magnitude up to 65535 fits the
// 16-bit step fields.
constexpr int kStepLimit = 65535;
constexpr uint32_t kMaxBurnLimit = 99999999;
constexpr int kMaxDownloadLimit = 255;
// The Restriction page always shows 100 UID rows, and each row must hold 24 hexadecimal digits
// once its spaces are removed.
constexpr size_t kUidRows = 100;
constexpr size_t kUidChars = 24;
// The burn page shows at most 64 sector rows of 1 KiB each, whatever the ROM size.
constexpr size_t kMappedSectors = 64;
// kPowerDownTime is stored in 25 ms units: 500 ms is stored as 20, and 6000 ms as 240, which still
// fits a byte.
constexpr uint32_t kResetUnitMs = 25;

// settingsBlock: the barcode scanner's address (high byte first) and size.
constexpr size_t kBarcodeAddress = 0x62;
// The offset of the barcode size byte in settingsBlock, right after the two address bytes.
constexpr size_t kBarcodeSize = 0x64;

constexpr TextPair kCaption{"Flash chip burn settings", "Flash 芯片烧录设置"};
constexpr TextPair kTabs[] = {{"Basic Setting", "基本设置"},
                              {"Advanced Setting", "高级设置"},
                              {"Burn Setting", "烧录设置"},
                              {"Chip Setting", "芯片设置"},
                              {"Burn Restriction", "烧录限制"}};
// The ISP speed list in index order; the mode byte stores 2 + the index.
constexpr TextPair kIspSpeeds[] = {
    {"DoubleLine 250000", "双线 250000"}, {"SingleLine 9600", "单线 9600"},
    {"SingleLine 19200", "单线 19200"},   {"SingleLine 38400", "单线 38400"},
    {"SingleLine 57600", "单线 57600"},   {"SingleLine 115200", "单线 115200"}};
// The reset durations in ms offered by the basic page, all multiples of 25, so each maps to its
// own stored unit count.
constexpr int kResetDurations[] = {50,   100,  200,  500,  1000, 1500,
                                   2000, 2500, 3000, 4000, 5000, 6000};
// The supply numbers offered by EMUL devices of series other than 0; each number n picks the text
// kSupply[n - 1].
constexpr int kEmulOtherSeriesSupply[] = {1, 2, 3, 9, 10, 11, 12, 13};
constexpr TextPair kStepRange{"Enter an integer between -65535 and 65535.",
                              "请输入一个介于 -65535 和 65535 之间的整数。"};
constexpr TextPair kDownloadRange{"Enter an integer between 0 and 255.",
                                  "请输入一个介于 0 和 255 之间的整数。"};
constexpr TextPair kBurnLimitRange{"Enter an integer between 0 and 99999999.",
                                   "请输入一个介于 0 和 99999999 之间的整数。"};
constexpr TextPair kUidFormat{"The format of U_ID is not correct", "U_ID格式不正确"};
constexpr TextPair kUnprotectedUid{
    "U_ID has been set but no password: other users can change the U_ID at will. Please confirm.",
    "U_ID已设置但未设置密码，其他用户可以修改任意的U_ID，请确认"};

// Two uppercase hexadecimal digits: 10 gives "0A".
std::string Hex2(uint8_t value) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02X", value);
    return buffer;
}

// Puts one int into a key name such as ITEM3_NAME; the 48-byte buffer cuts off longer results.
std::string Indexed(const char* format, int i) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, i);
    return buffer;
}

// A decimal integer with an optional sign, nothing else; false when the text is none.
bool ParseInteger(const std::string& text, long long& value) {
    // Blanks around the number are trimmed first. An empty text, a lone sign or any non-digit such
    // as in "1e3" fails, while "+12" and "-7" parse.
    const std::string t = TrimBlanks(text);
    size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    // At most 12 digits after the sign, so strtoll can never overflow.
    if (i >= t.size() || t.size() - i > 12) return false;
    for (size_t k = i; k < t.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
    }
    value = std::strtoll(t.c_str(), nullptr, 10);
    return true;
}

// True only for a parsed value inside the closed range: "255" passes 0-255, while "256" and ""
// fail.
bool InRange(const std::string& text, long long low, long long high, long long& value) {
    return ParseInteger(text, value) && value >= low && value <= high;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// One row per whole KiB, capped at 64: 16 KiB gives 16 sectors, and 100 KiB gives 64.
size_t SectorCount(uint32_t romSize) { return std::min<size_t>(romSize / 1024, kMappedSectors); }

// Bytes of ebSectorMap that cover the ROM: one per started 8 KiB.
size_t CoveringMapBytes(uint32_t romSize) {
    // 20 KiB (20480) gives (20480 + 8191) / 8192 = 3 bytes, the third one covering the last 4 KiB.
    return std::min<size_t>((romSize + 8191) / 8192, pinfo::kSectorMapSize);
}

// An inclusive address range with at least four uppercase hexadecimal digits: 0 and 1023 give
// "0x0000-0x03FF".
std::string RangeText(long long from, long long to) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "0x%04llX-0x%04llX", from, to);
    return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Choices.

std::vector<FlashChoice> SupplyChoices(const std::string& deviceKind, int series, uint16_t langId) {
    // EMUL devices of series 0 get all 13 supplies, other EMUL series the eight listed in
    // kEmulOtherSeriesSupply, and every other device kind supplies 1 and 2.
    std::vector<int> numbers;
    if (deviceKind == "EMUL") {
        if (series == 0) {
            for (int n = 1; n <= 13; ++n) numbers.push_back(n);
        } else {
            numbers.assign(std::begin(kEmulOtherSeriesSupply), std::end(kEmulOtherSeriesSupply));
        }
    } else {
        numbers = {1, 2};
    }
    std::vector<FlashChoice> choices;
    for (int n : numbers) choices.push_back({Pick(ftext::kSupply[n - 1], langId), n});
    return choices;
}

std::vector<FlashChoice> ResetDurationChoices() {
    std::vector<FlashChoice> choices;
    for (int ms : kResetDurations) choices.push_back({std::to_string(ms), ms});
    return choices;
}

std::vector<std::string> IspSpeedChoices(uint16_t langId) {
    std::vector<std::string> items;
    for (const TextPair& speed : kIspSpeeds) items.push_back(Pick(speed, langId));
    return items;
}

std::vector<FlashChoice> CommunicationChoices(CCustomIniFile& ini) {
    std::vector<FlashChoice> choices;
    // Entries are read from ITEM0 upward, and the list ends at the first empty name, so a gap
    // hides every entry after it; values are cut to one byte.
    for (int i = 0; i < kMaxCommItems; ++i) {
        const std::string name = ini.GetString("COMMU_TYPE", Indexed("ITEM%d_NAME", i), "");
        if (name.empty()) break;
        const auto value =
            static_cast<uint8_t>(ini.GetInt("COMMU_TYPE", Indexed("ITEM%d_VALUE", i), 0));
        choices.push_back({name, value});
    }
    return choices;
}

// ---------------------------------------------------------------------------------------------
// Serial numbers.

std::string SerialText(const CProgramInfo& info, size_t offset) {
    std::string text;
    for (size_t i = 0; i < pinfo::kSerialSize; ++i) {
        // Bytes are written from the highest offset down, so the last byte of the field starts the
        // text and the byte at `offset` ends it.
        text += Hex2(info.bytes[offset + pinfo::kSerialSize - 1 - i]);
    }
    return text;
}

void StoreSerialText(const std::string& text, size_t offset, CProgramInfo& info) {
    const std::vector<uint8_t> pairs = HexPairs(text, pinfo::kSerialSize);
    // Reverses the order again: the first hex pair of the text goes to the last byte of the field,
    // matching SerialText.
    for (size_t i = 0; i < pinfo::kSerialSize; ++i) {
        info.bytes[offset + pinfo::kSerialSize - 1 - i] = pairs[i];
    }
}

// 0 when the counter is disabled; otherwise the stored step, negative unless the counter's
// increment bit is set. A step of 5 with the bit clear reads -5.
int SerialStep(const CProgramInfo& info, bool id) {
    const uint8_t enable = id ? pinfo::kIdEnable : pinfo::kSnEnable;
    const uint8_t up = id ? pinfo::kIdIncMode : pinfo::kSnIncMode;
    if (!info.Has(pinfo::kSerialFlags, enable)) return 0;
    const int step = info.U16(id ? pinfo::kIdStep : pinfo::kSnStep);
    return info.Has(pinfo::kSerialFlags, up) ? step : -step;
}

// ---------------------------------------------------------------------------------------------
// Basic page.

void CFlashBasicPage::Load(CFlashSettingsSheet& sheet) {
    const CProgramInfo& info = sheet.images.programInfo;
    const int32_t burnMode = sheet.facts.burnMode;
    const uint16_t lang = sheet.facts.langId;

    // commIndex stays -1 when no communication entry matches the stored type.
    commItems = CommunicationChoices(sheet.ini);
    commIndex = -1;
    for (size_t i = 0; i < commItems.size(); ++i) {
        if (commItems[i].value == info.commType()) {
            commIndex = static_cast<int>(i);
            break;
        }
    }
    // The communication choice is locked in ISP mode.
    commEnabled = burnMode != kModeIsp;

    supplyItems = SupplyChoices(sheet.facts.deviceKind, sheet.chip.SERIES, lang);
    // The supply defaults to the first entry, and the last entry whose number matches the stored
    // supply wins.
    supplyIndex = supplyItems.empty() ? -1 : 0;
    for (size_t i = 0; i < supplyItems.size(); ++i) {
        if (supplyItems[i].value == info.powerSelect()) supplyIndex = static_cast<int>(i);
    }

    resetItems = ResetDurationChoices();
    resetIndex = -1;
    for (size_t i = 0; i < resetItems.size(); ++i) {
        // A stored 40 matches 1000 ms (1000 / 25); a stored value with no entry leaves resetIndex
        // at -1.
        if (static_cast<uint32_t>(resetItems[i].value) / kResetUnitMs ==
            info.U8(pinfo::kPowerDownTime)) {
            resetIndex = static_cast<int>(i);
            break;
        }
    }

    ispItems = IspSpeedChoices(lang);
    ispShown = burnMode == kModeIsp;
    const int mode = info.U8(pinfo::kMode);
    // Mode bytes from 2 up carry the ISP speed index, so 5 selects index 3, SingleLine 38400.
    // kModeRnD, a mode byte below 2 and one beyond the list all select index 0.
    ispIndex = (burnMode != kModeRnD && mode >= 2 && mode < 2 + static_cast<int>(ispItems.size()))
                   ? mode - 2
                   : 0;

    offline = info.Has(pinfo::kOfflineFlags, 0x02);
    calibrationShown = sheet.chip.CALIBRATE_EN;
    vref = info.Has(pinfo::kCalibrateFlags, 0x01);
    irc = info.Has(pinfo::kCalibrateFlags, 0x02);
    osCalibration = info.Has(pinfo::kModeFlags, pinfo::kOsCalibration);
}

void CFlashBasicPage::Store(CFlashSettingsSheet& sheet) const {
    CProgramInfo& info = sheet.images.programInfo;
    const uint16_t lang = sheet.facts.langId;

    // An index outside the list, as when nothing is chosen, keeps the stored communication type.
    if (commIndex >= 0 && commIndex < static_cast<int>(commItems.size())) {
        info.SetU8(pinfo::kCommType, static_cast<uint8_t>(commItems[commIndex].value));
    }
    // The clock byte follows the type just stored: type 1 takes the chip's swdTck, and any other
    // type takes jtagTck.
    info.SetU8(pinfo::kTck, info.commType() == 1 ? sheet.chip.swdTck : sheet.chip.jtagTck);

    // The supply is found by its text in the table of the sheet's language; other languages
    // have no table and keep the stored supply.
    if ((lang == kLangEnglish || lang == kLangChinese) && supplyIndex >= 0 &&
        supplyIndex < static_cast<int>(supplyItems.size())) {
        // The chosen text is matched against all 13 supply texts, and the number of the first
        // match is stored.
        for (int n = 1; n <= 13; ++n) {
            if (supplyItems[supplyIndex].text == Pick(ftext::kSupply[n - 1], lang)) {
                info.SetU8(pinfo::kPowerSelect, static_cast<uint8_t>(n));
                break;
            }
        }
    }

    if (resetIndex >= 0 && resetIndex < static_cast<int>(resetItems.size())) {
        info.SetU8(pinfo::kPowerDownTime,
                   static_cast<uint8_t>(resetItems[resetIndex].value / kResetUnitMs));
    }

    // The speed box is shown in ISP mode only; the JTAG/SWD mode always takes 0, and the other
    // modes keep the interface they have.
    if (sheet.facts.burnMode == kModeRnD) {
        info.SetU8(pinfo::kMode, 0);
    } else if (sheet.facts.burnMode == kModeIsp) {
        // A negative ispIndex stores 2, the first speed.
        info.SetU8(pinfo::kMode, static_cast<uint8_t>(2 + std::max(ispIndex, 0)));
    }

    info.SetBits(pinfo::kOfflineFlags, 0x02, offline);
    info.SetBits(pinfo::kCalibrateFlags, 0x01, vref);
    info.SetBits(pinfo::kCalibrateFlags, 0x02, irc);
    info.SetBits(pinfo::kModeFlags, pinfo::kOsCalibration, osCalibration);
    // Runs after every programInfo field this page writes, so the sum covers all of them.
    UpdateEepromInfoSum(info);
}

// ---------------------------------------------------------------------------------------------
// Advanced page.

void CFlashAdvancedPage::Load(CFlashSettingsSheet& sheet) {
    const CProgramInfo& info = sheet.images.programInfo;
    snText = SerialText(info, pinfo::kSnValue);
    idText = SerialText(info, pinfo::kIdValue);
    snStep = std::to_string(SerialStep(info, false));
    idStep = std::to_string(SerialStep(info, true));
    rollCodeEnabled = true;
    // In ISP mode the barcode fields are disabled and shown empty.
    barcodeEnabled = sheet.facts.burnMode != kModeIsp;
    if (barcodeEnabled) {
        const auto& block = sheet.images.settingsBlock;
        // The address shows high byte first: 0x12 then 0x34 reads "1234".
        barcodeAddress = Hex2(block[kBarcodeAddress]) + Hex2(block[kBarcodeAddress + 1]);
        barcodeSize = Hex2(block[kBarcodeSize]);
    } else {
        barcodeAddress.clear();
        barcodeSize.clear();
    }
}

bool CFlashAdvancedPage::Store(CFlashSettingsSheet& sheet, std::string& message) const {
    long long sn = 0;
    long long id = 0;
    // Both steps are checked before anything is written, so a bad step leaves the images
    // unchanged.
    if (!InRange(snStep, -kStepLimit, kStepLimit, sn) ||
        !InRange(idStep, -kStepLimit, kStepLimit, id)) {
        message = Pick(kStepRange, sheet.facts.langId);
        return false;
    }
    CProgramInfo& info = sheet.images.programInfo;
    StoreSerialText(snText, pinfo::kSnValue, info);
    StoreSerialText(idText, pinfo::kIdValue, info);
    // Only the magnitude goes into the 16-bit step field.
    info.SetU16(pinfo::kSnStep, static_cast<uint16_t>(std::llabs(sn)));
    info.SetU16(pinfo::kIdStep, static_cast<uint16_t>(std::llabs(id)));

    std::string address = barcodeAddress;
    // Short addresses get leading zeros: "3F" becomes "003F" and is stored as 0x00 and 0x3F.
    if (address.size() < 4) address.insert(0, 4 - address.size(), '0');
    const std::vector<uint8_t> addressBytes = HexPairs(address, 2);
    auto& block = sheet.images.settingsBlock;
    block[kBarcodeAddress] = addressBytes[0];
    block[kBarcodeAddress + 1] = addressBytes[1];
    block[kBarcodeSize] = HexPairs(barcodeSize, 1)[0];
    return true;
}

// ---------------------------------------------------------------------------------------------
// Burn page.

void CFlashBurnPage::Load(CFlashSettingsSheet& sheet) {
    const CProgramInfo& info = sheet.images.programInfo;
    const int32_t burnMode = sheet.facts.burnMode;
    erase = info.Has(pinfo::kModeFlags, pinfo::kStepErase);
    blank = info.Has(pinfo::kModeFlags, pinfo::kStepBlank);
    program = info.Has(pinfo::kModeFlags, pinfo::kStepProgram);
    verify = info.Has(pinfo::kModeFlags, pinfo::kStepVerify);
    // Erase and blank check are editable only in kModeRnD outside series 3; program, verify and
    // the sector list are editable only in kModeRnD.
    eraseEnabled = blankEnabled = burnMode == kModeRnD && sheet.chip.SERIES != 3;
    programEnabled = verifyEnabled = sectorsEnabled = burnMode == kModeRnD;
    eeprom = info.Has(pinfo::kProgramVerifyFlags, pinfo::kDataP);
    // Production Mode locks the EEPROM box, which is offered only for chips with DATA.
    eepromEnabled = burnMode != kModeProduction && sheet.chip.hasData;
    option = info.Has(pinfo::kProgramVerifyFlags, pinfo::kOptionP);
    optionEnabled = burnMode == kModeIsp;
    powerOn = sheet.facts.loadAppAfterDownload;
    powerOnEnabled = burnMode != kModeIsp;

    const uint32_t rom = info.romSize();
    const size_t sectors = SectorCount(rom);
    const uint8_t* map = &info.bytes[pinfo::kEbSectorMap];
    bool whole = true;
    // The whole-chip row is checked when every map byte covering the ROM is 0xFF, with all its
    // bits set.
    for (size_t i = 0; i < CoveringMapBytes(rom); ++i) whole = whole && map[i] == 0xFF;
    sectorRows.assign(sectors + 1, 0);
    sectorRows[0] = whole ? 1 : 0;
    for (size_t r = 1; r <= sectors; ++r) {
        // Row r is bit (r - 1) % 8 of map byte (r - 1) / 8, so row 10 reads bit 1 of byte 1.
        sectorRows[r] = (map[(r - 1) / 8] >> ((r - 1) % 8)) & 1u;
    }
    sectorTexts.clear();
    const long long units = rom / 1024;
    char pages[32];
    // Texts come in pairs per row, page range then address range: 16 KiB gives "00-15" and
    // "0x0000-0x3FFF" for the whole chip, then "00" and "0x0000-0x03FF" for the first sector.
    std::snprintf(pages, sizeof pages, "00-%02lld", units > 0 ? units - 1 : 0);
    sectorTexts.push_back(pages);
    sectorTexts.push_back(RangeText(0, rom > 0 ? rom - 1 : 0));
    for (size_t r = 1; r <= sectors; ++r) {
        std::snprintf(pages, sizeof pages, "%02zu", r - 1);
        sectorTexts.push_back(pages);
        const long long start = 1024LL * static_cast<long long>(r - 1);
        sectorTexts.push_back(RangeText(start, start + 1023));
    }
}

void CFlashBurnPage::Store(CFlashSettingsSheet& sheet) const {
    CProgramInfo& info = sheet.images.programInfo;
    info.SetBits(pinfo::kModeFlags, pinfo::kStepErase, erase);
    info.SetBits(pinfo::kModeFlags, pinfo::kStepBlank, blank);
    info.SetBits(pinfo::kModeFlags, pinfo::kStepProgram, program);
    info.SetBits(pinfo::kModeFlags, pinfo::kStepVerify, verify);
    if (!erase) info.SetBits(pinfo::kModeFlags, pinfo::kClearChoice, false);

    // Row 0 is the whole-chip row, so there is one sector fewer than there are rows.
    const size_t sectors = sectorRows.empty() ? 0 : sectorRows.size() - 1;
    const size_t bytes = std::min<size_t>((sectors + 7) / 8, pinfo::kSectorMapSize);
    // Every bit of the covered map bytes is rewritten, and bits past the last sector in the final
    // byte are cleared. With 12 sectors, 2 bytes are written and bits 12-15 cleared; map bytes
    // beyond them keep their values.
    for (size_t n = 0; n < bytes * 8; ++n) {
        const bool on = n < sectors && sectorRows[n + 1] != 0;
        info.SetBits(pinfo::kEbSectorMap + n / 8, static_cast<uint8_t>(1u << (n % 8)), on);
    }

    // The load-app choice lives outside the images: it goes to the sheet and, when a profile store
    // is set, to the profile.
    sheet.loadAppAfterDownload = powerOn;
    if (sheet.profile != nullptr) {
        sheet.profile->SetInt("Settings", "LoadAppAfterDownload", powerOn ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Restriction page.

void CFlashLimitPage::Load(CFlashSettingsSheet& sheet) {
    password.clear();
    // Two hex digits per password byte, so a password of all zero bytes shows as zeros.
    for (uint8_t b : sheet.images.projectPassword) password += Hex2(b);
    const auto& block = sheet.images.limitBlock;
    burnLimit = std::to_string(sheet.images.programInfo.U32(pinfo::kBurnLimit));
    downloadLimit = std::to_string(block[limit::kDownloadLimit]);
    uidRows.assign(kUidRows, std::string());
    // The stored UID count is capped at kMaxUids, and rows past it stay empty.
    const size_t count = std::min<size_t>(block[limit::kUidCount], limit::kMaxUids);
    for (size_t u = 0; u < count; ++u) {
        std::string row;
        for (size_t k = 0; k < pinfo::kInstrumentUidSize; ++k) {
            // Each UID shows as hex pairs, each followed by a space; Store strips the spaces
            // again.
            row += Hex2(block[limit::kUidList + u * pinfo::kInstrumentUidSize + k]) + " ";
        }
        uidRows[u] = row;
    }
    // Production Mode locks the page.
    enabled = sheet.facts.burnMode != kModeProduction;
}

bool CFlashLimitPage::Store(CFlashSettingsSheet& sheet, const Confirm& confirm,
                            std::string& message) const {
    const uint16_t lang = sheet.facts.langId;
    long long downloads = 0;
    long long burns = 0;
    // Both limits are checked before the password or either limit is written.
    if (!InRange(downloadLimit, 0, kMaxDownloadLimit, downloads)) {
        message = Pick(kDownloadRange, lang);
        return false;
    }
    if (!InRange(burnLimit, 0, kMaxBurnLimit, burns)) {
        message = Pick(kBurnLimitRange, lang);
        return false;
    }
    const std::vector<uint8_t> pass = HexPairs(password, sheet.images.projectPassword.size());
    std::copy(pass.begin(), pass.end(), sheet.images.projectPassword.begin());
    auto& block = sheet.images.limitBlock;
    block[limit::kDownloadLimit] = static_cast<uint8_t>(downloads);
    sheet.images.programInfo.SetU32(pinfo::kBurnLimit, static_cast<uint32_t>(burns));
    // Each accepted store stamps limitBlock with the 32-bit time from sheet.now, little-endian.
    WriteLe32(&block[limit::kProjectIdentity], sheet.now());
    // The UID list is rebuilt from scratch; blank rows are skipped, so the filled rows pack to the
    // front in their order.
    block[limit::kUidCount] = 0;
    for (const std::string& row : uidRows) {
        std::string text;
        for (char c : row) {
            if (c != ' ') text += c;
        }
        if (text.empty()) continue;
        // A row must hold exactly 24 hex digits once its spaces are removed, and a valid row
        // beyond kMaxUids also gets the format message. The fields written above stay written when
        // a row is refused.
        if (text.size() != kUidChars || !std::all_of(text.begin(), text.end(), IsHex) ||
            block[limit::kUidCount] >= limit::kMaxUids) {
            message = Pick(kUidFormat, lang);
            return false;
        }
        const std::vector<uint8_t> uid = HexPairs(text, pinfo::kInstrumentUidSize);
        std::copy(
            uid.begin(), uid.end(),
            block.begin() + limit::kUidList + block[limit::kUidCount] * pinfo::kInstrumentUidSize);
        ++block[limit::kUidCount];
    }
    const bool noPassword =
        std::all_of(sheet.images.projectPassword.begin(), sheet.images.projectPassword.end(),
                    [](uint8_t b) { return b == 0; });
    // UIDs without a password need a yes from the confirm callback; with no callback or a no,
    // Store returns false with an empty message.
    if (block[limit::kUidCount] > 0 && noPassword) {
        if (!confirm || !confirm(Pick(kUnprotectedUid, lang), Pick(txt::kTip, lang))) {
            message.clear();
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The sheet.

CFlashSettingsSheet::CFlashSettingsSheet(FlashImages& images_, const FlashChipParams& chip_,
                                         const std::string& chipName_,
                                         const FlashSheetFacts& facts_, CCustomIniFile& ini_,
                                         IProfileStore* profile_, const MessageSink& log)
    : images(images_),
      chip(chip_),
      chipName(chipName_),
      facts(facts_),
      ini(ini_),
      profile(profile_),
      now([] { return static_cast<uint32_t>(std::time(nullptr)); }),
      loadAppAfterDownload(facts_.loadAppAfterDownload) {
    // The pages load in tab order, the chip page from a context copied out of the chip parameters,
    // and the restriction page last.
    basic.Load(*this);
    advanced.Load(*this);
    burn.Load(*this);
    FlashChipContext context;
    context.burnMode = facts.burnMode;
    context.chipName = chipName;
    context.SERIES = chip.SERIES;
    context.interfaceIapRp = chip.interfaceIapRp;
    context.Special602 = chip.Special602;
    context.is3xxB = chip.is3xxB;
    context.viewIap = chip.viewIap;
    context.protectSectorSize = chip.protectSectorSize;
    context.TabCount = chip.TabCount;
    context.iapTabs = chip.iapTabs;
    chipPage.Load(ini, context, images.programInfo, images.optionImage, facts.langId, log);
    limit.Load(*this);
}

uint8_t CFlashSettingsSheet::Family() const { return kFamilyFlash; }

std::string CFlashSettingsSheet::Caption() const { return Pick(kCaption, facts.langId); }

std::vector<std::string> CFlashSettingsSheet::TabCaptions() const {
    std::vector<std::string> captions;
    for (const TextPair& tab : kTabs) captions.push_back(Pick(tab, facts.langId));
    return captions;
}

void CFlashSettingsSheet::ClickEeprom(bool checked) {
    CProgramInfo& info = images.programInfo;
    // The EEPROM box switches its erase, blank, program and verify bits together and mirrors its
    // state on the burn page.
    info.SetBits(pinfo::kEraseBlankFlags, pinfo::kDataE | pinfo::kDataB, checked);
    info.SetBits(pinfo::kProgramVerifyFlags, pinfo::kDataP | pinfo::kDataV, checked);
    burn.eeprom = checked;
}

void CFlashSettingsSheet::ClickOption(bool checked) {
    CProgramInfo& info = images.programInfo;
    info.SetBits(pinfo::kEraseBlankFlags, pinfo::kOptionE | pinfo::kOptionB, checked);
    info.SetBits(pinfo::kProgramVerifyFlags, pinfo::kOptionP | pinfo::kOptionV, checked);
    // The option box also drives kOptionEraseMode, and unchecking it drops kClearChoice, as
    // unchecking erase does in the burn page's Store.
    info.SetBits(pinfo::kSerialFlags, pinfo::kOptionEraseMode, checked);
    if (!checked) info.SetBits(pinfo::kModeFlags, pinfo::kClearChoice, false);
    burn.option = checked;
}

bool CFlashSettingsSheet::WholeChip() const {
    const size_t sectors = burn.sectorRows.size() - 1;
    // Under 1 KiB there are no sector rows, so the chip counts as whole.
    if (images.programInfo.romSize() < 1024) return true;
    // Every row of each started group of eight must exist and be checked: 16 KiB checks rows 1-16.
    const size_t groups = (images.programInfo.romSize() / 1024 + 7) / 8;
    for (size_t r = 1; r <= groups * 8; ++r) {
        if (r > sectors || burn.sectorRows[r] == 0) return false;
    }
    return true;
}

void CFlashSettingsSheet::SetSectorRow(size_t row, bool checked) {
    auto& rows = burn.sectorRows;
    if (row >= rows.size()) return;
    bool state = checked;
    if (row == 0) {
        std::fill(rows.begin(), rows.end(), checked ? 1 : 0);
    } else if (checked) {
        rows[row] = 1;
        // Checking a sector that still leaves the chip partial changes nothing else; completing
        // the chip also checks the whole-chip row.
        if (!WholeChip()) return;
        rows[0] = 1;
    } else {
        rows[row] = 0;
        // Any unchecked sector makes the chip partial.
        rows[0] = 0;
        state = false;
    }
    // The option box, the roll code and the chip page's edits follow whether the whole chip is now
    // selected.
    burn.option = state;
    advanced.rollCodeEnabled = state;
    chipPage.EnableEdits(state);
}

bool CFlashSettingsSheet::Accept(const CFlashLimitPage::Confirm& confirm, std::string& message) {
    // The pages store in tab order and stop at the first refusal; pages stored before it keep
    // their changes in the images.
    message.clear();
    basic.Store(*this);
    if (!advanced.Store(*this, message)) return false;
    burn.Store(*this);
    chipPage.Store(images.programInfo, images.optionImage);
    if (!limit.Store(*this, confirm, message)) return false;
    // In kModeRnD the erase scope is chosen from the stored programInfo, after the sector map has
    // been written.
    if (facts.burnMode == kModeRnD) SelectEraseScope(ini, chip, images.programInfo);
    return true;
}

std::string OptionLogText(const FlashOptionImage& option, const FlashPasswordPlace& password) {
    std::string text = "OPTION[0x0030~0x003F]:\r\n";
    for (size_t a = 0x30; a <= 0x3F; ++a) {
        // Bytes 0x30-0x3F are listed, and those inside the password place print as "**": a place
        // at 0x38 of size 4 hides 0x38-0x3B.
        const bool secret = password.size > 0 && a >= password.address &&
                            a < static_cast<size_t>(password.address) + password.size;
        text += secret ? std::string("** ") : Hex2(option[a]) + " ";
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// The Settings button.

bool CFlashBurner::ShowSettings() {
    if (hwndMain == nullptr) return false;
    const MessageSink log = [this](const std::string& text) { LogText(true, text); };
    // When the description cannot be opened and the chip name fails IsSafeChipName, the ini gets
    // empty text instead.
    if (!OpenFlashDescription(iniFile, descriptionFolder_, chipName, log) && !IsSafeChipName(chipName)) {
        iniFile.OpenText(std::string());
    }
    FlashSheetFacts facts;
    facts.burnMode = burnMode;
    facts.deviceKind = deviceKind;
    facts.langId = langId;
    facts.loadAppAfterDownload = LoadAppAfterDownload();
    // The burner serves as both the images and the chip parameters, so the sheet edits the live
    // project directly.
    CFlashSettingsSheet sheet(*this, *this, chipName, facts, iniFile, profile_, log);
    const bool accepted = hwndMain->ShowSettingsSheet(sheet);
    // The password place is copied out before the deciphered description file is deleted.
    const FlashPasswordPlace password = sheet.chipPage.passwordPlace;
    iniFile.DeleteDecipheredFile();
    if (!accepted) return false;

    // The counters are reloaded from the edited programInfo, each capped at 8 bytes.
    const uint8_t snSize = std::min<uint8_t>(programInfo.U8(pinfo::kSnSize), 8);
    const uint8_t idSize = std::min<uint8_t>(programInfo.U8(pinfo::kIdSize), 8);
    std::copy_n(&programInfo.bytes[pinfo::kSnValue], snSize, snCounter.begin());
    std::copy_n(&programInfo.bytes[pinfo::kIdValue], idSize, idCounter.begin());
    RefreshDisplay();
    // The CRC and the option log are skipped for series 3 unless Special602 is set.
    if (SERIES != 3 || Special602) {
        UpdateCrcInfo();
        LogText(false, OptionLogText(optionImage, password));
    }
    return true;
}

}  // namespace qk
