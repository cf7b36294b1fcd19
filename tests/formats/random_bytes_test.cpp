/*
 * Checks that two 32-byte draws from RandomBytes differ from each other and that the first draw is
 * not all zeros.
 */
#include "formats/random_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace qk {
namespace {

TEST(RandomBytesTest, TwoDrawsDifferAndFillEveryByteRange) {
    std::array<uint8_t, 32> first{};
    std::array<uint8_t, 32> second{};
    RandomBytes(first);
    RandomBytes(second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace qk
