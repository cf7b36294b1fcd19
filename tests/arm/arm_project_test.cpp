// ARM code loading, checksums and project files: what a project keeps, the older layouts, and
// every damaged or foreign file refused without touching what was loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "arm/arm_project_file.h"
#include "arm_fixture.h"
#include "flash/temp_folder.h"
#include "formats/crc16.h"

namespace qk {
namespace {

using test::ArmBench;
using test::TempFolder;
using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size, uint8_t seed = 1) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 31 + seed);
    return data;
}

// A configured QK32F030 with code loaded from a BIN file.
std::unique_ptr<ArmBench> Loaded(const TempFolder& folder, size_t size = 0x2345) {
    auto bench = std::make_unique<ArmBench>(InstrumentKind::EMUL);
    test::WriteBytes(folder.File("fw.bin"), Pattern(size));
    bench->burner->configured = true;
    bench->window.regionAnswers.push_back([](RegionPrompt&) { return true; });
    EXPECT_EQ(bench->burner->LoadCode(folder.File("fw.bin")), LoadResult::Loaded);
    bench->burner->RefreshDisplay();
    return bench;
}

// Loading a BIN fills the code image, rounds the code size up to whole 1 KB pages and pads the
// tail with 0xFF; a later load can overwrite only the chosen pages and, on request, keep the old
// bytes and the old size.
TEST(ArmCode, LoadingRoundsTheSizeAndKeepsOldDataOnRequest) {
    TempFolder folder;
    auto bench = Loaded(folder);
    CArmBurner& b = *bench->burner;
    // 0x2345 is 9029 bytes; the next multiple of 1024 is 9216, which is 0x2400.
    EXPECT_EQ(b.CodeSize(), 0x2400u);
    // The last file byte lands unchanged, and the first byte past the file is padding.
    EXPECT_EQ(b.codeImage[0x2344], Pattern(0x2345)[0x2344]);
    EXPECT_EQ(b.codeImage[0x2345], 0xFF);
    ASSERT_EQ(bench->window.regionPrompts.size(), 1u);
    EXPECT_EQ(bench->window.regionPrompts[0].caption, "Load CODE");
    EXPECT_EQ(bench->window.regionPrompts[0].keepOldCaption, "Keep the old data");
    EXPECT_EQ(bench->window.regionPrompts[0].rows.size(), 65u);  // 64 pages and the whole area

    // A shorter file with "keep old data" and only page 1 chosen: page 1 changes, the rest and
    // the larger old size stay.
    test::WriteBytes(folder.File("small.bin"), Bytes(0x800, 0x00));
    // The checks below show that index 2 is the page at 0x400–0x7FF. keepOld keeps page 0 from the
    // first load.
    bench->window.regionAnswers.push_back([](RegionPrompt& prompt) {
        std::fill(prompt.rows.begin(), prompt.rows.end(), 0);
        prompt.rows[2] = 1;
        prompt.keepOld = true;
        return true;
    });
    ASSERT_EQ(b.LoadCode(folder.File("small.bin")), LoadResult::Loaded);
    EXPECT_EQ(b.codeImage[0x000], Pattern(0x2345)[0x000]);
    EXPECT_EQ(b.codeImage[0x400], 0x00);
    EXPECT_EQ(b.codeImage[0x7FF], 0x00);
    // With keep-old set, the size stays at the older, larger 0x2400 rather than shrinking to the
    // 0x800 file.
    EXPECT_EQ(b.CodeSize(), 0x2400u);
    // Without keep-old the image starts from 0xFF.
    bench->window.regionAnswers.push_back([](RegionPrompt& prompt) {
        // keepOld is not set here, so the image is refilled with 0xFF before the 0x800-byte file
        // is written.
        std::fill(prompt.rows.begin(), prompt.rows.end(), 1);
        return true;
    });
    ASSERT_EQ(b.LoadCode(folder.File("small.bin")), LoadResult::Loaded);
    // 0x1000 lay inside the old 0x2400 code but past the new file, so it now reads erased.
    EXPECT_EQ(b.codeImage[0x1000], 0xFF);
    EXPECT_EQ(b.CodeSize(), 0x800u);
    // A cancelled chooser loads nothing.
    bench->window.regionAnswers.push_back([](RegionPrompt&) { return false; });
    // The size stays at 0x800 from the last load; a cancel does not restore fw.bin's size.
    EXPECT_EQ(b.LoadCode(folder.File("fw.bin")), LoadResult::Cancelled);
    EXPECT_EQ(b.CodeSize(), 0x800u);
}

// Each bad text file must fail before the region chooser opens, log the path with the offending
// line, and leave the image and size byte-for-byte as Loaded made them.
TEST(ArmCode, AFileCutShortOrOutsideTheFlashIsRefusedNamingTheLineAndKeepsTheCode) {
    TempFolder folder;
    auto bench = Loaded(folder);
    CArmBurner& b = *bench->burner;
    // Snapshot of the whole image, compared after every case to prove nothing was written.
    const Bytes code(b.codeImage.begin(), b.codeImage.end());
    const uint32_t size = b.CodeSize();
    struct Case {
        const char* name;
        const char* text;
        const char* logged;  // after the path
    };
    const Case cases[] = {
        {"cut.hex", ":020000040800F2\n:0400000001020304F2\n", ": line 3: no end-of-file record"},
        {"cut.srec", "S3090800000001020304E4\n", ": line 2: no S7, S8 or S9 end record"},
        {"low.hex", ":020000040000FA\n:0400000001020304F2\n:00000001FF\n",
         ": line 1: The code addresses of the HEX file are wrong: the start address must not be "
         "below 0x08000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.name);
        test::WriteText(path, c.text);
        EXPECT_EQ(b.LoadCode(path), LoadResult::Failed);
        EXPECT_TRUE(bench->window.LogContains(path + c.logged)) << bench->window.LogTextNow();
        // The only prompt so far is the one from Loaded, so each refusal happened before any
        // region was offered.
        EXPECT_EQ(bench->window.regionPrompts.size(), 1u) << "no region was offered";
        EXPECT_TRUE(std::equal(code.begin(), code.end(), b.codeImage.begin()));
        EXPECT_EQ(b.CodeSize(), size);
    }
}

// QK32F030 has 64 KB of flash: a file that reaches past it is refused whole, with both sizes,
// and the code loaded before stays; one that fills it exactly loads.
TEST(ArmCode, AFileLargerThanTheFlashIsRefusedWithBothSizes) {
    TempFolder folder;
    auto bench = Loaded(folder);
    CArmBurner& b = *bench->burner;
    const Bytes code(b.codeImage.begin(), b.codeImage.end());
    const uint32_t size = b.CodeSize();
    // 0x10001 bytes is one more than the 64 KB flash.
    test::WriteBytes(folder.File("over.bin"), Pattern(0x10001));
    // One byte at 0x08010000, the first address past the flash.
    test::WriteText(folder.File("over.hex"), ":020000040801F1\n:01000000AA55\n:00000001FF\n");
    // The BIN and the HEX break the limit by the same single byte: offset 0x10000 plus one byte is
    // 65537 bytes from the code start. So both must give the same message, with nothing loaded.
    for (const char* name : {"over.bin", "over.hex"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(b.LoadCode(folder.File(name)), LoadResult::Failed);
        EXPECT_TRUE(bench->window.LogContains(
            "The code file holds 65537 bytes from the code start, more than the chip's flash of "
            "65536 bytes: it is not loaded"))
            << bench->window.LogTextNow();
        EXPECT_TRUE(std::equal(code.begin(), code.end(), b.codeImage.begin()));
        EXPECT_EQ(b.CodeSize(), size);
    }
    // Seed 9 gives bytes that differ from the first load, so a check at 0xFFFF shows this file
    // really landed.
    test::WriteBytes(folder.File("full.bin"), Pattern(0x10000, 9));
    // An answer is queued only here, because the refused files never reached the chooser.
    bench->window.regionAnswers.push_back([](RegionPrompt&) { return true; });
    ASSERT_EQ(b.LoadCode(folder.File("full.bin")), LoadResult::Loaded);
    EXPECT_EQ(b.CodeSize(), 0x10000u);
    EXPECT_EQ(b.codeImage[0xFFFF], Pattern(0x10000, 9)[0xFFFF]);
}

// Here the limit is the 2 MB code buffer, not the chip's flash: seeking to 0x200000 and writing
// one byte makes a 2097153-byte file. The upper-case extension is still read as BIN, as the
// message shows.
TEST(ArmCode, OversizedBinIsRefusedWithItsSize) {
    TempFolder folder;
    ArmBench bench(InstrumentKind::EMUL);
    bench.burner->configured = true;
    {
        std::ofstream out(folder.File("big.BIN"), std::ios::binary);
        out.seekp(0x200000);
        out.put('\0');
    }
    EXPECT_EQ(bench.burner->LoadCode(folder.File("big.BIN")), LoadResult::Failed);
    EXPECT_TRUE(bench.window.LogContains(
        "The BIN file is too large (2097153 bytes): the CODE holds at most 2097152 bytes"));
}

// SaveCode writes the whole 64 KB flash image, not just the 0x2400 bytes of code size, and the
// bytes must match the image.
TEST(ArmCode, SavedCodeReadsBack) {
    TempFolder folder;
    auto bench = Loaded(folder);
    CArmBurner& b = *bench->burner;
    ASSERT_TRUE(b.SaveCode(folder.File("out.bin"), 0));
    const Bytes saved = test::ReadBytes(folder.File("out.bin"));
    ASSERT_EQ(saved.size(), 0x10000u);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), b.codeImage.begin()));
    // Serial 0 writes the ARM HEX form: upper addresses counted from 0.
    ASSERT_TRUE(b.SaveCode(folder.File("out.hex"), 0));
    std::ifstream hex(folder.File("out.hex"));
    std::string first;
    std::getline(hex, first);
    // The first 15 characters are the whole extended-address record, so line endings do not affect
    // the comparison.
    EXPECT_EQ(first.substr(0, 15), ":020000040000FA");
}

// The code CRC covers the full 0x10000 image. The MCU CRC is computed over the option bytes and is
// given the code CRC as its second argument. The ARX CRC is stored little-endian at
// chipRecord[39..40]. Flipping one option bit must change the MCU and ARX CRCs but leave the code
// CRC alone.
TEST(ArmChecksums, OptionChangesMoveMcuAndArxButNotCode) {
    TempFolder folder;
    auto bench = Loaded(folder);
    CArmBurner& b = *bench->burner;
    const uint16_t code = b.codeCrc;
    const uint16_t mcu = b.mcuCrc;
    const uint16_t arx = b.arxCrc;
    EXPECT_EQ(code, Crc16Xmodem(b.codeImage.data(), 0x10000));
    EXPECT_EQ(mcu, Crc16Xmodem(b.optionImage, code));
    // Each 1 KB page has a little-endian 16-bit entry, so entries 2 and 3 hold page 1, at offset
    // 1024.
    EXPECT_EQ(b.pageCrcTable[2] | (b.pageCrcTable[3] << 8),
              Crc16Xmodem(b.codeImage.data() + 1024, 1024));
    EXPECT_EQ(b.chipRecord[39] | (b.chipRecord[40] << 8), arx);
    b.optionImage[5] ^= 1;
    b.RefreshDisplay();
    EXPECT_EQ(b.codeCrc, code);
    EXPECT_NE(b.mcuCrc, mcu);
    EXPECT_NE(b.arxCrc, arx);
    EXPECT_EQ(bench->window.infoRows[2].first, "ARX CRC");
}

// limitStamp[0] records chipRecord[72], and bytes 1–4, read as Le32, hold an identity. Only
// UpdateView(true) with a changed value writes a new stamp.
TEST(ArmChecksums, ALimitedProjectGetsANewIdentityWhenItChanges) {
    TempFolder folder;
    auto bench = Loaded(folder);
    CArmBurner& b = *bench->burner;
    b.chipRecord[72] = 3;
    b.UpdateView(false);
    EXPECT_EQ(Le32(b.limitStamp, 1), 0u);  // ordinary refreshes never stamp
    b.chipRecord[72] = 4;
    b.UpdateView(true);
    EXPECT_EQ(b.limitStamp[0], 4);
    EXPECT_NE(Le32(b.limitStamp, 1), 0u);
    // Unchanged: the identity stays.
    b.limitStamp[1] = 0x55;
    b.UpdateView(true);
    EXPECT_EQ(b.limitStamp[1], 0x55);
}

// Non-default option and chip-record values are set first so the round trip shows they survive.
// The reopening bench starts as a different chip and must take the project's chip name, CRC, code,
// size and configured state.
TEST(ArmProject, SavedProjectReopensWithTheSameChecksums) {
    TempFolder folder;
    auto bench = Loaded(folder);
    CArmBurner& b = *bench->burner;
    b.optionImage[29] = 0;
    b.chipRecord[72] = 2;
    b.RefreshDisplay();
    const uint16_t arx = b.arxCrc;
    ASSERT_TRUE(b.SaveProject(folder.File("p.arx")));
    // Saved projects have one fixed size; the "too long" case below is this size plus one byte.
    EXPECT_EQ(std::filesystem::file_size(folder.File("p.arx")), 2112528u);

    ArmBench other(InstrumentKind::EMUL, "QK32F031");
    ASSERT_TRUE(other.burner->LoadProject(folder.File("p.arx"))) << other.window.LogTextNow();
    EXPECT_EQ(other.burner->chipName, "QK32F030");
    EXPECT_EQ(other.burner->arxCrc, arx);
    EXPECT_TRUE(other.burner->configured);
    EXPECT_EQ(other.burner->optionImage[29], 0);
    EXPECT_EQ(other.burner->CodeSize(), 0x2400u);
    EXPECT_TRUE(std::equal(b.codeImage.begin(), b.codeImage.end(),
                           other.burner->codeImage.begin()));
    // No password and the default "production after load": Production Mode.
    EXPECT_EQ(other.burner->burnMode, kModeProduction);
    // Two saves of one state differ (a fresh mask each time) but load alike.
    ASSERT_TRUE(b.SaveProject(folder.File("q.arx")));
    // Equal contents still give different files, because each save scrambles with a fresh mask.
    EXPECT_NE(test::ReadBytes(folder.File("p.arx")), test::ReadBytes(folder.File("q.arx")));
}

// A project file of another format version: the plain image of a loaded set-up with its version
// byte changed, cut to `plainSize`.
Bytes VersionFile(CArmBurner& b, uint8_t version, size_t plainSize) {
    // The fixed mask, 0x40 + 9·i per byte, keeps the output the same from run to run. The version
    // byte is changed inside the plain image before it is cut and scrambled.
    Bytes plain = BuildArmProjectImage(b);
    plain[aproject::kChipRecord + arec::kFormatVersion] = version;
    plain.resize(plainSize);
    ArmProjectMask mask{};
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(0x40 + i * 9);
    return ScrambleArmProject(plain, mask, ArmProjectScramble{});
}

TEST(ArmProject, OlderVersionsLoadWhatTheirLayoutHolds) {
    TempFolder folder;
    ArmBench bench(InstrumentKind::EMUL, "QK32F407");
    CArmBurner& b = *bench.burner;
    b.configured = true;
    // Each 4 KB block holds its block number truncated to a byte: 0x7FFFF >> 12 is 0x7F, and
    // 0x100000 >> 12 is 0x100, which becomes 0x00.
    for (size_t i = 0; i < kArmCodeImageSize; ++i) b.codeImage[i] = static_cast<uint8_t>(i >> 12);
    b.SetCodeSize(kArmCodeImageSize);

    // Version 2 with a full 2 MB image: only the first 1 MB of code is taken; code size = ROM.
    test::WriteBytes(folder.File("v2.arx"), VersionFile(b, 2, aproject::kPlainSize));
    ArmBench v2(InstrumentKind::EMUL, "QK32F407");
    ASSERT_TRUE(v2.burner->LoadProject(folder.File("v2.arx"))) << v2.window.LogTextNow();
    EXPECT_EQ(v2.burner->codeImage[0x7FFFF], 0x7F);
    // A copied byte at 0x100000 would read 0x00, so 0xFF shows that version 2 stopped after the
    // first 1 MB.
    EXPECT_EQ(v2.burner->codeImage[0x100000], 0xFF);
    EXPECT_EQ(v2.burner->chipRecord[36], 2);
    EXPECT_EQ(v2.burner->CodeSize(), v2.burner->GetRomSize());
    // Version 0: code at 9216, the old-file notice.
    Bytes plain0(aproject::kOldCodeImage + aproject::kOldCodeSize, 0);
    const Bytes current = BuildArmProjectImage(b);
    std::copy_n(current.begin(), aproject::kOldCodeImage, plain0.begin());
    plain0[aproject::kChipRecord + arec::kFormatVersion] = 0;
    plain0[aproject::kOldCodeImage + 5] = 0x5A;
    ArmProjectMask mask{};
    mask.fill(0x33);
    test::WriteBytes(folder.File("v0.arx"), ScrambleArmProject(plain0, mask, ArmProjectScramble{}));
    ArmBench v0(InstrumentKind::EMUL, "QK32F407");
    ASSERT_TRUE(v0.burner->LoadProject(folder.File("v0.arx")));
    EXPECT_EQ(v0.burner->codeImage[5], 0x5A);
    EXPECT_TRUE(v0.window.LogContains("This file is old and the content format is incompatible"));
}

// Each damaged or foreign file must fail with its own message, while the loaded project's CRC,
// code and chip name stay as they were.
TEST(ArmProject, DamagedOrForeignFilesLeaveTheLoadedProject) {
    TempFolder folder;
    auto bench = Loaded(folder);
    CArmBurner& b = *bench->burner;
    ASSERT_TRUE(b.SaveProject(folder.File("good.arx")));
    const Bytes good = test::ReadBytes(folder.File("good.arx"));

    Bytes foreign = BuildArmProjectImage(b);
    const std::string name = "ST32F030";
    // The chip name starts the chip record; a model without the QK prefix is treated as a wrong
    // format, while an unknown QK model is refused by name.
    std::copy(name.begin(), name.end(), foreign.begin() + aproject::kChipRecord);
    ArmProjectMask mask{};
    mask.fill(0x21);
    Bytes undescribed = BuildArmProjectImage(b);
    const std::string unknown = "QK32X999";
    std::copy(unknown.begin(), unknown.end(), undescribed.begin() + aproject::kChipRecord);
    Bytes unscrambled = good;
    // Setting the first byte to 1 makes the file read as not scrambled.
    unscrambled[0] = 1;
    Bytes longer = good;
    longer.push_back(0);
    struct Case {
        const char* name;
        Bytes file;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"model without QK", ScrambleArmProject(foreign, mask, ArmProjectScramble{}),
         "The file format is incorrect"},
        {"model without a description", ScrambleArmProject(undescribed, mask, ArmProjectScramble{}),
         "The project is made for QK32X999, a chip that has no description here: it is not "
         "loaded"},
        {"too long", longer, "invalid size (2112529 bytes)"},
        {"truncated", Bytes(good.begin(), good.begin() + 500000), "invalid size (500000 bytes)"},
        {"unscrambled", unscrambled, "not a scrambled project file"},
        {"empty", Bytes{}, "invalid size (0 bytes)"},
    };
    const uint16_t arx = b.arxCrc;
    // The first 0x3000 bytes cover the 0x2400 bytes of loaded code.
    const Bytes code(b.codeImage.begin(), b.codeImage.begin() + 0x3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(folder.File("bad.arx"), c.file);
        EXPECT_FALSE(b.LoadProject(folder.File("bad.arx")));
        EXPECT_TRUE(bench->window.LogContains(c.text)) << bench->window.LogTextNow();
        // Recomputing before comparing shows the state itself is unchanged, not just a cached CRC.
        b.RefreshDisplay();
        EXPECT_EQ(b.arxCrc, arx);
        EXPECT_TRUE(std::equal(code.begin(), code.end(), b.codeImage.begin()));
        EXPECT_EQ(b.chipName, "QK32F030");
    }
    // A path that does not exist also fails.
    EXPECT_FALSE(b.LoadProject(folder.File("missing.arx")));
}

// A project holds no external image: in Extern Flash mode it is refused, and no file is made.
TEST(ArmProject, NoProjectIsSavedInExternFlashMode) {
    TempFolder folder;
    ArmBench bench(InstrumentKind::EMUL, "QK32H750");
    CArmBurner& b = *bench.burner;
    // The ext.bin image goes to external flash in this mode. The same set-up can be saved after
    // switching to R&D mode, so only the mode blocks the save.
    ASSERT_TRUE(b.SetBurnMode(kModeExternFlash, 1));
    test::WriteBytes(folder.File("ext.bin"), Pattern(0x900));
    ASSERT_EQ(b.LoadCode(folder.File("ext.bin")), LoadResult::Loaded);
    EXPECT_FALSE(b.SaveProject(folder.File("ext.arx")));
    EXPECT_TRUE(bench.window.LogContains(
        "A project file cannot hold the external flash image: it is not saved in Extern Flash "
        "mode"))
        << bench.window.LogTextNow();
    EXPECT_FALSE(std::filesystem::exists(folder.File("ext.arx")));
    ASSERT_TRUE(b.SetBurnMode(kModeRnD, 1));
    EXPECT_TRUE(b.SaveProject(folder.File("rd.arx")));
}

TEST(ArmProject, EveryTruncationOfAValidProjectIsRefusedCleanly) {
    TempFolder folder;
    auto bench = Loaded(folder);
    ASSERT_TRUE(bench->burner->SaveProject(folder.File("good.arx")));
    const Bytes good = test::ReadBytes(folder.File("good.arx"));
    ArmProjectScramble scramble;
    // Lengths below the full file: a spread over the whole file and the lengths around each
    // table boundary and each older layout's end.
    std::vector<size_t> lengths;
    // Cuts every 65537 bytes from 0 spread over the whole file, giving 33 lengths for a file of
    // 2112528 bytes.
    for (size_t length = 0; length < good.size(); length += 65537) lengths.push_back(length);
    for (size_t edge : {aproject::kChipRecord, aproject::kLayoutBlock, aproject::kCodeImage,
                        aproject::kOldCodeImage + aproject::kOldCodeSize,
                        aproject::kCodeImage + aproject::kOldCodeSize, aproject::kPlainSize}) {
        // Each plain-image edge is shifted by kMaskSize, less one, so the cut stops one byte short
        // of that edge in the file.
        lengths.push_back(edge + aproject::kMaskSize - 1);
    }
    for (size_t length : lengths) {
        // Parsing is called directly, without a burner, so only the parser's own length and layout
        // checks are exercised.
        ArmProject project;
        const ArmProjectError error =
            ParseArmProject(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)),
                            scramble, project);
        ASSERT_NE(error, ArmProjectError::None) << length;
    }
    ArmProject project;
    // Only the untouched full file parses without error.
    EXPECT_EQ(ParseArmProject(good, scramble, project), ArmProjectError::None);
    EXPECT_EQ(project.model, "QK32F030");
}

// The password is the three bytes at chipRecord[54..56], typed as six hex digits. Case is ignored:
// "12ab0c" matches 0x12 0xAB 0x0C.
TEST(ArmProject, BurnFilePasswordGuardsLeavingProductionMode) {
    ArmBench bench(InstrumentKind::EMUL);
    CArmBurner& b = *bench.burner;
    EXPECT_TRUE(b.CheckBurnFilePassword());  // none set
    b.chipRecord[54] = 0x12;
    b.chipRecord[55] = 0xAB;
    b.chipRecord[56] = 0x0C;
    bench.window.passwordAnswers.push_back("12ab0c");
    EXPECT_TRUE(b.CheckBurnFilePassword());
    EXPECT_TRUE(bench.window.passwordPrompts.back().prefill.empty());
    EXPECT_EQ(bench.window.passwordPrompts.back().maxChars, 6u);
    // Only the last digit differs, 0x0D against 0x0C, which is enough to refuse.
    bench.window.passwordAnswers.push_back("12AB0D");
    EXPECT_FALSE(b.CheckBurnFilePassword());
    EXPECT_EQ(bench.window.messages.back().text, "Password is wrong!");
    // No answer is queued, so the prompt counts as cancelled and the check fails.
    EXPECT_FALSE(b.CheckBurnFilePassword());  // cancelled
}

}  // namespace
}  // namespace qk
