// The ARM settings sheet without its window: what each page shows from the chip record and the
// option image, what OK stores, what it refuses, and the Settings button through the burner.
#include "arm/arm_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arm_fixture.h"
#include "formats/ini_file.h"

namespace qk {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the n bytes that start at offset at out of block, so a run of record or option bytes can
// be compared with a literal vector. Nothing checks that at + n stays inside block; every caller
// passes offsets that fit the 64 KB bench or the decoded blocks.
Bytes Slice(std::span<const uint8_t> block, size_t at, size_t n) {
    return Bytes(block.begin() + static_cast<std::ptrdiff_t>(at),
                 block.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// A sheet over blocks the test sets up: a 64 KB chip in 1 KB sectors, write-protect blocks of
// four sectors, the named option model unless a test says otherwise.
struct SheetBench {
    // The blocks are zero apart from these bytes. Sixty-four 1 KB sectors give 64 burn rows after
    // the whole-chip row, and 16 write-protect rows of four sectors each. facts.option repeats the
    // chip geometry because the option pages read their own copy. optionEnable set to 1 everywhere
    // leaves every named control editable.
    SheetBench() {
        // With 1033 the sheet shows the English captions; the caption test switches to 2052 to get
        // the Chinese one.
        facts.langId = 1033;
        facts.romSize = 0x10000;
        facts.sectorSize = 0x400;
        facts.option.romSize = 0x10000;
        facts.option.sectorSize = 0x400;
        facts.option.writeProBlock = 4;
        facts.option.langId = 1033;
        facts.option.optionEnable.fill(1);
        record[arec::kSupply] = 1;
        // The tests treat bit 0 of this byte as the erase box: clearing erase on the burn page
        // turns 0x25 into 0x24.
        record[arec::kSteps] = 0x25;
        record[arec::kEraseType] = arec::kEraseWhole;
        // Eight bytes of 0xFF set one bit for each of the 64 sectors, so every sector row starts
        // marked and row 0 starts checked.
        std::fill_n(record.begin() + arec::kEraseMapSmall, 8, 0xFF);
        // 0xA5 is the byte that read-protection choice 0 stores; 0x55 belongs to choice 1.
        option[0] = 0xA5;
        // In the write-protect bytes a clear bit protects a block, so four 0xFF bytes leave every
        // protect row unchecked.
        std::fill_n(option.begin() + kArmWriteProtectFirst, 4, 0xFF);
    }
    // Loads the description text into the ini first, because the generic and range pages build
    // their rows from it while the sheet is constructed. Each call replaces the previous sheet, so
    // facts changed between calls, such as a new langId or regionAlgorithm, take effect on the
    // next Open. The sheet writes back into this bench's record and option on OK, which is what
    // the tests then inspect.
    CArmSettingsSheet& Open(const std::string& description = "") {
        ini.OpenText(description);
        sheet = std::make_unique<CArmSettingsSheet>(record, option, facts, ini);
        return *sheet;
    }

    // Value-initialised to zero; Accept writes into these two blocks.
    ArmRecord record{};
    ArmOptionImage option{};
    ArmSheetFacts facts;
    CIniFile ini;
    std::unique_ptr<CArmSettingsSheet> sheet;
};

// Checks the caption in two languages, the five tab captions, and how the region algorithm selects
// an option model.
TEST(ArmSettingsSheet, CaptionTabsAndOptionModel) {
    SheetBench bench;
    CArmSettingsSheet& sheet = bench.Open();
    EXPECT_EQ(sheet.Caption(), "ARM chip burn settings");
    EXPECT_EQ(sheet.TabCaptions(),
              (std::vector<std::string>{"Basic Setting", "Advanced Setting", "Burn Setting",
                                        "Chip Setting", "Burn Restriction"}));
    bench.facts.langId = 2052;
    EXPECT_EQ(bench.Open().Caption(), "ARM 芯片烧录设置");
    // Region 0 selects the named page (model 0), 1 the generic page, and 4 the range page; every
    // other region shown here gives -1, meaning no option model.
    const struct {
        uint8_t region;
        int model;
    } cases[] = {{0, 0}, {1, 1}, {2, -1}, {3, -1}, {4, 4}, {5, -1}};
    for (const auto& c : cases) {
        bench.facts.regionAlgorithm = c.region;
        EXPECT_EQ(bench.Open().OptionModel(), c.model) << int(c.region);
    }
}

// Index 3 is "Chip Setting" in TabCaptions. It is the only tab whose selection sets
// ChipSettingsSeen; the burner later uses this flag to mark the settings as configured.
TEST(ArmSettingsSheet, OnlyTheChipTabMarksTheSettingsSeen) {
    SheetBench bench;
    CArmSettingsSheet& sheet = bench.Open();
    for (int tab : {0, 1, 2, 4}) sheet.SelectTab(tab);
    EXPECT_FALSE(sheet.ChipSettingsSeen());
    sheet.SelectTab(3);
    EXPECT_TRUE(sheet.ChipSettingsSeen());
}

// Every byte set here is one that a page reads and writes back. OK with no edits must reproduce
// both blocks byte for byte, so any page that rounds, masks or rebuilds a field would fail this
// test.
TEST(ArmSettingsSheet, UnchangedPagesKeepTheBlocks) {
    SheetBench bench;
    bench.record[arec::kAutoOffline] = 3;
    bench.record[arec::kRecordFlags] = 0x0E;
    bench.record[arec::kRollStep] = 7;
    bench.record[arec::kBurnLimit + 3] = 9;
    bench.option[41] = 0x12;
    bench.option[44] = 0xF0;
    const ArmRecord record = bench.record;
    const ArmOptionImage option = bench.option;
    std::string message;
    ASSERT_TRUE(bench.Open().Accept(message)) << message;
    EXPECT_EQ(bench.record, record);
    EXPECT_EQ(bench.option, option);
}

// The basic and burn pages are edited and would store without error, but the bad UID on the limit
// page refuses the whole sheet, so the record stays exactly as it was. After the row is cleared
// the same edits land: supply 1→0, and steps 0x25→0x24 because erase was unchecked.
TEST(ArmSettingsSheet, ARefusingPageStoresNothing) {
    SheetBench bench;
    CArmSettingsSheet& sheet = bench.Open();
    const ArmRecord record = bench.record;
    sheet.basic.supplyIndex = 0;
    sheet.burn.erase = false;
    sheet.limit.uidRows[0] = "0102";
    std::string message;
    EXPECT_FALSE(sheet.Accept(message));
    EXPECT_EQ(message, "The format of U_ID is not correct");
    EXPECT_EQ(bench.record, record);
    sheet.limit.uidRows[0].clear();
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(bench.record[arec::kSupply], 0);
    EXPECT_EQ(bench.record[arec::kSteps], 0x24);
}

// ---------------------------------------------------------------------------------------------
// Basic page.

TEST(ArmBasicPage, SupplyChoicesFollowTheVddType) {
    // With vddType 0 two supplies are offered and with vddType 1 only "3.3V". A stored supply of 1
    // under vddType 1 has no entry, so the index is -1, and OK must still keep the stored 1
    // instead of writing 0 or -1.
    const struct {
        uint8_t vddType;
        uint8_t stored;
        size_t items;
        int index;
    } cases[] = {{0, 0, 2, 0}, {0, 1, 2, 1}, {1, 0, 1, 0}, {1, 1, 1, -1}};
    for (const auto& c : cases) {
        SheetBench bench;
        bench.facts.vddType = c.vddType;
        bench.record[arec::kSupply] = c.stored;
        CArmSettingsSheet& sheet = bench.Open();
        EXPECT_EQ(sheet.basic.supplyItems.size(), c.items);
        EXPECT_EQ(sheet.basic.supplyItems[0], "3.3V");
        EXPECT_EQ(sheet.basic.supplyIndex, c.index);
        // A stored supply that is not offered stays as it is.
        std::string message;
        ASSERT_TRUE(sheet.Accept(message));
        EXPECT_EQ(bench.record[arec::kSupply], c.stored);
    }
}

// Reset type 1 selects "HW Reset". powerOnRun is bit 7 of the run flags: 0x81 shows it checked,
// and unchecking it clears only 0x80, leaving 0x01.
TEST(ArmBasicPage, ResetTypeAndPowerOnAndRun) {
    SheetBench bench;
    bench.record[arec::kResetType] = 1;
    bench.record[arec::kRunFlags] = 0x81;
    CArmSettingsSheet& sheet = bench.Open();
    EXPECT_EQ(sheet.basic.resetItems, (std::vector<std::string>{"Normal", "HW Reset"}));
    EXPECT_EQ(sheet.basic.resetIndex, 1);
    EXPECT_TRUE(sheet.basic.powerOnRun);
    EXPECT_EQ(sheet.basic.commItems, std::vector<std::string>{"SWD"});
    sheet.basic.resetIndex = 0;
    sheet.basic.powerOnRun = false;
    std::string message;
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(bench.record[arec::kResetType], 0);
    EXPECT_EQ(bench.record[arec::kRunFlags], 0x01);
}

// The box is shown checked only when the byte is exactly 3: 7 and 4 show it unchecked. OK touches
// only bits 0 and 1: checked ORs in 3 (4→7), unchecked clears them (7→4, 1→0), and the other bits
// stay as they were, whatever was shown.
TEST(ArmBasicPage, AutomaticOfflineBurningSetsOrKeepsBitsOfByte38) {
    const struct {
        uint8_t before;
        bool shownChecked;
        bool checked;
        uint8_t after;
    } cases[] = {{3, true, true, 3}, {3, true, false, 0}, {0, false, true, 3},
                 {7, false, false, 4}, {4, false, true, 7}, {1, false, false, 0}};
    for (const auto& c : cases) {
        SheetBench bench;
        // emul makes the offline box visible; the plain bench at the end leaves emul false and so
        // hides it.
        bench.facts.emul = true;
        bench.record[arec::kAutoOffline] = c.before;
        CArmSettingsSheet& sheet = bench.Open();
        EXPECT_TRUE(sheet.basic.offlineShown);
        EXPECT_EQ(sheet.basic.offline, c.shownChecked) << int(c.before);
        sheet.basic.offline = c.checked;
        std::string message;
        ASSERT_TRUE(sheet.Accept(message));
        EXPECT_EQ(bench.record[arec::kAutoOffline], c.after) << int(c.before);
    }
    // A fresh bench whose emul stays false, showing that the box is hidden by default.
    SheetBench wr;
    EXPECT_FALSE(wr.Open().basic.offlineShown);
}

// ---------------------------------------------------------------------------------------------
// Advanced page.

TEST(ArmAdvancedPage, ShowsTheRollCodeHighByteFirstAndTheSignedStep) {
    // Bytes 61–68 hold the roll code with the lowest byte first, so the text shows byte 68 (0xA7)
    // first. Bytes 69–70 hold the step magnitude little-endian: 0x012C = 300. In flags byte 0x0C,
    // 0x04 enables the roll code and 0x08 makes the step negative, giving "-300".
    SheetBench bench;
    for (size_t i = 0; i < 8; ++i) bench.record[61 + i] = static_cast<uint8_t>(0xA0 + i);
    bench.record[69] = 0x2C;
    bench.record[70] = 0x01;
    bench.record[53] = 0x0C;
    CArmSettingsSheet& sheet = bench.Open();
    EXPECT_EQ(sheet.advanced.rollText, "a7a6a5a4a3a2a1a0");
    EXPECT_EQ(sheet.advanced.stepText, "-300");
    EXPECT_TRUE(sheet.advanced.rollEnabled);
}

// Accepted cases trace the layout in reverse. "0123456789ABCDEF" stores EF CD AB 89 67 45 23 01.
// Step -258 stores magnitude 0x0102 as 02 01 with flag 0x08, and no 0x04 because the box is
// unchecked. Step 1 with the box checked gives 01 00 and 0x04. Fifteen or seventeen characters, or
// a non-hex digit, get the length message; 65536 or a non-number get the range message.
TEST(ArmAdvancedPage, RollCodeAndStepStoreOrRefuse) {
    const struct {
        const char* roll;
        const char* step;
        bool enabled;
        const char* refusal;  // empty when accepted
        Bytes bytes61to70;
        uint8_t flags;
    } cases[] = {
        {"0000000000000001", "1", true, "", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x04},
        {"0123456789ABCDEF", "-258", false, "",
         {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0x02, 0x01}, 0x08},
        {"000000000000001", "1", true, "roll code is not equal 16!", {}, 0},
        {"00000000000000001", "1", true, "roll code is not equal 16!", {}, 0},
        {"000000000000000g", "1", true, "roll code is not equal 16!", {}, 0},
        {"0000000000000001", "65536", true, "Enter an integer between -65535 and 65535.", {}, 0},
        {"0000000000000001", "x", true, "Enter an integer between -65535 and 65535.", {}, 0},
    };
    for (const auto& c : cases) {
        SheetBench bench;
        // Bit 0x02 stays set only because a nonzero burn limit backs it; every expected flags
        // value is ORed with it.
        bench.record[arec::kRecordFlags] = 0x02;  // a burn limit is set: its bit stays
        bench.record[arec::kBurnLimit + 3] = 1;
        CArmSettingsSheet& sheet = bench.Open();
        sheet.advanced.rollText = c.roll;
        sheet.advanced.stepText = c.step;
        sheet.advanced.rollEnabled = c.enabled;
        std::string message;
        const bool accepted = sheet.Accept(message);
        EXPECT_EQ(message, c.refusal) << c.roll << " " << c.step;
        // After a refusal the ten roll bytes must still be the zeros the bench started with.
        if (!accepted) {
            EXPECT_EQ(Slice(bench.record, 61, 10), Bytes(10, 0));
            continue;
        }
        EXPECT_EQ(Slice(bench.record, 61, 10), c.bytes61to70) << c.roll;
        EXPECT_EQ(bench.record[arec::kRecordFlags], 0x02 | c.flags) << c.roll;
    }
}

// ---------------------------------------------------------------------------------------------
// Burn page.

TEST(ArmBurnPage, RowsDescribeTheChipAndItsSectors) {
    // Row 0 covers the whole chip from the base 0x08000000, and rows 1–64 cover one 1 KB sector
    // each. Row 64 starts at 0x08000000 + 63 × 0x400 = 0x0800fc00. Mark r mirrors bitmap bit r−1:
    // clearing bit 7 of byte 7 unmarks sector 63 (row 64), which also leaves row 0 unchecked. Row
    // 63 stays marked. The erase, program and option boxes all come from steps 0x25.
    SheetBench bench;
    // 7 × 8 + 7 = 63, the last sector.
    bench.record[arec::kEraseMapSmall + 7] = 0x7F;  // sector 63 not marked
    CArmSettingsSheet& sheet = bench.Open();
    const CArmBurnPage& burn = sheet.burn;
    ASSERT_EQ(burn.rows.size(), 65u);
    EXPECT_EQ(burn.rows[0].address, "0x08000000 - 0x0800ffff");
    EXPECT_EQ(burn.rows[0].size, "64 k");
    EXPECT_EQ(burn.rows[1].page, "PAGE 0");
    EXPECT_EQ(burn.rows[1].address, "0x08000000 - 0x080003ff");
    EXPECT_EQ(burn.rows[1].size, "1.0K");
    EXPECT_EQ(burn.rows[64].address, "0x0800fc00 - 0x0800ffff");
    EXPECT_EQ(burn.marks[0], 0);
    EXPECT_EQ(burn.marks[63], 1);
    EXPECT_EQ(burn.marks[64], 0);
    EXPECT_TRUE(burn.erase);
    EXPECT_TRUE(burn.program);
    EXPECT_TRUE(burn.option);
}

// Every row is checked first through row 0, then some rows are cleared. All marked gives erase
// type 2, some marked gives 1, none gives 0. Row 10 is sector 9, which is byte 1 bit 1, so that
// byte becomes 0xFD. Byte 20 lies past the eight bytes that 64 sectors use, yet OK zeroes it.
TEST(ArmBurnPage, MarksGiveTheEraseTypeAndBitmap) {
    const struct {
        const char* what;
        std::vector<size_t> unchecked;  // sector rows cleared after "all"
        uint8_t type;
        Bytes map;  // first three bitmap bytes
    } cases[] = {
        {"all", {}, 2, {0xFF, 0xFF, 0xFF}},
        {"one sector out", {10}, 1, {0xFF, 0xFD, 0xFF}},
        {"every sector out",
         [] {
             // Rows 1 through 64: every sector row, leaving nothing marked.
             std::vector<size_t> all;
             for (size_t r = 1; r <= 64; ++r) all.push_back(r);
             return all;
         }(),
         0,
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SheetBench bench;
        bench.record[arec::kEraseMapSmall + 20] = 0x55;  // beyond the chip: cleared by OK
        CArmSettingsSheet& sheet = bench.Open();
        sheet.burn.SetRow(0, true);
        for (size_t r : c.unchecked) sheet.burn.SetRow(r, false);
        std::string message;
        ASSERT_TRUE(sheet.Accept(message));
        EXPECT_EQ(bench.record[arec::kEraseType], c.type) << c.what;
        EXPECT_EQ(Slice(bench.record, arec::kEraseMapSmall, 3), c.map) << c.what;
        EXPECT_EQ(bench.record[arec::kEraseMapSmall + 20], 0) << c.what;
    }
}

// Row 0 stays checked exactly while every sector row is. Clearing one sector unchecks it, and
// re-checking that sector checks it again. Setting row 0 pushes its state to all 65 marks.
TEST(ArmBurnPage, RowZeroFollowsTheSectors) {
    SheetBench bench;
    CArmBurnPage& burn = bench.Open().burn;
    EXPECT_EQ(burn.marks[0], 1);
    burn.SetRow(5, false);
    EXPECT_EQ(burn.marks[0], 0);
    burn.SetRow(5, true);
    EXPECT_EQ(burn.marks[0], 1);
    burn.SetRow(0, false);
    EXPECT_EQ(std::count(burn.marks.begin(), burn.marks.end(), 0), 65);
}

// A 2 MB chip in 16 KB sectors has 128 sectors, giving 129 rows and a 16-byte bitmap in the large
// map. Byte 14 covers sectors 112–119 (0xFF). Byte 15 covers sectors 120–127 with sector 127 (row
// 128) cleared, giving 0x7F. Byte 16 lies past the chip and reads 0. Only one sector out gives
// erase type 1.
TEST(ArmBurnPage, ALargeChipUsesTheLargeBitmap) {
    SheetBench bench;
    bench.facts.romSize = 0x200000;
    bench.facts.sectorSize = 0x4000;
    CArmSettingsSheet& sheet = bench.Open();
    ASSERT_EQ(sheet.burn.rows.size(), 129u);
    EXPECT_EQ(sheet.burn.rows[0].size, "2048 k");
    EXPECT_EQ(sheet.burn.rows[2].size, "16.0K");
    sheet.burn.SetRow(0, true);
    sheet.burn.SetRow(128, false);
    std::string message;
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(Slice(bench.record, arec::kEraseMapLarge + 14, 3), (Bytes{0xFF, 0x7F, 0x00}));
    EXPECT_EQ(bench.record[arec::kEraseType], 1);
    // The small bitmap is left alone.
    EXPECT_EQ(Slice(bench.record, arec::kEraseMapSmall, 9), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                  0xFF, 0xFF, 0xFF, 0x00}));
}

// ---------------------------------------------------------------------------------------------
// Named option page.

TEST(ArmNamedOptionPage, ControlsShowAndStoreTheOptionBytes) {
    // Controls map one-to-one onto option bytes: checks[i] reads byte i as 0 or 1, and texts[i]
    // shows byte i as "0x" plus two hex digits. Texts 34 and 37 are only displayed, so edits there
    // are dropped. Text 41 accepts "ab" without a prefix, and text 42 accepts "0x0". Read
    // protection stores 0xA5 for choice 0 and 0x55 for choice 1.
    SheetBench bench;
    bench.option[0] = 0x55;
    bench.option[29] = 1;
    bench.option[34] = 0x3C;
    bench.option[37] = 0x08;
    bench.option[41] = 0x12;
    CArmSettingsSheet& sheet = bench.Open();
    CArmNamedOptionPage& page = sheet.named;
    EXPECT_EQ(page.readProtection, 1);
    EXPECT_TRUE(page.checks[29]);
    EXPECT_FALSE(page.checks[27]);
    EXPECT_EQ(page.texts[34], "0x3C");
    EXPECT_EQ(page.texts[41], "0x12");

    page.readProtection = 0;
    page.checks[29] = false;
    page.checks[3] = true;
    page.texts[34] = "0x99";  // shown, not stored
    page.texts[37] = "0x77";
    page.texts[41] = "ab";
    page.texts[42] = "0x0";
    std::string message;
    ASSERT_TRUE(sheet.Accept(message)) << message;
    EXPECT_EQ(bench.option[0], 0xA5);
    EXPECT_EQ(bench.option[29], 0);
    EXPECT_EQ(bench.option[3], 1);
    EXPECT_EQ(bench.option[34], 0x3C);
    EXPECT_EQ(bench.option[37], 0x08);
    EXPECT_EQ(bench.option[41], 0xAB);
    EXPECT_EQ(bench.option[42], 0x00);

    // Switching back to choice 1 restores 0x55. A three-digit value in text 41 is then refused,
    // and the message names that field by its on-screen label.
    sheet.named.readProtection = 1;
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(bench.option[0], 0x55);
    sheet.named.texts[41] = "0x100";
    EXPECT_FALSE(sheet.Accept(message));
    EXPECT_EQ(message, "Data 0(H): Enter a hexadecimal byte (00 to FF).");
}

// Only control 29 is enabled. Edits to disabled controls are ignored on OK: byte 0 stays 0x00 even
// though 0x00 matches neither read-protection byte, byte 27 stays 1, and byte 41 keeps 0x5A.
TEST(ArmNamedOptionPage, DisabledControlsKeepTheirBytes) {
    SheetBench bench;
    bench.facts.option.optionEnable.fill(0);
    bench.facts.option.optionEnable[29] = 1;
    bench.option[0] = 0x00;
    bench.option[27] = 1;
    bench.option[41] = 0x5A;
    CArmSettingsSheet& sheet = bench.Open();
    EXPECT_FALSE(sheet.named.enabled[0]);
    EXPECT_TRUE(sheet.named.enabled[29]);
    sheet.named.checks[29] = true;
    sheet.named.checks[27] = false;
    sheet.named.texts[41] = "0x00";
    std::string message;
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(bench.option[0], 0x00);
    EXPECT_EQ(bench.option[27], 1);
    EXPECT_EQ(bench.option[29], 1);
    EXPECT_EQ(bench.option[41], 0x5A);
}

// Each protect row covers writeProBlock × sectorSize = 4 KB, so row 1 starts at 0x08001000. Bit k
// of byte 43 protects rows 4k to 4k+3 when it is clear. 0xFA clears bits 0 and 2, which checks
// rows 0–3 and 8–11.
TEST(ArmNamedOptionPage, WriteProtectRowsFourPerBit) {
    SheetBench bench;
    bench.option[43] = 0xFA;  // bits 0 and 2 protect rows 0-3 and 8-11
    CArmSettingsSheet& sheet = bench.Open();
    CArmProtectList& list = sheet.named.protect;
    ASSERT_EQ(list.rows.size(), 16u);  // 64 KB / 4 / 1 KB
    EXPECT_EQ(list.rows[1].page, "PAGE1");
    EXPECT_EQ(list.rows[1].address, "0x08001000");
    EXPECT_EQ(list.rows[1].size, "4.0K");
    for (size_t r = 0; r < 16; ++r) {
        EXPECT_EQ(list.rows[r].checked, r < 4 || (r >= 8 && r < 12)) << r;
    }
    EXPECT_EQ(CArmProtectList::Label(true), "Write protection");
    EXPECT_EQ(CArmProtectList::Label(false), "No protection");

    // Only the first row of a bit decides it.
    list.SetRow(0, false);
    // Row 5 is not the first row of bit 1, so checking it stores nothing. Row 12 is the first row
    // of bit 3 and protects it. Bit 0 is released, and bit 2 keeps rows 8–11. Clearing bits 2 and
    // 3 gives 0xF3.
    list.SetRow(5, true);
    list.SetRow(12, true);
    std::string message;
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(Slice(bench.option, 43, 4), (Bytes{0xF3, 0xFF, 0xFF, 0xFF}));

    // With all 16 rows checked, bits 0–3 of byte 43 clear to give 0xF0. Bytes 44–46 have no rows
    // and stay 0xFF.
    list.SelectAll(true);
    EXPECT_TRUE(list.rows[4].checked);
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(Slice(bench.option, 43, 4), (Bytes{0xF0, 0xFF, 0xFF, 0xFF}));
    list.SelectAll(false);
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(Slice(bench.option, 43, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Byte 43 = 0x00 would protect every block, yet with deviceType 2 no row starts checked.
TEST(ArmNamedOptionPage, ListIsNotMarkedFromTheImageForDeviceTypeTwo) {
    SheetBench bench;
    bench.facts.option.deviceType = 2;
    bench.option[43] = 0x00;
    CArmSettingsSheet& sheet = bench.Open();
    for (const ArmProtectRow& row : sheet.named.protect.rows) EXPECT_FALSE(row.checked);
}

// Each case writes one register word at offset 0 and the write-protect word at offset 4. Bit 1 of
// the first word selects read byte 0x55, otherwise 0xA5; bit 0 alone does not. Bits 2, 3 and 4 set
// bytes 29, 27 and 30. Bits 10–17 give byte 41 and bits 18–25 give byte 42, with no spill between
// them. The second word's bytes land in 43–46, lowest first.
TEST(ArmOptionRegisters, DecodeAsTheOptionByteDialogShowsThem) {
    const struct {
        uint32_t r;
        uint32_t wrp;
        size_t index;
        uint8_t value;
    } cases[] = {
        {0x00000000, 0, 0, 0xA5},          {0x00000002, 0, 0, 0x55},
        {0x00000001, 0, 0, 0xA5},          {0x00000004, 0, 29, 1},
        {0x00000008, 0, 27, 1},            {0x00000010, 0, 30, 1},
        {0x00000008, 0, 29, 0},            {0x0003FC00, 0, 41, 0xFF},
        {0x00000400, 0, 41, 0x01},         {0x03FC0000, 0, 42, 0xFF},
        {0x00040000, 0, 42, 0x01},         {0xFC000000, 0, 42, 0x00},
        {0x0003FC00, 0, 42, 0x00},         {0, 0x44332211, 43, 0x11},
        {0, 0x44332211, 46, 0x44},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 64> registers{};
        PutLe32(registers, 0, c.r);
        PutLe32(registers, 4, c.wrp);
        ArmOptionImage option{};
        // 0xEE marks bytes the decoder never writes; byte 1 must still hold it afterwards.
        option.fill(0xEE);
        DecodeArmOptionRegisters(registers, option);
        EXPECT_EQ(option[c.index], c.value) << std::hex << c.r << " byte " << c.index;
        EXPECT_EQ(option[1], 0xEE);
    }
}

// The register values decode to read choice 1 (bit 1), byte 29 = 1 (bit 2), byte 41 = 0x12 and
// byte 42 = 0x34. Write-protect byte 0xFE clears bit 0, so rows 0–3 are protected. Byte 5 is not
// decoded from the registers and comes from current. OK stores into optionImage the same way the
// named page does.
TEST(ArmOptionByteSheet, EditsTheDecodedBytesLikeTheNamedPage) {
    std::array<uint8_t, 64> registers{};
    PutLe32(registers, 0, 0x02 | 0x04 | (0x12u << 10) | (0x34u << 18));
    PutLe32(registers, 4, 0xFFFFFFFE);
    ArmOptionFacts facts;
    facts.optionEnable.fill(1);
    facts.romSize = 0x10000;
    facts.sectorSize = 0x400;
    facts.writeProBlock = 4;
    facts.langId = 1033;
    ArmOptionImage current{};
    current[5] = 1;
    CArmOptionByteSheet sheet(registers, current, facts);
    EXPECT_EQ(sheet.DialogId(), 137);
    EXPECT_EQ(sheet.page.readProtection, 1);
    EXPECT_EQ(sheet.page.texts[42], "0x34");
    EXPECT_TRUE(sheet.page.protect.rows[0].checked);
    EXPECT_TRUE(sheet.page.checks[5]);
    sheet.page.readProtection = 0;
    sheet.page.texts[41] = "0x56";
    sheet.page.protect.SetRow(0, false);
    std::string message;
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(sheet.optionImage[0], 0xA5);
    EXPECT_EQ(sheet.optionImage[29], 1);
    EXPECT_EQ(sheet.optionImage[41], 0x56);
    EXPECT_EQ(sheet.optionImage[43], 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Generic option page (model 1).

const char* kGeneric = R"([OPTION0]
EN_NAME=Read protection
ADDR=0
BIT_START=0
BIT_END=7
ITEM0_NAME=Level 0
ITEM0_VALUE=0xAA
ITEM1_NAME=Level 1
ITEM1_VALUE=0xBB
[OPTION1]
EN_NAME=Watchdog
ADDR=2
BIT_START=0
BIT_END=0
ITEM0_NAME=Hardware
ITEM0_VALUE=0
ITEM1_NAME=Software
ITEM1_VALUE=1
[OPTION2]
EN_NAME=Boot
ADDR=2
BIT_START=4
BIT_END=5
Enable=0
ITEM0_NAME=Flash
ITEM0_VALUE=0
ITEM1_NAME=System
ITEM1_VALUE=2
[OPTION4]
EN_NAME=Not reached
[WRITEOPTION]
ADDR =8
SIZE  =2
)";

// Sections are read as OPTION0, OPTION1 and so on up to the first gap, so OPTION4 after the
// missing OPTION3 gives no row. A row's field is bits BIT_START..BIT_END of byte ADDR, matched
// against the ITEM values. Byte 2 = 0xE6 has bit 0 = 0 (watchdog item 0) and bits 4–5 = 2 (boot
// item 1). Enable=0 greys out the boot row but still shows its choice.
TEST(ArmGenericOptionPage, RowsShowTheFieldsOfTheirBytes) {
    SheetBench bench;
    bench.facts.regionAlgorithm = 1;
    bench.facts.option.deviceType = 1;
    bench.facts.option.writeProBlock = 1;
    bench.option[0] = 0xBB;
    bench.option[2] = 0xE6;  // watchdog 0, boot field 2
    CArmSettingsSheet& sheet = bench.Open(kGeneric);
    const auto& rows = sheet.generic.rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].name, "Watchdog");
    EXPECT_EQ(rows[0].choice, 1);
    EXPECT_EQ(rows[1].choice, 0);
    EXPECT_EQ(rows[2].choice, 1);
    EXPECT_FALSE(rows[2].enabled);
    EXPECT_EQ(ArmOptionField(rows[2], bench.option), 2);
    // A field none of the choices has: no choice, and OK puts the field back as it was.
    bench.option[0] = 0x12;
    bench.option[2] = 0xF6;  // boot field 3
    ChooseArmOptionRows(sheet.generic.rows, bench.option);
    EXPECT_EQ(sheet.generic.rows[0].choice, -1);
    EXPECT_EQ(sheet.generic.rows[2].choice, -1);
    StoreArmOptionRows(sheet.generic.rows, bench.option);
    EXPECT_EQ(bench.option[0], 0x12);
    EXPECT_EQ(bench.option[2], 0x30);
}

// Byte 2 is cleared and then each row's value is ORed in at its BIT_START. The watchdog choice
// becomes 1 (bit 0) and boot keeps item 1, whose value 2 lands at bit 4: 0x01 | 0x20 = 0x21. The
// protect list spans the SIZE bytes starting at ADDR 8, one row per 1 KB sector and eight rows per
// bit, and a clear bit means protected.
TEST(ArmGenericOptionPage, OkClearsTheRowBytesAndOrsTheChoicesIn) {
    SheetBench bench;
    bench.facts.regionAlgorithm = 1;
    bench.facts.option.deviceType = 1;
    bench.facts.option.writeProBlock = 1;
    bench.option[0] = 0xAA;
    bench.option[2] = 0xE6;
    bench.option[8] = 0xFE;  // rows 0-7 protected
    bench.option[9] = 0xFF;
    bench.option[10] = 0x5A;  // beyond SIZE: never touched
    CArmSettingsSheet& sheet = bench.Open(kGeneric);
    CArmGenericOptionPage& page = sheet.generic;
    ASSERT_TRUE(page.protectShown);
    ASSERT_EQ(page.protect.rows.size(), 64u);
    EXPECT_EQ(page.protect.rowsPerBit, 8u);
    EXPECT_TRUE(page.protect.rows[7].checked);
    EXPECT_FALSE(page.protect.rows[8].checked);
    page.rows[1].choice = 1;
    page.protect.SetRow(0, false);
    // Row 0 releases bit 0 and row 16 protects bit 2. Row 9 is inside bit 1 and is ignored, so
    // byte 8 becomes 0xFF & ~0x04 = 0xFB.
    page.protect.SetRow(16, true);
    page.protect.SetRow(9, true);  // not the first row of its bit
    std::string message;
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(bench.option[0], 0xAA);
    // Byte 2 is rebuilt from its rows: watchdog 1 and boot 2 at bit 4, other bits clear.
    EXPECT_EQ(bench.option[2], 0x21);
    EXPECT_EQ(Slice(bench.option, 8, 3), (Bytes{0xFB, 0xFF, 0x5A}));
}

// With deviceType 2 there is no list, and OK leaves the write-option bytes as they were.
TEST(ArmGenericOptionPage, ProtectionListOnlyForDeviceTypesBelowTwo) {
    SheetBench bench;
    bench.facts.regionAlgorithm = 1;
    bench.facts.option.deviceType = 2;
    bench.facts.option.writeProBlock = 1;
    bench.option[8] = 0x12;
    bench.option[9] = 0x34;
    CArmSettingsSheet& sheet = bench.Open(kGeneric);
    EXPECT_FALSE(sheet.generic.protectShown);
    EXPECT_TRUE(sheet.generic.protect.rows.empty());
    std::string message;
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_EQ(Slice(bench.option, 8, 2), (Bytes{0x12, 0x34}));
}

// ---------------------------------------------------------------------------------------------
// Range option page (model 4).

TEST(ArmRangeOptionPage, TypeOneHalvesAndClampsTheCount) {
    // Type 0 keeps the count. Type 1 halves it with integer division, so 3 gives 1 and 30 gives
    // 15. Either result is then clamped to 1..10: 0, -3 and 1/2 = 0 all become 1, and 12, 15 and
    // 20/2 = 10 become 10.
    const struct {
        int type;
        int count;
        int ranges;
    } cases[] = {{0, 2, 2}, {0, 0, 1}, {0, -3, 1}, {0, 12, 10}, {1, 4, 2},
                 {1, 1, 1}, {1, 3, 1}, {1, 30, 10}, {1, 20, 10}, {2, 5, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(CArmRangeOptionPage::RangeCount(c.type, c.count), c.ranges)
            << c.type << "/" << c.count;
    }
}

// A single option row; each range test appends its own [WRITEOPTION] section after it.
const char* kRangeRow = R"([OPTION0]
EN_NAME=Read protection
ADDR=0
BIT_START=0
BIT_END=7
ITEM0_NAME=Off
ITEM0_VALUE=0
)";

// Option byte i holds i, so the text for a word at offset at reads bytes at+3 down to at, for
// example "07060504" at 4. Type 0 with two ranges puts start words at 4 and 12 and end words at 8
// and 16. Type 1 from 16 puts the starts together (16, 20) before the ends (24, 28). COUNT 3
// halves to one range.
TEST(ArmRangeOptionPage, WordsByTypeShownHighByteFirstAndStoredBack) {
    const struct {
        const char* writeOption;
        std::vector<size_t> startAt;
        std::vector<size_t> endAt;
    } cases[] = {
        {"[WRITEOPTION]\nTYPE=0\nCOUNT=2\n", {4, 12}, {8, 16}},
        {"[WRITEOPTION]\nADDR =16\nTYPE=1\nCOUNT=4\n", {16, 20}, {24, 28}},
        {"[WRITEOPTION]\nADDR =16\nTYPE=1\nCOUNT=3\n", {16}, {20}},
    };
    for (const auto& c : cases) {
        SheetBench bench;
        bench.facts.regionAlgorithm = 4;
        for (size_t i = 0; i < 40; ++i) bench.option[i] = static_cast<uint8_t>(i);
        CArmSettingsSheet& sheet =
            bench.Open(std::string(kRangeRow) + c.writeOption);
        CArmRangeOptionPage& page = sheet.range;
        ASSERT_EQ(page.starts.size(), c.startAt.size()) << c.writeOption;
        for (size_t i = 0; i < c.startAt.size(); ++i) {
            const auto at = static_cast<uint8_t>(c.startAt[i]);
            char expected[16];
            std::snprintf(expected, sizeof expected, "%02X%02X%02X%02X", at + 3, at + 2, at + 1,
                          at);
            EXPECT_EQ(page.starts[i], expected) << c.writeOption << i;
            EXPECT_EQ(page.EndAt(static_cast<int>(i)), c.endAt[i]) << c.writeOption << i;
        }
        // Fewer than eight digits and a "0x" prefix are both accepted. Each word is stored lowest
        // byte first: 0x08000000 → 00 00 00 08 and 0x0803FFFF → FF FF 03 08.
        page.starts[0] = "8000000";
        page.ends[0] = "0x0803FFFF";
        std::string message;
        ASSERT_TRUE(sheet.Accept(message)) << message;
        EXPECT_EQ(Slice(bench.option, c.startAt[0], 4), (Bytes{0x00, 0x00, 0x00, 0x08}));
        EXPECT_EQ(Slice(bench.option, c.endAt[0], 4), (Bytes{0xFF, 0xFF, 0x03, 0x08}));
    }
}

// Nine digits and a non-hex character get the same message. The field is named for range index 1,
// and no option byte changes.
TEST(ArmRangeOptionPage, AnEditThatIsNoWordRefuses) {
    SheetBench bench;
    bench.facts.regionAlgorithm = 4;
    CArmSettingsSheet& sheet = bench.Open("[WRITEOPTION]\nCOUNT=2\n");
    const ArmOptionImage before = bench.option;
    for (const char* text : {"123456789", "12G4"}) {
        sheet.range.ends[1] = text;
        std::string message;
        EXPECT_FALSE(sheet.Accept(message));
        EXPECT_EQ(message, "WRP2_END: Enter at most 8 hexadecimal digits.");
        EXPECT_EQ(bench.option, before);
    }
}

// ---------------------------------------------------------------------------------------------
// Restriction page.

TEST(ArmLimitPage, ShowsPasswordLimitsAndUids) {
    // The password is bytes 54–56 in hex. The burn limit is bytes 73–76 read high byte first:
    // 0x01000002 = 16777218. The download limit is byte 72. Each of the 20 UID rows shows 12 bytes
    // from 285 onward, each followed by a space, only for the first kUidCount entries.
    SheetBench bench;
    bench.record[54] = 0x12;
    bench.record[55] = 0xAB;
    bench.record[56] = 0x0C;
    bench.record[73] = 0x01;
    bench.record[76] = 0x02;
    bench.record[72] = 200;
    bench.record[arec::kUidCount] = 1;
    for (size_t k = 0; k < 12; ++k) bench.record[285 + k] = static_cast<uint8_t>(k + 1);
    CArmLimitPage& page = bench.Open().limit;
    EXPECT_EQ(page.password, "12AB0C");
    EXPECT_EQ(page.burnLimit, "16777218");
    EXPECT_EQ(page.downloadLimit, "200");
    ASSERT_EQ(page.uidRows.size(), 20u);
    EXPECT_EQ(page.uidRows[0], "01 02 03 04 05 06 07 08 09 0A 0B 0C ");
    EXPECT_EQ(page.uidRows[1], "");
}

// Blanks are ignored when counting, so a row needs exactly 24 hex digits, or nothing but blanks
// for no binding. The bench starts with two bindings of 0x77. All rows are cleared except row 3.
// On OK the non-blank rows are packed from offset 285 and counted, and the freed second slot
// (297–308) is zeroed. 23 or 25 digits, or a 'Z', refuse and keep the count at 2.
TEST(ArmLimitPage, UidRowsMustBeTwentyFourDigitsWithoutBlanks) {
    const struct {
        const char* row;
        bool accepted;
    } cases[] = {
        {"0102030405060708090A0B0C", true},
        {"01 02 03 04 05 06 07 08 09 0a 0b 0c ", true},
        {"   ", true},
        {"0102030405060708090A0B0", false},
        {"0102030405060708090A0B0C0", false},
        {"0102030405060708090A0B0Z", false},
    };
    for (const auto& c : cases) {
        SheetBench bench;
        bench.record[arec::kUidCount] = 2;
        std::fill_n(bench.record.begin() + 285, 24, 0x77);
        CArmSettingsSheet& sheet = bench.Open();
        sheet.limit.uidRows.assign(20, "");
        sheet.limit.uidRows[3] = c.row;
        std::string message;
        EXPECT_EQ(sheet.Accept(message), c.accepted) << c.row;
        if (!c.accepted) {
            EXPECT_EQ(message, "The format of U_ID is not correct");
            EXPECT_EQ(bench.record[arec::kUidCount], 2);
            continue;
        }
        // A row counts as a binding when it has any character other than a space.
        const bool bound = std::string(c.row).find_first_not_of(' ') != std::string::npos;
        EXPECT_EQ(bench.record[arec::kUidCount], bound ? 1 : 0) << c.row;
        EXPECT_EQ(Slice(bench.record, 285, 12),
                  bound ? (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) : Bytes(12, 0));
        // An earlier binding that is gone leaves no bytes behind.
        EXPECT_EQ(Slice(bench.record, 297, 12), Bytes(12, 0));
    }
}

// The limits are stored as the display test reads them. 99999999 = 0x05F5E0FF goes to bytes 73–76
// as 05 F5 E0 FF, and the password "A1B2C3" goes to bytes 54–56. Bit 0x02 of byte 53 comes out set
// in the two cases with a password and a nonzero burn limit and clear in the empty one. The case
// with both a short password and too large a burn limit shows that the password is checked first.
// An empty download limit counts as no integer.
TEST(ArmLimitPage, LimitsAndPasswordStoreOrRefuse) {
    const struct {
        const char* password;
        const char* burns;
        const char* downloads;
        const char* refusal;
        Bytes bytes53to56;
        Bytes bytes72to76;
    } cases[] = {
        {"A1B2C3", "16777218", "3", "", {0x02, 0xA1, 0xB2, 0xC3}, {3, 0x01, 0x00, 0x00, 0x02}},
        {"", "0", "0", "", {0x00, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"000000", "99999999", "255", "", {0x02, 0, 0, 0}, {255, 0x05, 0xF5, 0xE0, 0xFF}},
        {"A1B2C", "0", "0", "The password of the burning file takes 6 hexadecimal digits.", {}, {}},
        {"0", "100000000", "0", "The password of the burning file takes 6 hexadecimal digits.",
         {}, {}},
        {"", "100000000", "0", "Enter an integer between 0 and 99999999.", {}, {}},
        {"", "-1", "0", "Enter an integer between 0 and 99999999.", {}, {}},
        {"", "0", "256", "Enter an integer between 0 and 255.", {}, {}},
        {"", "0", "", "Enter an integer between 0 and 255.", {}, {}},
    };
    for (const auto& c : cases) {
        SheetBench bench;
        // Bit 0x04 comes from the advanced page, which nothing here edits, so it is added to every
        // expected byte 53. Byte 76 = 5 shows whether a refused OK wrote anything.
        bench.record[53] = 0x06;  // burn-limit flag and rolling code on
        bench.record[76] = 5;
        CArmSettingsSheet& sheet = bench.Open();
        sheet.limit.password = c.password;
        sheet.limit.burnLimit = c.burns;
        sheet.limit.downloadLimit = c.downloads;
        std::string message;
        const bool accepted = sheet.Accept(message);
        EXPECT_EQ(message, c.refusal) << c.password << "/" << c.burns << "/" << c.downloads;
        if (!accepted) {
            EXPECT_EQ(bench.record[76], 5);
            continue;
        }
        Bytes expected53 = c.bytes53to56;
        expected53[0] |= 0x04;
        EXPECT_EQ(Slice(bench.record, 53, 4), expected53) << c.burns;
        EXPECT_EQ(Slice(bench.record, 72, 5), c.bytes72to76) << c.burns;
    }
}

// ---------------------------------------------------------------------------------------------
// The Settings button of an ARM burner.

TEST(ArmShowSettings, OkWithTheChipTabSeenConfiguresAndRenewsALimitedProjectIdentity) {
    // settingsAnswers queues one callback per ShowSettings call; the window hands it the sheet and
    // uses its return as the dialog result. Selecting tab 3 before OK is what turns configured on.
    // After OK the burner recomputes the ARX CRC, stores it little-endian at kRecordCrc, copies
    // the download limit into limitStamp[0], and puts a nonzero identity in limitStamp bytes 1–4.
    test::ArmBench bench(InstrumentKind::EMUL);
    CArmBurner& burner = *bench.burner;
    burner.RefreshDisplay();
    ASSERT_FALSE(burner.configured);
    const uint16_t before = burner.arxCrc;
    bench.window.settingsAnswers.push_back([](ISettingsSheet& s) {
        auto& sheet = dynamic_cast<CArmSettingsSheet&>(s);
        EXPECT_TRUE(sheet.basic.offlineShown);
        sheet.SelectTab(3);
        sheet.limit.downloadLimit = "3";
        std::string message;
        return sheet.Accept(message);
    });
    ASSERT_TRUE(burner.ShowSettings());
    EXPECT_TRUE(burner.configured);
    EXPECT_EQ(burner.chipRecord[arec::kDownloadLimit], 3);
    EXPECT_NE(burner.arxCrc, before);
    EXPECT_EQ(Le16(burner.chipRecord, arec::kRecordCrc), burner.arxCrc);
    EXPECT_EQ(burner.limitStamp[0], 3);
    const uint32_t identity = Le32(burner.limitStamp, 1);
    EXPECT_NE(identity, 0u);
    EXPECT_EQ(bench.window.statusPanes[2], "OPTION: configured");

    // OK again without a change: the checksum is the same and the identity stays.
    std::fill_n(burner.limitStamp.begin() + 1, 4, 0);
    bench.window.settingsAnswers.push_back([](ISettingsSheet& s) {
        std::string message;
        return dynamic_cast<CArmSettingsSheet&>(s).Accept(message);
    });
    ASSERT_TRUE(burner.ShowSettings());
    EXPECT_EQ(Le32(burner.limitStamp, 1), 0u);

    // A changed option byte changes the ARX CRC: a new identity.
    bench.window.settingsAnswers.push_back([](ISettingsSheet& s) {
        auto& sheet = dynamic_cast<CArmSettingsSheet&>(s);
        sheet.named.texts[41] = "0x42";
        std::string message;
        return sheet.Accept(message);
    });
    ASSERT_TRUE(burner.ShowSettings());
    EXPECT_EQ(burner.optionImage[41], 0x42);
    EXPECT_NE(Le32(burner.limitStamp, 1), 0u);
}

// A WR instrument hides the offline box, and the named chip's description selects the generic
// model with three rows. A callback that returns false is Cancel. The limit edit is never
// accepted, so the record stays as it was and ShowSettings returns false.
TEST(ArmShowSettings, OkWithoutTheChipTabOrCancelLeavesTheSettingsUnconfirmed) {
    test::ArmBench bench(InstrumentKind::WR, "QK32F031");
    CArmBurner& burner = *bench.burner;
    const ArmRecord record = burner.chipRecord;
    bench.window.settingsAnswers.push_back([](ISettingsSheet& s) {
        auto& sheet = dynamic_cast<CArmSettingsSheet&>(s);
        EXPECT_EQ(sheet.OptionModel(), 1);
        EXPECT_EQ(sheet.generic.rows.size(), 3u);  // read from the chip's description
        EXPECT_FALSE(sheet.basic.offlineShown);
        sheet.limit.downloadLimit = "9";
        return false;
    });
    EXPECT_FALSE(burner.ShowSettings());
    EXPECT_EQ(burner.chipRecord, record);
    EXPECT_FALSE(burner.configured);

    // This time OK stores the download limit of 9, but tab 3 was never selected, so configured
    // stays false.
    bench.window.settingsAnswers.push_back([](ISettingsSheet& s) {
        auto& sheet = dynamic_cast<CArmSettingsSheet&>(s);
        sheet.limit.downloadLimit = "9";
        std::string message;
        return sheet.Accept(message);
    });
    ASSERT_TRUE(burner.ShowSettings());
    EXPECT_FALSE(burner.configured);
    EXPECT_EQ(burner.chipRecord[arec::kDownloadLimit], 9);
}

}  // namespace
}  // namespace qk
