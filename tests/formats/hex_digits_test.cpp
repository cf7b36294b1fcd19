/*
 * Checks qk::DecodeHexPairs, which turns pairs of hex digits into bytes and adds them into an
 * 8-bit sum. Every length from 0 to 261 pairs is decoded with mixed letter case. Each non-hex
 * character must be refused at each position.
 */
#include "formats/hex_digits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using qk::DecodeHexPairs;

bool IsHexDigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The digits of `bytes`, each letter in the case chosen by `rng`.
std::string Digits(const std::vector<uint8_t>& bytes, std::mt19937& rng) {
    std::string text;
    for (uint8_t b : bytes) {
        char pair[3];
        // Each pair picks upper or lower case at random, so both occur within one string.
        std::snprintf(pair, sizeof pair, (rng() & 1) ? "%02X" : "%02x", b);
        text += pair;
    }
    return text;
}

TEST(DecodeHexPairs, DecodesEveryLengthAndSumsModulo256) {
    std::mt19937 rng(7);
    for (size_t pairs = 0; pairs <= 261; ++pairs) {
        SCOPED_TRACE(pairs);
        std::vector<uint8_t> bytes(pairs);
        // Mostly 0xFF bytes, so the sum runs far past 256 in every lane.
        for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0xFF);
        unsigned expectedSum = 0;
        for (uint8_t b : bytes) expectedSum += b;
        const std::string text = Digits(bytes, rng);
        // One spare byte of 0xA5 catches a write past the last pair.
        std::vector<uint8_t> out(pairs + 1, 0xA5);
        uint8_t sum = 0;
        ASSERT_TRUE(DecodeHexPairs(text.data(), pairs, out.data(), sum));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + pairs), bytes);
        EXPECT_EQ(out[pairs], 0xA5) << "wrote beyond the last pair";
        // The sum wraps modulo 256, so it is compared with the unsigned total cut to 8 bits.
        EXPECT_EQ(sum, static_cast<uint8_t>(expectedSum));
    }
}

TEST(DecodeHexPairs, RefusesEveryOtherCharacterInEveryPosition) {
    // 9 pairs: both the groups of eight characters and the pairs after them are covered.
    const std::string good = "0123456789abcdefAB";
    std::vector<uint8_t> out(9);
    uint8_t sum = 0;
    // The 18 characters decode to 9 bytes; the last pair repeats AB in upper case.
    ASSERT_TRUE(DecodeHexPairs(good.data(), 9, out.data(), sum));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB}));
    for (size_t position = 0; position < good.size(); ++position) {
        // All 256 values are tried, NUL and high bytes included. The result must be true exactly
        // when the replacement is still a hex digit.
        for (int c = 0; c < 256; ++c) {
            std::string text = good;
            text[position] = static_cast<char>(c);
            EXPECT_EQ(DecodeHexPairs(text.data(), 9, out.data(), sum), IsHexDigit(c))
                << "character " << c << " at " << position;
        }
    }
}

}  // namespace
