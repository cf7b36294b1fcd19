#pragma once

// The ARM project file: the chip state in one plain image, scrambled with a random mask whose
// 16 bytes lead the file in disguised form. Older layouts (format versions 0 to 2) still load.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arm/arm_chip_state.h"

namespace qk {

namespace aproject {
inline constexpr size_t kMaskSize = 16;
inline constexpr size_t kLimitStamp = 0;
inline constexpr size_t kChipRecord = 1024;
inline constexpr size_t kOptionImage = 4096;
inline constexpr size_t kLayoutBlock = 5120;
inline constexpr size_t kIdTable = 9216;
inline constexpr size_t kCountTable = 13312;
inline constexpr size_t kConfigBlock = 14336;
inline constexpr size_t kCodeImage = 15360;
inline constexpr size_t kOldCodeImage = 9216;  // format version 0
inline constexpr size_t kPlainSize = kCodeImage + kArmCodeImageSize;  // 2112512
inline constexpr size_t kFileSize = kPlainSize + kMaskSize;           // 2112528
inline constexpr uint32_t kOldCodeSize = 0x100000;
}  // namespace aproject

// How the mask is disguised in the file: mask bytes 1..7 plus `addend1`, bytes 8..15 minus
// `addend2` (mod 256), byte 0 as it is. A drawn mask byte 0 below 2 becomes `firstByte`.
struct ArmProjectScramble {
    uint8_t addend1 = 0x3B;
    uint8_t addend2 = 0x71;
    uint8_t firstByte = 0x5C;
};

using ArmProjectMask = std::array<uint8_t, aproject::kMaskSize>;

// A fresh random mask (byte 0 at least 2 once the file is written).
ArmProjectMask NewArmProjectMask();

// The plain image of a chip state in file order, with room reserved for the mask header.
std::vector<uint8_t> BuildArmProjectImage(const ArmImages& images);
// Mask header and scrambled image, made in the plain image's own memory.
std::vector<uint8_t> ScrambleArmProject(std::vector<uint8_t> plain, ArmProjectMask mask,
                                        const ArmProjectScramble& scramble);

// What a project file holds, after its checks.
struct ArmProject {
    uint8_t version = 0;
    std::string model;
    std::vector<uint8_t> plain;  // unscrambled, kPlainSize bytes (short versions padded 0xFF)
};

// Why a file was refused.
enum class ArmProjectError { None, Size, Unscrambled, Model };

// Unscrambles and checks a whole project file: its size for the format version it declares, its
// scrambled form and a model name that contains "QK" and can name a description. Nothing of
// the caller's state is touched.
// The file is unscrambled in its own memory.
ArmProjectError ParseArmProject(std::vector<uint8_t> file, const ArmProjectScramble& scramble,
                                ArmProject& project);

// Copies a checked project into the chip state as its format version lays it out. Returns the
// number of code bytes copied.
uint32_t ApplyArmProject(const ArmProject& project, ArmImages& images);

}  // namespace qk
