#pragma once

// The FLASH programming parameter block and the other fixed-size project blocks. The byte
// offsets below are a wire and file format: the block goes unchanged to the instrument before
// every online operation, into every project file and into the instrument's offline storage.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qk {

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void WriteLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offsets inside programInfo (512 bytes, little-endian fields).
namespace pinfo {
inline constexpr size_t kSize = 512;
inline constexpr size_t kCommType = 0x001;
inline constexpr size_t kNameLength = 0x003;
inline constexpr size_t kChipName = 0x004;  // 32 bytes, unused bytes 0xFF
inline constexpr size_t kChipNameSize = 32;
inline constexpr size_t kJtagChipId = 0x024;    // 4 bytes
inline constexpr size_t kChipPassword = 0x028;  // 8 bytes
inline constexpr size_t kChipPasswordSize = 8;
inline constexpr size_t kByte30 = 0x030;
inline constexpr size_t kBurnLimit = 0x034;  // u32
inline constexpr size_t kModeFlags = 0x038;
inline constexpr size_t kEraseBlankFlags = 0x039;
inline constexpr size_t kProgramVerifyFlags = 0x03A;
inline constexpr size_t kSerialFlags = 0x03B;
inline constexpr size_t kEraseTime = 0x03C;    // 4 bytes: code, data, boot, option
inline constexpr size_t kRomSize = 0x040;      // u32
inline constexpr size_t kIspSeries = 0x044;    // u16
inline constexpr size_t kIspName = 0x046;      // u16
inline constexpr size_t kAreaStart = 0x080;    // 4 x u16
inline constexpr size_t kIndSfrAddr0 = 0x088;  // 16 bytes, read as eight u16 words
inline constexpr size_t kIndSfrData0 = 0x098;  // 16 bytes, read as eight u16 words
inline constexpr size_t kEbSectorMap = 0x0A8;  // 8 bytes, bit n = 1 KiB sector n
inline constexpr size_t kPvSectorMap = 0x0B0;  // 8 bytes
inline constexpr size_t kSectorMapSize = 8;
inline constexpr size_t kEbDboFlag = 0x0C0;     // 3 bytes: data, boot, option
inline constexpr size_t kPvDboFlag = 0x0C3;     // 3 bytes
inline constexpr size_t kEbSectorSize = 0x0C6;  // 4 x u16: code, data, boot, option
inline constexpr size_t kEbSectorNum = 0x0CE;   // 4 bytes
inline constexpr size_t kPvSectorSize = 0x0D2;  // 4 x u16
inline constexpr size_t kPvSectorNum = 0x0DA;   // 4 bytes
inline constexpr size_t kSectorCrc = 0x0DE;     // 64 x u16
inline constexpr size_t kSectorCrcCount = 64;
inline constexpr size_t kDataCrc = 0x15E;          // u16
inline constexpr size_t kOptionSectorCrc = 0x17E;  // 8 x u16
inline constexpr size_t kBlankValue = 0x18E;       // 4 bytes
inline constexpr size_t kSnStep = 0x194;           // u16
inline constexpr size_t kIdStep = 0x196;           // u16
inline constexpr size_t kSnAddress = 0x198;        // u16
inline constexpr size_t kIdAddress = 0x19A;        // u16
inline constexpr size_t kSnSize = 0x19C;
inline constexpr size_t kIdSize = 0x19D;
inline constexpr size_t kSnValue = 0x19E;  // 8 bytes
inline constexpr size_t kIdValue = 0x1A6;  // 8 bytes
inline constexpr size_t kSerialSize = 8;
inline constexpr size_t kIndSfrAddr1 = 0x1AE;     // u16
inline constexpr size_t kIndSfrData1 = 0x1B0;     // u16
inline constexpr size_t kProgramInfoCrc = 0x1B2;  // u16, CRC of bytes 0x000-0x1B1
inline constexpr size_t kCodeEnd = 0x1B4;         // u32
inline constexpr size_t kEepromInfo = 0x1B8;      // 16 bytes kept in the instrument EEPROM
inline constexpr size_t kEepromInfoSize = 16;
inline constexpr size_t kFunEepromEnFlag = 0x1B9;
inline constexpr size_t kMode = 0x1BA;
inline constexpr size_t kStorageSlot = 0x1BB;
inline constexpr size_t kChipCrc = 0x1BC;  // u16
inline constexpr size_t kTck = 0x1BE;
inline constexpr size_t kPorTime = 0x1BF;
inline constexpr size_t kDackMaxCount = 0x1C0;  // u16
inline constexpr size_t kByte1C2 = 0x1C2;
inline constexpr size_t kOfflineFlags = 0x1C3;
inline constexpr size_t kPowerSelect = 0x1C4;
inline constexpr size_t kPowerDownTime = 0x1C5;
inline constexpr size_t kEepromInfoSum = 0x1C6;  // u16, sum of bytes 0x1BE-0x1C5
inline constexpr size_t kNameLength2 = 0x1C8;
inline constexpr size_t kChipName2 = 0x1C9;  // 22 bytes
inline constexpr size_t kChipName2Size = 22;
inline constexpr size_t kMcuId = 0x1DF;  // 10 bytes
inline constexpr size_t kMcuIdSize = 10;
inline constexpr size_t kByte1E9 = 0x1E9;
inline constexpr size_t kInstrumentUid = 0x1EA;  // 12 bytes
inline constexpr size_t kInstrumentUidSize = 12;
inline constexpr size_t kCalibrateFlags = 0x1F6;
inline constexpr size_t kVrefBase = 0x1F7;  // u16
inline constexpr size_t kVrefPrecision = 0x1F9;
inline constexpr size_t kIrcBase = 0x1FA;  // u16
inline constexpr size_t kIrcPrecision = 0x1FC;
inline constexpr size_t kSwdEepromTck = 0x1FD;
inline constexpr size_t kCpuFlags = 0x1FE;

// Area indexes of the four-entry tables (erase times, sector sizes, blank values ...).
inline constexpr size_t kAreaCode = 0;
inline constexpr size_t kAreaData = 1;
inline constexpr size_t kAreaBoot = 2;
inline constexpr size_t kAreaOption = 3;

// modeFlags bits.
inline constexpr uint8_t kStepErase = 0x01;
inline constexpr uint8_t kStepBlank = 0x02;
inline constexpr uint8_t kStepProgram = 0x04;
inline constexpr uint8_t kStepVerify = 0x08;
inline constexpr uint8_t kIspFirmware = 0x20;
inline constexpr uint8_t kClearChoice = 0x40;
inline constexpr uint8_t kOsCalibration = 0x80;

// eraseBlankFlags bits (E = erase, B = blank-check).
inline constexpr uint8_t kCodeE = 0x01;
inline constexpr uint8_t kDataE = 0x02;
inline constexpr uint8_t kBootE = 0x04;
inline constexpr uint8_t kOptionE = 0x08;
inline constexpr uint8_t kCodeB = 0x10;
inline constexpr uint8_t kDataB = 0x20;
inline constexpr uint8_t kBootB = 0x40;
inline constexpr uint8_t kOptionB = 0x80;

// programVerifyFlags bits (P = program, V = verify).
inline constexpr uint8_t kCodeP = 0x01;
inline constexpr uint8_t kDataP = 0x02;
inline constexpr uint8_t kBootP = 0x04;
inline constexpr uint8_t kOptionP = 0x08;
inline constexpr uint8_t kCodeV = 0x10;
inline constexpr uint8_t kDataV = 0x20;
inline constexpr uint8_t kBootV = 0x40;
inline constexpr uint8_t kOptionV = 0x80;

// serialFlags bits.
inline constexpr uint8_t kSnEnable = 0x01;
inline constexpr uint8_t kSnIncMode = 0x02;
inline constexpr uint8_t kIdEnable = 0x04;
inline constexpr uint8_t kIdIncMode = 0x08;
inline constexpr uint8_t kCodeEraseMode = 0x10;
inline constexpr uint8_t kOptionEraseMode = 0x20;
inline constexpr uint8_t kReadAck = 0x40;

// cpuFlags bits.
inline constexpr uint8_t kCpuClearIsp = 0x01;
inline constexpr uint8_t kCpuFastDownload = 0x04;
inline constexpr uint8_t kCpuModeMask = 0x18;
inline constexpr uint8_t kCpu11Cen = 0x20;
inline constexpr uint8_t kCpuSeries3 = 0x40;
inline constexpr uint8_t kCpuSpassword = 0x80;
}  // namespace pinfo

// programInfo with typed access to its fields.
class CProgramInfo {
public:
    std::array<uint8_t, pinfo::kSize> bytes{};

    uint8_t U8(size_t off) const { return bytes[off]; }
    void SetU8(size_t off, uint8_t v) { bytes[off] = v; }
    uint16_t U16(size_t off) const { return ReadLe16(&bytes[off]); }
    void SetU16(size_t off, uint16_t v) { WriteLe16(&bytes[off], v); }
    uint32_t U32(size_t off) const { return ReadLe32(&bytes[off]); }
    void SetU32(size_t off, uint32_t v) { WriteLe32(&bytes[off], v); }
    bool Has(size_t off, uint8_t mask) const { return (bytes[off] & mask) != 0; }
    void SetBits(size_t off, uint8_t mask, bool on) {
        bytes[off] = static_cast<uint8_t>(on ? (bytes[off] | mask) : (bytes[off] & ~mask));
    }
    void Clear() { bytes.fill(0); }

    uint32_t romSize() const { return U32(pinfo::kRomSize); }
    uint8_t commType() const { return U8(pinfo::kCommType); }
    uint8_t modeFlags() const { return U8(pinfo::kModeFlags); }
    uint8_t eraseBlankFlags() const { return U8(pinfo::kEraseBlankFlags); }
    uint8_t programVerifyFlags() const { return U8(pinfo::kProgramVerifyFlags); }
    uint8_t serialFlags() const { return U8(pinfo::kSerialFlags); }
    uint8_t cpuFlags() const { return U8(pinfo::kCpuFlags); }
    uint8_t powerSelect() const { return U8(pinfo::kPowerSelect); }
    // Entry i of the sixteen-byte register tables, as the operations address them.
    uint8_t IndSfrAddr0Byte(size_t i) const { return bytes[pinfo::kIndSfrAddr0 + i]; }
    uint8_t IndSfrData0Byte(size_t i) const { return bytes[pinfo::kIndSfrData0 + i]; }
    uint16_t IndSfrAddr0Word(size_t w) const { return U16(pinfo::kIndSfrAddr0 + 2 * w); }
    uint16_t IndSfrData0Word(size_t w) const { return U16(pinfo::kIndSfrData0 + 2 * w); }
    uint16_t EbSectorSize(size_t area) const { return U16(pinfo::kEbSectorSize + 2 * area); }
    uint8_t EbSectorNum(size_t area) const { return U8(pinfo::kEbSectorNum + area); }
    uint16_t PvSectorSize(size_t area) const { return U16(pinfo::kPvSectorSize + 2 * area); }
    uint8_t PvSectorNum(size_t area) const { return U8(pinfo::kPvSectorNum + area); }
    // The chip has DATA (EEPROM) work when any DATA erase/blank/program/verify bit is set.
    bool HasDataWork() const {
        return ((eraseBlankFlags() | programVerifyFlags()) & (pinfo::kDataE | pinfo::kDataB)) != 0;
    }
};

// Sizes of the other FLASH project blocks.
inline constexpr size_t kFlashCodeImageSize = 131072;
// The most CODE the instruments work on: 64 sector-map bits of 1 KiB, 16-bit target addresses.
inline constexpr uint32_t kFlashMaxRomSize = 0x10000;
inline constexpr size_t kFlashDataImageSize = 128;
inline constexpr size_t kFlashOptionImageSize = 256;
inline constexpr size_t kFlashSettingsBlockSize = 256;
inline constexpr size_t kFlashLimitBlockSize = 1206;

// Offsets inside limitBlock (download restrictions of a project).
// settingsBlock: bytes 0xFB-0xFE close the ISP firmware image (its last five bytes) and byte
// 0xFF, nonzero, makes the probe's download store that firmware instead of the project.
namespace settings {
inline constexpr size_t kIspFirmwareTail = 0xFB;
inline constexpr size_t kIspFirmwareMarker = 0xFF;
}  // namespace settings

namespace limit {
inline constexpr size_t kDownloadLimit = 0;
inline constexpr size_t kProjectIdentity = 1;  // u32
inline constexpr size_t kUidCount = 5;
inline constexpr size_t kUidList = 6;  // uidCount x 12 bytes
inline constexpr size_t kMaxUids = 100;
}  // namespace limit

// Everything a FLASH project holds: the images and blocks that go into the instrument and into
// project files, plus the running serial counters.
struct FlashImages {
    std::vector<uint8_t> codeImage = std::vector<uint8_t>(kFlashCodeImageSize, 0);
    std::array<uint8_t, kFlashDataImageSize> dataImage{};
    std::array<uint8_t, kFlashOptionImageSize> optionImage{};
    CProgramInfo programInfo;
    std::array<uint8_t, kFlashSettingsBlockSize> settingsBlock{};
    std::array<uint8_t, kFlashLimitBlockSize> limitBlock{};
    std::array<uint8_t, 4> projectPassword{};
    std::array<uint8_t, pinfo::kSerialSize> snCounter{};
    std::array<uint8_t, pinfo::kSerialSize> idCounter{};
};

// Erase/blank sector map: bit n set when 1 KiB sector n lies below romSize; only the first
// 64 KiB are mapped.
void BuildSectorMap(CProgramInfo& info);

}  // namespace qk
