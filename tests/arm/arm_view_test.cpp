// The memory display, the status panes, the read parameters and the burn modes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "arm_fixture.h"
#include "test_paths.h"

namespace qk {
namespace {

using test::ArmBench;

TEST(ArmView, MemoryRowsInTheThreeWidths) {
    const uint8_t data[18] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                              0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F, 0x01, 0x02};
    struct Case {
        int width;
        bool little;
        std::string rows;
    };
    // Rows carry the chip address of their first byte, in upper-case digits like the bytes.
    const Case cases[] = {
        {0, true,
         "0x0800FFF0 11 22 33 44 55 66 77 88 99 AA BB CC DD EE F0 0F\r\n"
         "0x08010000 01 02 FF FF FF FF FF FF FF FF FF FF FF FF FF FF\r\n"},
        {1, false,
         "0x0800FFF0 1122  3344  5566  7788  99AA  BBCC  DDEE  F00F\r\n"
         "0x08010000 0102  FFFF  FFFF  FFFF  FFFF  FFFF  FFFF  FFFF\r\n"},
        {2, true,
         "0x0800FFF0 44332211    88776655    CCBBAA99    0FF0EEDD\r\n"
         "0x08010000 FFFF0201    FFFFFFFF    FFFFFFFF    FFFFFFFF\r\n"},
        {2, false,
         "0x0800FFF0 11223344    55667788    99AABBCC    DDEEF00F\r\n"
         "0x08010000 0102FFFF    FFFFFFFF    FFFFFFFF    FFFFFFFF\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ArmMemoryRows(data, sizeof data, 0x0800FFF0, c.width, c.little), c.rows);
    }
    // The column numbers stand over the first digit of their group.
    EXPECT_EQ(ArmMemoryHeader(0), "Address:   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    EXPECT_EQ(ArmMemoryHeader(1), "Address:   00    02    04    06    08    0A    0C    0E");
    EXPECT_EQ(ArmMemoryHeader(2), "Address:   00          04          08          0C");
}

TEST(ArmView, SerialZeroShowsLittleEndianWordsAndStatusPanes) {
    ArmBench bench(InstrumentKind::EMUL);
    bench.burner->codeImage[0] = 0x11;
    bench.burner->codeImage[1] = 0x22;
    bench.burner->codeImage[2] = 0x33;
    bench.burner->codeImage[3] = 0x44;
    bench.window.SelectComboItem(ctl::kDataWidth, 2);
    bench.burner->RefreshDisplay();
    // The loaded code is shown from the chip's code start.
    EXPECT_EQ(bench.window.memoryText.substr(0, 19), "0x08000000 44332211");
    EXPECT_EQ(bench.window.statusPanes[3], "3.3V");
    EXPECT_EQ(bench.window.statusPanes[2], "OPTION: not configured");
    bench.burner->chipRecord[24] = 1;
    bench.burner->chipRecord[30] = 1;
    bench.burner->configured = true;
    bench.burner->RefreshDisplay();
    EXPECT_EQ(bench.window.memoryText.substr(0, 19), "0x08000000 11223344");
    EXPECT_EQ(bench.window.statusPanes[3], "5.0V");
    EXPECT_EQ(bench.window.statusPanes[2], "OPTION: configured");
    // The four checksum rows of the information list.
    ASSERT_EQ(bench.window.infoRows.size(), 4u);
    EXPECT_EQ(bench.window.infoRows[0].first, "CODE CRC");
    EXPECT_EQ(bench.window.infoRows[3], (std::pair<std::string, std::string>{"FLASH SIZE",
                                                                             "0x10000"}));
}

TEST(ArmView, SetupMainWindowLoadsTheReadHistory) {
    ArmBench bench(InstrumentKind::EMUL);
    bench.profile.values["SET/ReadSize"] = std::to_string(0xABC0);
    bench.profile.values["SET/ReadArr0"] = "0x0800fc00";
    bench.profile.values["SET/ReadArr1"] = "0x08000000";
    bench.burner->SetupMainWindow();
    // Upper-case digits, as the memory display shows addresses.
    EXPECT_EQ(bench.window.controlTexts[ctl::kDisplaySize], "0xABC0");
    EXPECT_EQ(bench.window.comboItems[ctl::kDisplayAddress],
              (std::vector<std::string>{"0x0800FC00", "0x08000000"}));
    EXPECT_EQ(bench.burner->readAddress, 0x0800FC00u);
    EXPECT_EQ(bench.window.comboSelections[ctl::kDataWidth], 0);
    // An empty profile starts at the code start with the whole flash (64 KB on QK32F030, 2 MB
    // on QK32F407).
    ArmBench fresh(InstrumentKind::EMUL);
    fresh.burner->SetupMainWindow();
    EXPECT_EQ(fresh.window.controlTexts[ctl::kDisplaySize], "0x10000");
    ArmBench large(InstrumentKind::EMUL, "QK32F407");
    large.burner->SetupMainWindow();
    EXPECT_EQ(large.window.controlTexts[ctl::kDisplaySize], "0x200000");
    EXPECT_EQ(fresh.window.comboItems[ctl::kDisplayAddress],
              (std::vector<std::string>{"0x08000000"}));
}

TEST(ArmView, BurnModes) {
    // Mode 3 is refused and changes nothing.
    {
        ArmBench bench(InstrumentKind::EMUL);
        bench.burner->SetBurnMode(kModeRnD, 0);
        EXPECT_FALSE(bench.burner->SetBurnMode(3, 1));
        EXPECT_EQ(bench.burner->GetBurnMode(), kModeRnD);
        EXPECT_EQ(bench.profile.values["Settings/Mode"], "0");
    }
    // Extern Flash: the code start and ROM size become the external ones; project mode 1.
    {
        ArmBench bench(InstrumentKind::EMUL, "QK32H750");
        ASSERT_TRUE(bench.burner->SetBurnMode(kModeExternFlash, 1));
        EXPECT_EQ(bench.burner->CodeStart(), 0u);
        EXPECT_EQ(bench.burner->GetRomSize(), 0x800000u);
        EXPECT_EQ(bench.burner->chipRecord[98], 1);
        EXPECT_EQ(bench.profile.values["Settings/Mode"], "1");
        bench.burner->ApplyModeRestrictions();
        EXPECT_TRUE(bench.window.disabledControls.count(ctl::kDownload) != 0);
        // Back to R&D: a project made for Extern Flash reloads the description.
        ASSERT_TRUE(bench.burner->SetBurnMode(kModeRnD, 1));
        EXPECT_EQ(bench.burner->CodeStart(), 0x08000000u);
        EXPECT_EQ(bench.burner->GetRomSize(), 0x20000u);
        EXPECT_EQ(bench.burner->chipRecord[98], 0);
    }
    {
        // Burn mode 2 hands the run and the read to the ISP channel, with the read address and
        // the clamped size of the boxes; nothing goes over SWD.
        struct Channel : IArmIspFlows {
            bool AutoProgram(CArmBurner&) override { return ++runs, true; }
            bool Read(CArmBurner& b, uint32_t address, uint32_t size) override {
                b.readBackImage[0] = 0x42;
                readAddress = address;
                readSize = size;
                return true;
            }
            int runs = 0;
            uint32_t readAddress = 0;
            uint32_t readSize = 0;
        };
        ArmBench bench(InstrumentKind::EMUL);
        auto owned = std::make_unique<Channel>();
        Channel& channel = *owned;
        bench.burner->SetIspFlows(std::move(owned));
        ASSERT_TRUE(bench.burner->SetBurnMode(kModeIsp, 0));
        EXPECT_EQ(bench.burner->chipRecord[98], 2);
        EXPECT_TRUE(bench.burner->AutoProgram());
        EXPECT_EQ(channel.runs, 1);
        bench.window.SetControlText(ctl::kDisplayAddress, "0x08000100");
        bench.window.SetControlText(ctl::kDisplaySize, "0x400000");
        EXPECT_TRUE(bench.burner->Read(0, {}, 0));
        EXPECT_EQ(channel.readAddress, 0x08000100u);
        EXPECT_EQ(channel.readSize, 0x200000u);
        EXPECT_EQ(bench.window.memoryText.substr(0, 13), "0x08000100 42");
        EXPECT_TRUE(bench.transport->writes.empty());
    }
}

TEST(ArmView, CodeLoadingWaitsForConfirmedOptions) {
    ArmBench bench(InstrumentKind::EMUL);
    EXPECT_EQ(bench.burner->LoadCode(std::string(qk::test::BinDir()) + "/DEV/ARM/none.bin"), LoadResult::Failed);
    EXPECT_TRUE(bench.window.LogContains("Please configure OPTION on the chip-settings tab"));
    ASSERT_EQ(bench.window.messages.size(), 1u);
}

}  // namespace
}  // namespace qk
