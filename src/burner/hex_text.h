// Text rules of the hexadecimal edits (passwords, serial numbers, UID cells).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qk {

// Upper-cases the text and keeps only 0-9 and A-F, in their order.
std::string FilterHexUpper(std::string_view text);
// Keeps blanks, 0-9, A-F and a-f (the UID list cells).
std::string FilterHexCell(std::string_view text);
// `count` bytes, each from the next two characters read as hexadecimal; a pair that is not
// hexadecimal, or missing, reads as 0.
std::vector<uint8_t> HexPairsToBytes(std::string_view text, size_t count);
// "%02X" of each byte.
std::string BytesToHexPairs(const std::vector<uint8_t>& bytes);

}  // namespace qk
