/*
 * Checks CRegionRows for region choosers, the sector page list and the EEPROM list, then the hex
 * text helpers. Row 0 stands for the whole area and the rows after it for its regions. A state
 * list gives row 0 first, and checking rows keeps row 0 in step with the regions.
 */
#include <gtest/gtest.h>

#include "burner/hex_text.h"
#include "burner/region_rows.h"

namespace qk {
namespace {

// size is the area in bytes and per is passed to ForChooser as is; rows counts row 0 too, and
// lastPages and lastAddress are the texts of the final row.
struct ChooserCase {
    const char* name;
    uint32_t size;
    int per;
    size_t rows;
    const char* lastPages;
    const char* lastAddress;
};

class RegionChooserRows : public ::testing::TestWithParam<ChooserCase> {};

TEST_P(RegionChooserRows, NameEveryRegion) {
    const ChooserCase& c = GetParam();
    const CRegionRows rows = CRegionRows::ForChooser(c.size, c.per, {});
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows.rows()[0].number, "0");
    const CRegionRow& last = rows.rows().back();
    EXPECT_EQ(last.pages, c.lastPages);
    EXPECT_EQ(last.address, c.lastAddress);
}

// For example, 16384 bytes with per 1 give row 0 plus sixteen 0x400 regions, the last being page
// 15 at 0x3C00-0x3FFF; with per 2 only the whole-area row is built.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RegionChooserRows,
    ::testing::Values(ChooserCase{"kib", 16384, 1, 17, "15", "0x3C00-0x3FFF"},
                      ChooserCase{"four", 16384, 4, 5, "12-15", "0x3000-0x3FFF"},
                      ChooserCase{"whole2", 16384, 2, 1, "00-15", "0x0000-0x3FFF"},
                      ChooserCase{"smallFour", 4095, 4, 1, "00-02", "0x0000-0x0FFE"},
                      ChooserCase{"tiny", 512, 1, 1, "00-00", "0x0000-0x01FF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegionRows, ChooserOpensEachRowFromItsOwnState) {
    // Row states as the prompt carries them: row 0 first, then regions 1-4.
    EXPECT_EQ(CRegionRows::ForChooser(4096, 1, {0, 1, 0, 0, 1}).States(),
              (std::vector<uint8_t>{0, 1, 0, 0, 1}));
    // 8192 bytes with per 4 give three rows, so three states come back.
    EXPECT_EQ(CRegionRows::ForChooser(8192, 4, {0, 0, 1}).States(),
              (std::vector<uint8_t>{0, 0, 1}));
    // Row 0 follows the regions, whatever state it was handed.
    EXPECT_EQ(CRegionRows::ForChooser(2048, 1, {0, 1, 1}).States(),
              (std::vector<uint8_t>{1, 1, 1}));
    // Row 0 handed 1 is cleared here because region 2 is unchecked; in the case above, row 0
    // handed 0 is set because both regions are checked.
    EXPECT_EQ(CRegionRows::ForChooser(2048, 1, {1, 1, 0}).States(),
              (std::vector<uint8_t>{0, 1, 0}));
    // The whole area alone opens from row 0's state.
    EXPECT_EQ(CRegionRows::ForChooser(16384, 2, {1}).States(), (std::vector<uint8_t>{1}));
    EXPECT_EQ(CRegionRows::ForChooser(16384, 2, {0}).States(), (std::vector<uint8_t>{0}));
}

TEST(RegionRows, WholeRowFollowsTheRegions) {
    CRegionRows rows = CRegionRows::ForChooser(4096, 1, {0, 1, 1, 1, 0});
    EXPECT_FALSE(rows.checked(0));
    // Checking the last region checks the whole area.
    auto changed = rows.SetChecked(4, true);
    // SetChecked lists the rows it changed, the region itself first and then row 0.
    EXPECT_EQ(changed, (std::vector<size_t>{4, 0}));
    EXPECT_TRUE(rows.checked(0));
    // Unchecking one region unchecks row 0 and leaves the others checked.
    rows.SetChecked(2, false);
    EXPECT_EQ(rows.States(), (std::vector<uint8_t>{0, 1, 0, 1, 1}));
    // Row 0 sets every region alike.
    rows.SetChecked(0, true);
    EXPECT_EQ(rows.States(), (std::vector<uint8_t>{1, 1, 1, 1, 1}));
    rows.SetChecked(0, false);
    EXPECT_EQ(rows.States(), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
}

TEST(RegionRows, AllFlagsSetChecksTheWholeAreaAtStart) {
    EXPECT_TRUE(CRegionRows::ForChooser(8192, 4, {0, 1, 1}).checked(0));
    // With only two states for three rows, row 0 is not checked even though its own entry is 1.
    EXPECT_FALSE(CRegionRows::ForChooser(8192, 4, {1, 1}).checked(0));
}

TEST(RegionRows, PageListUsesTheSectorSizeAndEepromRows) {
    // 2048 bytes in 512-byte sectors give row 0 plus four sector rows; row 2 covers 0x0200-0x03FF.
    const CRegionRows sectors = CRegionRows::ForPage(2048, 512, 1, {0, 1});
    ASSERT_EQ(sectors.size(), 5u);
    EXPECT_EQ(sectors.rows()[2].address, "0x0200-0x03FF");
    EXPECT_TRUE(sectors.checked(2));
    // The EEPROM list has row 0 for 0x0000-0x007F and four regions, the last at 0x0060-0x007F;
    // with every flag set, row 0 starts checked.
    const CRegionRows eeprom = CRegionRows::ForEeprom({1, 1, 1, 1});
    ASSERT_EQ(eeprom.size(), 5u);
    EXPECT_EQ(eeprom.rows()[0].address, "0x0000-0x007F");
    EXPECT_EQ(eeprom.rows()[4].address, "0x0060-0x007F");
    EXPECT_TRUE(eeprom.checked(0));
}

TEST(HexText, FiltersKeepDigitsInOrder) {
    EXPECT_EQ(FilterHexUpper("12gh3a-Z4f"), "123A4F");
    EXPECT_EQ(FilterHexCell("01 ab:XY cD"), "01 ab cD");
}

TEST(HexText, PairsReadAsBytesAndBadPairsAsZero) {
    EXPECT_EQ(HexPairsToBytes("12AB34", 3), (std::vector<uint8_t>{0x12, 0xAB, 0x34}));
    // The pair 1G is not hex and the lone 3 has no partner, so both read as zero while AB still
    // converts.
    EXPECT_EQ(HexPairsToBytes("1GAB3", 3), (std::vector<uint8_t>{0x00, 0xAB, 0x00}));
    EXPECT_EQ(BytesToHexPairs({0x0A, 0xFF}), "0AFF");
}

}  // namespace
}  // namespace qk
