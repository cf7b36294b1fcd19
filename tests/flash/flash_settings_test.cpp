/*
 * Tests the flash settings sheet. Its basic, advanced, burn, chip and restriction pages are filled
 * from the program info, option, settings and limit blocks when opened, and write back into them
 * on Accept. SheetBench holds those blocks, the chip parameters, the sheet facts (burn mode,
 * instrument kind, language), a description INI and an in-memory profile. Open builds a fresh
 * sheet over them, and Accept runs the sheet's Accept with a question callback that records each
 * question. Because Accept writes into the bench's own blocks, a later Open sees what was stored.
 * The last tests drive a burner's Settings button through FlashBench and check the masking in
 * OptionLogText.
 */
#include "flash/flash_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "formats/ini_file.h"

namespace qk {
namespace {

// The C2 value 0x105 checks that a communication value is cut to one byte (5). The ForAllBlock
// entries are used when the whole chip is chosen, and the plain ones when only some sectors are:
// 0x0C and 40 against 0x0D and 8.
const char* kDescription = R"([COMMU_TYPE]
ITEM0_NAME=JTAG
ITEM0_VALUE=0
ITEM1_NAME=SWD
ITEM1_VALUE=1
ITEM2_NAME=C2
ITEM2_VALUE=0x105
[IND_SFRADDR0]
IND_SFRADDR0[0]ForAllBlock=0x0C
IND_SFRADDR0[0]=0x0D
[EraseSelect]
CodeEraseTimeForAllBlock=40
CodeEraseTime=8
[OPTION0]
EN_NAME=LOW
ADDR=0x30
BIT_START=0
BIT_END=3
ITEM0_NAME=zero
ITEM0_VALUE=0
ITEM1_NAME=five
ITEM1_VALUE=5
)";

// A sheet over blocks the test sets up, with a fixed clock and an in-memory profile.
struct SheetBench {
    // Defaults to R&D mode, a WR instrument and English (1033). The 0x4000 ROM with its sector map
    // gives 17 sector rows: the whole chip and 16 sectors. swdTck 3 and jtagTck 7 are the two
    // clocks the communication test expects to see stored.
    explicit SheetBench(int32_t burnMode = kModeRnD, const std::string& kind = "WR",
                        uint16_t langId = 1033) {
        facts.burnMode = burnMode;
        facts.deviceKind = kind;
        facts.langId = langId;
        ini.OpenText(kDescription);
        CProgramInfo& info = images.programInfo;
        info.SetU32(pinfo::kRomSize, 0x4000);
        BuildSectorMap(info);
        info.SetU8(pinfo::kModeFlags, 0x0F);
        info.SetU8(pinfo::kPowerSelect, 2);
        info.SetU8(pinfo::kPowerDownTime, 2);
        chip.swdTck = 3;
        chip.jtagTck = 7;
    }

    // Replaces any earlier sheet. The fixed clock makes the project identity written on Accept
    // 0x11223344.
    CFlashSettingsSheet& Open() {
        sheet = std::make_unique<CFlashSettingsSheet>(images, chip, chipName, facts, ini, &profile,
                                                      MessageSink{});
        sheet->now = [] { return 0x11223344u; };
        return *sheet;
    }

    // Must follow Open. Questions are cleared first so each Accept counts only its own, and a
    // refusal text is left in `message`.
    bool Accept(bool answer = true) {
        questions.clear();
        return sheet->Accept(
            [this, answer](const std::string& text, const std::string& caption) {
                questions.push_back(caption + ": " + text);
                return answer;
            },
            message);
    }

    FlashImages images;
    FlashChipParams chip;
    std::string chipName = "ZF101";
    FlashSheetFacts facts;
    CIniFile ini;
    test::MemoryProfile profile;
    std::unique_ptr<CFlashSettingsSheet> sheet;
    std::string message;
    std::vector<std::string> questions;
};

// Copies `count` programInfo bytes starting at `offset`.
std::vector<uint8_t> Bytes(const CProgramInfo& info, size_t offset, size_t count) {
    return {info.bytes.begin() + static_cast<long>(offset),
            info.bytes.begin() + static_cast<long>(offset + count)};
}

TEST(FlashSettingsSheet, CaptionAndTabsFollowTheLanguage) {
    SheetBench english;
    // Language 1033 gives English captions and 2052 Chinese; five tabs either way.
    EXPECT_EQ(english.Open().Caption(), "Flash chip burn settings");
    EXPECT_EQ(english.sheet->TabCaptions(),
              (std::vector<std::string>{"Basic Setting", "Advanced Setting", "Burn Setting",
                                        "Chip Setting", "Burn Restriction"}));
    EXPECT_EQ(english.sheet->Family(), kFamilyFlash);
    SheetBench chinese(kModeRnD, "WR", 2052);
    EXPECT_EQ(chinese.Open().Caption(), "Flash 芯片烧录设置");
    EXPECT_EQ(chinese.sheet->TabCaptions().back(), "烧录限制");
}

TEST(FlashSettingsSheet, UnchangedPagesKeepTheBlocks) {
    SheetBench bench;
    bench.images.optionImage[0x30] = 0x05;
    bench.images.programInfo.SetU8(pinfo::kTck, 7);
    bench.images.projectPassword = {1, 2, 3, 4};
    // Makes the EEPROM-info sum consistent first, so an Accept that recomputed it would not show
    // up as a change in 0x1B8 to 0x1FF.
    UpdateEepromInfoSum(bench.images.programInfo);
    bench.Open();
    const FlashImages before = bench.images;
    ASSERT_TRUE(bench.Accept());
    // Only the project identity changes, and the erase scope of burn mode 0 is chosen again.
    EXPECT_EQ(bench.images.optionImage, before.optionImage);
    EXPECT_EQ(bench.images.projectPassword, before.projectPassword);
    EXPECT_EQ(Bytes(bench.images.programInfo, 0x1B8, 0x48), Bytes(before.programInfo, 0x1B8, 0x48));
    EXPECT_EQ(Bytes(bench.images.programInfo, pinfo::kEbSectorMap, 8),
              Bytes(before.programInfo, pinfo::kEbSectorMap, 8));
    EXPECT_EQ(ReadLe32(&bench.images.limitBlock[limit::kProjectIdentity]), 0x11223344u);
}

// ---------------------------------------------------------------------------------------------
// Basic page.

TEST(FlashBasicPage, SupplyEntriesPerInstrumentAndSeries) {
    struct Case {
        const char* kind;
        int series;
        size_t entries;
    };
    // A WR instrument offers 2 supply entries in any series. An EMUL offers 13 in series 0 and 8
    // in the others tested.
    for (const Case c : {Case{"WR", 0, 2}, Case{"WR", 1, 2}, Case{"EMUL", 0, 13},
                         Case{"EMUL", 1, 8}, Case{"EMUL", 4, 8}}) {
        EXPECT_EQ(SupplyChoices(c.kind, c.series, 1033).size(), c.entries)
            << c.kind << " " << c.series;
    }
    const auto emul = SupplyChoices("EMUL", 2, 2052);
    EXPECT_EQ(emul[3].value, 9);
    EXPECT_EQ(emul[3].text, "外部低电平复位，EMUL 3.3V供电");
}

TEST(FlashBasicPage, SupplyNotOfferedShowsTheFirstEntryAndStoresIt) {
    SheetBench bench(kModeRnD, "EMUL");
    bench.chip.SERIES = 1;
    // Value 4 is not among series 1's entries, so index 0 is shown and its value 1 is stored on
    // Accept.
    bench.images.programInfo.SetU8(pinfo::kPowerSelect, 4);
    bench.Open();
    EXPECT_EQ(bench.sheet->basic.supplyItems.size(), 8u);
    EXPECT_EQ(bench.sheet->basic.supplyIndex, 0);
    ASSERT_TRUE(bench.Accept());
    EXPECT_EQ(bench.images.programInfo.powerSelect(), 1);

    // Value 11 is shown at index 5, and choosing index 2 stores 3.
    bench.images.programInfo.SetU8(pinfo::kPowerSelect, 11);
    bench.Open();
    EXPECT_EQ(bench.sheet->basic.supplyIndex, 5);
    bench.sheet->basic.supplyIndex = 2;
    ASSERT_TRUE(bench.Accept());
    EXPECT_EQ(bench.images.programInfo.powerSelect(), 3);
}

TEST(FlashBasicPage, AnotherLanguageKeepsTheSupply) {
    SheetBench bench(kModeRnD, "WR", 1041);
    // In language 1041, index 0 of the WR list still stores 2.
    bench.Open().basic.supplyIndex = 0;
    ASSERT_TRUE(bench.Accept());
    EXPECT_EQ(bench.images.programInfo.powerSelect(), 2);
}

TEST(FlashBasicPage, ResetDurationInUnitsOf25Ms) {
    SheetBench bench;
    bench.images.programInfo.SetU8(pinfo::kPowerDownTime, 40);
    CFlashBasicPage& basic = bench.Open().basic;
    // Twelve entries in steps of 25 ms: a stored 40 shows as 40 * 25 = "1000", and "6000" stores
    // 6000 / 25 = 240.
    ASSERT_EQ(basic.resetItems.size(), 12u);
    EXPECT_EQ(basic.resetItems[basic.resetIndex].text, "1000");
    basic.resetIndex = 11;
    EXPECT_EQ(basic.resetItems[11].text, "6000");
    ASSERT_TRUE(bench.Accept());
    EXPECT_EQ(bench.images.programInfo.U8(pinfo::kPowerDownTime), 240);
    // The instrument EEPROM block's sum follows the change.
    const CProgramInfo& info = bench.images.programInfo;
    // The sum is the 16-bit total of programInfo bytes 0x1BE to 0x1C5, and Accept must store it
    // again.
    uint16_t sum = 0;
    for (size_t a = 0x1BE; a <= 0x1C5; ++a) sum = static_cast<uint16_t>(sum + info.bytes[a]);
    EXPECT_EQ(info.U16(pinfo::kEepromInfoSum), sum);
}

TEST(FlashBasicPage, UnknownResetDurationIsKept) {
    SheetBench bench;
    bench.images.programInfo.SetU8(pinfo::kPowerDownTime, 3);
    // 3 (75 ms) matches no entry: index -1, and Accept keeps the stored 3.
    EXPECT_EQ(bench.Open().basic.resetIndex, -1);
    ASSERT_TRUE(bench.Accept());
    EXPECT_EQ(bench.images.programInfo.U8(pinfo::kPowerDownTime), 3);
}

TEST(FlashBasicPage, CommunicationTypeAndClock) {
    SheetBench bench;
    CFlashBasicPage& basic = bench.Open().basic;
    ASSERT_EQ(basic.commItems.size(), 3u);
    EXPECT_EQ(basic.commItems[2].value, 5);  // kept as a byte
    EXPECT_EQ(basic.commIndex, 0);
    EXPECT_TRUE(basic.commEnabled);
    basic.commIndex = 1;
    ASSERT_TRUE(bench.Accept());
    EXPECT_EQ(bench.images.programInfo.commType(), 1);
    // Choosing SWD stores type 1 with the chip's swdTck, 3; choosing C2 below stores 5 with
    // jtagTck, 7.
    EXPECT_EQ(bench.images.programInfo.U8(pinfo::kTck), 3);

    bench.Open().basic.commIndex = 2;
    ASSERT_TRUE(bench.Accept());
    EXPECT_EQ(bench.images.programInfo.commType(), 5);
    EXPECT_EQ(bench.images.programInfo.U8(pinfo::kTck), 7);

    SheetBench isp(kModeIsp);
    // In ISP mode the communication box is disabled.
    EXPECT_FALSE(isp.Open().basic.commEnabled);
}

TEST(FlashBasicPage, IspSpeedByBurnMode) {
    struct Case {
        int32_t burnMode;
        uint8_t modeBefore;
        bool shown;
        int index;
        int choose;
        uint8_t modeAfter;
    };
    // In ISP mode the stored mode is index + 2: 4 shows index 2, and index 5 stores 7. A stored 0
    // shows index 0 and is stored back as 2. R&D hides the box and stores 0 whatever was chosen.
    const Case cases[] = {
        {kModeIsp, 4, true, 2, 5, 7},
        {kModeIsp, 0, true, 0, -1, 2},
        {kModeRnD, 5, false, 0, 3, 0},
        // Modes without the box keep the interface they have.
        {kModeService, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SheetBench bench(c.burnMode);
        bench.images.programInfo.SetU8(pinfo::kMode, c.modeBefore);
        CFlashBasicPage& basic = bench.Open().basic;
        EXPECT_EQ(basic.ispItems.size(), 6u);
        EXPECT_EQ(basic.ispShown, c.shown) << c.burnMode;
        EXPECT_EQ(basic.ispIndex, c.index) << c.burnMode;
        if (c.choose >= 0) basic.ispIndex = c.choose;
        ASSERT_TRUE(bench.Accept());
        EXPECT_EQ(bench.images.programInfo.U8(pinfo::kMode), c.modeAfter) << c.burnMode;
    }
    // Six speed texts per language, checked at both ends of the list.
    EXPECT_EQ(IspSpeedChoices(2052)[0], "双线 250000");
    EXPECT_EQ(IspSpeedChoices(1033)[5], "SingleLine 115200");
}

TEST(FlashBasicPage, OfflineAndCalibrationFlags) {
    SheetBench bench;
    bench.chip.CALIBRATE_EN = true;
    // 0x02 reads as IRC on and VREF off. After VREF on and IRC off, Accept stores 0x01.
    bench.images.programInfo.SetU8(pinfo::kCalibrateFlags, 0x02);
    CFlashBasicPage& basic = bench.Open().basic;
    EXPECT_TRUE(basic.calibrationShown);
    EXPECT_FALSE(basic.vref);
    EXPECT_TRUE(basic.irc);
    EXPECT_FALSE(basic.osCalibration);
    basic.vref = true;
    basic.irc = false;
    basic.osCalibration = true;
    basic.offline = true;
    ASSERT_TRUE(bench.Accept());
    const CProgramInfo& info = bench.images.programInfo;
    EXPECT_EQ(info.U8(pinfo::kCalibrateFlags), 0x01);
    EXPECT_TRUE(info.Has(pinfo::kModeFlags, pinfo::kOsCalibration));
    EXPECT_EQ(info.U8(pinfo::kOfflineFlags), 0x02);
}

// ---------------------------------------------------------------------------------------------
// Advanced page.

TEST(FlashAdvancedPage, SerialTextMostSignificantByteFirst) {
    SheetBench bench;
    CProgramInfo& info = bench.images.programInfo;
    for (size_t i = 0; i < 8; ++i) info.bytes[pinfo::kSnValue + i] = static_cast<uint8_t>(i + 1);
    info.bytes[pinfo::kIdValue + 7] = 0xAB;
    CFlashAdvancedPage& page = bench.Open().advanced;
    // The eight bytes are stored least significant first and shown most significant first: bytes 1
    // to 8 read "0807060504030201".
    EXPECT_EQ(page.snText, "0807060504030201");
    EXPECT_EQ(page.idText, "AB00000000000000");
    page.snText = "1234";
    page.idText = "00000000000000FE";
    ASSERT_TRUE(bench.Accept());
    // Short text is padded with zeros on the right: "1234" reads as 1234000000000000, so bytes 7
    // and 6 become 0x12 and 0x34.
    EXPECT_EQ(Bytes(info, pinfo::kSnValue, 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x34, 0x12}));
    EXPECT_EQ(Bytes(info, pinfo::kIdValue, 8), (std::vector<uint8_t>{0xFE, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(FlashAdvancedPage, StepsShowDirectionAndStoreTheirSize) {
    SheetBench bench;
    CProgramInfo& info = bench.images.programInfo;
    info.SetU16(pinfo::kSnStep, 3);
    info.SetU16(pinfo::kIdStep, 9);
    info.SetU8(pinfo::kSerialFlags, pinfo::kSnEnable | pinfo::kIdEnable | pinfo::kIdIncMode);
    CFlashAdvancedPage& page = bench.Open().advanced;
    // The SN step shows as negative and the ID step as positive; only the ID has its increment bit
    // set here.
    EXPECT_EQ(page.snStep, "-3");
    EXPECT_EQ(page.idStep, "9");
    page.snStep = "-65535";
    page.idStep = " 12 ";
    ASSERT_TRUE(bench.Accept());
    // The sign only shows direction: "-65535" stores 65535, and " 12 " is trimmed to 12.
    EXPECT_EQ(info.U16(pinfo::kSnStep), 65535);
    EXPECT_EQ(info.U16(pinfo::kIdStep), 12);
    // The enable and direction bits are not the page's business.
    EXPECT_EQ(info.serialFlags() & 0x0F, pinfo::kSnEnable | pinfo::kIdEnable | pinfo::kIdIncMode);

    info.SetU8(pinfo::kSerialFlags, 0);
    // With the flags cleared, the same step of 3 shows as "0".
    EXPECT_EQ(bench.Open().advanced.snStep, "0");
}

TEST(FlashAdvancedPage, AStepOutOfRangeRefusesBeforeAnythingIsStored) {
    // Out of range, empty, trailing characters and a lone sign are all refused.
    for (const char* step : {"65536", "-70000", "", "1x", "+"}) {
        SheetBench bench;
        bench.Open().advanced.idStep = step;
        bench.sheet->advanced.snText = "FFFFFFFFFFFFFFFF";
        bench.sheet->basic.resetIndex = 11;
        bench.sheet->burn.program = false;
        EXPECT_FALSE(bench.Accept()) << step;
        EXPECT_EQ(bench.message, "Enter an integer between -65535 and 65535.");
        // The basic page before it was stored, the page itself and the burn page after it not.
        EXPECT_EQ(bench.images.programInfo.U8(pinfo::kPowerDownTime), 240);
        EXPECT_EQ(bench.images.programInfo.bytes[pinfo::kSnValue], 0);
        EXPECT_TRUE(bench.images.programInfo.Has(pinfo::kModeFlags, pinfo::kStepProgram));
    }
}

TEST(FlashAdvancedPage, BarcodeAddressAndSize) {
    SheetBench bench;
    auto& block = bench.images.settingsBlock;
    block[0x62] = 0x12;
    block[0x63] = 0x34;
    block[0x64] = 0x08;
    CFlashAdvancedPage& page = bench.Open().advanced;
    // Bytes 0x62 and 0x63 show as a four-digit hex address and 0x64 as a two-digit size. "1A"
    // stores 00 1A, and "C" stores 0C.
    EXPECT_EQ(page.barcodeAddress, "1234");
    EXPECT_EQ(page.barcodeSize, "08");
    EXPECT_TRUE(page.barcodeEnabled);
    page.barcodeAddress = "1A";
    page.barcodeSize = "C";
    ASSERT_TRUE(bench.Accept());
    EXPECT_EQ(block[0x62], 0x00);
    EXPECT_EQ(block[0x63], 0x1A);
    EXPECT_EQ(block[0x64], 0x0C);

    SheetBench isp(kModeIsp);
    isp.images.settingsBlock[0x62] = 0x55;
    isp.images.settingsBlock[0x64] = 0x55;
    CFlashAdvancedPage& ispPage = isp.Open().advanced;
    // In ISP mode the barcode is disabled, shown empty, and Accept zeroes its bytes.
    EXPECT_FALSE(ispPage.barcodeEnabled);
    EXPECT_EQ(ispPage.barcodeAddress, "");
    ASSERT_TRUE(isp.Accept());
    EXPECT_EQ(isp.images.settingsBlock[0x62], 0);
    EXPECT_EQ(isp.images.settingsBlock[0x64], 0);
}

// ---------------------------------------------------------------------------------------------
// Burn page.

TEST(FlashBurnPage, BoxesAndEnablingByBurnMode) {
    struct Case {
        int32_t burnMode;
        int series;
        bool hasData;
        bool eraseEnabled, programEnabled, eepromEnabled, optionEnabled, powerEnabled;
    };
    // Blank follows erase and sectors follow program. Series 3 without DATA loses erase and
    // EEPROM, ISP adds the option box and drops power-on, and production leaves only power-on.
    const Case cases[] = {{kModeRnD, 0, true, true, true, true, false, true},
                          {kModeRnD, 3, false, false, true, false, false, true},
                          {kModeIsp, 0, true, false, false, true, true, false},
                          {kModeProduction, 0, true, false, false, false, false, true}};
    for (const Case& c : cases) {
        SheetBench bench(c.burnMode);
        bench.chip.SERIES = c.series;
        bench.chip.hasData = c.hasData;
        const CFlashBurnPage& page = bench.Open().burn;
        EXPECT_EQ(page.eraseEnabled, c.eraseEnabled) << c.burnMode << "/" << c.series;
        EXPECT_EQ(page.blankEnabled, c.eraseEnabled) << c.burnMode << "/" << c.series;
        EXPECT_EQ(page.programEnabled, c.programEnabled) << c.burnMode;
        EXPECT_EQ(page.sectorsEnabled, c.programEnabled) << c.burnMode;
        EXPECT_EQ(page.eepromEnabled, c.eepromEnabled) << c.burnMode;
        EXPECT_EQ(page.optionEnabled, c.optionEnabled) << c.burnMode;
        EXPECT_EQ(page.powerOnEnabled, c.powerEnabled) << c.burnMode;
    }
}

TEST(FlashBurnPage, StepsStoreAndAnUncheckedEraseDropsTheClearChoice) {
    SheetBench bench;
    bench.images.programInfo.SetU8(pinfo::kModeFlags, 0x4F);
    CFlashBurnPage& page = bench.Open().burn;
    EXPECT_TRUE(page.erase && page.blank && page.program && page.verify);
    page.erase = false;
    page.verify = false;
    page.powerOn = true;
    ASSERT_TRUE(bench.Accept());
    // Unchecking erase and verify, with power-on checked, takes the mode flags from 0x4F to 0x06.
    // The power-on box is stored as the sheet's LoadAppAfterDownload, also written to the profile
    // as 1.
    EXPECT_EQ(bench.images.programInfo.modeFlags(), 0x06);
    EXPECT_TRUE(bench.sheet->loadAppAfterDownload);
    EXPECT_EQ(bench.profile.GetInt("Settings", "LoadAppAfterDownload", 0), 1);
}

TEST(FlashBurnPage, EepromAndOptionClicksWriteAtOnce) {
    SheetBench bench(kModeIsp);
    CProgramInfo& info = bench.images.programInfo;
    info.SetU8(pinfo::kEraseBlankFlags, 0x11);
    info.SetU8(pinfo::kProgramVerifyFlags, 0x11);
    info.SetU8(pinfo::kModeFlags, 0x4F);
    CFlashSettingsSheet& sheet = bench.Open();
    // EEPROM and option clicks change the flags at once, without Accept. The EEPROM click adds
    // 0x22 to both flag bytes (0x11 to 0x33), and the option click adds 0x88 (to 0xBB) with the
    // two option-related bits. Clearing both restores 0x11.
    sheet.ClickEeprom(true);
    EXPECT_EQ(info.eraseBlankFlags(), 0x33);
    EXPECT_EQ(info.programVerifyFlags(), 0x33);
    sheet.ClickOption(true);
    EXPECT_EQ(info.eraseBlankFlags(), 0xBB);
    EXPECT_EQ(info.programVerifyFlags(), 0xBB);
    EXPECT_TRUE(info.Has(pinfo::kSerialFlags, pinfo::kOptionEraseMode));
    EXPECT_TRUE(info.Has(pinfo::kModeFlags, pinfo::kClearChoice));
    sheet.ClickOption(false);
    sheet.ClickEeprom(false);
    EXPECT_EQ(info.eraseBlankFlags(), 0x11);
    EXPECT_EQ(info.programVerifyFlags(), 0x11);
    EXPECT_FALSE(info.Has(pinfo::kSerialFlags, pinfo::kOptionEraseMode));
    EXPECT_FALSE(info.Has(pinfo::kModeFlags, pinfo::kClearChoice));
    EXPECT_FALSE(sheet.burn.option);
}

TEST(FlashBurnPage, SectorRowsFromTheEraseMap) {
    struct Case {
        uint32_t rom;
        std::vector<uint8_t> map;
        size_t rows;
        bool whole;
        std::string wholeAddress;
    };
    // One whole-chip row plus one row per 1 KiB sector of the first 64 KiB. Row 0 starts checked
    // only when the map bytes are full. sectorTexts holds two texts per row: [1] is the whole-chip
    // range, and the last row's first text is its sector number, two digits for numbers below 10.
    const Case cases[] = {
        {0x4000, {0xFF, 0xFF}, 17, true, "0x0000-0x3FFF"},
        {0x4000, {0xFF, 0x7F}, 17, false, "0x0000-0x3FFF"},
        // 14 KiB: the second map byte is never full, so the whole-chip row starts unchecked.
        {0x3800, {0xFF, 0x3F}, 15, false, "0x0000-0x37FF"},
        // Only the first 64 KiB have sectors in the map.
        {0x20000, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 65, true, "0x0000-0x1FFFF"},
    };
    for (const Case& c : cases) {
        SheetBench bench;
        CProgramInfo& info = bench.images.programInfo;
        info.SetU32(pinfo::kRomSize, c.rom);
        for (size_t i = 0; i < 8; ++i) {
            info.bytes[pinfo::kEbSectorMap + i] = i < c.map.size() ? c.map[i] : 0;
        }
        const CFlashBurnPage& page = bench.Open().burn;
        ASSERT_EQ(page.sectorRows.size(), c.rows) << c.rom;
        EXPECT_EQ(page.sectorRows[0] != 0, c.whole) << c.rom;
        EXPECT_EQ(page.sectorTexts[1], c.wholeAddress);
        EXPECT_EQ(page.sectorTexts[2 * (c.rows - 1)],
                  (c.rows - 2 < 10 ? "0" : "") + std::to_string(c.rows - 2));
    }
}

TEST(FlashBurnPage, UncheckingASectorDisablesSerialAndChipEditsUntilWholeAgain) {
    SheetBench bench;
    CFlashSettingsSheet& sheet = bench.Open();
    ASSERT_EQ(sheet.burn.sectorRows[0], 1);
    // Unchecking any sector clears the whole-chip row and the option box, and disables the roll
    // code and the chip page's option and password edits. Checking it again restores them.
    sheet.SetSectorRow(5, false);
    EXPECT_EQ(sheet.burn.sectorRows[0], 0);
    EXPECT_FALSE(sheet.burn.option);
    EXPECT_FALSE(sheet.advanced.rollCodeEnabled);
    EXPECT_FALSE(sheet.chipPage.optionsEnabled);
    EXPECT_FALSE(sheet.chipPage.passwordsEnabled);
    sheet.SetSectorRow(5, true);
    EXPECT_EQ(sheet.burn.sectorRows[0], 1);
    EXPECT_TRUE(sheet.burn.option);
    EXPECT_TRUE(sheet.advanced.rollCodeEnabled);
    EXPECT_TRUE(sheet.chipPage.optionsEnabled);

    // Row 0 sets or clears all 17 rows together.
    sheet.SetSectorRow(0, false);
    EXPECT_EQ(sheet.burn.sectorRows, std::vector<uint8_t>(17, 0));
    // Checking one sector of a chip that is not whole changes nothing else.
    sheet.SetSectorRow(1, true);
    EXPECT_FALSE(sheet.advanced.rollCodeEnabled);
    EXPECT_EQ(sheet.burn.sectorRows[0], 0);
    sheet.SetSectorRow(0, true);
    EXPECT_EQ(sheet.burn.sectorRows, std::vector<uint8_t>(17, 1));
    EXPECT_TRUE(sheet.advanced.rollCodeEnabled);
}

TEST(FlashBurnPage, AChipOfFourteenKibIsNeverWholeBySectorClicks) {
    SheetBench bench;
    bench.images.programInfo.SetU32(pinfo::kRomSize, 0x3800);
    BuildSectorMap(bench.images.programInfo);
    CFlashSettingsSheet& sheet = bench.Open();
    // 14 sectors fill the second map byte only to 0x3F, so sector clicks never make the chip whole
    // again.
    sheet.SetSectorRow(14, false);
    sheet.SetSectorRow(14, true);
    EXPECT_EQ(sheet.burn.sectorRows[0], 0);
    EXPECT_FALSE(sheet.advanced.rollCodeEnabled);
}

TEST(FlashBurnPage, OkInBurnModeZeroChoosesTheEraseScopeAgain) {
    SheetBench bench;
    CProgramInfo& info = bench.images.programInfo;
    CFlashSettingsSheet& sheet = bench.Open();
    sheet.SetSectorRow(3, false);
    ASSERT_TRUE(bench.Accept());
    // Without sector 3 the map is FB FF 00 (0xFF with bit 3 cleared). The option erase and blank
    // bits and the code-erase mode are cleared, and the plain description values 0x0D and 8 are
    // stored.
    EXPECT_EQ(Bytes(info, pinfo::kEbSectorMap, 3), (std::vector<uint8_t>{0xFB, 0xFF, 0x00}));
    EXPECT_FALSE(info.Has(pinfo::kEraseBlankFlags, pinfo::kOptionE | pinfo::kOptionB));
    EXPECT_FALSE(info.Has(pinfo::kSerialFlags, pinfo::kCodeEraseMode));
    EXPECT_EQ(info.U8(pinfo::kIndSfrAddr0), 0x0D);
    EXPECT_EQ(info.U8(pinfo::kEraseTime), 8);

    bench.Open().SetSectorRow(0, true);
    ASSERT_TRUE(bench.Accept());
    // With the whole chip, the 0x88 bits and the code-erase mode are set, and the ForAllBlock
    // values 0x0C and 40 are stored.
    EXPECT_EQ(Bytes(info, pinfo::kEbSectorMap, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(info.eraseBlankFlags() & 0x88, 0x88);
    EXPECT_EQ(info.programVerifyFlags() & 0x88, 0x88);
    EXPECT_TRUE(info.Has(pinfo::kSerialFlags, pinfo::kCodeEraseMode));
    EXPECT_EQ(info.U8(pinfo::kIndSfrAddr0), 0x0C);
    EXPECT_EQ(info.U8(pinfo::kEraseTime), 40);
}

TEST(FlashBurnPage, TheMapOfALargeChipStaysInsideItsEightBytes) {
    SheetBench bench;
    CProgramInfo& info = bench.images.programInfo;
    info.SetU32(pinfo::kRomSize, 0x20000);
    BuildSectorMap(info);
    info.bytes[pinfo::kPvSectorMap] = 0x5A;
    bench.Open().SetSectorRow(64, false);
    ASSERT_TRUE(bench.Accept());
    // Row 64 is sector 63, bit 7 of map byte 7, so clearing it gives 0x7F and leaves the next
    // map's first byte (0x5A) alone.
    EXPECT_EQ(info.bytes[pinfo::kEbSectorMap + 7], 0x7F);
    EXPECT_EQ(info.bytes[pinfo::kPvSectorMap], 0x5A);
}

// ---------------------------------------------------------------------------------------------
// Restriction page.

TEST(FlashLimitPage, ShowsTheStoredRestrictions) {
    SheetBench bench;
    bench.images.projectPassword = {0xDE, 0xAD, 0x00, 0x01};
    bench.images.programInfo.SetU32(pinfo::kBurnLimit, 5000);
    auto& block = bench.images.limitBlock;
    block[limit::kDownloadLimit] = 7;
    block[limit::kUidCount] = 1;
    for (size_t k = 0; k < 12; ++k) block[limit::kUidList + k] = static_cast<uint8_t>(k + 1);
    const CFlashLimitPage& page = bench.Open().limit;
    // The password shows as eight hex digits and the limits in decimal. The page has 100 UID rows,
    // and each bound UID shows as 12 hex bytes, each followed by a space.
    EXPECT_EQ(page.password, "DEAD0001");
    EXPECT_EQ(page.burnLimit, "5000");
    EXPECT_EQ(page.downloadLimit, "7");
    ASSERT_EQ(page.uidRows.size(), 100u);
    EXPECT_EQ(page.uidRows[0], "01 02 03 04 05 06 07 08 09 0A 0B 0C ");
    EXPECT_EQ(page.uidRows[1], "");
    EXPECT_TRUE(page.enabled);
}

TEST(FlashLimitPage, UidRowsWithBlanksAreBoundAndOtherTextIsAFormatError) {
    SheetBench bench;
    CFlashLimitPage& page = bench.Open().limit;
    page.password = "1234ABCD";
    page.burnLimit = "300";
    page.downloadLimit = "255";
    // Spaced and unspaced hex in either case are accepted, and blank rows are skipped, so two rows
    // give a count of 2.
    page.uidRows[0] = "01 02 03 04 05 06 07 08 09 0A 0B 0C";
    page.uidRows[1] = "   ";
    page.uidRows[2] = "a1b2c3d4e5f6a7b8c9d0e1f2";
    ASSERT_TRUE(bench.Accept());
    const auto& block = bench.images.limitBlock;
    EXPECT_EQ(block[limit::kUidCount], 2);
    EXPECT_EQ(block[limit::kUidList + 11], 0x0C);
    EXPECT_EQ(block[limit::kUidList + 12], 0xA1);
    EXPECT_EQ(block[limit::kDownloadLimit], 255);
    EXPECT_EQ(bench.images.programInfo.U32(pinfo::kBurnLimit), 300u);
    EXPECT_EQ(bench.images.projectPassword, (std::array<uint8_t, 4>{0x12, 0x34, 0xAB, 0xCD}));
    // A password is set, so binding UIDs asks nothing.
    EXPECT_TRUE(bench.questions.empty());

    // 23 digits, 26 digits and a non-hex pair are each a format error. Rows before the bad one,
    // and the password, are already stored when it is found.
    for (const char* bad :
         {"0102030405060708090A0B0", "0102030405060708090A0B0C0D", "0102030405060708090A0BGG"}) {
        bench.Open().limit.uidRows[0] = "AABBCCDDEEFF001122334455";
        bench.sheet->limit.uidRows[1] = bad;
        bench.sheet->limit.password = "00000001";
        EXPECT_FALSE(bench.Accept()) << bad;
        EXPECT_EQ(bench.message, "The format of U_ID is not correct");
        // What was parsed before the bad row stays in the block.
        EXPECT_EQ(block[limit::kUidCount], 1);
        EXPECT_EQ(block[limit::kUidList], 0xAA);
        EXPECT_EQ(bench.images.projectPassword[3], 0x01);
    }
}

TEST(FlashLimitPage, BoundUidsWithoutPasswordAsk) {
    for (const bool answer : {true, false}) {
        SheetBench bench(kModeRnD, "WR", 2052);
        CFlashLimitPage& page = bench.Open().limit;
        page.uidRows[4] = "AABBCCDDEEFF001122334455";
        // Binding UIDs without a password asks one question; Accept returns the answer and leaves
        // no refusal text.
        EXPECT_EQ(bench.Accept(answer), answer);
        ASSERT_EQ(bench.questions.size(), 1u);
        EXPECT_EQ(bench.questions[0],
                  "提示: U_ID已设置但未设置密码，其他用户可以修改任意的U_ID，请确认");
        EXPECT_EQ(bench.message, "");
    }
}

TEST(FlashLimitPage, LimitsOutOfRangeRefuse) {
    struct Case {
        const char* downloads;
        const char* burns;
        const char* message;
    };
    // Downloads must be 0 to 255 and burns 0 to 99999999, and empty text is refused. Either
    // refusal comes before the password is stored.
    const Case cases[] = {{"256", "0", "Enter an integer between 0 and 255."},
                          {"-1", "0", "Enter an integer between 0 and 255."},
                          {"1", "123456789", "Enter an integer between 0 and 99999999."},
                          {"1", "", "Enter an integer between 0 and 99999999."}};
    for (const Case& c : cases) {
        SheetBench bench;
        bench.Open().limit.downloadLimit = c.downloads;
        bench.sheet->limit.burnLimit = c.burns;
        bench.sheet->limit.password = "AAAAAAAA";
        EXPECT_FALSE(bench.Accept()) << c.downloads << "/" << c.burns;
        EXPECT_EQ(bench.message, c.message);
        EXPECT_EQ(bench.images.projectPassword[0], 0);
    }
    SheetBench production(kModeProduction);
    // Production mode disables the restriction page.
    EXPECT_FALSE(production.Open().limit.enabled);
}

// ---------------------------------------------------------------------------------------------
// The Settings button of a FLASH burner.

TEST(FlashShowSettings, OkUpdatesCountersAndLogsTheOptionBytes) {
    test::FlashBench bench(InstrumentKind::WR);
    CFlashBurner& burner = *bench.burner;
    burner.optionImage[0x3E] = 0xC3;
    burner.optionImage[0x3F] = 0x77;
    // Plays the user: sets a serial and a new chip password, then accepts with no question
    // callback.
    bench.window.settingsAnswers.push_back([](ISettingsSheet& s) {
        auto* sheet = dynamic_cast<CFlashSettingsSheet*>(&s);
        if (sheet == nullptr) return false;
        sheet->advanced.snText = "0000000000000042";
        sheet->chipPage.newPassword = "11223344";
        std::string message;
        return sheet->Accept({}, message);
    });
    bench.window.logCalls.clear();
    ASSERT_TRUE(burner.ShowSettings());
    // The serial reaches the burner's counter least significant byte first, and the new password's
    // first byte 0x11 lands at option byte 0x20. The log lists option bytes 0x30 to 0x3F, ending
    // with the C3 77 set above.
    EXPECT_EQ(burner.snCounter[0], 0x42);
    EXPECT_EQ(burner.optionImage[0x20], 0x11);
    EXPECT_TRUE(bench.window.LogContains(
        "OPTION[0x0030~0x003F]:\r\n5A A5 0F 00 00 00 00 00 00 00 00 00 00 00 C3 77 "))
        << bench.window.LogTextNow();
}

TEST(FlashShowSettings, CancelChangesNothingMore) {
    test::FlashBench bench(InstrumentKind::WR);
    CFlashBurner& burner = *bench.burner;
    bench.window.settingsAnswers.push_back([](ISettingsSheet& s) {
        auto& sheet = dynamic_cast<CFlashSettingsSheet&>(s);
        sheet.advanced.snText = "0000000000000042";
        return false;
    });
    bench.window.logCalls.clear();
    // Cancel returns false, leaves the serial out of the counter and program info, and logs no
    // option bytes.
    EXPECT_FALSE(burner.ShowSettings());
    EXPECT_EQ(burner.snCounter[0], 0);
    EXPECT_EQ(burner.programInfo.bytes[pinfo::kSnValue], 0);
    EXPECT_FALSE(bench.window.LogContains("OPTION[0x0030~0x003F]"));
}

TEST(FlashShowSettings, TheLogMasksChipPasswordBytes) {
    FlashOptionImage option{};
    option[0x30] = 0x01;
    option[0x31] = 0x02;
    option[0x3F] = 0x0F;
    // Bytes of 0x30 to 0x3F that fall inside the given password range print as "**": 0x2E with 4
    // bytes covers 0x30 and 0x31, and 0x20 with 4 bytes covers none.
    EXPECT_EQ(OptionLogText(option, {0x20, 4}),
              "OPTION[0x0030~0x003F]:\r\n01 02 00 00 00 00 00 00 00 00 00 00 00 00 00 0F ");
    EXPECT_EQ(OptionLogText(option, {0x2E, 4}),
              "OPTION[0x0030~0x003F]:\r\n** ** 00 00 00 00 00 00 00 00 00 00 00 00 00 0F ");
}

}  // namespace
}  // namespace qk
