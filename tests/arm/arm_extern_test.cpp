// The external QSPI flash: identity and size texts, the size check before any erase, the
// 128 KB erase steps, the 1 KB writes, the stand-alone dialog and loading its image.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arm/arm_extern_dialog.h"
#include "arm_fixture.h"
#include "flash/temp_folder.h"

namespace qk {
namespace {

using test::ArmBench;
using test::Head;
using Bytes = std::vector<uint8_t>;

std::unique_ptr<ArmBench> ExternBench(uint8_t capacityCode = 0x17) {
    auto bench = std::make_unique<ArmBench>(InstrumentKind::EMUL, "QK32H750");
    SimArmModel model;
    model.flashSize = 0x20000;
    model.externSize = 1u << std::min<uint8_t>(capacityCode, 24);
    model.jedec = {capacityCode, 0x40, 0xEF};
    bench->Handler().SetModel(2, model);
    bench->burner->SetBurnMode(kModeExternFlash, 1);
    EXPECT_TRUE(bench->Attach());
    return bench;
}

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    return data;
}

TEST(ArmExtern, SizeTextsOfCapacityCodes) {
    EXPECT_EQ(ExternSizeText(0x17), "8 MB");
    EXPECT_EQ(ExternSizeText(0x13), "512 KB");
    EXPECT_EQ(ExternSizeText(0x14), "1 MB");
    for (uint8_t code : {uint8_t{0x17}, uint8_t{0x13}}) {
        auto bench = ExternBench(code);
        const Bytes data = Pattern(0x500);
        ASSERT_TRUE(bench->burner->ProgramExternFlash(data.data(), 0x500));
        EXPECT_TRUE(bench->window.LogContains(code == 0x17
                                                  ? "Extern Flash JEDEC ID:0xEF4017, Size:8 MB"
                                                  : "Extern Flash JEDEC ID:0xEF4013, Size:512 KB"));
    }
}

TEST(ArmExtern, ProgramsWithIdentityEraseAndWrites) {
    auto bench = ExternBench();
    const Bytes data = Pattern(0x20500);
    ASSERT_TRUE(bench->burner->ProgramExternFlash(data.data(), 0x20500))
        << bench->window.LogTextNow();
    const SimArmChip& chip = bench->Chip();
    ASSERT_GE(chip.externFlash.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.externFlash.begin()));
    // Set-up with access kind 2; identity read at 0x2000F000; two 128 KB erase steps.
    const auto setups = bench->Link(LinkOp::ConfigureAlgorithm);
    ASSERT_FALSE(setups.empty());
    EXPECT_EQ(setups[0][5], 2);
    const auto reads = bench->Link(LinkOp::ReadCode);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(Head(reads[0], 8), (Bytes{0x00, 0xD0, 0x0A, 0x00, 0xF0, 0x00, 0x20, 0x00}));
    const auto erases = bench->Link(LinkOp::EraseMcu);
    ASSERT_EQ(erases.size(), 2u);
    EXPECT_EQ(Head(erases[1], 8), (Bytes{0x00, 0xD0, 0x05, 0x00, 0x00, 0x02, 0x00, 0x00}));
    // The last write is the 0x100 bytes that remain of the last 1 KB block.
    EXPECT_EQ(bench->window.progressRanges.back(), 0x20500 / 1024);
    EXPECT_FALSE(bench->Handler().AccessOpen());
}

TEST(ArmExtern, RefusalsAndSteps) {
    // A 3 MB image on a 2 MB flash is refused before anything is erased.
    {
        auto bench = ExternBench(0x15);
        const Bytes data = Pattern(0x300000);
        EXPECT_FALSE(bench->burner->ProgramExternFlash(data.data(), 0x300000));
        EXPECT_TRUE(bench->window.LogContains(
            "Error:file size 0x300000 exceed extern flash size 0x200000"));
        EXPECT_TRUE(bench->Link(LinkOp::EraseMcu).empty());
        EXPECT_FALSE(bench->Handler().AccessOpen());
    }
    // An unknown capacity code.
    {
        auto bench = ExternBench(0x1A);
        const Bytes data = Pattern(16);
        EXPECT_FALSE(bench->burner->ProgramExternFlash(data.data(), 16));
        EXPECT_TRUE(bench->window.LogContains("Warning:unknown extern flash JEDEC ID:0xEF401A"));
    }
    // With the erase step off nothing is erased; with the program step off nothing written.
    {
        auto bench = ExternBench();
        bench->burner->chipRecord[71] = 0x04;
        const Bytes data = Pattern(0x400);
        ASSERT_TRUE(bench->burner->ProgramExternFlash(data.data(), 0x400));
        EXPECT_TRUE(bench->Link(LinkOp::EraseMcu).empty());
        EXPECT_EQ(bench->Link(LinkOp::WriteCode).size(), 19u);  // 1 KB in 56-byte pieces
        bench->burner->chipRecord[71] = 0x01;
        ASSERT_TRUE(bench->burner->ProgramExternFlash(data.data(), 0x400));
        EXPECT_EQ(bench->Link(LinkOp::WriteCode).size(), 19u);
        EXPECT_EQ(bench->Link(LinkOp::EraseMcu).size(), 1u);
    }
    // No data.
    {
        auto bench = ExternBench();
        EXPECT_FALSE(bench->burner->ProgramExternFlash(nullptr, 0));
        EXPECT_FALSE(bench->burner->WriteExternFlash(nullptr, 0));
        EXPECT_TRUE(bench->window.LogContains("Error:extern flash data empty"));
    }
}

TEST(ArmExtern, AutomaticRunInExternModeProgramsTheLoadedImage) {
    test::TempFolder folder;
    auto bench = ExternBench();
    const Bytes data = Pattern(0x900);
    test::WriteBytes(folder.File("ext.bin"), data);
    ASSERT_EQ(bench->burner->LoadCode(folder.File("ext.bin")), LoadResult::Loaded);
    EXPECT_EQ(bench->burner->CodeSize(), 0xC00u);
    ASSERT_TRUE(bench->burner->AutoProgram()) << bench->window.LogTextNow();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bench->Chip().externFlash.begin()));
    EXPECT_EQ(bench->Chip().externFlash[0x900], 0xFF);
}

TEST(ArmExtern, DialogLoadsWritesAndReports) {
    test::TempFolder folder;
    auto bench = ExternBench();
    const Bytes data = Pattern(0x700);
    test::WriteBytes(folder.File("q.bin"), data);
    std::vector<uint8_t> buffer(kArmExternDialogBuffer);
    CArmExternFlashDialog dialog(bench->burner.get(), &buffer, 1033);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Status(), "Select a Bin/Hex file");
    EXPECT_FALSE(dialog.StartEnabled());
    EXPECT_EQ(dialog.Title(), "Program extern QSPI flash");
    dialog.LoadFile(folder.File("missing.bin"));
    EXPECT_EQ(dialog.Status(), "File load failed");
    EXPECT_FALSE(dialog.Start());
    EXPECT_EQ(dialog.Status(), "Invalid data");
    dialog.LoadFile(folder.File("q.bin"));
    EXPECT_EQ(dialog.Status(), "File loaded, 1792 bytes");
    EXPECT_TRUE(dialog.StartEnabled());
    ASSERT_TRUE(dialog.Start());
    EXPECT_EQ(dialog.Status(), "Program success");
    EXPECT_EQ(dialog.Progress(), 100);
    // The identity read at 0x2000F000, the 128 KB block at 0 erased, then the 1 KB writes and
    // the read-back in 64-byte pieces at offsets from 0 (each 64 bytes in two reports).
    const auto erases = bench->Link(LinkOp::EraseMcu);
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(Head(erases[0], 8), (Bytes{0x00, 0xD0, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));
    const auto reads = bench->Link(LinkOp::ReadCode);
    ASSERT_EQ(reads.size(), 2 * (1u + 0x700 / 64));
    EXPECT_EQ(Head(reads[0], 8), (Bytes{0x00, 0xD0, 0x0A, 0x00, 0xF0, 0x00, 0x20, 0x00}));
    EXPECT_EQ(Head(reads[reads.size() - 2], 8),
              (Bytes{0x00, 0xD0, 0x0A, 0xC0, 0x06, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bench->Chip().externFlash.begin()));
    EXPECT_FALSE(bench->Handler().AccessOpen());

    CArmExternFlashDialog chinese(bench->burner.get(), &buffer, 2052);
    chinese.OnInitDialog();
    EXPECT_EQ(chinese.Title(), "烧录外挂QSPI FLASH");
    EXPECT_EQ(chinese.Status(), "请选择 Bin/Hex 文件");
}

// The dialog writes file A, then file B: the external flash holds B (the rest of its block
// erased), not bits of both.
TEST(ArmExtern, DialogWriteReplacesWhatTheBlocksHeld) {
    test::TempFolder folder;
    auto bench = ExternBench();
    const Bytes a(0x600, 0x0F);
    Bytes b(0x400, 0xF0);
    b[0x3FF] = 0x5A;
    test::WriteBytes(folder.File("a.bin"), a);
    test::WriteBytes(folder.File("b.bin"), b);
    std::vector<uint8_t> buffer(kArmExternDialogBuffer);
    CArmExternFlashDialog dialog(bench->burner.get(), &buffer, 1033);
    dialog.OnInitDialog();
    dialog.LoadFile(folder.File("a.bin"));
    ASSERT_TRUE(dialog.Start()) << bench->window.LogTextNow();
    dialog.LoadFile(folder.File("b.bin"));
    ASSERT_TRUE(dialog.Start()) << bench->window.LogTextNow();
    EXPECT_EQ(dialog.Status(), "Program success");
    Bytes expected(0x600, 0xFF);
    std::copy(b.begin(), b.end(), expected.begin());
    const Bytes& flash = bench->Chip().externFlash;
    ASSERT_GE(flash.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
}

// A read-back that differs from what was written ends the write with the offset and both bytes.
TEST(ArmExtern, DialogWriteFailsWhenTheReadBackDiffers) {
    auto bench = ExternBench();
    const Bytes data = Pattern(0x80);
    uint64_t reports = 0;
    {
        const uint64_t before = bench->instrument->ReportCount();
        ASSERT_TRUE(bench->burner->WriteExternFlash(data.data(), 0x80));
        reports = bench->instrument->ReportCount() - before;
    }
    // The reports end with the read-back (61 + 3 bytes from 0, then from 0x40) and the close;
    // the answer of the last 3 bytes, from 0x7D, is corrupted.
    bench->simulator->SetFaultPlan({{SimFaultKind::Corrupt, reports - 1, 0}});
    EXPECT_FALSE(bench->burner->WriteExternFlash(data.data(), 0x80));
    bench->simulator->SetFaultPlan({});
    char expected[96];
    std::snprintf(expected, sizeof expected,
                  "Failed to verify, address = 0x007D, W-Data = 0x%08X, R-Data = 0x%08X!",
                  unsigned{data[0x7D]}, unsigned{static_cast<uint8_t>(~data[0x7D])});
    EXPECT_TRUE(bench->window.LogContains(expected)) << bench->window.LogTextNow();
    EXPECT_FALSE(bench->Handler().AccessOpen());
}

TEST(ArmExtern, OversizedBinIsRefusedWithItsSize) {
    test::TempFolder folder;
    auto bench = ExternBench();
    {
        std::ofstream out(folder.File("big.bin"), std::ios::binary);
        out.seekp(0x2000000);
        out.put('\0');
    }
    EXPECT_EQ(bench->burner->LoadCode(folder.File("big.bin")), LoadResult::Failed);
    EXPECT_TRUE(bench->window.LogContains(
        "The BIN file is too large (33554433 bytes): the external flash holds at most 33554432 "
        "bytes"));
}

}  // namespace
}  // namespace qk
