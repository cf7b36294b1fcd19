/*
 * Exercises the option-page helpers of the flash burner as the page uses them. ReadOptionRecords
 * turns an INI chip description into records, and the offer, select and store helpers work on a
 * 256-byte option image. ReadPasswordPlace and the password-text helpers map the [FLASH_SC] bytes
 * to hex text and back. BuildProtectionTabs turns chip series, name, burn mode and ROM size into
 * tabs of rows, each row naming an address and bit, which StoreProtectionRows writes and
 * ReadProtectionRows reads back. CFlashChipPage ties these together: Load fills choices, password
 * text and tab rows from an image, and Store writes them back into the same image.
 */
#include "flash/flash_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "burner/burner.h"
#include "formats/ini_file.h"

namespace qk {
namespace {

// A chip page's description: two fields on byte 0x30, its complement at 0x31, a one-bit field
// on 0x32, a BORVS field with a "2.6V" item and an RVCFG record with its ISP twin.
const char* kOptions = R"([OPTION0]
EN_NAME=LOW
ADDR=0x30
BIT_START=0
BIT_END=3
ITEM0_NAME=zero
ITEM0_VALUE=0
ITEM1_NAME=five
ITEM1_VALUE=5
[OPTION1]
EN_NAME=HIGH
ADDR=0x30
BIT_START=4
BIT_END=7
ITEM0_NAME=one
ITEM0_VALUE=1
ITEM1_NAME=ten
ITEM1_VALUE=0x0A
[OPTION2]
EN_NAME=WDT
ADDR=0x32
BIT_START=2
BIT_END=2
ITEM0_NAME=off
ITEM0_VALUE=0
ITEM1_NAME=on
ITEM1_VALUE=1
[OPTION3]
EN_NAME=BORVS
ADDR=0x33
BIT_START=0
BIT_END=1
ITEM0_NAME=2.0V
ITEM0_VALUE=0
ITEM1_NAME=2.6V
ITEM1_VALUE=1
ITEM2_NAME=3.0V
ITEM2_VALUE=3
[OPTION4]
EN_NAME=RVCFG
ADDR=0x34
BIT_START=0
BIT_END=0
ITEM0_NAME=JTAG
ITEM0_VALUE=1
[OPTION5]
EN_NAME=LOWC
ADDR=0x31
COMPLEMENT=1
COMPLEMENT_ADDR=0x30
BIT_START=7
[OPTION99]
ADDR=0x3E
BIT_START=4
BIT_END=5
ITEM0_NAME=ISP-A
ITEM0_VALUE=2
[Speical]
RVCFG=1
[FLASH_SC]
ADDR=0x20
SIZE=4
)";

// Parses the INI text and reads its records for one burn mode. Rejection messages go to the sink
// only when a vector is passed, so most tests simply ignore them.
std::vector<FlashOptionRecord> Records(const std::string& text, int32_t burnMode,
                                       std::vector<std::string>* messages = nullptr) {
    CIniFile ini;
    ini.OpenText(text);
    return ReadOptionRecords(ini, burnMode, [messages](const std::string& m) {
        if (messages != nullptr) messages->push_back(m);
    });
}

// Flattens items to their names so a whole offered list compares in one expectation.
std::vector<std::string> Names(const std::vector<FlashOptionItem>& items) {
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    return names;
}

TEST(FlashOptionRecords, ReadInSectionOrderUntilAnEmptyName) {
    const auto records = Records(kOptions, kModeRnD);
    // OPTION0 to OPTION5 give six records. There is no OPTION6, so reading stops there, and
    // OPTION99 is not counted as a record of its own.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].name, "HIGH");
    EXPECT_EQ(records[1].bitStart, 4);
    EXPECT_EQ(records[1].bitEnd, 7);
    EXPECT_EQ(Names(records[1].items), (std::vector<std::string>{"one", "ten"}));
    EXPECT_EQ(records[1].items[1].value, 0x0A);
    // A complement record reads its source and no bits or items.
    EXPECT_TRUE(records[5].complement);
    EXPECT_EQ(records[5].address, 0x31);
    EXPECT_EQ(records[5].complementAddress, 0x30);
    // The text says BIT_START=7, yet the complement record keeps bitStart 0.
    EXPECT_EQ(records[5].bitStart, 0);
    EXPECT_TRUE(records[5].items.empty());
}

TEST(FlashOptionRecords, RvcfgTakesOption99OnlyInIspModeWithTheFlag) {
    struct Case {
        const char* flag;
        int32_t burnMode;
        uint8_t address;
        const char* firstItem;
    };
    // Only the first case, flag 1 with ISP mode, moves RVCFG to OPTION99's address 0x3E and items.
    // The record keeps its own name either way.
    const Case cases[] = {{"1", kModeIsp, 0x3E, "ISP-A"},
                          {"1", kModeRnD, 0x34, "JTAG"},
                          {"0", kModeIsp, 0x34, "JTAG"}};
    for (const Case& c : cases) {
        std::string text = kOptions;
        // 7 is the length of "RVCFG=1". The first match is the [Speical] line, because the
        // record's own EN_NAME=RVCFG line ends with a newline.
        text.replace(text.find("RVCFG=1"), 7, std::string("RVCFG=") + c.flag);
        const auto records = Records(text, c.burnMode);
        ASSERT_EQ(records.size(), 6u);
        EXPECT_EQ(records[4].name, "RVCFG");
        EXPECT_EQ(records[4].address, c.address) << c.flag << " " << c.burnMode;
        EXPECT_EQ(records[4].items.at(0).name, c.firstItem);
    }
}

TEST(FlashOptionRecords, RecordsOutsideTheOptionAreaAreLeftOutAndReported) {
    // FAR lies past byte 0xFF, WIDE ends at bit 9 and BACK ends before it starts, while OK at 0xFF
    // is the last valid address.
    const std::string text = std::string(kOptions) +
                             "[OPTION6]\nEN_NAME=FAR\nADDR=0x100\n"
                             "[OPTION7]\nEN_NAME=WIDE\nADDR=0x40\n"
                             "BIT_START=5\nBIT_END=9\n"
                             "[OPTION8]\nEN_NAME=BACK\nADDR=0x41\n"
                             "BIT_START=4\nBIT_END=2\n"
                             "[OPTION9]\nEN_NAME=OK\nADDR=0xFF\n";
    std::vector<std::string> messages;
    const auto records = Records(text, kModeRnD, &messages);
    // Six records plus OK make 7. The three bad records are skipped with one message each, and
    // reading carries on past them.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records.back().name, "OK");
    EXPECT_EQ(messages.size(), 3u);
}

TEST(FlashOptionField, MaskCoversBitStartToBitEnd) {
    FlashOptionImage option{};
    option[0x40] = 0xB6;  // 1011 0110
    struct Case {
        uint8_t start, end, mask, value;
    };
    // With 0xB6 and bits 2 to 4, the mask is three ones (0x07), and 0xB6 >> 2 = 0x2D, masked to
    // 0x05. With bits 3 to 7, 0xB6 >> 3 = 0x16.
    const Case cases[] = {{0, 0, 0x01, 0x00}, {1, 2, 0x03, 0x03}, {2, 4, 0x07, 0x05},
                          {4, 7, 0x0F, 0x0B}, {3, 7, 0x1F, 0x16}, {0, 7, 0xFF, 0xB6}};
    for (const Case& c : cases) {
        FlashOptionRecord r;
        r.address = 0x40;
        r.bitStart = c.start;
        r.bitEnd = c.end;
        EXPECT_EQ(OptionFieldMask(r), c.mask) << int(c.start) << "-" << int(c.end);
        EXPECT_EQ(OptionFieldValue(r, option), c.value) << int(c.start) << "-" << int(c.end);
    }
}

TEST(FlashOptionField, BorvsHidesTwoPointSixOnIs3xxBUnlessTheValueIsThree) {
    const auto records = Records(kOptions, kModeRnD);
    const FlashOptionRecord& borvs = records[3];
    FlashOptionImage option{};
    option[0x33] = 0x01;
    // With the third argument true and value 1, the 2.6V item (value 1) is dropped. With value 3
    // it stays.
    EXPECT_EQ(Names(OfferedItems(borvs, option, true)), (std::vector<std::string>{"2.0V", "3.0V"}));
    EXPECT_EQ(Names(OfferedItems(borvs, option, false)),
              (std::vector<std::string>{"2.0V", "2.6V", "3.0V"}));
    option[0x33] = 0x03;
    EXPECT_EQ(Names(OfferedItems(borvs, option, true)),
              (std::vector<std::string>{"2.0V", "2.6V", "3.0V"}));
    // The hidden value is no longer offered, so the first item is selected.
    option[0x33] = 0x01;
    // The hidden value 1 matches nothing offered, so index 0 (2.0V) is chosen.
    EXPECT_EQ(InitialItemIndex(borvs, OfferedItems(borvs, option, true), option), 0);
}

TEST(FlashOptionField, SelectionFollowsTheCurrentValueElseTheFirstItem) {
    const auto records = Records(kOptions, kModeRnD);
    FlashOptionImage option{};
    option[0x30] = 0xA5;
    // 0xA5 gives a low nibble of 5 (five, index 1) and a high nibble of 0xA (ten, index 1). 0x77
    // gives 7, which matches no item.
    EXPECT_EQ(InitialItemIndex(records[0], records[0].items, option), 1);  // five
    EXPECT_EQ(InitialItemIndex(records[1], records[1].items, option), 1);  // ten
    option[0x30] = 0x77;
    EXPECT_EQ(InitialItemIndex(records[0], records[0].items, option), 0);
    // A complement record has no items, so the result is -1.
    EXPECT_EQ(InitialItemIndex(records[5], {}, option), -1);
}

TEST(FlashOptionStore, RecordsOnOneByteCombineAndTheComplementFollows) {
    const auto records = Records(kOptions, kModeRnD);
    FlashOptionImage option{};
    option[0x32] = 0xFB;  // bits no record covers become 0
    option[0x35] = 0x66;  // no record names this byte
    // Choices line up with records by index. The complement record gets an empty choice, since its
    // byte is derived.
    const std::vector<std::string> choices = {"five", "ten", "on", "3.0V", "JTAG", ""};
    StoreOptionRecords(records, choices, option);
    EXPECT_EQ(option[0x30], 0xA5);
    // 0x31 is the complement of 0x30: ~0xA5 = 0x5A.
    EXPECT_EQ(option[0x31], 0x5A);
    EXPECT_EQ(option[0x32], 0x04);
    EXPECT_EQ(option[0x33], 0x03);
    EXPECT_EQ(option[0x34], 0x01);
    EXPECT_EQ(option[0x35], 0x66);
}

TEST(FlashChipPassword, OldFromProgramInfoNewFromOptionBytes) {
    CIniFile ini;
    ini.OpenText("[FLASH_SC]\nADDR=0x24\nSIZE=3\n");
    const FlashPasswordPlace place = ReadPasswordPlace(ini, {});
    EXPECT_EQ(place.address, 0x24);
    EXPECT_EQ(place.size, 3);
    CProgramInfo info;
    FlashOptionImage option{};
    info.bytes[pinfo::kChipPassword] = 0x12;
    info.bytes[pinfo::kChipPassword + 2] = 0xEF;
    option[0x24] = 0xA0;
    option[0x26] = 0x0B;
    // Each password byte becomes two upper-case hex digits, read from info for the old password
    // and from the option bytes at 0x24 for the new one.
    EXPECT_EQ(OldPasswordText(info, place), "1200EF");
    EXPECT_EQ(NewPasswordText(option, place), "A0000B");

    // A short text leaves the missing pairs 0; a lone digit reads as its value.
    StorePasswords("CAFE", "1", place, info, option);
    EXPECT_EQ(info.bytes[pinfo::kChipPassword], 0xCA);
    EXPECT_EQ(info.bytes[pinfo::kChipPassword + 1], 0xFE);
    EXPECT_EQ(info.bytes[pinfo::kChipPassword + 2], 0x00);
    // "1" stores 0x01 at 0x24, and the remaining two bytes of the new password become 0.
    EXPECT_EQ(option[0x24], 0x01);
    EXPECT_EQ(option[0x25], 0x00);
    EXPECT_EQ(option[0x27], 0x00);  // past the password
}

TEST(FlashChipPassword, APlaceOutsideTheBlocksStoresNothing) {
    for (const char* text :
         {"[FLASH_SC]\nADDR=0xFE\nSIZE=4\n", "[FLASH_SC]\nSIZE=9\n", "[FLASH_SC]\nSIZE=0\n"}) {
        CIniFile ini;
        ini.OpenText(text);
        const FlashPasswordPlace place = ReadPasswordPlace(ini, {});
        // 0xFE plus 4 bytes runs past the page, and SIZE=9 and SIZE=0 are also rejected. Each
        // gives size 0, and neither info nor the 0x77-filled image is touched.
        EXPECT_EQ(place.size, 0) << text;
        CProgramInfo info;
        FlashOptionImage option{};
        option.fill(0x77);
        StorePasswords("11223344", "55667788", place, info, option);
        EXPECT_EQ(info.bytes[pinfo::kChipPassword], 0) << text;
        EXPECT_EQ(option[0xFE], 0x77) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Protection tabs.

FlashChipContext Chip(int series, const char* name, int32_t burnMode = kModeRnD) {
    // Builds a context from series, name and burn mode. Other fields keep their
    // default-constructed values unless a test sets them.
    FlashChipContext c;
    c.SERIES = series;
    c.chipName = name;
    c.burnMode = burnMode;
    return c;
}

std::vector<std::string> Labels(const std::vector<FlashProtectionTab>& tabs) {
    std::vector<std::string> labels;
    // "label:rows" strings let one comparison check tab order, names and row counts together.
    for (const auto& t : tabs) labels.push_back(t.label + ":" + std::to_string(t.rows.size()));
    return labels;
}

const FlashProtectionTab& Find(const std::vector<FlashProtectionTab>& tabs, const char* label) {
    for (const auto& t : tabs) {
        if (t.label == label) return t;
    }
    // A missing label is reported as a test failure, and the first tab is returned so the caller
    // can go on.
    ADD_FAILURE() << "no tab " << label;
    return tabs.front();
}

TEST(FlashProtectionTabs, WhichTabsAndHowManyRows) {
    struct Case {
        FlashChipContext chip;
        uint32_t rom;
        std::vector<std::string> labels;
    };
    FlashChipContext ispNoIapRp = Chip(0, "ZF101", kModeIsp);
    ispNoIapRp.interfaceIapRp = false;
    FlashChipContext hidden = Chip(0, "ZF101");
    hidden.viewIap = false;
    FlashChipContext special = Chip(3, "ZF302");
    special.Special602 = true;
    // In each listed case IAP_RP has rom / 0x1000 rows, for example 0x4000 gives 4 and 0x800 gives
    // 0. Series 0 IAP_EWP has 16 rows at 0x4000. ISP and production modes keep only the IAP tabs,
    // and series 3 without Special602, ZM501 and viewIap false give no tabs.
    const Case cases[] = {
        {Chip(0, "ZF101"), 0x4000, {"IAP_RP:4", "IAP_EWP:16", "ICP_RP:16", "ICP_EWP:16"}},
        {Chip(0, "ZF101"), 0x1000, {"IAP_RP:1"}},
        {Chip(0, "ZF101", kModeIsp), 0x4000, {"IAP_RP:4", "IAP_EWP:16"}},
        {ispNoIapRp, 0x4000, {"IAP_EWP:16"}},
        {Chip(0, "ZF101", kModeProduction), 0x4000, {"IAP_RP:4", "IAP_EWP:16"}},
        {Chip(1, "ZF201"), 0x4000, {"IAP_RP:4", "IAP_EWP:4", "ICP_RP:4", "ICP_EWP:4"}},
        {Chip(1, "ZF201"), 0x800, {"IAP_RP:0", "IAP_EWP:0", "ICP_RP:0", "ICP_EWP:0"}},
        {Chip(2, "ZT202"), 0x10000, {"IAP_RP:16", "IAP_EWP:16", "ICP_RP:16", "ICP_EWP:16"}},
        {Chip(2, "ZT205"), 0x8000, {"IAP_RP:8", "IAP_EWP:8", "ICP_RP:8", "ICP_EWP:8"}},
        {Chip(3, "ZF301"), 0x1000, {}},
        {special,
         0x2000,
         {"IAP_RP:2", "ICP_RP:2", "ICP_EWP:2", "EIAP_RP:4", "EIAP_EWP:4", "EICP_RP:4",
          "EICP_EWP:4"}},
        {Chip(4, "ZF401"), 0x8000, {"IAP_RP:8", "IAP_EWP:8", "ICP_RP:8", "ICP_EWP:8"}},
        {Chip(0, "ZM501"), 0x4000, {}},
        {hidden, 0x4000, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Labels(BuildProtectionTabs(c.chip, c.rom)), c.labels)
            << c.chip.chipName << " series " << c.chip.SERIES << " rom " << c.rom;
    }
}

TEST(FlashProtectionTabs, Series0GroupsWriteTheirBytesAndCompanions) {
    const auto tabs = BuildProtectionTabs(Chip(0, "ZF101"), 0x4000);
    const FlashProtectionTab& icpRp = Find(tabs, "ICP_RP");
    ASSERT_EQ(icpRp.rows.size(), 16u);
    EXPECT_EQ(icpRp.rows[0][0].address, 0xA0);
    EXPECT_EQ(icpRp.rows[15][0].address, 0xA2);
    // Rows 8 to 15 sit in 0xA2, skipping 0xA1, which holds the companion of 0xA0.
    EXPECT_EQ(icpRp.rows[15][0].bit, 7);

    FlashOptionImage option{};
    option.fill(0x5C);
    // Storing all-zero rows clears both data bytes and their companions 0xA1 and 0xA3, and leaves
    // 0xA4 alone.
    StoreProtectionRows(icpRp, std::vector<uint8_t>(16, 0), option);
    EXPECT_EQ(option[0xA0], 0);
    EXPECT_EQ(option[0xA1], 0);
    EXPECT_EQ(option[0xA2], 0);
    EXPECT_EQ(option[0xA3], 0);
    EXPECT_EQ(option[0xA4], 0x5C);

    std::vector<uint8_t> rows(16, 0);
    rows[0] = rows[9] = 1;
    StoreProtectionRows(icpRp, rows, option);
    EXPECT_EQ(option[0xA0], 0x01);
    // Row 0 sets 0xA0 bit 0 and row 9 sets 0xA2 bit 1. Each companion then takes the complement:
    // 0xFE and 0xFD.
    EXPECT_EQ(option[0xA1], 0xFE);
    EXPECT_EQ(option[0xA2], 0x02);
    EXPECT_EQ(option[0xA3], 0xFD);
    EXPECT_EQ(ReadProtectionRows(icpRp, option), rows);

    // "IAP_RP" of a 16 KiB chip touches 0x80 only, so 0x82/0x83 stay.
    const FlashProtectionTab& iapRp = Find(tabs, "IAP_RP");
    EXPECT_EQ(iapRp.unitsPerRow, 4);
    option[0x80] = 0xF0;
    StoreProtectionRows(iapRp, {1, 0, 1, 0}, option);
    // Rows 0 and 2 set bits 0 and 2 while the upper nibble 0xF0 is kept, giving 0xF5. Its
    // companion is ~0xF5 = 0x0A.
    EXPECT_EQ(option[0x80], 0xF5);
    EXPECT_EQ(option[0x81], 0x0A);
    EXPECT_EQ(option[0x82], 0x5C);
}

TEST(FlashProtectionTabs, RowsReachTheSecondByteOfTheirTab) {
    struct Case {
        FlashChipContext chip;
        uint32_t rom;
        const char* tab;
        size_t row;
        uint8_t address;
        uint8_t bit;
    };
    // Series 2 packs 8 rows per byte (row 8 goes to 0x81 bit 0). Series 1 puts IAP_RP rows in the
    // low nibble and IAP_EWP rows in the high nibble of 0x88, then continues at 0x8C.
    const Case cases[] = {
        {Chip(2, "ZT202"), 0x10000, "IAP_RP", 8, 0x81, 0},
        {Chip(2, "ZT202"), 0x10000, "IAP_RP", 15, 0x81, 7},
        {Chip(2, "ZT202"), 0x10000, "ICP_EWP", 9, 0x8D, 1},
        {Chip(2, "ZT207"), 0x8000, "ICP_RP", 7, 0x82, 7},
        {Chip(1, "ZF201"), 0x8000, "IAP_RP", 3, 0x88, 3},
        {Chip(1, "ZF201"), 0x8000, "IAP_RP", 4, 0x8C, 0},
        {Chip(1, "ZF201"), 0x8000, "IAP_EWP", 0, 0x88, 4},
        {Chip(1, "ZF201"), 0x8000, "IAP_EWP", 5, 0x8C, 5},
        {Chip(1, "ZF201"), 0x8000, "ICP_EWP", 7, 0x8D, 7},
        {Chip(4, "ZF401"), 0x10000, "ICP_RP", 8, 0x86, 0},
        {Chip(0, "ZF101"), 0x10000, "IAP_RP", 9, 0x82, 1},
        {Chip(0, "ZF101"), 0x10000, "IAP_EWP", 63, 0x9E, 7},
    };
    for (const Case& c : cases) {
        const auto tabs = BuildProtectionTabs(c.chip, c.rom);
        const FlashProtectionTab& tab = Find(tabs, c.tab);
        ASSERT_LT(c.row, tab.rows.size()) << c.chip.chipName << " " << c.tab;
        // Each row here names exactly one address and bit.
        ASSERT_EQ(tab.rows[c.row].size(), 1u);
        EXPECT_EQ(tab.rows[c.row][0].address, c.address) << c.chip.chipName << " " << c.tab;
        EXPECT_EQ(tab.rows[c.row][0].bit, c.bit) << c.chip.chipName << " " << c.tab;
    }
}

TEST(FlashProtectionTabs, ZT202UncheckedRowsClearOnlyTheirBits) {
    const auto tabs = BuildProtectionTabs(Chip(2, "ZT202"), 0x10000);
    const FlashProtectionTab& iapRp = Find(tabs, "IAP_RP");
    FlashOptionImage option{};
    option[0x81] = 0xFF;
    std::vector<uint8_t> rows(16, 1);
    rows[8] = 0;
    StoreProtectionRows(iapRp, rows, option);
    EXPECT_EQ(option[0x80], 0xFF);
    // Only row 8, bit 0 of 0x81, is cleared. All rows of 0x80 are set, so it reads 0xFF.
    EXPECT_EQ(option[0x81], 0xFE);
    EXPECT_EQ(option[0x82], 0x00);  // no companion outside series 0
}

TEST(FlashProtectionTabs, Special602TabsUseTheirNibbles) {
    FlashChipContext chip = Chip(3, "ZF302");
    chip.Special602 = true;
    const auto tabs = BuildProtectionTabs(chip, 0x4000);
    FlashOptionImage option{};
    const std::vector<std::pair<const char*, std::pair<size_t, uint8_t>>> set = {
        {"IAP_RP", {3, 0x11}},  {"ICP_RP", {1, 0x10}},   {"ICP_EWP", {0, 0x10}},
        {"EIAP_RP", {2, 0x13}}, {"EIAP_EWP", {3, 0x13}}, {"EICP_RP", {0, 0x12}},
        {"EICP_EWP", {1, 0x12}}};
    // Every tab stores into the same image, so tabs sharing a byte must keep each other's bits.
    for (const auto& [label, rowByte] : set) {
        const FlashProtectionTab& tab = Find(tabs, label);
        std::vector<uint8_t> rows(tab.rows.size(), 0);
        rows[rowByte.first] = 1;
        StoreProtectionRows(tab, rows, option);
    }
    // IAP_RP row 3 sets bit 3 of 0x11. ICP_RP row 1 and ICP_EWP row 0 combine into bits 1 and 4 of
    // 0x10. Likewise, the RP tabs use the low nibble and the EWP tabs the high nibble of 0x13 and
    // 0x12.
    EXPECT_EQ(option[0x11], 0x08);
    EXPECT_EQ(option[0x10], 0x12);
    EXPECT_EQ(option[0x13], 0x84);
    EXPECT_EQ(option[0x12], 0x21);
}

TEST(FlashProtectionTabs, IapRecordRowsCarryEveryFlaggedEntry) {
    FlashChipContext chip = Chip(0, "ZF108");
    chip.TabCount = 1;
    chip.iapTabs[0].Name = "IAP_AREA";
    chip.iapTabs[0].COUNT = 2;
    chip.iapTabs[0].ARR[0] = 0x40;
    chip.iapTabs[0].ARR[1] = 0x41;
    chip.iapTabs[0].BitFlag[0] = 0x80;
    chip.iapTabs[0].BitFlag[1] = 0x81;
    chip.iapTabs[0].BitSize = 2;
    const auto tabs = BuildProtectionTabs(chip, 0x4000);
    ASSERT_EQ(Labels(tabs), (std::vector<std::string>{"IAP_AREA:8"}));
    // 0x4000 / 2048 gives the 8 rows.
    EXPECT_EQ(tabs[0].unitBytes, 2048u);

    FlashOptionImage option{};
    std::vector<uint8_t> rows(8, 0);
    rows[0] = 1;
    StoreProtectionRows(tabs[0], rows, option);
    EXPECT_EQ(option[0x40], 0x01);
    // Row 0 sets bit 0 in both addresses of the entry.
    EXPECT_EQ(option[0x41], 0x01);

    // Row 7 belongs to the second entry only; the display reads the last carrier.
    option[0x41] = 0x80;
    // 0x40 still holds 0x01, yet row 0 reads 0, because only 0x41 (0x80, bit 7) is read.
    EXPECT_EQ(ReadProtectionRows(tabs[0], option), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));

    chip.chipName = "ZM501A";
    // With the name changed to ZM501A, the same record gives no tabs.
    EXPECT_TRUE(BuildProtectionTabs(chip, 0x4000).empty());
}

// ---------------------------------------------------------------------------------------------
// The whole page.

TEST(FlashChipPage, LoadThenStoreKeepsTheBlocksAndAppliesChanges) {
    CIniFile ini;
    ini.OpenText(kOptions);
    FlashChipContext chip = Chip(0, "ZF101");
    CProgramInfo info;
    info.SetU32(pinfo::kRomSize, 0x4000);
    FlashOptionImage option{};
    option[0x30] = 0x15;
    option[0x31] = 0xEA;
    option[0x33] = 0x03;
    option[0x34] = 0x01;
    option[0x20] = 0xAB;
    option[0xA0] = 0x0F;
    option[0xA1] = 0xF0;
    CFlashChipPage page;
    // 0x30 = 0x15 selects five (low nibble 5) and one (high nibble 1). 0x31 = 0xEA already holds
    // its complement. [FLASH_SC] at 0x20 gives the password AB000000.
    page.Load(ini, chip, info, option, 1033, {});
    EXPECT_EQ(page.choices[0], "five");
    EXPECT_EQ(page.choices[1], "one");
    // Five records, the six of kOptions less the complement one.
    EXPECT_EQ(page.RowRecords().size(), 5u);
    EXPECT_EQ(page.newPassword, "AB000000");
    EXPECT_TRUE(page.passwordsEnabled);
    EXPECT_FALSE(page.passwordShown);
    EXPECT_EQ(page.rangeText, "Range: 0x00000000-0xFFFFFFFF");
    ASSERT_EQ(page.tabs.size(), 4u);

    const FlashOptionImage before = option;
    page.Store(info, option);
    // Storing unchanged choices rewrites every byte to the same value, including the 0xA0/0xA1
    // pair 0x0F/0xF0.
    EXPECT_EQ(option, before);

    page.choices[1] = "ten";
    page.newPassword = "01020304";
    // Tab 2 is ICP_RP. Its row 4 is bit 4 of 0xA0, so 0x0F becomes 0x1F and the companion becomes
    // 0xE0.
    page.tabRows[2][4] = 1;  // ICP_RP row 4
    page.Store(info, option);
    EXPECT_EQ(option[0x30], 0xA5);
    EXPECT_EQ(option[0x31], 0x5A);
    EXPECT_EQ(option[0x20], 0x01);
    EXPECT_EQ(option[0x23], 0x04);
    EXPECT_EQ(option[0xA0], 0x1F);
    EXPECT_EQ(option[0xA1], 0xE0);
}

TEST(FlashChipPage, EnablingFollowsTheBurnMode) {
    struct Case {
        int32_t burnMode;
        bool passwords;
        bool options;
    };
    // R&D enables both passwords and options, ISP keeps only options, and production neither. The
    // 2052 passed to Load gives the Chinese range text in every mode, where 1033 above gave the
    // English one.
    for (const Case c : {Case{kModeRnD, true, true}, Case{kModeIsp, false, true},
                         Case{kModeProduction, false, false}}) {
        CIniFile ini;
        ini.OpenText(kOptions);
        CFlashChipPage page;
        CProgramInfo info;
        page.Load(ini, Chip(0, "ZF101", c.burnMode), info, FlashOptionImage{}, 2052, {});
        EXPECT_EQ(page.passwordsEnabled, c.passwords) << c.burnMode;
        EXPECT_EQ(page.optionsEnabled, c.options) << c.burnMode;
        EXPECT_EQ(page.rangeText, "范围：0x00000000-0xFFFFFFFF");
    }
}

}  // namespace
}  // namespace qk
