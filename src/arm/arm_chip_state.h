#pragma once

// The ARM chip state: the byte blocks a description fills, a project file stores and a download
// sends (chip record, option image, layout block, images and tables), with their offsets, and
// the burner fields read from the description. RISC-V reuses the same state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qk {

// Chip record (3072 bytes): offsets are part of the project file and of the download.
namespace arec {
inline constexpr size_t kSize = 3072;
inline constexpr size_t kModelName = 0;
inline constexpr size_t kModelNameMax = 18;
inline constexpr size_t kNameLength = 18;
inline constexpr size_t kRomSize = 19;  // big-endian
inline constexpr size_t kSerial = 24;
inline constexpr size_t kSupply = 30;  // 0 = 3.3 V, 1 = 5.0 V
inline constexpr size_t kEraseType = 35;
inline constexpr size_t kFormatVersion = 36;
inline constexpr size_t kAutoOffline = 38;
inline constexpr size_t kRecordCrc = 39;  // little-endian
inline constexpr size_t kRunFlags = 50;   // bit 7: power on and run after programming
inline constexpr size_t kRecordFlags = 53;  // bit 1 burn limit, bit 2 rolling code, bit 3 step down
inline constexpr size_t kPassword = 54;
inline constexpr size_t kPasswordSize = 3;
inline constexpr size_t kRollAddress = 57;
inline constexpr size_t kRollCode = 61;  // eight bytes, byte 68 shown first
inline constexpr size_t kRollCodeSize = 8;
inline constexpr size_t kRollStep = 69;  // little-endian, 16 bit
inline constexpr size_t kSteps = 71;
inline constexpr size_t kDownloadLimit = 72;
inline constexpr size_t kBurnLimit = 73;  // big-endian, 32 bit
inline constexpr size_t kWordOptions = 80;   // bit 0: options are written word by word
inline constexpr size_t kOptionOffsets = 81;  // 15 offsets
inline constexpr size_t kOptionOffsetCount = 15;
inline constexpr size_t kDelayTime = 96;
inline constexpr size_t kProjectMode = 98;
inline constexpr size_t kResetType = 99;
inline constexpr size_t kEraseMapSmall = 150;
inline constexpr size_t kEraseMapSmallSize = 128;
inline constexpr size_t kUidCount = 284;
inline constexpr size_t kUids = 285;
inline constexpr size_t kMaxUids = 20;
inline constexpr size_t kUidSize = 12;
inline constexpr size_t kEraseMapLarge = 528;
inline constexpr size_t kEraseMapLargeSize = 512;

inline constexpr uint8_t kFlagBurnLimit = 0x02;
inline constexpr uint8_t kFlagRollCode = 0x04;
inline constexpr uint8_t kFlagRollDown = 0x08;
inline constexpr uint8_t kStepErase = 0x01;
inline constexpr uint8_t kStepProgram = 0x04;
inline constexpr uint8_t kStepOption = 0x20;
inline constexpr uint8_t kEraseNone = 0;
inline constexpr uint8_t kEraseSectors = 1;
inline constexpr uint8_t kEraseWhole = 2;
inline constexpr uint8_t kCurrentVersion = 3;
inline constexpr uint8_t kAutoOfflineOn = 3;
}  // namespace arec

// Layout block (4096 bytes), all values little-endian.
namespace alayout {
inline constexpr size_t kSize = 4096;
inline constexpr size_t kOptionCrc = 1024;
inline constexpr size_t kCodeStart = 3584;
inline constexpr size_t kSectorSize = 3588;
inline constexpr size_t kOptionAddress = 3592;
inline constexpr size_t kOptionSize = 3596;  // 16 bit
inline constexpr size_t kCodeSize = 3598;
inline constexpr size_t kLayoutCrc = 3602;
inline constexpr size_t kRecordCrc = 3604;
}  // namespace alayout

// The instrument's project storage after a download.
namespace astore {
inline constexpr uint32_t kChipRecord = 0;
inline constexpr uint32_t kOptionImage = 3072;
inline constexpr uint32_t kLayoutBlock = 4096;
inline constexpr uint32_t kPageCrcs = 8192;
inline constexpr uint32_t kCountTable = 0x1CC00;
inline constexpr uint32_t kIdTable = 0x1D000;
inline constexpr uint32_t kCodeImage = 0x20000;
}  // namespace astore

inline constexpr uint32_t kArmCodeImageSize = 0x200000;
inline constexpr uint32_t kArmExternImageSize = 0x2000000;
inline constexpr size_t kArmOptionImageSize = 1024;
inline constexpr size_t kArmPageCrcSize = 4096;
inline constexpr size_t kArmLimitStampSize = 1024;
inline constexpr size_t kArmCountTableSize = 1024;
inline constexpr size_t kArmIdTableSize = 4096;
inline constexpr size_t kArmConfigBlockSize = 1024;
inline constexpr size_t kArmConfigFamily = 96;  // configBlock byte holding the family code
inline constexpr uint32_t kArmDefaultCodeStart = 0x08000000;
inline constexpr uint32_t kArmDefaultOptionStart = 0x1FFFF800;
inline constexpr uint32_t kArmDefaultSectorSize = 1024;
inline constexpr uint32_t kArmLargeRom = 0x100000;  // above it the large erase bitmap is used
inline constexpr size_t kArmOptionCount = 43;
inline constexpr size_t kArmWriteProtectFirst = 43;  // option image bytes 43..46

// Named option model: option index -> key name. Index 38 and 40 are the same name.
extern const std::array<const char*, kArmOptionCount> kArmOptionNames;
// The label an option shows: its key name, except that the two "Boot from(H)" entries say which
// boot address they belong to.
const char* ArmOptionLabel(size_t index);

// Little-endian and big-endian helpers over a byte block.
inline uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
           (uint32_t{b[at + 3]} << 24);
}
inline uint16_t Le16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline void PutLe32(std::span<uint8_t> b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe16(std::span<uint8_t> b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The byte blocks and images of one ARM chip set-up.
struct ArmImages {
    std::array<uint8_t, arec::kSize> chipRecord{};
    std::array<uint8_t, kArmOptionImageSize> optionImage{};
    std::array<uint8_t, alayout::kSize> layoutBlock{};
    std::array<uint8_t, kArmPageCrcSize> pageCrcTable{};
    std::array<uint8_t, kArmLimitStampSize> limitStamp{};
    std::array<uint8_t, kArmCountTableSize> downloadCountTable{};
    std::array<uint8_t, kArmIdTableSize> downloadIdTable{};
    std::array<uint8_t, kArmConfigBlockSize> configBlock{};
    std::vector<uint8_t> codeImage = std::vector<uint8_t>(kArmCodeImageSize, 0xFF);
    std::vector<uint8_t> readBackImage = std::vector<uint8_t>(kArmCodeImageSize, 0xFF);
    // The external flash image (up to kArmExternImageSize); allocated by the first load.
    std::vector<uint8_t> externImage;

    uint32_t CodeStart() const { return Le32(layoutBlock, alayout::kCodeStart); }
    uint32_t LayoutSectorSize() const { return Le32(layoutBlock, alayout::kSectorSize); }
    // The sector size the erase bitmaps use: 1024 when the stored value is 0 or has bit 31 set.
    uint32_t EraseSectorSize() const;
    uint32_t OptionAddress() const { return Le32(layoutBlock, alayout::kOptionAddress); }
    uint16_t OptionSize() const { return Le16(layoutBlock, alayout::kOptionSize); }
    uint32_t CodeSize() const { return Le32(layoutBlock, alayout::kCodeSize); }
    void SetCodeSize(uint32_t size) { PutLe32(layoutBlock, alayout::kCodeSize, size); }
    uint32_t RecordRomSize() const;
    uint8_t Steps() const { return chipRecord[arec::kSteps]; }
    bool Step(uint8_t bit) const { return (chipRecord[arec::kSteps] & bit) != 0; }
    // The erase bitmap in use for a ROM size (small up to 1 MB, else large).
    std::span<uint8_t> EraseMap(uint32_t romSize);
};

// Burner fields taken from the description.
struct ArmChipParams {
    uint8_t regionAlgorithm = 0;
    uint8_t vddType = 0;
    uint8_t deviceType = 0;
    int32_t externEnable = 0;
    uint32_t externBase = 0;
    uint32_t externSize = 0;
    int32_t unitSize = 1;
    uint8_t writeProBlock = 0;
    uint32_t sectorSize = 0;
    std::array<uint8_t, kArmOptionCount> optionEnable{};
    // The user confirmed the chip settings (the chip-setting page's OK, a loaded project).
    bool configured = false;

    // Named options (0), generic rows with a write-protect bit list (1) or address ranges (4).
    // A chip with any other value has no option bytes the tool knows how to build.
    bool HasOptionModel() const {
        return regionAlgorithm == 0 || regionAlgorithm == 1 || regionAlgorithm == 4;
    }
};

// A chip model name usable as a description file name: no folders, no leading dot.
bool IsArmDescriptionName(const std::string& name);

}  // namespace qk
