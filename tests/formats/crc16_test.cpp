/*
 * Checks qk::Crc16Xmodem and Crc16XmodemCombine against a bit-by-bit reference. The cases cover
 * the standard check value and an empty input. They also continue a CRC across a split by passing
 * the first part's result as the initial value, and combine two separately computed parts.
 */
#include "formats/crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace {

// Bit-by-bit reference, independent of the table-driven version under test.
uint16_t ReferenceCrc(const std::vector<uint8_t>& data, uint16_t crc = 0) {
    // Polynomial 0x1021, most significant bit first. Each byte is XORed into the high byte, then
    // each of eight shifts XORs the polynomial in whenever the top bit falls out.
    for (uint8_t byte : data) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

TEST(Crc16Xmodem, CheckValueOfDigits) {
    constexpr std::string_view digits = "123456789";
    EXPECT_EQ(qk::Crc16Xmodem(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()),
              0x31C3);
}

TEST(Crc16Xmodem, EmptyInputKeepsInitialValue) {
    // With no bytes the initial value comes back unchanged, and a null pointer with length 0 is
    // accepted.
    EXPECT_EQ(qk::Crc16Xmodem(nullptr, 0), 0);
    EXPECT_EQ(qk::Crc16Xmodem(nullptr, 0, 0xBEEF), 0xBEEF);
}

TEST(Crc16Xmodem, MatchesReferenceAndContinuesAcrossEverySplit) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(1000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const uint16_t whole = ReferenceCrc(data);
    EXPECT_EQ(qk::Crc16Xmodem(data), whole);
    // Splits 0 and 1000 leave one side empty.
    for (size_t split : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{500},
                         size_t{999}, size_t{1000}}) {
        const uint16_t first = qk::Crc16Xmodem(data.data(), split);
        EXPECT_EQ(qk::Crc16Xmodem(data.data() + split, data.size() - split, first), whole)
            << "split at " << split;
    }
}

TEST(Crc16Xmodem, CombinedPiecesEqualOnePass) {
    std::mt19937 rng(11);
    std::vector<uint8_t> data(5000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    for (uint16_t init : {uint16_t{0}, uint16_t{0xBEEF}}) {
        const uint16_t whole = ReferenceCrc(data, init);
        for (size_t split : {size_t{0}, size_t{1}, size_t{1024}, size_t{2047}, size_t{4999},
                             size_t{5000}}) {
            const uint16_t first = qk::Crc16Xmodem(data.data(), split, init);
            // The second part starts from 0, not from first. Combine uses that part's length to
            // fold the two results together.
            const uint16_t second = qk::Crc16Xmodem(data.data() + split, data.size() - split);
            EXPECT_EQ(qk::Crc16XmodemCombine(first, second, data.size() - split), whole)
                << "init " << init << ", split at " << split;
        }
    }
}

}  // namespace
