/*
 * Reads a chip description INI file into the chip parameters and into the header, option,
 * calibration, package and rolling-code images, and builds description and CIF paths.
 * LoadOtpDescription always reads the width, passwords, code size, chip IDs and calibration items.
 * With full, it then resets the header, options, code blanks, package and rolling code and fills
 * them from the file. LoadOtpOptions therefore runs twice in a full load, the second time after
 * the options are set blank, so marking and initial values land on a reset header. Out-of-range
 * values are clamped and flagged in OtpDescriptionLimits for ReportOtpLimits.
 */
#include "otp/otp_description.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "burner/burner_texts.h"
#include "otp/otp_texts.h"

namespace qk {
namespace {

using otple::Put16;

// When missing, ChipID2 defaults to ChipID and its address to ChipID_Addr, so both slots match.
void ReadChipIds(CIniFile& ini, OtpImages& images) {
    const auto id = static_cast<uint8_t>(ini.GetInt("General", "ChipID", 0xFF));
    const auto idAddr = static_cast<uint16_t>(ini.GetInt("General", "ChipID_Addr", 0x200B));
    images.HEAD[head::kChipId] = id;
    Put16(&images.HEAD[head::kChipIdAddr], idAddr);
    images.HEAD[head::kChipId2] = static_cast<uint8_t>(ini.GetInt("General", "ChipID2", id));
    Put16(&images.HEAD[head::kChipId2Addr],
          static_cast<uint16_t>(ini.GetInt("General", "ChipID2_Addr", idAddr)));
}

uint8_t ReadBitWidth(CIniFile& ini) {
    // A width of 20 becomes 16, and 0 becomes 1.
    const int32_t width = ini.GetInt("ROM", "BitWidth", 14);
    // A word has 16 bits; anything else would make the blank word meaningless.
    return static_cast<uint8_t>(std::clamp(width, 1, 16));
}

// The program size in words; the code image holds at most 0x8000 of them.
uint16_t ReadCodeWords(CIniFile& ini, OtpDescriptionLimits& limits) {
    const int32_t words = ini.GetInt("ROM", "Size", 0);
    constexpr int32_t kMaxWords = static_cast<int32_t>(kOtpCodeBytes / 2);
    // The limit is flagged before clamping; negative sizes become 0.
    if (words > kMaxWords) limits.tooManyCodeWords = true;
    return static_cast<uint16_t>(std::clamp(words, 0, kMaxWords));
}

void ReadPackage(CIniFile& ini, OtpImages& images) {
    // The pin count goes little-endian into bytes 0-1 and the eight item values into bytes 2-9.
    Put16(&images.OpenShort[0], static_cast<uint16_t>(ini.GetInt("Package", "OpenShortPINS", 0)));
    char key[32];
    for (int m = 0; m < 8; ++m) {
        std::snprintf(key, sizeof key, "Item0_Val%d", m);
        images.OpenShort[2 + static_cast<size_t>(m)] =
            static_cast<uint8_t>(ini.GetInt("Package", key, 0));
    }
}

void SetBit(uint8_t& byte, unsigned bit, bool on) {
    const auto mask = static_cast<uint8_t>(1u << bit);
    byte = static_cast<uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

// Marks the option word at `address` in optionUsed; false when it lies outside the area.
bool MarkOptionUsed(OtpImages& images, uint16_t base, uint32_t address) {
    if (address < base || address >= base + head::kOptionWords) return false;
    const uint32_t k = address - base;
    // Offsets 0-7 go to the low used byte and the rest to the high byte: base 0x2000 and address
    // 0x200A set bit 2 of the high byte.
    if (k < 8) {
        images.HEAD[head::kOptionUsed] |= static_cast<uint8_t>(1u << k);
    } else {
        images.HEAD[head::kOptionUsed + 1] |= static_cast<uint8_t>(1u << (k - 8));
    }
    return true;
}

// One calibration item (ItemType 3) of section `section` as item number n.
void ReadCalibration(CIniFile& ini, const std::string& section, bool full, OtpImages& images) {
    // The item number is the running count, so items are numbered in read order; the caller checks
    // the count against kMaxItems first.
    const size_t n = images.CaliBrate[calib::kCount];
    const auto bit = static_cast<unsigned>(n);
    const int32_t type = ini.GetInt(section, "CalibreType", 0);
    const bool voltage = ini.GetInt(section, "CalibreVoltage", 0) != 0;
    // Item 0 is always enabled, whatever CalibreEnable says.
    const bool enable = n == 0 || ini.GetInt(section, "CalibreEnable", 0) != 0;
    // The enable and voltage bits change only in a full load, while the type bits always do: type
    // bit 1 goes to the header and bit 0 to CaliBrate.
    if (full) SetBit(images.CaliBrate[calib::kEnable], bit, enable);
    SetBit(images.HEAD[head::kCalibTypeHigh], bit, (type & 2) != 0);
    SetBit(images.CaliBrate[calib::kTypeLow], bit, (type & 1) != 0);
    if (full) SetBit(images.CaliBrate[calib::kVoltage], bit, voltage);
    CalibrateItem& item = images.CalibrateInfo[n];
    item.enable = enable;
    item.name = ini.GetString(section, "Name", "NA");
    otple::Put32(&item.bytes[calib::kRul], static_cast<uint32_t>(ini.GetInt(section, "Rul", 0)));
    Put16(&item.bytes[calib::kMin], static_cast<uint16_t>(ini.GetInt(section, "Min", 0)));
    Put16(&item.bytes[calib::kMax], static_cast<uint16_t>(ini.GetInt(section, "Max", 0)));
    item.bytes[calib::kLowerMin] = static_cast<uint8_t>(ini.GetInt(section, "LowerMin", 0));
    item.bytes[calib::kLowerMax] = static_cast<uint8_t>(ini.GetInt(section, "LowerMax", 0));
    item.bytes[calib::kUpperMin] = static_cast<uint8_t>(ini.GetInt(section, "UpperMin", 0));
    item.bytes[calib::kUpperMax] = static_cast<uint8_t>(ini.GetInt(section, "UpperMax", 0));
    // The count advances last, after all of item n is written.
    images.CaliBrate[calib::kCount] = static_cast<uint8_t>(n + 1);
}

void ReadMtpKeys(CIniFile& ini, OtpChipParams& p) {
    p.Deviation = static_cast<uint8_t>(ini.GetInt("ROM", "Deviation", 0));
    p.scArr = static_cast<uint32_t>(ini.GetInt("SC", "arr", 0));
    p.scArr2 = static_cast<uint32_t>(ini.GetInt("SC", "arr2", 0));
    // When missing, the password length defaults to 4 words and SignatureCode to 1.
    p.scLength = static_cast<uint32_t>(ini.GetInt("SC", "length", 4));
    p.iszc101 = ini.GetInt("SpecialChips", "iszc101", 0) != 0;
    p.crcCode = static_cast<uint32_t>(ini.GetInt("CRC", "code", 0));
    p.SignatureCode = static_cast<uint8_t>(ini.GetInt("General", "SignatureCode", 1));
    p.Model = static_cast<uint8_t>(ini.GetInt("General", "Model", 0));
    p.eepromSize = static_cast<uint16_t>(ini.GetInt("EEPROM", "size", 0));
    p.SingleLine = static_cast<uint8_t>(ini.GetInt("General", "SingleLine", 0));
    p.HandBaudrate = static_cast<uint8_t>(ini.GetInt("General", "HandBaudrate", 0));
    p.DualBaudrate = static_cast<uint8_t>(ini.GetInt("General", "DualBaudrate", 0));
    p.ExternFlash = static_cast<uint8_t>(ini.GetInt("General", "ExternFlash", 0));
    p.snEnableJudge = static_cast<uint8_t>(ini.GetInt("SN", "enableJudge", 0));
}

// The MTP part of a full load that follows the OTP steps.
void FullLoadMtp(CIniFile& ini, OtpChipParams& p, OtpImages& images) {
    images.mtpParam[mparam::kTableFlag0] = 0;
    images.mtpParam[mparam::kTableFlag1] = 1;
    p.initVddValue = static_cast<uint8_t>(ini.GetInt("InitVdd", "value", 0));
    // Visibility defaults to on only for the iszc101 model.
    p.initVddVisible = ini.GetInt("InitVdd", "isVisibility", p.iszc101 ? 1 : 0) != 0;
    p.zc102 = static_cast<uint8_t>(ini.GetInt("McuFlag", "zc102", 0));
    images.mtpParam[mparam::kInitVdd] = p.initVddValue;
    images.mtpParam[mparam::kModel] = p.Model;
    // For iszc101 the EEPROM size field in the block is left as it is, and MtpEepromBytes reads it
    // from there.
    if (!p.iszc101) Put16(&images.mtpParam[mparam::kEepromSize], p.eepromSize);
    if (p.ExternFlash != 0) images.externFlash[kExternFlashFlag] = 1;
    // RolCode[0] drives MtpSerialFileSize: Len 8 gives 11 bytes.
    images.RolCode[0] = static_cast<uint8_t>(ini.GetInt("SN", "Len", 0));
    images.RolCode[11] = static_cast<uint8_t>(ini.GetInt("SN", "Arr", 0));
    char key[40];
    for (size_t r = 0; r < kMtpTableRows; ++r) {
        std::snprintf(key, sizeof key, "optionConfiguration%zu", r);
        // These bitmaps select which table words TableCrc hashes.
        images.rowBitmaps[r] = static_cast<uint8_t>(ini.GetInt("CheckConfiguration", key, 0));
    }
}

// Right after the option words are set blank: the chip password words start cleared.
void ClearMtpPassword(const OtpChipParams& p, OtpImages& images) {
    // A zero scArr means no password words.
    if (p.scArr == 0) return;
    const uint16_t base = p.OptionBase();
    // Addresses outside the option area are skipped here; LoadOtpOptions flags them later.
    const auto clearWord = [&](uint32_t address) {
        if (address >= base && address < base + head::kOptionWords)
            images.SetOption(address - base, 0);
    };
    clearWord(p.scArr);
    Put16(&images.mtpParam[mparam::kOldPassword], 0);
    // Only an 8-long password has a second word.
    if (p.scLength == 8) {
        clearWord(p.scArr2);
        Put16(&images.mtpParam[mparam::kOldPassword2], 0);
    }
}

}  // namespace

std::filesystem::path OtpDescriptionPath(const std::filesystem::path& folder, bool mtp,
                                         const std::string& chip) {
    return folder / (mtp ? "MTP" : "OTP") / "CH_DEV" / (chip + ".dev");
}

std::filesystem::path OtpCifPath(const std::filesystem::path& folder, bool mtp,
                                 const std::string& chip) {
    return folder / (mtp ? "MTP" : "OTP") / "CIF" / (chip + ".cif");
}

std::string OtpHeadChipName(const std::string& chip) {
    std::string name = chip;
    // Every occurrence of each part is removed before truncation: "QK1234" becomes "1234".
    for (const std::string_view part : {"QK", "ZC"}) {
        for (size_t at = name.find(part); at != std::string::npos; at = name.find(part, at)) {
            name.erase(at, part.size());
        }
    }
    if (name.size() > head::kChipNameSize) name.resize(head::kChipNameSize);
    return name;
}

std::string OtpImages::ChipNameField() const {
    std::string name;
    // Reading stops at the first zero byte or at the field size.
    for (size_t i = 0; i < head::kChipNameSize && HEAD[head::kChipName + i] != 0; ++i) {
        name += static_cast<char>(HEAD[head::kChipName + i]);
    }
    return name;
}

bool OtpImages::RestrictionsSet() const {
    const bool password =
        std::any_of(filePassword.begin(), filePassword.end(), [](uint8_t b) { return b != 0; });
    // Any non-zero password byte, a WR_ID or a download limit counts.
    return password || !WR_ID.empty() || downloadLimit != 0;
}

void OtpImages::ClearRestrictions() {
    stamp = 0;
    filePassword.fill(0);
    WR_ID.clear();
    downloadLimit = 0;
}

uint16_t OtpChipParams::Blank() const {
    // BitWidth 14 gives 0xFFFF >> 2 = 0x3FFF.
    return static_cast<uint16_t>(0xFFFFu >> (16 - std::clamp<int>(BitWidth, 1, 16)));
}

uint16_t OtpChipParams::ProgramBlank() const {
    if (!isMtp) return Blank();
    // Deviation widens the shift: BitWidth 16 with Deviation 2 gives 0x3FFF, and a shift of 16
    // gives 0.
    const int shift = std::clamp(16 - static_cast<int>(BitWidth) + Deviation, 0, 16);
    return static_cast<uint16_t>(0xFFFFu >> shift);
}

void LoadOtpOptions(CIniFile& ini, bool full, OtpChipParams& params, OtpImages& images,
                    OtpDescriptionLimits& limits) {
    // A non-full pass keeps the CaliBrate bits and resets only the item count.
    if (full) images.CaliBrate.fill(0);
    for (CalibrateItem& item : images.CalibrateInfo) item.bytes.fill(0);
    images.CaliBrate[calib::kCount] = 0;

    const int32_t words = ini.GetInt("OTPOption", "OptionWords", 0);
    if (words > static_cast<int32_t>(head::kOptionWords)) limits.tooManyOptions = true;
    params.optionCount = static_cast<uint32_t>(std::clamp<int32_t>(words, 0, head::kOptionWords));
    const uint16_t base = params.isMtp ? params.OptionBase() : kOptionBase;
    char key[48];
    for (uint32_t i = 0; i < params.optionCount; ++i) {
        if (full) {
            std::snprintf(key, sizeof key, "OptAddr%u", i);
            // A missing OptAddr defaults to the base address.
            const auto address = static_cast<uint32_t>(ini.GetInt("OTPOption", key, base));
            params.optionAddr[i] = static_cast<uint16_t>(address);
            if (MarkOptionUsed(images, base, address)) {
                const uint32_t k = address - base;
                std::snprintf(key, sizeof key, "OptInitVal%u", i);
                // The same key is read twice with different defaults. The option defaults to
                // Blank() and the MTP table word to ProgramBlank(), so they differ only when the
                // key is missing.
                images.SetOption(
                    k, static_cast<uint16_t>(ini.GetInt("OTPOption", key, params.Blank())));
                if (params.isMtp) {
                    otple::Put16(
                        &images.configTable[2 * k],
                        static_cast<uint16_t>(ini.GetInt("OTPOption", key, params.ProgramBlank())));
                }
            } else {
                // An address outside the area is flagged and its initial value is not stored.
                limits.optionOutOfRange = true;
            }
        }
        std::snprintf(key, sizeof key, "OptItems%u", i);
        const int32_t items = ini.GetInt("OTPOption", key, 0);
        for (int32_t j = 0; j < items; ++j) {
            std::snprintf(key, sizeof key, "OTPOption%u_Item%d", i, j);
            const std::string section = key;
            if (ini.GetInt(section, "ItemType", 0) != 3) continue;
            // Items beyond kMaxItems are flagged and skipped, not read.
            if (images.CaliBrate[calib::kCount] >= calib::kMaxItems) {
                limits.tooManyCalibrations = true;
                continue;
            }
            ReadCalibration(ini, section, full, images);
        }
    }
    // The password words are marked as used, so they are programmed.
    if (params.isMtp && full && params.scArr != 0) {
        if (!MarkOptionUsed(images, base, params.scArr)) limits.optionOutOfRange = true;
        if (params.scLength == 8 && !MarkOptionUsed(images, base, params.scArr2)) {
            limits.optionOutOfRange = true;
        }
    }
}

void LoadOtpDescription(CIniFile& ini, const std::string& chip, bool full, OtpChipParams& params,
                        OtpImages& images, OtpDescriptionLimits& limits) {
    params.BitWidth = ReadBitWidth(ini);
    char key[32];
    for (int i = 0; i < 5; ++i) {
        std::snprintf(key, sizeof key, "PassWord%d", i);
        params.PassWord[static_cast<size_t>(i)] =
            static_cast<uint8_t>(ini.GetInt("General", key, 0));
    }
    Put16(&images.HEAD[head::kCodeWords], ReadCodeWords(ini, limits));
    // File versions up to 0x1F set the program range to the whole code.
    if ((images.FileVersion() >> 4) <= 1) {
        Put16(&images.HEAD[head::kProgramStart], 0);
        Put16(&images.HEAD[head::kProgramLength], images.CodeWords());
    }
    params.isZc103 = ini.GetInt("SpecialChips", "isZc103", 0) != 0;
    ReadChipIds(ini, images);
    if (params.isMtp) ReadMtpKeys(ini, params);
    LoadOtpOptions(ini, false, params, images, limits);
    if (!full) return;

    std::fill(images.HEAD.begin(), images.HEAD.begin() + 8, 0);
    images.HEAD[head::kFlags] = head::kFlagsFullLoad;
    images.HEAD[head::kFileVersion] =
        static_cast<uint8_t>(ini.GetInt("General", "FileVersion", 0x10));
    // Written again after the header bytes above were cleared.
    Put16(&images.HEAD[head::kCodeWords], ReadCodeWords(ini, limits));

    std::fill_n(images.HEAD.begin() + head::kChipName, head::kChipNameSize, 0);
    const std::string name = OtpHeadChipName(chip);
    std::copy(name.begin(), name.end(), images.HEAD.begin() + head::kChipName);

    // All option words start blank; the used marks and the rest of the header after them are
    // zeroed.
    for (size_t k = 0; k < head::kOptionWords; ++k) images.SetOption(k, params.Blank());
    std::fill(images.HEAD.begin() + head::kOptionUsed, images.HEAD.end(), 0);
    Put16(&images.HEAD[head::kProgramLength], images.CodeWords());
    if (params.isMtp) ClearMtpPassword(params, images);
    // The chip IDs are written again after the header resets above.
    ReadChipIds(ini, images);

    const uint16_t blank = params.ProgramBlank();
    // Code words already loaded are normalized to the program blank.
    for (size_t n = 0; n < images.CodeWords(); ++n) {
        images.SetWord(n, ErasedFormToBlank(images.Word(n), blank));
    }
    LoadOtpOptions(ini, true, params, images, limits);
    ReadPackage(ini, images);

    // The rolling code is reset with bytes 2 and 5 set to 1.
    images.RolCode.fill(0);
    images.RolCode[2] = 1;
    images.RolCode[5] = 1;
    otple::Put32(&images.HEAD[head::kProgramLimit], 0);
    images.ClearRestrictions();
    // Runs last, so its SN values overwrite RolCode bytes 0 and 11 from the reset above.
    if (params.isMtp) FullLoadMtp(ini, params, images);
}

bool ReloadOtpDescription(const std::filesystem::path& file, OtpChipParams& params,
                          OtpImages& images, OtpDescriptionLimits& limits) {
    std::error_code ec;
    // A missing path or a directory returns false and leaves everything unchanged.
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    CIniFile ini(file.string());
    params.BitWidth = ReadBitWidth(ini);
    ReadChipIds(ini, images);
    // Little-endian 0x03FF marks option words 0-9 as used.
    Put16(&images.HEAD[head::kOptionUsed], 0x03FF);
    Put16(&images.HEAD[head::kProgramStart], 0);
    LoadOtpOptions(ini, false, params, images, limits);
    ReadPackage(ini, images);
    return true;
}

bool LoadOtpCif(const std::filesystem::path& file, std::array<uint8_t, kCifSize>& image) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::array<uint8_t, kCifSize> bytes{};
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short file is rejected, and image keeps its old contents.
    if (static_cast<size_t>(in.gcount()) != bytes.size()) return false;
    image = bytes;
    return true;
}

void ReportOtpLimits(const OtpDescriptionLimits& limits, uint16_t langId, const MessageSink& sink) {
    // With an empty sink nothing is reported; otherwise each set flag sends one message, in a
    // fixed order.
    if (!sink) return;
    if (limits.tooManyOptions) sink(Pick(otext::kTooManyOptions, langId));
    if (limits.optionOutOfRange) sink(Pick(otext::kOptionOutOfRange, langId));
    if (limits.tooManyCalibrations) sink(Pick(otext::kTooManyCalibrations, langId));
    if (limits.tooManyCodeWords) sink(Pick(otext::kTooManyCodeWords, langId));
}

}  // namespace qk
