/*
 * Exercises LoadFlashDescription and BuildSectorMap on INI text held in memory, and the burner's
 * description lookup on files in the built program folder. Loaded wraps a CIniFile opened from
 * text and a FlashLoadRequest that collects messages. Because of that, one instance can be loaded
 * twice, so a full load can be compared with a partial one after settings change in between. The
 * later tests drive CFlashBurner::LoadDevice and OpenFlashDescription to check name fallbacks, a
 * given description folder, a refused name, and that every catalogue model opens.
 */
#include "flash/flash_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash_fixture.h"
#include "formats/ini_file.h"
#include "temp_folder.h"
#include "test_paths.h"

namespace qk {
namespace {

// Copies the eight sector-map bytes starting at offset, which is the erase map by default.
std::vector<uint8_t> Map(const CProgramInfo& info, size_t offset = pinfo::kEbSectorMap) {
    return {info.bytes.begin() + static_cast<long>(offset),
            info.bytes.begin() + static_cast<long>(offset + 8)};
}

// Loads an in-memory description into fresh images (or the given ones).
struct Loaded {
    FlashChipParams chip;
    FlashImages images;
    std::vector<std::string> messages;
    std::string name = "ZQ100";

    // burnMode and full go straight into the request. Passing false for full gives the partial
    // load that keeps user choices.
    void Load(const std::string& text, int32_t burnMode, bool full) {
        CIniFile ini;
        ini.OpenText(text);
        FlashLoadRequest request{name, burnMode, full,
                                 [this](const std::string& m) { messages.push_back(m); }};
        LoadFlashDescription(ini, request, chip, images);
    }
};

// The map has one bit per started KiB. For example, 0x3800 = 14 KiB sets bits 0 to 13 (0xFF,
// 0x3F), 0x0001 still sets bit 0, and 0x20000 fills all 64 bits.
TEST(FlashSectorMap, OneBitPerKibBelowRomSize) {
    struct Case {
        uint32_t rom;
        std::vector<uint8_t> map;
    };
    const Case cases[] = {
        {0x3800, {0xFF, 0x3F, 0, 0, 0, 0, 0, 0}},
        {0x4000, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
        {0x0001, {0x01, 0, 0, 0, 0, 0, 0, 0}},
        {0x0000, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x20000, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        CProgramInfo info;
        // The 0xAA fill checks that every map byte is rewritten, including those left at zero.
        info.bytes.fill(0xAA);
        info.SetU32(pinfo::kRomSize, c.rom);
        BuildSectorMap(info);
        EXPECT_EQ(Map(info), c.map) << std::hex << c.rom;
    }
}

TEST(FlashDescription, RomSizeGivesTheEraseMap) {
    Loaded l;
    l.Load("[ROM]\nSIZE=0x3800\n", kModeRnD, true);
    EXPECT_EQ(l.images.programInfo.romSize(), 0x3800u);
    EXPECT_EQ(Map(l.images.programInfo), (std::vector<uint8_t>{0xFF, 0x3F, 0, 0, 0, 0, 0, 0}));
}

TEST(FlashDescription, IspModeLeavesTheIspAreaOutAndProtectsFourUnits) {
    Loaded l;
    l.Load("[MCU]\nSERIES=1\n[ROM]\nSIZE=0x4000\n", kModeIsp, true);
    // In ISP mode the 0x4000 description gives romSize 0x3000, leaving 4 KiB to the ISP area. The
    // erase map then covers 12 KiB (0xFF, 0x0F).
    EXPECT_EQ(l.images.programInfo.romSize(), 0x3000u);
    EXPECT_EQ(Map(l.images.programInfo), (std::vector<uint8_t>{0xFF, 0x0F, 0, 0, 0, 0, 0, 0}));
    // Units 0-3 (romSize + the ISP area = 16 KiB): read-protect bits 0-3 and bits 4-7, bit 3
    // cleared at the end.
    EXPECT_EQ(l.images.optionImage[0x89], 0xF7);
}

TEST(FlashDescription, PartialLoadKeepsUserSettingsAndTheProjectMap) {
    const std::string text =
        "[ROM]\nSIZE=0x4000\n[COMMU_TYPE]\nINIT_VALUE=0\nITEM0_NAME=JTAG\nITEM0_VALUE=0\n"
        "ITEM1_NAME=SWD\nITEM1_VALUE=1\n[WR51OperataInfoInEEProm]\nJTAGTckTime=7\nSWDTckTime=3\n"
        "[PowerSelect]\nValue=2\n[OPTION_INIT_VALUE]\n0x0030=0x5A\n";
    struct Case {
        uint8_t commType;
        bool full;
        uint8_t expectComm;
        uint8_t expectTck;
    };
    const Case cases[] = {
        {1, false, 1, 3},  // an item of the chip survives a partial load, SWD takes SWDTckTime
        {7, false, 0, 7},  // not an item: INIT_VALUE
        {1, true, 0, 7},   // a full load always takes INIT_VALUE
    };
    // Each case first loads fully, then changes the communication type, power choice, erase map
    // and option byte 0x30, and reloads either fully or partly.
    for (const Case& c : cases) {
        Loaded l;
        l.Load(text, kModeRnD, true);
        l.images.programInfo.SetU8(pinfo::kCommType, c.commType);
        l.images.programInfo.SetU8(pinfo::kPowerSelect, 9);
        l.images.programInfo.bytes[pinfo::kEbSectorMap] = 0x0F;
        l.images.optionImage[0x30] = 0x11;
        l.Load(text, kModeRnD, c.full);
        const CProgramInfo& pi = l.images.programInfo;
        EXPECT_EQ(pi.commType(), c.expectComm) << int(c.commType) << c.full;
        EXPECT_EQ(pi.U8(pinfo::kTck), c.expectTck) << int(c.commType) << c.full;
        // A partial load keeps the power choice, the option byte and the erase map. A full load
        // restores the description values.
        EXPECT_EQ(pi.powerSelect(), c.full ? 2 : 9);
        EXPECT_EQ(l.images.optionImage[0x30], c.full ? 0x5A : 0x11);
        EXPECT_EQ(pi.bytes[pinfo::kEbSectorMap], c.full ? 0xFF : 0x0F);
    }
}

TEST(FlashDescription, EraseScopeFollowsTheMapInBurnMode0) {
    const std::string text =
        "[MCU]\nSERIES=%d\n[ROM]\nSIZE=0x4000\n[IND_SFRADDR0]\nIND_SFRADDR0[0]ForAllBlock=0x0C\n"
        "IND_SFRDATA0[0]ForAllBlock=0xC3\nIND_SFRADDR0[0]=0x0D\nIND_SFRDATA0[0]=0xD2\n"
        "[EraseSelect]\nCodeEraseTimeForAllBlock=40\nCodeEraseTime=8\n";
    for (int series : {0, 3}) {
        std::string t = text;
        // Puts the series number in place of %d.
        t.replace(t.find("%d"), 2, std::to_string(series));
        Loaded l;
        l.Load(t, kModeRnD, true);
        CProgramInfo& pi = l.images.programInfo;
        // The first full load takes the ForAllBlock keys and sets option erase.
        EXPECT_EQ(pi.IndSfrAddr0Byte(0), 0x0C);
        EXPECT_TRUE(pi.Has(pinfo::kEraseBlankFlags, pinfo::kOptionE));
        // A project map that leaves sectors out switches to the per-sector keys.
        pi.bytes[pinfo::kEbSectorMap + 1] = 0x0F;
        pi.SetBits(pinfo::kModeFlags, pinfo::kClearChoice, true);
        l.Load(t, kModeRnD, false);
        // Series 0 moves to the per-sector address, data and erase time 8, and clears the option
        // erase, blank, program, verify, code erase mode and clear choice flags. Series 3 keeps
        // the whole-block values and every one of those flags.
        const bool sector = series != 3;
        EXPECT_EQ(pi.IndSfrAddr0Byte(0), sector ? 0x0D : 0x0C) << series;
        EXPECT_EQ(pi.IndSfrData0Byte(0), sector ? 0xD2 : 0xC3) << series;
        EXPECT_EQ(pi.U8(pinfo::kEraseTime), sector ? 8 : 40) << series;
        EXPECT_EQ(pi.Has(pinfo::kEraseBlankFlags, pinfo::kOptionE | pinfo::kOptionB), !sector);
        EXPECT_EQ(pi.Has(pinfo::kProgramVerifyFlags, pinfo::kOptionP | pinfo::kOptionV), !sector);
        EXPECT_EQ(pi.Has(pinfo::kSerialFlags, pinfo::kCodeEraseMode), !sector);
        EXPECT_EQ(pi.Has(pinfo::kModeFlags, pinfo::kClearChoice), !sector);
    }
}

TEST(FlashDescription, ValuesBeyondTheBuffersAreClampedAndReportedOnce) {
    Loaded l;
    // With the 40-character name, the name length is cut to 32 and kNameLength2 is expected to be
    // 22.
    l.name = std::string(40, 'N');
    l.Load(
        "[IAP]\nTabCount=20\n[IAP0]\nCOUNT=99\n[IAP1]\nCOUNT=99\n[SN_ID]\nSN_SIZE=12\n"
        "ID_SIZE=200\n[ISP]\nMCU_ID=ABCDEFGHIJKLMNOP\n[FLASH_SC]\nSIZE=9\nADDR=0x1000\n"
        "[ROM]\nSIZE=0x7FFFFFFF\n",
        kModeRnD, true);
    const CProgramInfo& pi = l.images.programInfo;
    // Values above the buffer limits are clamped. Twenty tabs become 16 and each IAP count becomes
    // 16. The SN and ID sizes become 8, and the SC block is cut so it ends at byte 256. The ROM
    // size becomes kFlashCodeImageSize, and MCU_ID is kept to 10 characters.
    EXPECT_EQ(l.chip.TabCount, 16);
    EXPECT_EQ(l.chip.iapTabs[0].COUNT, 16);
    EXPECT_EQ(l.chip.iapTabs[1].COUNT, 16);
    EXPECT_EQ(pi.U8(pinfo::kSnSize), 8);
    EXPECT_EQ(pi.U8(pinfo::kIdSize), 8);
    EXPECT_EQ(l.chip.flashScSize, 8);
    EXPECT_EQ(l.chip.flashScAddr + l.chip.flashScSize, 256);
    EXPECT_EQ(pi.romSize(), kFlashCodeImageSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pi.bytes[pinfo::kMcuId]), 10),
              "ABCDEFGHIJ");
    EXPECT_EQ(pi.U8(pinfo::kByte1E9), 0x11);
    EXPECT_EQ(pi.U8(pinfo::kNameLength), 32);
    EXPECT_EQ(pi.U8(pinfo::kNameLength2), 22);
    // One message per kind: the two IAP counts share one.
    size_t countMessages = 0;
    // The message names the key as IAP%d/COUNT, so one text covers both tabs.
    for (const auto& m : l.messages) countMessages += m.find("IAP%d/COUNT") != std::string::npos;
    EXPECT_EQ(countMessages, 1u);
    EXPECT_EQ(l.messages.size(), 10u);
}

TEST(FlashDescription, Zf102OptionDefaultCarriesTheIapEraseWriteProtection) {
    Loaded l;
    l.name = "ZF102";
    l.Load("[MCU]\nSERIES=1\n", kModeRnD, true);
    // For ZF102, bit 4 of option byte 0x88 must be set by the default option values alone.
    EXPECT_EQ(l.images.optionImage[0x88] & 0x10, 0x10);
}

TEST(FlashBurnerDescription, Zf106AndAnEmptyNameUseTheZf101Description) {
    // Both names make the burner adopt ZF101 as chipName. The stored name takes 5 bytes, and the
    // byte after it stays 0xFF.
    for (const std::string name : {"ZF106", ""}) {
        test::FlashBench bench(InstrumentKind::EMUL, name);
        EXPECT_EQ(bench.burner->chipName, "ZF101");
        const CProgramInfo& pi = bench.burner->programInfo;
        EXPECT_EQ(pi.U8(pinfo::kNameLength), 5);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pi.bytes[pinfo::kChipName]), 5),
                  "ZF101");
        EXPECT_EQ(pi.bytes[pinfo::kChipName + 5], 0xFF);
        // Values only the ZF101 description holds prove it was read (and deciphered).
        EXPECT_EQ(bench.burner->optionImage[0x30], 0x5A);
        EXPECT_TRUE(bench.burner->ISP_V02);
    }
}

// The description folder the program was given (qkprog --dev) holds the FLASH descriptions as
// it holds every other family's: a model that only that folder has is read from there, whether
// the folder comes with the load or with the burner's making (a project opened from another
// family, which gives the folder before the file is read).
TEST(FlashBurnerDescription, ReadFromTheGivenDescriptionFolder) {
    test::FlashBench bench(InstrumentKind::EMUL, "ZF101");
    test::TempFolder folder;
    ASSERT_TRUE(folder.Ready());
    std::filesystem::create_directories(folder.File("FLASH"));
    // ZQ901 exists only in the temporary folder, as a copy of the ZF101 file, so seeing the ZF101
    // values proves it was read from there.
    std::filesystem::copy_file(std::string(qk::test::BinDir()) + "/DEV/FLASH/ZF101.dll",
                               folder.File("FLASH/ZQ901.dll"));

    bench.burner->chipName = "ZQ901";
    bench.burner->LoadDevice(folder.File(""), true);
    EXPECT_EQ(bench.burner->optionImage[0x30], 0x5A);
    EXPECT_TRUE(bench.burner->ISP_V02);

    // After Restart, the folder arrives through SetDescriptionFolder, while LoadDevice itself gets
    // an empty folder.
    bench.Restart();
    bench.burner->SetDescriptionFolder(folder.File(""));
    bench.burner->LoadDevice("", true);
    EXPECT_EQ(bench.burner->optionImage[0x30], 0x5A);
    EXPECT_TRUE(bench.burner->ISP_V02);
}

TEST(FlashBurnerDescription, ANameThatIsNoFileNameLoadsDefaultsOnly) {
    test::FlashBench bench(InstrumentKind::EMUL, "ZF101");
    // A name with path parts must be refused with a logged message, so only defaults load: option
    // byte 0x30 stays 0 and ISP_V02 stays false.
    bench.burner->chipName = "../FLASH/ZF101";
    bench.burner->LoadDevice("", true);
    EXPECT_TRUE(bench.window.LogContains("is not a valid description name"));
    EXPECT_EQ(bench.burner->optionImage[0x30], 0);
    EXPECT_FALSE(bench.burner->ISP_V02);
}

TEST(FlashBurnerDescription, EveryCatalogueModelHasADescription) {
    test::UseBuiltProgramFolder();
    CIniFile catalogue(std::string(qk::test::BinDir()) + "/DEV/Mcu.ini");
    int models = 0;
    // Walks SERIES0, SERIES1 and so on in the FLASH section, then MCU0, MCU1 and so on in each
    // series section, stopping at the first empty string, and opens each model's description.
    for (int s = 0;; ++s) {
        const std::string series = catalogue.GetString("FLASH", "SERIES" + std::to_string(s), "");
        if (series.empty()) break;
        for (int m = 0;; ++m) {
            std::string model = catalogue.GetString(series, "MCU" + std::to_string(m), "");
            if (model.empty()) break;
            ++models;
            CIniFile ini;
            std::vector<std::string> messages;
            std::string name = model;
            EXPECT_TRUE(OpenFlashDescription(ini, std::string(), name, [&](const std::string& t) {
                messages.push_back(t);
            })) << model;
            EXPECT_TRUE(ini.SectionExists("MCU")) << model;
        }
    }
    // Requiring at least 10 models guards against a walk that silently found nothing.
    EXPECT_GE(models, 10);
}

}  // namespace
}  // namespace qk
