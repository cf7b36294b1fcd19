// Text rules of the settings edits: hexadecimal ones (passwords, serial numbers, UID cells) and
// the blanks around any entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qk {

// The text without the blanks and tabs around it.
std::string TrimBlanks(std::string_view text);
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
