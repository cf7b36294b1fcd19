// qkprog commands on code files alone, with the product's own readers and writers:
//   convert IN OUT [--base ADDR]   HEX / S-record / ELF -> HEX / S-record / BIN (with --base:
//                                  the extended form at ADDR)
//   crc FILE [--base ADDR] [--size N]   CRC-16/XMODEM of the file's bytes
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/cli_app.h"
#include "formats/image_allocator.h"

namespace qk {

// A code file read the way the product reads it (MakeCodeFile chooses the format): Intel HEX,
// S-record and ELF plain, or extended from `base`; BIN as raw bytes. `image` receives the bytes
// from offset 0 up to the last byte a record wrote (gaps 0x00). False with a message for a file
// that is no code file, cannot be read, is broken or holds no code.
bool ReadCodeImage(const std::string& path, std::optional<uint32_t> base, CodeImage& image,
                   std::string& message, uint16_t langId);

// Writes `image` as the file type its path names (plain HEX, extended HEX at `base`, S-record
// from `base` or 0, BIN).
bool WriteCodeImage(const std::string& path, std::optional<uint32_t> base,
                    std::span<const uint8_t> image, std::string& message, uint16_t langId);

void AddFileCommands(CLI::App& app, CCliApp& cli);

}  // namespace qk
