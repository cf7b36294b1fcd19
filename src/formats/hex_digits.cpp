#include "formats/hex_digits.h"

#include <bit>
#include <cstring>

namespace qk {
namespace {

// Eight characters are checked and decoded at once, each in one byte of a 64-bit word (SWAR):
// the parsing of a large code file is mostly this loop.
constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;
constexpr uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0F;
constexpr uint64_t kEvenBytes = 0x000F000F000F000F;

// 0x80 in each byte of `x` that is at least / at most `k`. Every byte of `x` must be below 0x80:
// then no byte carries into or borrows from its neighbour.
constexpr uint64_t AtLeast(uint64_t x, uint8_t k) { return (x + kOnes * (0x80u - k)) & kHighBits; }
constexpr uint64_t AtMost(uint64_t x, uint8_t k) { return (kOnes * (0x80u + k) - x) & kHighBits; }

// The eight characters in `x` (the first in the lowest byte) as four bytes, one in the low byte
// of each 16-bit lane; false when any character is not a hex digit.
bool DecodeEight(uint64_t x, uint64_t& lanes) {
    const uint64_t lower = x | kOnes * 0x20;
    const uint64_t digit = AtLeast(x, '0') & AtMost(x, '9');
    const uint64_t letter = AtLeast(lower, 'a') & AtMost(lower, 'f');
    if ((x & kHighBits) != 0 || (digit | letter) != kHighBits) return false;
    // A digit's value is its low four bits; a letter's is its low four bits plus 9.
    const uint64_t nibbles = (x & kLowNibbles) + (letter >> 7) * 9;
    lanes = ((nibbles & kEvenBytes) << 4) | ((nibbles >> 8) & kEvenBytes);
    return true;
}

// The four lane bytes packed into 32 bits, the first byte lowest.
uint32_t PackLanes(uint64_t lanes) {
    lanes = (lanes | (lanes >> 8)) & 0x0000FFFF0000FFFF;
    return static_cast<uint32_t>(lanes | (lanes >> 16));
}

}  // namespace

bool DecodeHexPairs(const char* text, size_t pairs, uint8_t* out, uint8_t& sum) {
    size_t i = 0;
    unsigned total = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Each 16-bit lane of the running sum gathers one byte of every group: a line of 261
        // pairs adds at most 66 bytes of 255 to a lane, far below its limit.
        uint64_t laneSums = 0;
        for (; i + 4 <= pairs; i += 4, text += 8) {
            uint64_t x = 0;
            std::memcpy(&x, text, sizeof x);
            uint64_t lanes = 0;
            if (!DecodeEight(x, lanes)) return false;
            laneSums += lanes;
            const uint32_t bytes = PackLanes(lanes);
            std::memcpy(out + i, &bytes, sizeof bytes);
        }
        total = static_cast<unsigned>((laneSums & 0xFFFF) + ((laneSums >> 16) & 0xFFFF) +
                                      ((laneSums >> 32) & 0xFFFF) + (laneSums >> 48));
    }
    int bad = 0;
    for (; i < pairs; ++i, text += 2) {
        const int high = kHexDigit[static_cast<uint8_t>(text[0])];
        const int low = kHexDigit[static_cast<uint8_t>(text[1])];
        bad |= high | low;
        out[i] =
            static_cast<uint8_t>((static_cast<unsigned>(high) << 4) | static_cast<unsigned>(low));
        total += out[i];
    }
    sum = static_cast<uint8_t>(total);
    return bad >= 0;
}

}  // namespace qk
