#pragma once

// FLASH checksums and the texts that show them: the code, sector, option, data, parameter-block
// and chip CRCs (all CRC-16/XMODEM), the information list, the status panes, the hex view and
// the ICP read-protection test of a read-back.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flash/flash_description.h"
#include "flash/program_info.h"

namespace qk {

// Recomputes every checksum field of the project in the order the fields depend on each other.
// `now` (seconds since 1970) renews the project identity when a download limit is set and the
// parameter block changed.
void UpdateChecksums(const FlashChipParams& chip, const std::string& chipName, FlashImages& images,
                     uint32_t now);

// The code CRC shown as "CODE CRC".
uint16_t CodeCrc(const FlashChipParams& chip, const FlashImages& images);

// The chip CRC of code, option bytes and (with DATA work) data, the way both the project
// (`chipCrc`) and a read-back ("MCU    CRC") compute it. `option` must hold the option bytes the
// series uses (256, or 32/64 for series 3); an empty `data` leaves the data out. A read-back of
// a series-3 chip without Special602 takes option bytes 4-27 as zero.
uint16_t ChipCrcOf(const FlashChipParams& chip, std::span<const uint8_t> code,
                   std::span<const uint8_t> option, std::span<const uint8_t> data,
                   bool readBack = false);

// The log lines of UpdateCrcInfo after "CLEAR".
std::vector<std::string> CrcInfoLines(const FlashChipParams& chip, const FlashImages& images);

// The four rows of the information list.
std::vector<std::pair<std::string, std::string>> InfoRows(const FlashChipParams& chip,
                                                          const FlashImages& images);

std::string CommunicationModeText(uint8_t commType, uint16_t langId);
// Empty for a value outside 1-13.
std::string SupplyText(uint8_t powerSelect, uint16_t langId);

// One "%.6X:" line per 16 bytes with " %.2X" per byte, lines joined by "\r\n", ending in "\r\n".
std::string HexView(std::span<const uint8_t> bytes);
// A titled part of the view: the title and ":" on a line of their own, then the lines of
// HexView, so that every line of bytes starts at the column of the header's offset.
std::string HexSection(const char* title, std::span<const uint8_t> bytes);
// "000000:" followed by " %.2X" for 0 ... 15 (upper-case, as the offsets and bytes are).
std::string HexViewHeader();

// Whether the option bytes read from a chip show ICP read protection.
bool IcpReadProtected(const FlashChipParams& chip, const std::string& chipName, uint32_t romSize,
                      std::span<const uint8_t> option);

}  // namespace qk
