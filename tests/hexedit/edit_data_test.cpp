/*
 * Checks the edit-data helpers: BuildFill, which makes a fill of a given length from a pattern,
 * word width and seed; the checks on which patterns are enabled and how they are labelled; and
 * CopyBackEdited, which copies edited bytes into an image. At width 14 a fill is laid out as
 * 14-bit words, low byte first. Label and caption checks use 2052 for the Chinese texts, and 1033
 * or 0 for the English ones.
 */
#include "hexedit/edit_data.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using qk::BuildFill;
using qk::FillPattern;

// One row of the fixed-pattern table. Width is 16 or 14 here, and expected holds the exact bytes
// for that length.
struct FillCase {
    const char* name;
    FillPattern pattern;
    uint32_t length;
    int width;
    std::vector<uint8_t> expected;
};

// At width 14, FF, 55 and AA become the words 0x3FFF, 0x3555 and 0x3AAA, stored low byte first: FF
// 3F, 55 35, AA 3A. An odd length cuts a pair after its first byte. Fill020000 repeats 02 00 00
// and stops after 8 bytes, in the middle of its third group.
TEST(EditDataFill, FixedPatternsGiveTheirBytes) {
    const std::vector<FillCase> cases = {
        {"0x00", FillPattern::Fill00, 4, 16, {0, 0, 0, 0}},
        {"0xFF", FillPattern::FillFF, 4, 16, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"0x55", FillPattern::Fill55, 3, 16, {0x55, 0x55, 0x55}},
        {"0xAA", FillPattern::FillAA, 3, 16, {0xAA, 0xAA, 0xAA}},
        {"0x3FFF words", FillPattern::FillFF, 6, 14, {0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F}},
        {"0x3555 words", FillPattern::Fill55, 4, 14, {0x55, 0x35, 0x55, 0x35}},
        {"0x3AAA words", FillPattern::FillAA, 4, 14, {0xAA, 0x3A, 0xAA, 0x3A}},
        {"0x00 at width 14", FillPattern::Fill00, 2, 14, {0, 0}},
        {"pairs 55 AA", FillPattern::Fill55AA, 4, 16, {0x55, 0xAA, 0x55, 0xAA}},
        {"pairs AA 55", FillPattern::FillAA55, 4, 16, {0xAA, 0x55, 0xAA, 0x55}},
        {"pairs on an odd length", FillPattern::Fill55AA, 3, 16, {0x55, 0xAA, 0x55}},
        {"0x020000 on 8 bytes",
         FillPattern::Fill020000,
         8,
         16,
         {0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x02, 0x00}},
        {"empty image", FillPattern::FillFF, 0, 16, {}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case passes seed 0. Only the random pattern is tested with other seeds.
        EXPECT_EQ(BuildFill(c.pattern, c.length, c.width, 0), c.expected);
    }
}

// Row r of a 16-row block marks columns r and 15 - r. With 32 bytes there are two rows: row 0
// marks offsets 0 and 15, and row 1 marks offsets 17 and 30.
TEST(EditDataFill, DiagonalDrawsAnXInEverySixteenBySixteenBlock) {
    for (auto [pattern, value] : {std::pair{FillPattern::Diagonal55, uint8_t{0x55}},
                                  std::pair{FillPattern::DiagonalAA, uint8_t{0xAA}}}) {
        const std::vector<uint8_t> bytes = BuildFill(pattern, 32, 16, 0);
        ASSERT_EQ(bytes.size(), 32u);
        const std::set<size_t> marked = {0, 15, 17, 30};
        for (size_t i = 0; i < bytes.size(); ++i) {
            EXPECT_EQ(bytes[i], marked.count(i) ? value : 0x00) << "offset " << i;
        }
    }
    // Row 16 starts the next block again at column 0; a partial last row stays clear.
    const std::vector<uint8_t> big = BuildFill(FillPattern::Diagonal55, 17 * 16 + 8, 16, 0);
    EXPECT_EQ(big[16 * 16 + 0], 0x55);
    EXPECT_EQ(big[16 * 16 + 15], 0x55);
    EXPECT_EQ(big[15 * 16 + 15], 0x55);
    EXPECT_EQ(big[15 * 16 + 0], 0x55);
    for (size_t i = 17 * 16; i < big.size(); ++i) EXPECT_EQ(big[i], 0x00);
}

// The mask on odd offsets applies at width 16 and width 8 as well as 14, not only for 14-bit
// words.
TEST(EditDataFill, RandomKeepsOddBytesWithinSixBitsForEveryWidth) {
    for (int width : {16, 14, 8}) {
        for (uint32_t seed : {0u, 1u, 1700000000u}) {
            const std::vector<uint8_t> bytes = BuildFill(FillPattern::Random, 4096, width, seed);
            ASSERT_EQ(bytes.size(), 4096u);
            bool evenAbove3F = false;
            for (size_t i = 0; i < bytes.size(); ++i) {
                if (i % 2 == 1) {
                    ASSERT_LE(bytes[i], 0x3F) << "offset " << i;
                } else if (bytes[i] > 0x3F) {
                    evenAbove3F = true;
                }
            }
            // The even bytes use the full range: the mask is only on odd offsets.
            EXPECT_TRUE(evenAbove3F);
        }
    }
    // The same seed must give the same bytes, and the next seed must give different ones.
    EXPECT_EQ(BuildFill(FillPattern::Random, 64, 16, 5), BuildFill(FillPattern::Random, 64, 16, 5));
    EXPECT_NE(BuildFill(FillPattern::Random, 64, 16, 5), BuildFill(FillPattern::Random, 64, 16, 6));
}

// The patterns that repeat a pair, a triple or a 16 x 16 figure are disabled at width 14. Every
// pattern stays enabled at width 16.
TEST(EditDataFill, FourteenBitWordsDisableTheMultiBytePatternsAndRelabel) {
    const std::set<FillPattern> disabled = {FillPattern::Fill55AA, FillPattern::FillAA55,
                                            FillPattern::Fill020000, FillPattern::Diagonal55,
                                            FillPattern::DiagonalAA};
    for (FillPattern p : qk::kFillPatterns) {
        EXPECT_TRUE(qk::IsFillEnabled(p, 16));
        EXPECT_EQ(qk::IsFillEnabled(p, 14), !disabled.count(p)) << static_cast<int>(p);
    }
    EXPECT_EQ(qk::FillButtonText(FillPattern::FillFF, 14, 2052), "填充0x3FFF");
    EXPECT_EQ(qk::FillButtonText(FillPattern::Fill55, 14, 2052), "填充0x3555");
    EXPECT_EQ(qk::FillButtonText(FillPattern::FillAA, 14, 2052), "填充0x3AAA");
    EXPECT_EQ(qk::FillButtonText(FillPattern::FillFF, 14, 1033), "Fill by 0x3FFF");
    EXPECT_EQ(qk::FillButtonText(FillPattern::Fill55, 14, 1033), "Fill by 0x3555");
    EXPECT_EQ(qk::FillButtonText(FillPattern::FillAA, 14, 1033), "Fill by 0x3AAA");
    EXPECT_EQ(qk::FillButtonText(FillPattern::FillFF, 16, 1033), "Fill by 0xFF");
    // The random label does not change at width 14, because it shows no value.
    EXPECT_EQ(qk::FillButtonText(FillPattern::Random, 14, 1033), "Fill by random number");
    EXPECT_EQ(qk::FillButtonText(FillPattern::DiagonalAA, 16, 2052), "填充对角线0xAA");
    // A caption for 0 is the English text, the same as for 1033.
    EXPECT_EQ(qk::EditDataCaption(2052), "编辑数据");
    EXPECT_EQ(qk::EditDataCaption(0), "Edit Data");
    EXPECT_EQ(qk::DataTypeCaption(2052), "类型选择");
    EXPECT_EQ(qk::DataTypeCaption(1033), "Type selection");
}

// The count copied is the smallest of the edited size, the requested length and the image size,
// and that count is returned. In the first case: 6 edited, length 4, image 4, so 4 are copied.
TEST(EditDataCopyBack, NeverMoreThanTheSourceLengthNorTheDestination) {
    const std::vector<uint8_t> edited = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> image(4, 0xEE);
    EXPECT_EQ(qk::CopyBackEdited(edited, 4, image), 4u);
    EXPECT_EQ(image, (std::vector<uint8_t>{1, 2, 3, 4}));

    // A shortened edit copies only what is left; the rest of the image keeps its bytes.
    std::vector<uint8_t> image2(4, 0xEE);
    const std::vector<uint8_t> shortEdit = {9, 8};
    EXPECT_EQ(qk::CopyBackEdited(shortEdit, 4, image2), 2u);
    EXPECT_EQ(image2, (std::vector<uint8_t>{9, 8, 0xEE, 0xEE}));

    std::vector<uint8_t> tiny(2, 0xEE);
    // Length 6 and 6 edited bytes, but the image holds only 2, so 2 are copied.
    EXPECT_EQ(qk::CopyBackEdited(edited, 6, tiny), 2u);
    EXPECT_EQ(tiny, (std::vector<uint8_t>{1, 2}));
}

}  // namespace
