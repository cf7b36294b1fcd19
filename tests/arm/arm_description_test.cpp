// The ARM chip description: the sample chips as shipped, the keys' edge cases on small fixture
// descriptions, and the erase bitmaps SelectAllSectors builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "arm_fixture.h"
#include "flash/temp_folder.h"

namespace qk {
namespace {

using test::ArmBench;
using test::TempFolder;

// A description root holding one chip "QKT1" with the given text.
struct FixtureRoot {
    explicit FixtureRoot(const std::string& ini) {
        std::filesystem::create_directories(folder.File("ARM"));
        test::WriteText(folder.File("ARM/QKT1.ini"), ini);
    }
    std::string Root() const { return folder.File(""); }
    TempFolder folder;
};

std::unique_ptr<ArmBench> LoadFixture(const FixtureRoot& root, bool readVdd = true) {
    auto bench = std::make_unique<ArmBench>(InstrumentKind::EMUL, "QKT1", root.Root());
    if (!readVdd) bench->burner->LoadDevice(root.Root(), false);
    return bench;
}

TEST(ArmDescription, SampleChipsReadAsTheirDescriptionsSay) {
    struct Case {
        const char* chip;
        uint8_t model;
        uint32_t rom;
        uint32_t sector;
        uint8_t serial;
        int externEnable;
        uint8_t wordOptions;
        uint32_t optionAddress;
    };
    const Case cases[] = {
        {"QK32F030", 0, 0x10000, 0x400, 0, 0, 0, 0x1FFFF800},
        {"QK32F031", 1, 0x20000, 0x800, 1, 0, 0, 0x1FFFF800},
        {"QK32F103", 4, 0x40000, 0x800, 4, 0, 0, 0x1FFFF800},
        {"QK32F407", 1, 0x200000, 0x4000, 5, 0, 1, 0x1FFFC000},
        {"QK32H750", 2, 0x20000, 0x400, 2, 1, 0, 0x1FFFF800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        ArmBench bench(InstrumentKind::EMUL, c.chip);
        CArmBurner& b = *bench.burner;
        EXPECT_EQ(b.regionAlgorithm, c.model);
        EXPECT_EQ(b.GetRomSize(), c.rom);
        EXPECT_EQ(b.LayoutSectorSize(), c.sector);
        EXPECT_EQ(b.chipRecord[24], c.serial);
        EXPECT_EQ(b.externEnable, c.externEnable);
        EXPECT_EQ(b.chipRecord[80] & 1, c.wordOptions);
        EXPECT_EQ(b.OptionAddress(), c.optionAddress);
        EXPECT_EQ(b.GetChipName(), c.chip);
        // Record: name length, format 3, auto off-line 3, steps erase/program/option, family 2.
        EXPECT_EQ(b.chipRecord[18], std::string(c.chip).size());
        EXPECT_EQ(b.chipRecord[36], 3);
        EXPECT_EQ(b.chipRecord[38], 3);
        EXPECT_EQ(b.chipRecord[71], 0x25);
        EXPECT_EQ(b.configBlock[96], 2);
        EXPECT_EQ(b.chipRecord[35], 2);
        // The ROM size travels big-endian in record bytes 19..22.
        EXPECT_EQ(b.chipRecord[19], c.rom >> 24);
        EXPECT_EQ(b.chipRecord[20], (c.rom >> 16) & 0xFF);
        EXPECT_EQ(b.chipRecord[21], (c.rom >> 8) & 0xFF);
        EXPECT_EQ(b.chipRecord[22], c.rom & 0xFF);
        EXPECT_EQ(b.layoutBlock[3584] | (b.layoutBlock[3587] << 24), 0x08000000);
    }
}

TEST(ArmDescription, NamedOptionsReadTheirDefaultsAndEnables) {
    ArmBench bench(InstrumentKind::EMUL, "QK32F030");
    CArmBurner& b = *bench.burner;
    EXPECT_EQ(b.optionImage[0], 0xA5);
    EXPECT_EQ(b.optionImage[29], 1);
    EXPECT_EQ(b.optionImage[41], 0xFF);
    // Both "Boot from(H)" entries read the same key.
    EXPECT_EQ(b.optionImage[38], 0x01);
    EXPECT_EQ(b.optionImage[40], 0x01);
    EXPECT_EQ(b.optionEnable[38], 1);
    EXPECT_EQ(b.optionEnable[40], 1);
    EXPECT_EQ(b.optionEnable[1], 0);
    EXPECT_EQ(b.optionImage[43], 0xFF);
    EXPECT_EQ(b.chipRecord[30], 0);   // VDD=0: 3.3 V
    EXPECT_EQ(b.chipRecord[96], 2);   // "DelayTime "
    EXPECT_EQ(b.chipRecord[57], 0x00);
    EXPECT_EQ(b.chipRecord[59], 0x00);
    EXPECT_EQ(b.chipRecord[58], 0xFC);
    EXPECT_EQ(b.chipRecord[60], 0x08);

    ArmBench raw(InstrumentKind::EMUL, "QK32F031");
    EXPECT_EQ(raw.burner->optionImage[0], 0xAA);
    EXPECT_EQ(raw.burner->optionImage[1], 0x55);
    EXPECT_EQ(raw.burner->optionImage[16], 0x00);
}

TEST(ArmDescription, KeyEdgeCases) {
    // "SIZE" without its trailing blank is another key: the ROM size stays 0.
    {
        FixtureRoot root("[ROM]\nSIZE=0x10000\n");
        auto bench = LoadFixture(root);
        EXPECT_EQ(bench->burner->GetRomSize(), 0u);
        EXPECT_EQ(bench->burner->codeSize, 0);
    }
    // Option models 2 and 3 leave the option image zero and optionEnable untouched.
    for (const char* model : {"2", "3"}) {
        FixtureRoot root(std::string("[MCU]\nRegionAlgorithmSelection=") + model +
                         "\n[OPTION_EN]\nReadProtection=1\n[OPTION_INIT]\nReadProtection=0x55\n"
                         "[OPTION_INIT_VALUE]\n0x0000=0x77\n");
        auto bench = LoadFixture(root);
        EXPECT_TRUE(std::all_of(bench->burner->optionImage.begin(),
                                bench->burner->optionImage.end(), [](uint8_t v) { return v == 0; }));
        EXPECT_EQ(bench->burner->optionEnable[0], 0);
    }
    // Both "Boot from(H)" option indexes follow one key; a missing write-protect key is 255.
    {
        FixtureRoot root("[OPTION_EN]\nBoot from(H)=1\n[OPTION_INIT]\nBoot from(H)=7\n");
        auto bench = LoadFixture(root);
        EXPECT_EQ(bench->burner->optionEnable[38], 1);
        EXPECT_EQ(bench->burner->optionEnable[40], 1);
        EXPECT_EQ(bench->burner->optionImage[38], 7);
        EXPECT_EQ(bench->burner->optionImage[40], 7);
        EXPECT_EQ(bench->burner->optionImage[46], 255);
    }
    // Without VDD the supply, steps and option values are not read; ADDRn only with ENABLE.
    {
        FixtureRoot root("[MCU]\nVDD=0\n[OPTION_INIT]\nReadProtection=0x55\n"
                         "[OPTION]\nENABLE=0\nADDR0=9\n");
        auto bench = LoadFixture(root, false);
        EXPECT_EQ(bench->burner->chipRecord[30], 1);
        EXPECT_EQ(bench->burner->chipRecord[71], 0);
        EXPECT_EQ(bench->burner->optionImage[0], 0);
        EXPECT_EQ(bench->burner->chipRecord[81], 0);
    }
}

TEST(ArmDescription, MissingOrUnsafeModelReadsDefaultsWithoutCreatingAFile) {
    TempFolder folder;
    std::filesystem::create_directories(folder.File("ARM"));
    for (const char* chip : {"QKNONE", "../QKX"}) {
        ArmBench bench(InstrumentKind::EMUL, chip, folder.File(""));
        EXPECT_EQ(bench.burner->GetRomSize(), 0u);
        EXPECT_EQ(bench.burner->LayoutSectorSize(), 1024u);
        EXPECT_EQ(bench.burner->OptionAddress(), 0x1FFFF800u);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.File("ARM")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("QKX.ini")));
}

TEST(ArmDescription, ChipNameTakesEighteenCharactersAtMost) {
    ArmBench bench(InstrumentKind::EMUL);
    bench.burner->SetChipName("QK32ABCDEFGHIJKLMNOP");
    EXPECT_EQ(bench.burner->GetChipName(), "QK32ABCDEFGHIJKLMN");
    EXPECT_EQ(bench.burner->chipRecord[17], 'N');
    EXPECT_EQ(bench.burner->chipRecord[18] == 'O', false);
}

TEST(ArmDescription, SelectAllSectorsMarksTheChipsSectors) {
    struct Case {
        const char* name;
        uint32_t rom;
        uint32_t sector;
        size_t map;           // record offset of the bitmap in use
        size_t fullBytes;     // bytes set to 0xFF
        int lastByte;         // the byte after them, -1: not checked
        const char* warning;  // the warning's counts, null: no warning
    };
    const Case cases[] = {
        {"64K, 1K sectors", 0x10000, 0x400, 150, 8, 0x00, nullptr},
        {"sector size 0 acts as 1K", 0x10000, 0, 150, 8, 0x00, nullptr},
        {"bit 31 acts as 1K", 0x10000, 0x80000400, 150, 8, 0x00, nullptr},
        {"11 sectors", 0x2C00, 0x400, 150, 1, 0x07, nullptr},
        {"2 MB in 1K sectors fits the large map", 0x200000, 0x400, 528, 256, 0x00, nullptr},
        {"1 MB of 1K sectors fills the small map", 0x100000, 0x400, 150, 128, 0x00, nullptr},
        {"8 MB of 1K sectors is cut at 4096", 0x800000, 0x400, 528, 512, 0x00,
         "has 8192 sectors, more than the erase map holds (4096 sectors)"},
        // Whole bytes that just fill a map and a few sectors more: the map ends there (record
        // byte 278 after the small map, 1040 after the large one stays as it was).
        {"1028 sectors of 512 bytes", 0x80800, 0x200, 150, 128, 0x00,
         "has 1028 sectors, more than the erase map holds (1024 sectors)"},
        {"4098 sectors of 1K", 0x400800, 0x400, 528, 512, 0x00,
         "has 4098 sectors, more than the erase map holds (4096 sectors)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmBench bench(InstrumentKind::EMUL);
        CArmBurner& b = *bench.burner;
        b.SetRomSize(c.rom);
        PutLe32(b.layoutBlock, alayout::kSectorSize, c.sector);
        std::fill(b.chipRecord.begin() + 150, b.chipRecord.begin() + 278, 0x5A);
        b.SelectAllSectors();
        const size_t other = c.map == 150 ? 528 : 150;
        for (size_t i = 0; i < c.fullBytes; ++i) ASSERT_EQ(b.chipRecord[c.map + i], 0xFF) << i;
        if (c.lastByte >= 0) {
            EXPECT_EQ(b.chipRecord[c.map + c.fullBytes], c.lastByte);
        }
        EXPECT_EQ(b.chipRecord[other], 0);
        EXPECT_EQ(bench.window.LogContains("only some sectors can be erased one by one"),
                  c.warning != nullptr);
        if (c.warning != nullptr) {
            EXPECT_TRUE(bench.window.LogContains(c.warning));
        }
    }
}

TEST(ArmDescription, ClearBuffersKeepsTheOldSizesForTheBitmapAndResetsTheRest) {
    ArmBench bench(InstrumentKind::EMUL);
    CArmBurner& b = *bench.burner;
    b.configured = true;
    b.codeImage[5] = 0;
    b.ClearBuffers();
    EXPECT_FALSE(b.configured);
    EXPECT_EQ(b.codeImage[5], 0xFF);
    EXPECT_EQ(b.chipRecord[35], 2);
    EXPECT_EQ(b.chipRecord[30], 1);
    EXPECT_EQ(b.chipRecord[24], 0);
    // The bitmap was built with the sizes in effect before the clear (64 sectors).
    EXPECT_EQ(b.chipRecord[150 + 7], 0xFF);
    EXPECT_EQ(b.chipRecord[150 + 8], 0x00);
    EXPECT_EQ(b.LayoutSectorSize(), 0u);
}

}  // namespace
}  // namespace qk
