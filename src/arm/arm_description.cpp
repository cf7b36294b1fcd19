/*
 * Reads an ARM chip description, an INI file at root/folder/model.ini, into the chip record,
 * layout block, option image, config block and burner parameters. It also provides the option
 * labels and the erase-map helpers. OpenArmDescription checks the model name before touching the
 * file system and otherwise opens an empty in-memory text. ReadArmDescription then fills the
 * fields, writing the supply, steps, family code and initial option values only when readVdd is
 * set. ReadArmLayoutKeys refreshes only the code start and sector size.
 */
#include "arm/arm_description.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace qk {

// Each position is both an option image byte index and the INI key for it, so entries 38 and 40
// read the same OPTION_EN and OPTION_INIT value.
const std::array<const char*, kArmOptionCount> kArmOptionNames = {
    "ReadProtection", "BORLevel0",     "BORLevel1",           "IWDG_STOP",     "IWDG_STDBY",
    "nBoot0",         "Check32",       "WWDG_SW",             "IWDG_ULP",      "nBoot1",
    "BOOT1",          "nSRAM_Parity",  "FZ_IWDG_STOP",        "nDBOOT",        "nBFB2",
    "SRAM2_RST",      "FZ_IWDG_STDBY", "nDBANK",              "nBOOT_SEL",     "SRAM2_PE",
    "PCROP_RDP",      "DB1M",          "DUALBANK",            "nRST_SHDW",     "nBoot0_SW_Cfg",
    "IRHEN",          "BOREN",         "nRST_STOP",           "nSWBOOT0",      "WDG_SW",
    "nRST_STDBY",     "VDDA_Monitor",  "SDADC12_VDD_Monitor", "NRST_MODE",     "SEC_SIZE",
    "SEC_SIZE2",      "BOOT_LOCK",     "BOOT_ADD0(H)",        "Boot from(H)",  "BOOT_ADD1(H)",
    "Boot from(H)",   "Data 0(H)",     "Data 1(H)",
};

const char* ArmOptionLabel(size_t index) {
    if (index == 38) return "Boot from BOOT_ADD0(H)";
    if (index == 40) return "Boot from BOOT_ADD1(H)";
    // Out-of-range indexes get an empty label.
    return index < kArmOptionNames.size() ? kArmOptionNames[index] : "";
}

uint32_t ArmImages::EraseSectorSize() const {
    const uint32_t size = LayoutSectorSize();
    // For example, a stored 0x80000400 gives 1024, and a stored 4096 stays 4096.
    return (size == 0 || (size & 0x80000000u) != 0) ? kArmDefaultSectorSize : size;
}

uint32_t ArmImages::RecordRomSize() const {
    // Record bytes 19 to 22 are read high byte first; 00 01 00 00 gives 0x10000, or 64 KB.
    return (uint32_t{chipRecord[arec::kRomSize]} << 24) |
           (uint32_t{chipRecord[arec::kRomSize + 1]} << 16) |
           (uint32_t{chipRecord[arec::kRomSize + 2]} << 8) | chipRecord[arec::kRomSize + 3];
}

std::span<uint8_t> ArmImages::EraseMap(uint32_t romSize) {
    // Exactly 1 MB still uses the 128-byte map at 150; anything larger uses the 512-byte map at
    // 528.
    if (romSize <= kArmLargeRom) {
        return std::span<uint8_t>(chipRecord).subspan(arec::kEraseMapSmall,
                                                      arec::kEraseMapSmallSize);
    }
    return std::span<uint8_t>(chipRecord).subspan(arec::kEraseMapLarge, arec::kEraseMapLargeSize);
}

bool IsArmDescriptionName(const std::string& name) {
    // Rejecting slashes, backslashes, colons, control characters and a leading dot (so also "."
    // and "..") keeps model + ".ini" a single file name inside the folder.
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

std::string ArmDescriptionPath(const std::string& root, const std::string& model) {
    // Always uses the ARM folder, whereas the exists and open helpers take the folder as an
    // argument.
    return (std::filesystem::path(root) / "ARM" / (model + ".ini")).string();
}

bool ArmDescriptionExists(const std::string& root, const std::string& model,
                          const std::string& folder) {
    std::error_code ec;
    // The error_code overload turns a file-system error into false instead of an exception.
    return !root.empty() && IsArmDescriptionName(model) &&
           std::filesystem::is_regular_file(std::filesystem::path(root) / folder / (model + ".ini"),
                                            ec);
}

bool OpenArmDescription(CIniFile& ini, const std::string& root, const std::string& model,
                        const std::string& folder) {
    if (ArmDescriptionExists(root, model, folder)) {
        return ini.OpenDescription(
            (std::filesystem::path(root) / folder / (model + ".ini")).string());
    }
    // An empty, in-memory description: the reader must never create a file of that name.
    ini.OpenText(std::string());
    // False tells the caller the description was missing, while later reads fall back to their
    // defaults.
    return false;
}

namespace {

// Keeps only the low 8 bits: 300 becomes 44 and -1 becomes 255.
uint8_t Byte(int32_t value) { return static_cast<uint8_t>(value); }

}  // namespace

// Writes the same two layout fields, with the same defaults, as ReadArmDescription.
void ReadArmLayoutKeys(CCustomIniFile& ini, ArmImages& images) {
    PutLe32(images.layoutBlock, alayout::kCodeStart,
            static_cast<uint32_t>(ini.GetInt("ROM", "CodeStartAddr", kArmDefaultCodeStart)));
    PutLe32(images.layoutBlock, alayout::kSectorSize,
            static_cast<uint32_t>(ini.GetInt("SECTOR", "SIZE", kArmDefaultSectorSize)));
}

void ReadArmDescription(CCustomIniFile& ini, bool readVdd, size_t nameLength, uint8_t familyCode,
                        ArmImages& images, ArmChipParams& params, uint32_t& romSize) {
    const IniReadHold hold(ini);
    auto& record = images.chipRecord;
    auto& layout = images.layoutBlock;
    record[arec::kNameLength] = Byte(static_cast<int32_t>(nameLength));

    params.regionAlgorithm = Byte(ini.GetInt("MCU", "RegionAlgorithmSelection", 0));
    params.vddType = Byte(ini.GetInt("MCU", "VddType", 0));
    params.deviceType = Byte(ini.GetInt("MCU", "DeviceType", 0));
    params.externEnable = ini.GetInt("EXTERNFLASH", "ENABLE", 0);
    params.externBase = static_cast<uint32_t>(ini.GetInt("EXTERNFLASH", "arr", 0));
    params.externSize = static_cast<uint32_t>(ini.GetInt("EXTERNFLASH", "SIZE", 0));
    romSize = static_cast<uint32_t>(ini.GetInt("ROM", "SIZE ", 0));
    params.unitSize = ini.GetInt("ROM", "UnitSize", 1);
    params.writeProBlock = Byte(ini.GetInt("ROM", "WriteProBlock", 0));
    PutLe32(layout, alayout::kCodeStart,
            static_cast<uint32_t>(ini.GetInt("ROM", "CodeStartAddr", kArmDefaultCodeStart)));
    // The raw value is stored in both places; EraseSectorSize later replaces 0 or a bit-31 value
    // with 1024.
    params.sectorSize = static_cast<uint32_t>(ini.GetInt("SECTOR", "SIZE", kArmDefaultSectorSize));
    PutLe32(layout, alayout::kSectorSize, params.sectorSize);
    PutLe32(layout, alayout::kOptionAddress,
            static_cast<uint32_t>(ini.GetInt("ROM", "OptionStartAddr", kArmDefaultOptionStart)));
    PutLe16(layout, alayout::kOptionSize,
            static_cast<uint16_t>(ini.GetInt("ROM", "OptionSize", 16)));
    record[arec::kSerial] = Byte(ini.GetInt("MCU", "Serial", 0));
    record[arec::kFormatVersion] = arec::kCurrentVersion;

    // Only the named-option model reads enables; other models leave optionEnable unchanged.
    if (params.regionAlgorithm == 0) {
        for (size_t i = 0; i < kArmOptionCount; ++i) {
            params.optionEnable[i] = Byte(ini.GetInt("OPTION_EN", kArmOptionNames[i], 0));
        }
    }
    record[arec::kDelayTime] = Byte(ini.GetInt("MCU", "DelayTime ", 0));
    const uint8_t wordOptions = Byte(ini.GetInt("OPTION", "ENABLE", 0)) & 0x01;
    // Only bit 0 of the record byte comes from the description; its upper seven bits are kept.
    record[arec::kWordOptions] = static_cast<uint8_t>((record[arec::kWordOptions] & 0xFE) | wordOptions);
    // When word options are off, the 15 offsets already in the record stay as they were.
    if (wordOptions != 0) {
        char key[16];
        for (size_t i = 0; i < arec::kOptionOffsetCount; ++i) {
            std::snprintf(key, sizeof key, "ADDR%zu", i);
            record[arec::kOptionOffsets + i] = Byte(ini.GetInt("OPTION", key, 0));
        }
    }
    PutLe32(record, arec::kRollAddress, static_cast<uint32_t>(ini.GetInt("ROOL", "Address", 0)));

    // Everything below is skipped when readVdd is false, so the supply, steps and option image
    // keep their current values.
    if (!readVdd) return;
    record[arec::kSupply] = Byte(ini.GetInt("MCU", "VDD", 1));
    record[arec::kAutoOffline] = arec::kAutoOfflineOn;
    // The erase, program and option steps are added to the step bits; any other step bits are left
    // as they were.
    record[arec::kSteps] |= arec::kStepErase | arec::kStepProgram | arec::kStepOption;
    images.configBlock[kArmConfigFamily] = familyCode;
    if (params.regionAlgorithm == 0) {
        for (size_t i = 0; i < kArmOptionCount; ++i) {
            images.optionImage[i] = Byte(ini.GetInt("OPTION_INIT", kArmOptionNames[i], 0));
        }
        char key[16];
        // WritePro0 to WritePro3 fill option bytes 43 to 46 and default to 255.
        for (size_t i = 0; i < 4; ++i) {
            std::snprintf(key, sizeof key, "WritePro%zu", i);
            images.optionImage[kArmWriteProtectFirst + i] =
                Byte(ini.GetInt("OPTION_INIT", key, 255));
        }
    } else if (params.regionAlgorithm == 1 || params.regionAlgorithm == 4) {
        char key[16];
        // Keys run from "0x0000" to "0x00FF" (index 26 reads "0x001A") and fill the first 256
        // option bytes; the rest of the image, and any other region model, is left untouched.
        for (size_t i = 0; i < 256; ++i) {
            std::snprintf(key, sizeof key, "0x%04zX", i);
            images.optionImage[i] = Byte(ini.GetInt("OPTION_INIT_VALUE", key, 0));
        }
    }
}

}  // namespace qk
