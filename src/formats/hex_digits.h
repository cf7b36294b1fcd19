#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qk {

// The value of each character as a hex digit, -1 for every other character. Both text code
// formats (Intel HEX, S-record) decode their digit pairs through it.
constexpr std::array<int8_t, 256> MakeHexDigitTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<int8_t>(c - 'A' + 10);
    return t;
}
inline constexpr std::array<int8_t, 256> kHexDigit = MakeHexDigitTable();

// Blanks that the text formats drop around a line.
constexpr bool IsLineBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Decodes `pairs` pairs of hex digits (either letter case) at `text` into `out`, and leaves the
// sum of the bytes, modulo 256, in `sum`. False when any of the characters is not a hex digit;
// `out` and `sum` then hold nothing of use.
bool DecodeHexPairs(const char* text, size_t pairs, uint8_t* out, uint8_t& sum);

}  // namespace qk
