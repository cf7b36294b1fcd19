#pragma once

// The OTP/MTP chip image and its companion blocks. The byte offsets below are a file and wire
// format: the blocks go unchanged into burn-project files and into the instrument's storage.
// All multi-byte fields are little-endian unless a comment says otherwise.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qk {

namespace otple {
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace otple

// Offsets inside HEAD (64 bytes; bytes 0-31 and 32-63 are stored apart in project files).
namespace head {
inline constexpr size_t kSize = 64;
inline constexpr size_t kHalf = 32;
inline constexpr size_t kFlags = 0;
inline constexpr size_t kFileVersion = 1;
inline constexpr size_t kCodeWords = 2;    // u16
inline constexpr size_t kProgramLimit = 4;  // u32
inline constexpr size_t kChipName = 8;      // 8 bytes, NUL-padded
inline constexpr size_t kChipNameSize = 8;
inline constexpr size_t kOption = 16;      // 16 x u16, option word k at chip address base + k
inline constexpr size_t kOptionUsed = 48;  // u16, bit k: option word k is programmed
inline constexpr size_t kProgramStart = 50;
inline constexpr size_t kProgramLength = 52;
inline constexpr size_t kCalibTypeHigh = 54;
inline constexpr size_t kChipId2 = 58;
inline constexpr size_t kChipId2Addr = 59;  // u16
inline constexpr size_t kChipId = 61;
inline constexpr size_t kChipIdAddr = 62;  // u16
inline constexpr size_t kOptionWords = 16;

// Bits of the flags byte.
inline constexpr uint8_t kFlagCalibrate = 0x01;
inline constexpr uint8_t kFlagProgram = 0x02;
inline constexpr uint8_t kFlagBlank = 0x04;
inline constexpr uint8_t kFlagOption = 0x08;
inline constexpr uint8_t kFlagAutoOffline = 0x10;
inline constexpr uint8_t kFlagRolling = 0x20;
inline constexpr uint8_t kFlagsFullLoad = 0xC3;
inline constexpr uint8_t kFlagOldVersion = 0x80;
}  // namespace head

// The CaliBrate header: item count, enable bitmap, low type bits, voltage bitmap.
namespace calib {
inline constexpr size_t kSize = 4;
inline constexpr size_t kCount = 0;
inline constexpr size_t kEnable = 1;
inline constexpr size_t kTypeLow = 2;
inline constexpr size_t kVoltage = 3;
inline constexpr size_t kMaxItems = 8;
// The part of an item that goes into files and to the instrument.
inline constexpr size_t kItemSize = 12;
inline constexpr size_t kRul = 0;  // u32
inline constexpr size_t kMin = 4;  // u16
inline constexpr size_t kMax = 6;  // u16
inline constexpr size_t kLowerMin = 8;
inline constexpr size_t kLowerMax = 9;
inline constexpr size_t kUpperMin = 10;
inline constexpr size_t kUpperMax = 11;
}  // namespace calib

// MTP parameter block (16 bytes).
namespace mparam {
inline constexpr size_t kSize = 16;
inline constexpr size_t kEepromSize = 0;   // u16
inline constexpr size_t kOldPassword = 2;  // u16
inline constexpr size_t kSerialStart = 4;  // u16, high byte first
inline constexpr size_t kTableFlag0 = 6;   // 0 with byte 7 >= 1: a configuration table
inline constexpr size_t kTableFlag1 = 7;
inline constexpr size_t kCrcAddress = 8;  // u16
inline constexpr size_t kModel = 10;
inline constexpr size_t kSend = 11;
inline constexpr size_t kInitVdd = 12;
inline constexpr size_t kOldPassword2 = 13;  // u16
inline constexpr size_t kWire = 15;
}  // namespace mparam

inline constexpr size_t kOtpCodeBytes = 0x10000;
inline constexpr size_t kOpenShortSize = 10;
inline constexpr size_t kRolCodeSize = 34;
inline constexpr size_t kCifSize = 2048;
inline constexpr size_t kUidSize = 12;
inline constexpr size_t kMtpEepromImage = 2048;
inline constexpr size_t kMtpTableRows = 32;
inline constexpr size_t kMtpTableWords = 8;
inline constexpr size_t kMtpTableSize = kMtpTableRows * kMtpTableWords * 2;
inline constexpr size_t kExternFlashSize = 1024;
inline constexpr size_t kExternFlashFlag = 1021;
inline constexpr size_t kExternFlashCrc = 1022;
inline constexpr uint16_t kOptionBase = 0x2000;
inline constexpr uint16_t kOptionBaseZc101 = 0x4000;

// A word of a code file that is the erased word of a 14- or 16-bit chip (0x3FFF, 0xFFFF) stands
// for this chip's blank word when it has every bit of it set: a 14-bit chip takes 0xFFFF as its
// blank 0x3FFF, while on a 16-bit chip 0x3FFF is a program word like any other and is kept.
inline uint16_t ErasedFormToBlank(uint16_t word, uint16_t blank) {
    const bool erasedForm = word == 0x3FFF || word == 0xFFFF;
    return erasedForm && (word & blank) == blank ? blank : word;
}

struct CalibrateItem {
    std::array<uint8_t, calib::kItemSize> bytes{};
    bool enable = false;
    std::string name = "NA";
};

// Everything a burn project holds, besides what the description alone gives.
struct OtpImages {
    std::array<uint8_t, head::kSize> HEAD{};
    std::vector<uint8_t> CODE = std::vector<uint8_t>(kOtpCodeBytes, 0);
    std::array<uint8_t, calib::kSize> CaliBrate{};
    std::array<CalibrateItem, calib::kMaxItems> CalibrateInfo{};
    std::array<uint8_t, kOpenShortSize> OpenShort{};
    std::array<uint8_t, kRolCodeSize> RolCode{};
    std::array<uint8_t, kCifSize> cifImage{};
    // Burn restrictions.
    uint32_t stamp = 0;
    std::array<uint8_t, 4> filePassword{};
    std::vector<std::array<uint8_t, kUidSize>> WR_ID;
    uint8_t downloadLimit = 0;
    // MTP only.
    std::array<uint8_t, mparam::kSize> mtpParam{};
    std::array<uint8_t, kMtpEepromImage> eeprom{};
    std::array<uint8_t, kMtpTableSize> configTable{};
    std::array<uint8_t, kMtpTableRows> rowBitmaps{};
    std::array<uint8_t, kExternFlashSize> externFlash{};

    uint8_t Flags() const { return HEAD[head::kFlags]; }
    uint8_t FileVersion() const { return HEAD[head::kFileVersion]; }
    uint16_t CodeWords() const { return otple::Get16(&HEAD[head::kCodeWords]); }
    // Byte count of the program; a chip of 0x8000 words has 0x10000 bytes, so it is counted
    // wider than the word count.
    uint32_t CodeBytes() const { return 2u * CodeWords(); }
    uint32_t ProgramLimit() const { return otple::Get32(&HEAD[head::kProgramLimit]); }
    uint16_t Option(size_t k) const { return otple::Get16(&HEAD[head::kOption + 2 * k]); }
    void SetOption(size_t k, uint16_t v) { otple::Put16(&HEAD[head::kOption + 2 * k], v); }
    uint16_t OptionUsed() const { return otple::Get16(&HEAD[head::kOptionUsed]); }
    uint16_t Word(size_t n) const { return otple::Get16(&CODE[2 * n]); }
    void SetWord(size_t n, uint16_t v) { otple::Put16(&CODE[2 * n], v); }
    size_t CalibCount() const { return CaliBrate[calib::kCount]; }
    std::string ChipNameField() const;
    // MTP: a configuration table travels with the project.
    bool HasConfigTable() const {
        return mtpParam[mparam::kTableFlag0] == 0 && mtpParam[mparam::kTableFlag1] >= 1;
    }
    bool HasExternFlash() const { return externFlash[kExternFlashFlag] >= 1; }
    // MTP serial start word address (parameter bytes 4-5, high byte first).
    uint16_t SerialStart() const {
        return static_cast<uint16_t>((mtpParam[mparam::kSerialStart] << 8) |
                                     mtpParam[mparam::kSerialStart + 1]);
    }
    bool RestrictionsSet() const;
    // Clears the restriction block.
    void ClearRestrictions();
};

// The chip facts the description gives (and that the project does not carry).
struct OtpChipParams {
    uint8_t BitWidth = 14;
    std::array<uint8_t, 5> PassWord{};
    bool isZc103 = false;
    uint32_t optionCount = 0;
    std::array<uint16_t, head::kOptionWords> optionAddr{};
    uint16_t usedWords = 0;
    // MTP keys.
    bool isMtp = false;
    uint8_t Deviation = 0;
    uint32_t scArr = 0;
    uint32_t scArr2 = 0;
    uint32_t scLength = 4;
    bool iszc101 = false;
    uint32_t crcCode = 0;
    uint8_t SignatureCode = 1;
    uint8_t Model = 0;
    uint16_t eepromSize = 0;
    uint8_t SingleLine = 0;
    uint8_t HandBaudrate = 0;
    uint8_t DualBaudrate = 0;
    uint8_t ExternFlash = 0;
    uint8_t initVddValue = 0;
    bool initVddVisible = false;
    uint8_t zc102 = 0;
    uint8_t snEnableJudge = 0;

    // The erased word of the chip (option words use it on both families).
    uint16_t Blank() const;
    // The erased program word: MTP ignores `Deviation` high bits.
    uint16_t ProgramBlank() const;
    uint16_t OptionBase() const { return iszc101 ? kOptionBaseZc101 : kOptionBase; }
};

}  // namespace qk
