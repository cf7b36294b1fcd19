/*
 * Text helpers for the hexadecimal settings entries. They trim blanks, filter characters and
 * convert between hex-digit pairs and bytes. None of them reports an error: bad input is dropped
 * or read as 0.
 */
#include "burner/hex_text.h"

#include <cctype>
#include <cstdio>

namespace qk {

std::string TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string();
    // Only spaces and tabs count as blanks. For example, "  ab \t" gives first = 2 and last = 3,
    // so the result is "ab".
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string FilterHexUpper(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The char is passed through unsigned char because std::toupper is undefined for negative
        // values other than EOF.
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (HexValue(upper) >= 0) out += upper;
    }
    return out;
}

std::string FilterHexCell(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Unlike FilterHexUpper, this keeps the original case.
        if (c == ' ' || HexValue(c) >= 0) out += c;
    }
    return out;
}

std::vector<uint8_t> HexPairsToBytes(std::string_view text, size_t count) {
    std::vector<uint8_t> bytes(count, 0);
    // The loop stops once a full pair is no longer available. For example, "ABC" with count 2
    // gives {0xAB, 0}: at i = 1 the check 3 < 3 fails, so the odd trailing character is ignored.
    for (size_t i = 0; i < count && 2 * i + 1 < text.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high >= 0 && low >= 0) bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return bytes;
}

std::string BytesToHexPairs(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Four bytes hold the two digits and the terminator.
    char buffer[4];
    for (uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        out += buffer;
    }
    return out;
}

}  // namespace qk
