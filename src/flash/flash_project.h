#pragma once

// The FLASH project file. Its payload is, in this order: programInfo (512 bytes), a 256-byte
// block that is zero except for the barcode settings at 0x62-0x64, optionImage (256 bytes),
// romSize bytes of codeImage, the 128-byte dataImage when the chip has DATA work, the 6-byte
// restriction header with its UIDs when a download limit, a UID list or a password is set, and
// the 4-byte project password when one is set. The reader infers the optional parts from the
// flags in programInfo, then from the length.
//
// Files are written scrambled: a 16-byte header that carries the key, then the payload XOR-ed
// with the key (payload byte j with key byte j mod 16). A file whose first byte is 0 or 1 is a
// plain payload (programInfo byte 0 is always 0); the scrambled form keeps key byte 0 above 1.
// The scrambling only keeps the contents from being read at a glance; it protects nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "flash/program_info.h"

namespace qk {

namespace fproject {
inline constexpr size_t kProgramInfo = 0x000;
inline constexpr size_t kSettings = 0x200;  // 256 bytes
inline constexpr size_t kOptionImage = 0x300;
inline constexpr size_t kCodeImage = 0x400;
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kRestrictionHeader = 6;
inline constexpr size_t kUidSize = 12;
inline constexpr size_t kPasswordSize = 4;
// settingsBlock bytes kept in the payload at kSettings + the same offset.
inline constexpr size_t kBarcodeFirst = 0x62;
inline constexpr size_t kBarcodeSize = 3;
// The longest payload: everything present with 100 UIDs and the largest code image.
inline constexpr size_t kMaxPayload =
    kCodeImage + kFlashCodeImageSize + kFlashDataImageSize + kFlashLimitBlockSize + kPasswordSize;
inline constexpr size_t kMaxFile = kHeaderSize + kMaxPayload;
}  // namespace fproject

// How a scrambled file's header is made from its key: key bytes 1-7 plus `addend1` and bytes
// 8-15 plus `addend2` (mod 256); byte 0 unchanged. Writer and reader must use the same values.
struct FlashProjectScramble {
    uint8_t addend1 = 0x5B;
    uint8_t addend2 = 0xA7;
};
// The value that replaces a drawn key byte 0 of 0 or 1.
inline constexpr uint8_t kFlashProjectKeyByte0 = 0x5A;

using FlashProjectKey = std::array<uint8_t, fproject::kHeaderSize>;
using FlashPassword = std::array<uint8_t, fproject::kPasswordSize>;

// What a project file carries.
struct FlashProject {
    CProgramInfo programInfo;
    std::array<uint8_t, kFlashOptionImageSize> optionImage{};
    std::vector<uint8_t> codeImage;  // romSize bytes
    bool hasDataImage = false;
    std::array<uint8_t, kFlashDataImageSize> dataImage{};
    std::array<uint8_t, fproject::kBarcodeSize> barcode{};  // settingsBlock 0x62-0x64
    std::array<uint8_t, kFlashLimitBlockSize> limitBlock{};
    FlashPassword projectPassword{};
    // nameLength characters of chipName; empty when nameLength is 0 or beyond the field.
    std::string chipName;
};

// The payload of the current project. False (with the message in `error`) when romSize is
// beyond the code image or the UID count beyond 100; nothing is built then.
bool BuildFlashProjectPayload(const FlashImages& images, std::vector<uint8_t>& payload,
                              std::string& error);

// A fresh key from a seeded generator, byte 0 kept above 1.
FlashProjectKey NewFlashProjectKey();
// Header and scrambled payload.
std::vector<uint8_t> ScrambleFlashProject(std::span<const uint8_t> payload,
                                          const FlashProjectKey& key,
                                          const FlashProjectScramble& scramble);

// Reads a whole project file, plain or scrambled. A file that is too short for what its
// programInfo announces, too long, or whose counts point past its end is refused with
// "File Size Error %d." (the payload length) or "U_ID Error %d" (the count); the reader never
// reads past the data.
bool ParseFlashProject(std::span<const uint8_t> file, const FlashProjectScramble& scramble,
                       FlashProject& project, std::string& error);

}  // namespace qk
