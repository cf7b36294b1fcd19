#include "app/chip_list.h"

#include <gtest/gtest.h>

#include "app_test_util.h"
#include "burner/burner.h"
#include "test_paths.h"

namespace qk {
namespace {

std::vector<std::string> FamilyNames(const CChipList& list) {
    std::vector<std::string> names;
    for (const CChipFamily& f : list.families()) names.push_back(f.name);
    return names;
}

TEST(ChipList, KeyingByCodeAndType) {
    TempFolder dir;
    WriteText(dir / "Mcu.ini",
              "[SERIES]\nSERIES0=FLASH\nSERIES1=OTP\nSERIES2=Empty\nSERIES3=Multi\nSERIES4=FLASH\n"
              "[FLASH]\nSERIES0=A\nSERIES1=B\nSERIES2=C\n"
              "[A]\nTYPE=0\nMCU0=ZF101\nMCU1=ZF102\nMCU2=ZF101\n"
              // B has the type of A: its models join A, whose name stays.
              "[B]\nTYPE=0x100\nMCU0=ZF103\nMCU1=ZF102\n"
              "[C]\nTYPE=2\nMCU0=ZT201\n"
              "[OTP]\nSERIES0=O\n[O]\nMCU0=ZO101\nMCU1=\nMCU2=ZO999\n"
              "[Multi]\nSERIES0=M\n[M]\nTYPE=1\nMCU0=ZA101\nMCU1=ZF101\n");
    CChipList list;
    ASSERT_TRUE(list.LoadChipList((dir / "Mcu.ini").string()));
    // A family whose section has no first series key is still listed; a repeated family name
    // under a later number adds nothing.
    EXPECT_EQ(FamilyNames(list), (std::vector<std::string>{"FLASH", "OTP", "Empty", "Multi"}));
    const CChipFamily& flash = list.families()[0];
    ASSERT_EQ(flash.series.size(), 2u);
    EXPECT_EQ(flash.series[0].name, "A");
    EXPECT_EQ(flash.series[0].type, 0);
    EXPECT_EQ(flash.series[0].models, (std::vector<std::string>{"ZF101", "ZF102", "ZF103"}));
    EXPECT_EQ(flash.series[1].type, 2);
    EXPECT_TRUE(list.families()[2].series.empty());
    // The numbered keys end at the first empty value.
    EXPECT_EQ(list.families()[1].series[0].models, std::vector<std::string>{"ZO101"});
    // The family code is the key number, whatever the display name says.
    EXPECT_EQ(list.families()[3].code, 3);
    EXPECT_EQ(list.FindChipFamily("ZA101"), 3);
    // A model listed by two families belongs to the first.
    EXPECT_EQ(list.FindChipFamily("ZF101"), 0);
    EXPECT_EQ(list.FindChipFamily("ZT201"), 0);
    EXPECT_EQ(list.FindChipFamily("ZO999"), 255);
    // Comparisons are exact.
    EXPECT_EQ(list.FindChipFamily("zf101"), 255);
    EXPECT_EQ(list.FindChipFamily(""), 255);
    EXPECT_EQ(list.FirstModel(), "ZF101");
}

TEST(ChipList, MissingOrEmptyFileGivesEmptyList) {
    TempFolder dir;
    CChipList list;
    EXPECT_FALSE(list.LoadChipList((dir / "Mcu.ini").string()));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.FindChipFamily("ZF101"), 255);
    EXPECT_EQ(list.FirstModel(), "");
}

TEST(ChipList, FirstModelSkipsFamiliesWithoutModels) {
    TempFolder dir;
    WriteText(dir / "Mcu.ini",
              "[SERIES]\nSERIES0=F0\nSERIES1=F1\n[F0]\nSERIES0=S0\n[S0]\nTYPE=0\n"
              "[F1]\nSERIES0=S1\n[S1]\nMCU0=QK32F030\n");
    CChipList list;
    list.LoadChipList((dir / "Mcu.ini").string());
    EXPECT_EQ(list.FirstModel(), "QK32F030");
}

TEST(ChipList, ALevelStopsAt256Entries) {
    TempFolder dir;
    std::string text = "[SERIES]\nSERIES0=F\n[F]\nSERIES0=S\n[S]\n";
    for (int k = 0; k < 300; ++k)
        text += "MCU" + std::to_string(k) + "=M" + std::to_string(k) + "\n";
    WriteText(dir / "Mcu.ini", text);
    CChipList list;
    list.LoadChipList((dir / "Mcu.ini").string());
    const auto& models = list.families()[0].series[0].models;
    ASSERT_EQ(models.size(), 256u);
    EXPECT_EQ(models.back(), "M255");
    EXPECT_EQ(list.FindChipFamily("M256"), 255);
}

TEST(ChipList, ShippedCatalogue) {
    CChipList list;
    ASSERT_TRUE(list.LoadChipList(std::string(qk::test::SourceDir()) + "/data/DEV/Mcu.ini"));
    EXPECT_EQ(FamilyNames(list), (std::vector<std::string>{"FLASH", "OTP", "ARM", "MTP", "RSICV"}));
    EXPECT_EQ(list.FindChipFamily("ZF101"), kFamilyFlash);
    // ZF106 has no description of its own and is not offered.
    EXPECT_EQ(list.FindChipFamily("ZF106"), kFamilyNone);
    EXPECT_EQ(list.FindChipFamily("ZO101"), kFamilyOtp);
    EXPECT_EQ(list.FindChipFamily("QK32F103"), kFamilyArm);
    EXPECT_EQ(list.FindChipFamily("ZA101"), kFamilyMtp);
    EXPECT_EQ(list.FindChipFamily("QKV103"), kFamilyRsicv);
}

}  // namespace
}  // namespace qk

namespace qk {
namespace {

// Every FLASH model of the shipped catalogue has its enciphered description beside it, so the
// chip dialog offers no model whose selection ends in "The configuration file does not exist".
TEST(ChipList, ShippedFlashModelsHaveDescriptions) {
    CChipList list;
    ASSERT_TRUE(list.LoadChipList(std::string(qk::test::SourceDir()) + "/data/DEV/Mcu.ini"));
    const std::filesystem::path folder = std::filesystem::path(qk::test::SourceDir()) / "data/DEV/FLASH";
    for (const CChipSeries& series : list.families()[0].series) {
        for (const std::string& model : series.models) {
            EXPECT_TRUE(std::filesystem::exists(folder / (model + ".dll"))) << model;
        }
    }
}

}  // namespace
}  // namespace qk
