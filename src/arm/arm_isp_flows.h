// The two flows of ISP Mode (burn mode 2) on top of an ISP channel: programming (the ISP branch
// of AutoProgram) and reading (the ISP branch of Read). A channel is made for each flow from the
// selected Port entry and closed on every path. The ISP flows always work at 0x08000000.
#pragma once

#include <cstdint>
#include <span>

namespace qk {

class CBurner;

// Bits of the chip record's step byte the ISP programming looks at.
inline constexpr uint8_t kIspStepErase = 0x01;
inline constexpr uint8_t kIspStepProgram = 0x04;
// The most the ISP flows write or read.
inline constexpr uint32_t kIspMaxSize = 0x200000;

// Synchronise, version, erase (when `steps` has kIspStepErase), write and verify `code` in 1 KB
// pieces (when `steps` has kIspStepProgram), then Go. Progress 0..7 through the version and the
// erase, then 0..2P over P pieces of write and verify.
bool IspAutoProgram(CBurner& burner, uint8_t steps, std::span<const uint8_t> code);

// Reads `size` bytes (at most kIspMaxSize and the image) from `address` into `image`.
bool IspRead(CBurner& burner, uint32_t address, std::span<uint8_t> image, uint32_t size);

}  // namespace qk
