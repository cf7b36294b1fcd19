/*
 * Reads a chip's description file into FlashChipParams and into the program-info and option
 * images. OpenFlashDescription maps the chip name to a model, lets only a restricted set of
 * characters through, builds the path and opens it. LoadFlashDescription then reads the
 * description in numbered steps, and later steps use what earlier ones wrote: ROM size before the
 * ISP cut and the sector map, and the TCK values before the communication type picks one. Reader
 * wraps every lookup, clamps sizes and counts, and logs each kind of clamp once. A partial load
 * (request.full false) stops after step 17; a full one also resets the user settings and the
 * option image.
 */
#include "flash/flash_description.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace qk {
namespace {

// Section names shared by many lookups; the spellings here and in the literal section names below
// are what the description files are read with.
constexpr const char* kMode0 = "WR51_MODE0";
constexpr const char* kEepromSection = "WR51OperataInfoInEEProm";
constexpr const char* kSfrSection = "IND_SFRADDR0";
// Upper bound on the ITEM%d entries scanned in step 10; the scan usually stops earlier, at the
// first empty name.
constexpr int kMaxCommItems = 260;

// Formats a key with one integer into a 64-byte buffer; snprintf cuts a longer result instead of
// writing past it. Indexed("IAP%d", 3) gives "IAP3".
std::string Indexed(const char* format, int i) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, i);
    return buffer;
}

// Reads the description and reports every kind of clamp once.
class Reader {
public:
    // Keeps references to the file and the sink, so both must outlive the Reader. The set of
    // reported keys lives only as long as one Reader, that is, one load.
    Reader(CCustomIniFile& ini, const MessageSink& log) : ini_(ini), log_(log) {}

    // Every typed getter goes through here, passing `def` on to GetInt as the fallback.
    int32_t Int(const std::string& section, const std::string& key, int32_t def) {
        return ini_.GetInt(section, key, def);
    }
    // Byte and Word only narrow with static_cast, so out-of-range values wrap instead of being
    // clamped: 300 read as a Byte gives 44 and -1 gives 0xFF. Only Limited clamps.
    uint8_t Byte(const std::string& section, const std::string& key, int32_t def) {
        return static_cast<uint8_t>(Int(section, key, def));
    }
    uint16_t Word(const std::string& section, const std::string& key, int32_t def) {
        return static_cast<uint16_t>(Int(section, key, def));
    }
    // Any nonzero value, negative ones included, counts as set.
    bool Flag(const std::string& section, const std::string& key, int32_t def) {
        return Int(section, key, def) != 0;
    }
    std::string Text(const std::string& section, const std::string& key, const std::string& def) {
        return ini_.GetString(section, key, def);
    }
    // A count or size limited to `limit`; a larger description value is cut and reported.
    int32_t Limited(int32_t value, int32_t limit, const std::string& what) {
        // Values inside 0..limit pass through. A negative value becomes 0 and a larger one becomes
        // `limit`: with limit 256, a value of 300 gives 256 and -5 gives 0, each with one log
        // line.
        if (value >= 0 && value <= limit) return value;
        const int32_t cut = value < 0 ? 0 : limit;
        Report(what, "Description value " + what + " = " + std::to_string(value) +
                         " is outside 0.." + std::to_string(limit) + "; " + std::to_string(cut) +
                         " is used.");
        return cut;
    }
    std::string LimitedText(const std::string& text, size_t limit, const std::string& what) {
        if (text.size() <= limit) return text;
        Report(what, "Description text " + what + " is longer than " + std::to_string(limit) +
                         " characters; it is cut.");
        return text.substr(0, limit);
    }
    void Report(const std::string& what, const std::string& message) {
        // The report is keyed by `what` alone, so a later clamp under the same key stays silent.
        // Every IAP tab passes the literal "IAP%d/COUNT", so only the first oversized tab count is
        // logged.
        if (!reported_.insert(what).second) return;
        // An empty sink drops the message, but the key is still marked as reported.
        if (log_) log_(message);
    }

private:
    CCustomIniFile& ini_;
    const MessageSink& log_;
    std::set<std::string> reported_;
};

// Writes the characters with no terminator. Callers cut the name to the field size and pre-fill
// the field first, so the bytes after the name keep that fill.
void StoreName(CProgramInfo& info, size_t offset, const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) info.bytes[offset + i] = static_cast<uint8_t>(name[i]);
}

// Bit i comes from keys[i]. With kEbDefaults and none of the keys present, bits 0, 3, 4 and 7 are
// set, giving 0x99.
uint8_t WriteFlags(Reader& r, const char* const keys[8], const int defaults[8]) {
    uint8_t v = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (r.Flag(kMode0, keys[bit], defaults[bit])) v |= static_cast<uint8_t>(1u << bit);
    }
    return v;
}

// The RVCFG flag is always read, but option bytes 0x3E/0x3F are written only in burn mode 2. A
// full load calls this again after the option table, so these two bytes override that table.
void LoadRvcfg(Reader& r, int32_t burnMode, FlashChipParams& chip, FlashImages& images) {
    chip.rvcfg = r.Flag("Speical", "RVCFG", 0);
    if (chip.rvcfg && burnMode == 2) {
        images.optionImage[0x3E] = r.Byte("Speical", "value0", 0);
        images.optionImage[0x3F] = r.Byte("Speical", "value1", 0xFF);
    }
}

// commType 1 takes swdTck; any other type takes jtagTck. It must run after both TCK values are
// read and again whenever commType changes.
void SelectTck(const FlashChipParams& chip, CProgramInfo& info) {
    info.SetU8(pinfo::kTck, info.commType() == 1 ? chip.swdTck : chip.jtagTck);
}

// Bits above 7 are ignored, so loops that compute `i + 4` or run i past 7 stop changing the byte
// instead of shifting out of range.
void SetBit(uint8_t& byte, unsigned bit, bool on) {
    if (bit > 7) return;
    byte = static_cast<uint8_t>(on ? (byte | (1u << bit)) : (byte & ~(1u << bit)));
}

}  // namespace

// An empty name and "ZF106" both read the "ZF101" description; every other name is its own model.
std::string FlashDescriptionModel(const std::string& chipName) {
    if (chipName.empty() || chipName == "ZF106") return "ZF101";
    return chipName;
}

// The name becomes part of a file path. Only letters, digits and - _ . + ( ) pass, so no path
// separator can appear. An empty name, one longer than 64 characters or one starting with '.' is
// refused.
bool IsSafeChipName(const std::string& chipName) {
    if (chipName.empty() || chipName.size() > 64 || chipName[0] == '.') return false;
    return std::all_of(chipName.begin(), chipName.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || c == '+' || c == '(' || c == ')';
    });
}

std::string FlashDescriptionPath(const std::string& descriptionFolder, const std::string& model) {
    // An empty folder falls back to "DEV": model "ZF101" then gives "DEV/FLASH/ZF101.dev".
    const std::string folder = descriptionFolder.empty() ? std::string("DEV") : descriptionFolder;
    return folder + "/FLASH/" + model + ".dev";
}

bool OpenFlashDescription(CCustomIniFile& ini, const std::string& descriptionFolder,
                          std::string& chipName, const MessageSink& log) {
    // chipName is in/out, so the caller sees the mapped model name even when the check or the open
    // fails.
    chipName = FlashDescriptionModel(chipName);
    if (!IsSafeChipName(chipName)) {
        if (log) log("The chip name \"" + chipName + "\" is not a valid description name.");
        return false;
    }
    return ini.OpenDescription(FlashDescriptionPath(descriptionFolder, chipName));
}

// A 16-bit sum, wrapping on overflow, of every byte from kTck up to (not including) the sum field.
// It must be recomputed after any byte in that range changes.
void UpdateEepromInfoSum(CProgramInfo& info) {
    uint16_t sum = 0;
    for (size_t off = pinfo::kTck; off < pinfo::kEepromInfoSum; ++off) {
        sum = static_cast<uint16_t>(sum + info.bytes[off]);
    }
    info.SetU16(pinfo::kEepromInfoSum, sum);
}

void ApplyIspProtectionDefaults(const FlashChipParams& chip, const std::string& chipName,
                                FlashImages& images) {
    auto& o = images.optionImage;
    // romSize here is already reduced by the ISP area in step 8, so adding 0x1000 back counts the
    // whole flash. For romSize 0x7000, total is 0x8000, giving n8 = 4 blocks of 8 KiB and n4 = 8
    // blocks of 4 KiB.
    const uint32_t total = images.programInfo.romSize() + 0x1000;
    const uint32_t n8 = total / 8192;
    const uint32_t n4 = total / 4096;
    switch (chip.SERIES) {
        case 0:
            // Two protection tables of byte pairs (value, complement) from 0xA0 and 0xB0.
            for (uint32_t i = 0; i < n8 && 0xB1 + 2 * i < o.size(); ++i) {
                // The loop bound keeps the highest index written, 0xB1 + 2i, inside the option
                // image.
                o[0xA0 + 2 * i] = 0xFF;
                o[0xB0 + 2 * i] = 0xFF;
                // On the eighth pair, the upper nibble of the 0xA0 table's last value is cleared
                // before its complement is taken, so the pair becomes 0x0F/0xF0.
                if (i == 7) o[0xAE] &= 0x0F;
                // A zero value gets a zero partner rather than 0xFF.
                o[0xA1 + 2 * i] = static_cast<uint8_t>(o[0xA0 + 2 * i] ? ~o[0xA0 + 2 * i] : 0);
                o[0xB1 + 2 * i] = static_cast<uint8_t>(o[0xB0 + 2 * i] ? ~o[0xB0 + 2 * i] : 0);
            }
            break;
        case 1:
            // There is no cap at 16 here. Low-nibble bits follow icpRpInit, and the upper bits are
            // always set. With n4 = 8 and icpRpInit set, bits 0-7 are set and bit 3 is then
            // cleared, giving 0xF7.
            for (uint32_t i = 0; i < n4; ++i) {
                if (chip.icpRpInit) SetBit(o[0x89], i, true);
                SetBit(o[0x89], i + 4, true);
            }
            SetBit(o[0x89], 3, false);
            break;
        case 2:
            // A name containing ZT201, ZT202 or ZT203 clears one bit per 4 KiB block, across
            // 0x88/0x8C and then 0x89/0x8D for up to 16 blocks. Other series-2 chips set bits in
            // 0x82/0x83 for up to 8 blocks and then clear bit 7 of 0x82.
            if (chipName.find("ZT201") != std::string::npos ||
                chipName.find("ZT203") != std::string::npos ||
                chipName.find("ZT202") != std::string::npos) {
                for (uint32_t i = 0; i < n4 && i < 16; ++i) {
                    if (i < 8) {
                        SetBit(o[0x88], i, false);
                        SetBit(o[0x8C], i, false);
                    } else {
                        SetBit(o[0x89], i - 8, false);
                        SetBit(o[0x8D], i - 8, false);
                    }
                }
            } else {
                for (uint32_t i = 0; i < n4 && i < 8; ++i) {
                    SetBit(o[0x82], i, true);
                    SetBit(o[0x83], i, true);
                }
                SetBit(o[0x82], 7, false);
            }
            break;
        case 4:
            // Clears one bit per 4 KiB block, across 0x82/0x83 and then 0x86/0x87, for at most 16
            // blocks.
            for (uint32_t i = 0; i < n4 && i < 16; ++i) {
                if (i < 8) {
                    SetBit(o[0x83], i, false);
                    SetBit(o[0x82], i, false);
                } else {
                    SetBit(o[0x87], i - 8, false);
                    SetBit(o[0x86], i - 8, false);
                }
            }
            break;
        // Series 3 and any other series keep their option bytes unchanged.
        default:
            break;
    }
}

// The whole chip counts as selected for series 3, or when every sector-map byte covering the ROM
// is 0xFF. Any other value means a partial selection, which switches to the per-sector SFR and
// erase-time keys.
void SelectEraseScope(CCustomIniFile& ini, const FlashChipParams& chip, CProgramInfo& info) {
    bool whole = true;
    if (chip.SERIES != 3) {
        const uint32_t rom = info.romSize();
        // This counts 8 KiB blocks, plus one for a 1-7 KiB remainder. For rom 0x7000 that is 3 + 1
        // = 4, capped at the map size.
        size_t nb = rom / 8192 + ((rom & 0x1C00) ? 1 : 0);
        nb = std::min(nb, pinfo::kSectorMapSize);
        for (size_t i = 0; i < nb; ++i) {
            if (info.bytes[pinfo::kEbSectorMap + i] != 0xFF) whole = false;
        }
    }
    const std::string suffix = whole ? "[0]ForAllBlock" : "[0]";
    info.SetU8(pinfo::kIndSfrAddr0,
               static_cast<uint8_t>(ini.GetInt(kSfrSection, "IND_SFRADDR0" + suffix, 0)));
    info.SetU8(pinfo::kIndSfrData0,
               static_cast<uint8_t>(ini.GetInt(kSfrSection, "IND_SFRDATA0" + suffix, 0)));
    info.SetU8(pinfo::kEraseTime,
               static_cast<uint8_t>(ini.GetInt(
                   "EraseSelect", whole ? "CodeEraseTimeForAllBlock" : "CodeEraseTime", 0)));
    // These calls set the four mode bits and the code erase mode when the whole chip is chosen and
    // clear them otherwise. A partial selection also clears kClearChoice.
    info.SetBits(pinfo::kEraseBlankFlags, pinfo::kOptionE | pinfo::kOptionB, whole);
    info.SetBits(pinfo::kProgramVerifyFlags, pinfo::kOptionP | pinfo::kOptionV, whole);
    info.SetBits(pinfo::kSerialFlags, pinfo::kCodeEraseMode, whole);
    if (!whole) info.SetBits(pinfo::kModeFlags, pinfo::kClearChoice, false);
}

// The steps run in a fixed order because later ones read fields that earlier ones wrote, such as
// romSize, kTck, commType and the option image.
void LoadFlashDescription(CCustomIniFile& ini, FlashLoadRequest& request, FlashChipParams& chip,
                          FlashImages& images) {
    Reader r(ini, request.log);
    CProgramInfo& info = images.programInfo;
    const int32_t burnMode = request.burnMode;

    // 2. Series.
    chip.SERIES = r.Int("MCU", "SERIES", 0);
    // Series 3 drops step erase now; a full load sets it again only for the other series.
    if (chip.SERIES == 3) info.SetBits(pinfo::kModeFlags, pinfo::kStepErase, false);

    // 3. CODE size and the burn modes the chip offers. An unchanged size keeps the map, so a
    // map that came from a project survives a partial load.
    const auto romFromFile = static_cast<uint32_t>(r.Limited(
        r.Int("ROM", "SIZE", 0x4000), static_cast<int32_t>(kFlashCodeImageSize), "ROM/SIZE"));
    chip.JTAG_OR_SWD = r.Flag("MODE_ENABLE", "JTAG_OR_SWD", 1);
    chip.ISP_V02 = r.Flag("MODE_ENABLE", "ISP_V02", 0);
    // The sector map is rebuilt only when the size changes. After step 8 has cut the ISP area, the
    // next load sees a different size and rebuilds.
    if (romFromFile != info.romSize()) {
        info.SetU32(pinfo::kRomSize, romFromFile);
        BuildSectorMap(info);
    }

    // 4. Password, chip ID and protection page facts.
    chip.flashScSize = static_cast<uint8_t>(
        r.Limited(r.Int("FLASH_SC", "SIZE", 4), static_cast<int32_t>(pinfo::kChipPasswordSize),
                  "FLASH_SC/SIZE"));
    // The limit keeps ADDR + SIZE inside the option image, so flashScSize must already be clamped.
    chip.flashScAddr = static_cast<uint16_t>(
        r.Limited(r.Int("FLASH_SC", "ADDR", 0x20),
                  static_cast<int32_t>(kFlashOptionImageSize - chip.flashScSize), "FLASH_SC/ADDR"));
    chip.chipIdAddr = r.Word("CHIP_ID", "ADDR", 0x100);
    chip.viewIap = r.Flag("VIEW", "IAP", 1);
    chip.interfaceIapRp = r.Flag("Interface", "IAP_RP", 1);
    chip.icpRpInit = r.Flag("IAPICPInit", "ICPRP", 1);
    chip.protectSectorSize = r.Int("CodeProtect", "SectorSize", 0x400);
    images.settingsBlock[0x60] = 0;

    // 5. IAP tab records.
    chip.TabCount = static_cast<uint8_t>(
        r.Limited(r.Int("IAP", "TabCount", 0), static_cast<int32_t>(kMaxIapTabs), "IAP/TabCount"));
    // All tabs are cleared first, so tabs past the new TabCount don't keep an earlier chip's
    // records.
    for (size_t i = 0; i < kMaxIapTabs; ++i) chip.iapTabs[i] = IapTab{};
    for (int i = 0; i < chip.TabCount; ++i) {
        const std::string section = Indexed("IAP%d", i);
        IapTab& tab = chip.iapTabs[static_cast<size_t>(i)];
        tab.Name = r.Text(section, "Name", "");
        tab.COUNT = static_cast<uint8_t>(r.Limited(
            r.Int(section, "COUNT", 0), static_cast<int32_t>(kMaxIapEntries), "IAP%d/COUNT"));
        // Every entry slot is read whatever COUNT says; missing keys give 0.
        for (int j = 0; j < static_cast<int>(kMaxIapEntries); ++j) {
            tab.ARR[static_cast<size_t>(j)] = r.Byte(section, Indexed("ARR%d", j), 0);
            tab.BitFlag[static_cast<size_t>(j)] = r.Byte(section, Indexed("BitFlag%d", j), 0);
        }
        tab.BitSize = r.Byte(section, "BitSize", 0);
    }

    // 6. CPU mode and the other cpuFlags bits.
    chip.Cpu = r.Byte(kMode0, "Cpu", 0);
    // Bits 0 and 1 of Cpu map to cpuFlags 0x08 and 0x10; only bit 0 of 11CEN and spassword is
    // used.
    info.SetBits(pinfo::kCpuFlags, 0x08, (chip.Cpu & 1) != 0);
    info.SetBits(pinfo::kCpuFlags, 0x10, (chip.Cpu & 2) != 0);
    info.SetBits(pinfo::kCpuFlags, pinfo::kCpu11Cen, (r.Int(kMode0, "11CEN", 0) & 1) != 0);
    info.SetBits(pinfo::kCpuFlags, pinfo::kCpuSeries3, chip.SERIES == 3);
    info.SetBits(pinfo::kCpuFlags, pinfo::kCpuSpassword, (r.Int(kMode0, "spassword", 0) & 1) != 0);

    // 7.
    chip.Special602 = r.Flag("MCU", "Special602", 0);
    chip.is3xxB = r.Flag("MCU_FLAG", "is3xxB", 0);
    chip.CALIBRATE_EN = r.Flag("WND_EN", "CALIBRATE_EN", 0);
    for (int i = 0; i < 4; ++i) {
        chip.PVFlagValue[static_cast<size_t>(i)] =
            r.Int("MCU", Indexed("PVFlagValue%d", i), 0xFFFF);
    }
    chip.wndIapRp = r.Flag("WND_EN", "IAP_RP", 0);

    // 8. Outside JTAG/SWD work the ISP area at the top of CODE is left out.
    if (!chip.JTAG_OR_SWD || burnMode > 0) {
        // For ROM 0x8000 the ISP default is 0x7000, and a ROM below 0x1000 defaults to 0. Burn
        // mode 2 then rewrites the ISP protection bytes before the map is rebuilt for the smaller
        // size.
        const uint32_t rom = info.romSize();
        const int32_t def = rom >= 0x1000 ? static_cast<int32_t>(rom - 0x1000) : 0;
        info.SetU32(pinfo::kRomSize, static_cast<uint32_t>(r.Limited(
                                         r.Int("ROM", "ISP", def),
                                         static_cast<int32_t>(kFlashCodeImageSize), "ROM/ISP")));
        if (burnMode == 2) ApplyIspProtectionDefaults(chip, request.chipName, images);
        BuildSectorMap(info);
    }

    // 9. Instrument EEPROM facts.
    if (info.U8(pinfo::kPowerDownTime) == 0) {
        // A nonzero power-down time is kept here, but a full load overwrites it unconditionally in
        // step 18.
        info.SetU8(pinfo::kPowerDownTime, r.Byte(kEepromSection, "PowerDownTime", 2));
    }
    info.SetU8(pinfo::kFunEepromEnFlag, r.Byte(kEepromSection, "FUN_EEPROM_EN_FLAG", 1));
    info.SetU8(pinfo::kPorTime, r.Byte(kEepromSection, "PORTime", 0xF4));
    info.SetU16(pinfo::kDackMaxCount, r.Word(kEepromSection, "DACKMaxCount", 1000));
    info.SetU8(pinfo::kByte1C2, 1);

    // 10. A communication type that is one of the chip's items is kept.
    bool known = false;
    // The scan stops at the first missing ITEM name. A commType equal to one listed value
    // survives; otherwise INIT_VALUE replaces it.
    for (int i = 0; i < kMaxCommItems; ++i) {
        if (r.Text("COMMU_TYPE", Indexed("ITEM%d_NAME", i), "").empty()) break;
        if (r.Byte("COMMU_TYPE", Indexed("ITEM%d_VALUE", i), 0) == info.commType()) {
            known = true;
            break;
        }
    }
    if (!known) info.SetU8(pinfo::kCommType, r.Byte("COMMU_TYPE", "INIT_VALUE", 0));

    // 11.
    info.SetU8(pinfo::kTck, r.Byte(kEepromSection, "JTAGTckTime", 7));

    // 12. Chip name.
    const std::string name = r.LimitedText(request.chipName, pinfo::kChipNameSize, "chip name");
    // The chip name is cut to kChipNameSize and the field pre-filled with 0xFF.
    info.SetU8(pinfo::kNameLength, static_cast<uint8_t>(name.size()));
    std::fill_n(&info.bytes[pinfo::kChipName], pinfo::kChipNameSize, 0xFF);
    StoreName(info, pinfo::kChipName, name);

    // 13.
    for (int i = 0; i < 4; ++i) {
        info.SetU8(pinfo::kJtagChipId + static_cast<size_t>(i),
                   r.Byte("JTAGForCHIP_ID", Indexed("JTAGForCHIP_ID%d", i), 0));
    }
    info.SetBits(pinfo::kSerialFlags, pinfo::kReadAck, r.Flag(kMode0, "ReadAck", 0));

    // 14. Area tables.
    info.SetU16(pinfo::kIspSeries, r.Word("ISP", "SERIS", 0));
    info.SetU16(pinfo::kIspName, r.Word("ISP", "NAME", 0));
    for (int i = 0; i < 3; ++i) {
        info.SetU8(pinfo::kEbDboFlag + static_cast<size_t>(i),
                   r.Byte("DataBootOption_FLAG", Indexed("EB_DBO_FLAG[%d]", i), 0));
        info.SetU8(pinfo::kPvDboFlag + static_cast<size_t>(i),
                   r.Byte("DataBootOption_FLAG", Indexed("PV_DBO_FLAG[%d]", i), 0));
    }
    static const char* const kAreaName[4] = {"Code", "Data", "Boot", "Option"};
    static const char* const kPvSizeKey[4] = {
        "PV_SECTOR_SIZEInCodeArea", "PV_SECTOR_SIZEInDataArea", "PV_SECTOR_SIZEInBootArea",
        "PV_SECTOR_SIZEInoptionArea"};
    static const char* const kStartKey[4] = {"CODEStartAddr", "DATAStartAddr", "BOOTStartAddr",
                                             "OPTIONStartAddr"};
    static const char* const kBlankKey[4] = {
        "FLASH_BLANKValueInCodeArea", "FLASH_BLANKValueInDataArea", "FLASH_BLANKValueInBootArea",
        "FLASH_BLANKValueInoptionArea"};
    for (size_t a = 0; a < 4; ++a) {
        const std::string area = kAreaName[a];
        info.SetU16(pinfo::kEbSectorSize + 2 * a,
                    r.Word("EB_SECTOR_SIZE", "EB_SECTOR_SIZEIn" + area + "Area", 0));
        info.SetU8(pinfo::kEbSectorNum + a,
                   r.Byte("EB_SECTOR_NUM", "EB_SECTOR_NUMInOne" + area + "Block", 0));
        info.SetU16(pinfo::kPvSectorSize + 2 * a, r.Word("PV_SECTOR_SIZE", kPvSizeKey[a], 0));
        info.SetU8(pinfo::kPvSectorNum + a,
                   r.Byte("PV_SECTOR_NUM", "PV_SECTOR_NUMInOne" + area + "Block", 0));
        info.SetU16(pinfo::kAreaStart + 2 * a, r.Word(kMode0, kStartKey[a], 0));
    }
    // Entry 0 starts from the ForAllBlock variants; in burn mode 0, SelectEraseScope may replace
    // them with the "[0]" keys.
    info.SetU8(pinfo::kIndSfrAddr0, r.Byte(kSfrSection, "IND_SFRADDR0[0]ForAllBlock", 0));
    info.SetU8(pinfo::kIndSfrData0, r.Byte(kSfrSection, "IND_SFRDATA0[0]ForAllBlock", 0));
    for (int i = 1; i < 16; ++i) {
        info.SetU8(pinfo::kIndSfrAddr0 + static_cast<size_t>(i),
                   r.Byte(kSfrSection, Indexed("IND_SFRADDR0[%d]", i), 0));
        info.SetU8(pinfo::kIndSfrData0 + static_cast<size_t>(i),
                   r.Byte(kSfrSection, Indexed("IND_SFRDATA0[%d]", i), 0));
    }
    // Index 0 holds the whole-chip code erase time, which SelectEraseScope may also replace.
    info.SetU8(pinfo::kEraseTime + 0, r.Byte("EraseSelect", "CodeEraseTimeForAllBlock", 0));
    info.SetU8(pinfo::kEraseTime + 1, r.Byte("EraseSelect", "DataEraseTime", 0));
    info.SetU8(pinfo::kEraseTime + 2, r.Byte("EraseSelect", "BootEraseTime", 0));
    info.SetU8(pinfo::kEraseTime + 3, r.Byte("EraseSelect", "OptionEraseTime", 0));
    for (size_t a = 0; a < 4; ++a) {
        info.SetU8(pinfo::kBlankValue + a, r.Byte("FLASH_BLANKValue", kBlankKey[a], 0));
    }
    info.SetU16(pinfo::kSnAddress, r.Word("SN_ID", "SN_ADDRESS", 0));
    info.SetU16(pinfo::kIdAddress, r.Word("SN_ID", "ID_ADDRESS", 8));
    info.SetU8(pinfo::kSnSize, static_cast<uint8_t>(r.Limited(
                                   r.Int("SN_ID", "SN_SIZE", 8),
                                   static_cast<int32_t>(pinfo::kSerialSize), "SN_ID/SN_SIZE")));
    info.SetU8(pinfo::kIdSize, static_cast<uint8_t>(r.Limited(
                                   r.Int("SN_ID", "ID_SIZE", 8),
                                   static_cast<int32_t>(pinfo::kSerialSize), "SN_ID/ID_SIZE")));
    info.SetU16(pinfo::kIndSfrAddr1, r.Word("IND_SFRADDR1_DATA1", "IND_SFRADDR1", 0x940E));
    info.SetU16(pinfo::kIndSfrData1, r.Word("IND_SFRADDR1_DATA1", "IND_SFRDATA1", 0x95A5));
    // MCU_ID defaults to the cut chip name and is stored into a zero-filled field.
    const std::string mcuId =
        r.LimitedText(r.Text("ISP", "MCU_ID", name), pinfo::kMcuIdSize, "ISP/MCU_ID");
    std::fill_n(&info.bytes[pinfo::kMcuId], pinfo::kMcuIdSize, 0);
    StoreName(info, pinfo::kMcuId, mcuId);
    info.SetU8(pinfo::kByte1E9, 0x11);
    info.SetU16(pinfo::kVrefBase, r.Word("Calibration", "VREF_CALIBRATE_BASE_VALUE", 0));
    info.SetU8(pinfo::kVrefPrecision, r.Byte("Calibration", "VREF_CALIBRATE_PRECISION", 0));
    info.SetU16(pinfo::kIrcBase, r.Word("Calibration", "IRC_CALIBRATE_BASE_VALUE", 0));
    info.SetU8(pinfo::kIrcPrecision, r.Byte("Calibration", "IRC_CALIBRATE_PRECISION", 0));

    // 15.
    if (burnMode == 0) SelectEraseScope(ini, chip, info);

    // 16.
    LoadRvcfg(r, burnMode, chip, images);

    // 17.
    chip.FastDownload = r.Flag(kMode0, "FastDownload", 0);
    // The FastDownload flag is mirrored into cpuFlags so the program-info bytes carry it too.
    info.SetBits(pinfo::kCpuFlags, pinfo::kCpuFastDownload, chip.FastDownload);
    chip.jtagTck = r.Byte(kEepromSection, "JTAGTckTime", 7);
    // The fallback is kTck, which step 11 just set from JTAGTckTime, so a missing SWDTckTime gives
    // the JTAG value.
    chip.swdTck = r.Byte(kEepromSection, "SWDTckTime", info.U8(pinfo::kTck));
    SelectTck(chip, info);
    info.SetU8(pinfo::kSwdEepromTck, r.Byte(kEepromSection, "SWDEEPROMTckTime", 0));
    // Either flag marks the chip as having DATA; LoadCode then asks whether a file goes to CODE or
    // EEPROM.
    chip.hasData = r.Flag(kMode0, "DATA_E", 0) || r.Flag(kMode0, "DATA_P", 0);

    // 18. A partial load ends here; a full one resets the user-adjustable settings.
    if (!request.full) return;
    // From here the per-area erase, blank, program and verify switches are reset from the
    // description.
    static const char* const kEbKeys[8] = {"CODE_E", "DATA_E", "BOOT_E", "OPTION_E",
                                           "CODE_B", "DATA_B", "BOOT_B", "OPTION_B"};
    static const int kEbDefaults[8] = {1, 0, 0, 1, 1, 0, 0, 1};
    static const char* const kPvKeys[8] = {"CODE_P", "DATA_P", "BOOT_P", "OPTION_P",
                                           "CODE_V", "DATA_V", "BOOT_V", "OPTION_V"};
    info.SetU8(pinfo::kEraseBlankFlags, WriteFlags(r, kEbKeys, kEbDefaults));
    // Program/verify reuses the erase/blank defaults, so with no keys both bytes become 0x99.
    info.SetU8(pinfo::kProgramVerifyFlags, WriteFlags(r, kPvKeys, kEbDefaults));
    info.SetBits(pinfo::kSerialFlags, pinfo::kCodeEraseMode, r.Flag(kMode0, "CodeEraseMode", 1));
    info.SetBits(pinfo::kSerialFlags, pinfo::kOptionEraseMode,
                 r.Flag(kMode0, "OPTIONEraseMode", 1));
    // Bits 0 and 1 come from the two calibration enable flags.
    uint8_t calibrate = 0;
    if (r.Flag("Calibration", "CALIBRATE_EN_FLAG0", 0)) calibrate |= 1;
    if (r.Flag("Calibration", "CALIBRATE_EN_FLAG1", 0)) calibrate |= 2;
    info.SetU8(pinfo::kCalibrateFlags, calibrate);
    // A full load always resets commType to INIT_VALUE, whatever step 10 kept.
    info.SetU8(pinfo::kCommType, r.Byte("COMMU_TYPE", "INIT_VALUE", 0));
    info.SetU8(pinfo::kByte30, 0);
    // The load steps become erase (except on series 3), program and verify, with blank check off.
    info.SetBits(pinfo::kModeFlags, pinfo::kStepErase, chip.SERIES != 3);
    info.SetBits(pinfo::kModeFlags, pinfo::kStepBlank, false);
    info.SetBits(pinfo::kModeFlags, pinfo::kStepProgram | pinfo::kStepVerify, true);
    info.SetBits(pinfo::kModeFlags, pinfo::kOsCalibration, r.Flag("OS", "Enable", 0));
    // The map is rebuilt after the mode flags and romSize are final.
    BuildSectorMap(info);
    info.SetBits(pinfo::kSerialFlags, pinfo::kSnEnable, r.Flag("SN_ID", "SN_Enable", 0));
    info.SetBits(pinfo::kSerialFlags, pinfo::kSnIncMode, r.Flag("SN_ID", "SN_IncMode", 0));
    info.SetBits(pinfo::kSerialFlags, pinfo::kIdEnable, r.Flag("SN_ID", "ID_Enable", 0));
    info.SetBits(pinfo::kSerialFlags, pinfo::kIdIncMode, r.Flag("SN_ID", "ID_IncMode", 0));
    info.SetU16(pinfo::kSnStep, r.Word("SN_ID", "SN_STEP", 0));
    info.SetU16(pinfo::kIdStep, r.Word("SN_ID", "ID_STEP", 0));
    // Keys are "0x0000" upward, with 0 for a missing key. This overwrites the whole option image,
    // so the ISP protection and RVCFG bytes are applied again afterwards.
    for (int i = 0; i < static_cast<int>(kFlashOptionImageSize); ++i) {
        images.optionImage[static_cast<size_t>(i)] =
            r.Byte("OPTION_INIT_VALUE", Indexed("0x%04X", i), 0);
    }
    if (burnMode == 2) ApplyIspProtectionDefaults(chip, request.chipName, images);
    // This is an exact name match, unlike the substring match in ApplyIspProtectionDefaults.
    if (request.chipName == "ZF102" || request.chipName == "ZF103") {
        images.optionImage[0x88] |= 0x10;
    }
    LoadRvcfg(r, burnMode, chip, images);
    // Run again because commType was reset above.
    SelectTck(chip, info);
    info.SetU8(pinfo::kOfflineFlags, 0);
    info.SetU8(pinfo::kPowerSelect, r.Byte("PowerSelect", "Value", 2));
    info.SetU8(pinfo::kPowerDownTime, r.Byte(kEepromSection, "PowerDownTime", 2));
    // Summed after the power and TCK writes above, so the stored sum matches those bytes.
    UpdateEepromInfoSum(info);
    // The second copy has its own size limit, zero fill and report key, separate from the first
    // copy's 0xFF fill.
    const std::string name2 = name.substr(0, pinfo::kChipName2Size);
    if (name2.size() < name.size()) {
        r.Report("chip name 2", "The chip name is longer than " +
                                    std::to_string(pinfo::kChipName2Size) +
                                    " characters; its second copy is cut.");
    }
    info.SetU8(pinfo::kNameLength2, static_cast<uint8_t>(name2.size()));
    std::fill_n(&info.bytes[pinfo::kChipName2], pinfo::kChipName2Size, 0);
    StoreName(info, pinfo::kChipName2, name2);
}

}  // namespace qk
