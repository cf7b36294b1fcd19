#pragma once

// The RISC-V project file: a plain image of the chip state in this order, scrambled with a
// random mask whose 16 bytes lead the file in disguised form (as ARM project files are).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arm/arm_project_file.h"
#include "riscv/rsicv_chip_state.h"

namespace qk {

namespace rvproject {
inline constexpr size_t kLimitStamp = 0;
inline constexpr size_t kChipRecord = 1024;
inline constexpr size_t kOptionImage = 4096;
inline constexpr size_t kLayoutBlock = 5120;
inline constexpr size_t kBootLoader = 8704;
inline constexpr size_t kIdTable = 9216;
inline constexpr size_t kCountTable = 13312;
inline constexpr size_t kConfigBlock = 14336;
inline constexpr size_t kCodeImage = 15360;
inline constexpr size_t kPlainSize = kCodeImage + kRsicvCodeSize;  // 1063936
inline constexpr size_t kFileSize = kPlainSize + aproject::kMaskSize;
}  // namespace rvproject

struct RsicvProject {
    std::string model;
    std::vector<uint8_t> plain;  // unscrambled, kPlainSize bytes
};

enum class RsicvProjectError { None, Size, Unscrambled, Model, RecordSizes, BootLoaderCrc };

std::vector<uint8_t> BuildRsicvProjectImage(const ArmImages& images,
                                            std::span<const uint8_t, kRsicvBootLoaderSize> boot);
// Unscrambles and checks a whole file: its size, its scrambled form, a model name that can name
// a description, record sizes that fit the images they count (code, boot loader, test images),
// and the boot loader's checksum against the record's. Touches nothing else.
RsicvProjectError ParseRsicvProject(std::span<const uint8_t> file,
                                    const ArmProjectScramble& scramble, RsicvProject& project);
void ApplyRsicvProject(const RsicvProject& project, ArmImages& images,
                       std::span<uint8_t, kRsicvBootLoaderSize> boot);

}  // namespace qk
