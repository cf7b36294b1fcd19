// RISC-V files: the description and its support images, code files, the burn-file list, project
// files and the offline download into the probe's storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "flash/temp_folder.h"
#include "formats/crc16.h"
#include "riscv/rsicv_project_file.h"
#include "rsicv_fixture.h"

namespace qk::test {
namespace {

// Tests for the RISC-V burner's file handling. Each test builds a fresh RsicvBench for a chip,
// feeds the burner description folders, code files, burn-file lists or project files, and then
// checks three things: the fields of chipRecord, the image buffers, and what the bench's window
// logged, showed or reported. Download tests first attach the bench to its instrument and then
// read back the probe's storage bytes at fixed offsets. Failure cases also check that the state
// loaded earlier is still there, so a refused file never leaves a half-applied load.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Byte i is (i * 7 + seed) truncated to eight bits, so seed 3 gives 3, 10, 17 and so on. Comparing
// against a fresh Pattern with the same size and seed checks every byte landed in place.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// Each row gives a chip's expected flash region and program address, and the size of its buffer C
// image. For QKV103 and QKV105 that size is 0x800 + 0x400, or 3072 bytes; QKV107 has only 0x400.
TEST(RsicvFiles, TheDescriptionSetsRegionsAndTheSupportImages) {
    struct Case {
        const char* chip;
        uint8_t region;
        uint32_t address;
        uint32_t testCSize;
    };
    for (const Case& c : {Case{"QKV103", 2, 0x1F800000, 0x800 + 0x400},
                          Case{"QKV105", 1, 0x10000000, 0x800 + 0x400},
                          Case{"QKV107", 1, 0x10000000, 0x400}}) {
        SCOPED_TRACE(c.chip);
        RsicvBench bench(c.chip);
        const auto& record = bench.burner->chipRecord;
        EXPECT_EQ(record[rrec::kRegion], c.region);
        EXPECT_EQ(Le32(record, rrec::kProgramAddress), c.address);
        // 0x0D is bits 0, 2 and 3. Masking checks that all three step bits are set while leaving
        // the other bits free.
        EXPECT_EQ(record[rrec::kSteps] & 0x0D, 0x0D);
        EXPECT_EQ(record[rrec::kCpId], 0x5A);
        EXPECT_EQ(Le32(record, rrec::kCpIdAddress), 0x1F803F24u);
        EXPECT_EQ(Le32(record, rrec::kEraseAddress), 0x10000000u);
        EXPECT_EQ(Le16(record, rrec::kEraseCount), 1);
        // The checksum image (1536 bytes) stays in buffer A: the 2.4 GHz image goes to C only.
        EXPECT_EQ(Le32(record, rrec::kTestASize), 0x600u);
        EXPECT_EQ(bench.burner->testA[0], 'Q');
        // The first byte past the 1536-byte image reads 0xFF, so the rest of buffer A keeps the
        // erased fill.
        EXPECT_EQ(bench.burner->testA[0x600], 0xFF);
        EXPECT_EQ(Le32(record, rrec::kTestCSize), c.testCSize);
        // The per-KB checksums of buffer A.
        bench.burner->ComputeChecksums(false);
        // The per-KB checksums are two bytes each, so kTestACrcs + 2 holds the CRC of the second
        // kilobyte, bytes 1024 to 2047.
        EXPECT_EQ(Le16(record, rrec::kTestACrcs + 2),
                  Crc16Xmodem(bench.burner->testA.data() + 1024, 1024));
    }
}

// Both support files are 0x4001 bytes, one byte over the 0x4000 limit the log names.
TEST(RsicvFiles, OversizedSupportFilesAreNamedAndAMissingBootLoaderIsShown) {
    TempFolder root;
    // The description is read from RSICV under the root, and its support images from
    // RSICV/Burnfiles.
    std::filesystem::create_directories(root.File("RSICV/Burnfiles"));
    std::ofstream(root.File("RSICV/QKV9.ini")) << "[FLASH]\nSIZE=0x20000\nARR=0x10000000\n"
                                                   "[VERIFY]\nTYPE=1\n[24GTEST]\nfile=big\n";
    WriteBytes(root.File("RSICV/Burnfiles/ZD102_Checksum_0x20000000.bin"),
               std::vector<uint8_t>(0x4001, 0x11));
    WriteBytes(root.File("RSICV/Burnfiles/big.bin"), std::vector<uint8_t>(0x4001, 0x22));
    RsicvBench bench("QKV105");
    // The chip name is set before the root and the config reset, so the reset reads QKV9.ini from
    // the temporary folder.
    bench.burner->chipName = "QKV9";
    bench.burner->SetDescriptionRoot(root.File(""));
    bench.burner->ResetConfig(true);
    EXPECT_TRUE(bench.window.LogContains("ZD102_Checksum File Size > 0x4000"));
    EXPECT_TRUE(bench.window.LogContains("24g_test File Size > 0x4000"));
    // Neither oversized file is loaded: the size field stays 0 and buffers B and C keep their 0xFF
    // fill.
    EXPECT_EQ(Le32(bench.burner->chipRecord, rrec::kTestBSize), 0u);
    EXPECT_EQ(bench.burner->testB[0], 0xFF);
    EXPECT_EQ(bench.burner->testC[0], 0xFF);

    // With OTP boot chosen and no boot-loader file under this root, the rebuild shows the
    // missing-file message.
    bench.burner->chipRecord[rrec::kBootChoice] = rrec::kBootOtp;
    bench.burner->RebuildFromBurnFiles();
    ASSERT_FALSE(bench.window.messages.empty());
    EXPECT_EQ(bench.window.messages.back().text, "The BOOTLOADER file does not exist");
}

TEST(RsicvFiles, ABootLoaderThatCannotBeLoadedLeavesTheLoadedOneInPlace) {
    // The boot loader loaded before (from its file, or brought along by a project) stays when its
    // file is missing here, too large or empty: no zeros take its place on the way to the chip.
    struct Case {
        const char* name;
        const std::vector<uint8_t>* file;
        bool shown;
    };
    // 513 bytes is one more than the 512 a boot loader may hold.
    const std::vector<uint8_t> tooLarge(513, 0x33);
    const std::vector<uint8_t> empty;
    for (const Case& c : {Case{"missing", nullptr, true}, Case{"over 512 bytes", &tooLarge, false},
                          Case{"empty", &empty, false}}) {
        SCOPED_TRACE(c.name);
        RsicvBench bench("QKV105");
        bench.burner->chipRecord[rrec::kBootChoice] = rrec::kBootFlash;
        // The first rebuild uses the bench's own description and loads a 128-byte boot loader. The
        // copy below is what every case must still see afterwards.
        ASSERT_TRUE(bench.burner->RebuildFromBurnFiles());
        ASSERT_EQ(Le32(bench.burner->chipRecord, rrec::kBootSize), 128u);
        const auto loaded = bench.burner->bootLoader;
        ASSERT_NE(loaded[0], 0);

        TempFolder root;
        std::filesystem::create_directories(root.File("RSICV/Burnfiles/flash"));
        if (c.file != nullptr) {
            WriteBytes(root.File("RSICV/Burnfiles/flash/bootloader_0x1F803F80.bin"), *c.file);
        }
        bench.burner->SetDescriptionRoot(root.File(""));
        // Messages are cleared so that only the second rebuild's messages count.
        bench.window.messages.clear();
        bench.burner->RebuildFromBurnFiles();
        EXPECT_EQ(bench.burner->bootLoader, loaded);
        EXPECT_EQ(Le32(bench.burner->chipRecord, rrec::kBootSize), 128u);
        // Only a missing file shows the message; a file that is too large or empty is passed over
        // silently, yet it still keeps the loaded one.
        EXPECT_EQ(!bench.window.messages.empty() &&
                      bench.window.messages.back().text == "The BOOTLOADER file does not exist",
                  c.shown);
    }
}

TEST(RsicvFiles, CodeFilesSetBothSizesAndRefuseMoreThanOneMegabyte) {
    TempFolder folder;
    RsicvBench bench("QKV105");
    WriteBytes(folder.File("fw.bin"), Pattern(1000, 3));
    ASSERT_EQ(bench.burner->LoadCode(folder.File("fw.bin")), LoadResult::Loaded);
    // 1000 bytes rounds up to 1024 both ways, since 31 * 32 = 992 is too small.
    EXPECT_EQ(bench.burner->CodeSize32(), 1024u);
    EXPECT_EQ(bench.burner->CodeSize1k(), 1024u);
    WriteBytes(folder.File("fw.bin"), Pattern(1030, 3));
    ASSERT_EQ(bench.burner->LoadCode(folder.File("fw.bin")), LoadResult::Loaded);
    // 1030 bytes needs 33 blocks of 32 (1056), but two whole kilobytes (2048) for the 1 KB size.
    EXPECT_EQ(bench.burner->CodeSize32(), 1056u);
    EXPECT_EQ(bench.burner->CodeSize1k(), 2048u);
    EXPECT_EQ(bench.Code(1030), Pattern(1030, 3));
    // 0x100001 is one byte over a megabyte. The refusal leaves the 1030-byte code in place.
    WriteBytes(folder.File("big.bin"), std::vector<uint8_t>(0x100001, 0));
    EXPECT_EQ(bench.burner->LoadCode(folder.File("big.bin")), LoadResult::Failed);
    EXPECT_TRUE(bench.window.LogContains("File Size > 0x100000"));
    EXPECT_EQ(bench.Code(1030), Pattern(1030, 3));
}

TEST(RsicvFiles, ACodeFileCutShortIsRefusedNamingTheLineAndKeepsTheCode) {
    TempFolder folder;
    RsicvBench bench("QKV105");
    WriteBytes(folder.File("fw.bin"), Pattern(1000, 3));
    ASSERT_EQ(bench.burner->LoadCode(folder.File("fw.bin")), LoadResult::Loaded);
    // Loaded at the region's start, 0x10000000; the end record is missing.
    WriteText(folder.File("cut.hex"), ":020000041000EA\n:0400000001020304F2\n");
    EXPECT_EQ(bench.burner->LoadCode(folder.File("cut.hex")), LoadResult::Failed);
    // HEX errors are logged as the file path, then the line number, then the reason.
    const std::string logged = folder.File("cut.hex") + ": line 3: no end-of-file record";
    EXPECT_TRUE(bench.window.LogContains(logged)) << bench.window.LogTextNow();
    // The refused HEX file leaves both the earlier code and its 32-rounded size untouched.
    EXPECT_EQ(bench.Code(1000), Pattern(1000, 3));
    EXPECT_EQ(bench.burner->CodeSize32(), 1024u);
}

TEST(RsicvFiles, BurnFilesArePlacedInTheRegionWithoutSharingAByte) {
    TempFolder folder;
    WriteBytes(folder.File("a.bin"), Pattern(0x100, 1));
    WriteBytes(folder.File("b.bin"), Pattern(0x80, 2));
    WriteText(folder.File("cut.hex"), ":020000041000EA\n:0400000001020304F2\n");
    struct Case {
        const char* name;
        std::vector<RsicvBurnFile> files;
        bool ok;
        const char* logged;
        const char* shown;
    };
    const std::string a = folder.File("a.bin");
    const std::string b = folder.File("b.bin");
    const std::string cut = folder.File("cut.hex");
    // File a spans 0x100 bytes, so from 0x10000000 it ends at 0x100000FF and b fits exactly at
    // 0x10000100. Putting b at 0x100000FF shares that one byte. Starting a at 0x100FFF80 would end
    // it 0x80 bytes past 0x10100000, the end of the region's megabyte.
    const std::vector<Case> cases = {
        {"back to back", {{a, "10000000"}, {b, "10000100"}}, true, nullptr, nullptr},
        {"one shared byte", {{a, "10000000"}, {b, "100000FF"}}, false, nullptr,
         "The code areas overlap, please change the files' start addresses"},
        {"below the region", {{a, "0FFFFF00"}}, false, "File Address Invalid", nullptr},
        {"past the region's megabyte", {{a, "100FFF80"}}, false, "File Address Invalid", nullptr},
        {"missing file", {{folder.File("none.bin"), "10000000"}}, false, nullptr, nullptr},
        {"HEX cut short", {{cut, "10000000"}}, false, "cut.hex: line 3: no end-of-file", nullptr},
        {"a good file, then one below the region", {{a, "10000000"}, {b, "0FFFFF00"}}, false,
         "File Address Invalid", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RsicvBench bench("QKV105");
        // A new bench per case means each list is placed into an empty code image.
        bench.burner->burnFiles = c.files;
        EXPECT_EQ(bench.burner->RebuildFromBurnFiles(), c.ok);
        const auto shown = [&bench](const std::string& text) {
            return std::any_of(bench.window.messages.begin(), bench.window.messages.end(),
                               [&text](const auto& m) { return m.text == text; });
        };
        if (c.logged != nullptr) {
            EXPECT_TRUE(bench.window.LogContains(c.logged));
        }
        if (c.shown != nullptr) {
            EXPECT_TRUE(shown(c.shown));
        }
        // The general failure message is shown exactly when the rebuild returns false, whatever
        // the cause.
        EXPECT_EQ(shown("Failed to load the burn files"), !c.ok);
        if (c.ok) {
            EXPECT_EQ(bench.Code(0x100), Pattern(0x100, 1));
            EXPECT_EQ(std::vector<uint8_t>(bench.burner->codeImage.begin() + 0x100,
                                           bench.burner->codeImage.begin() + 0x180),
                      Pattern(0x80, 2));
            // 0x100 + 0x80 = 0x180 is already a multiple of 32, while the 1 KB size rounds it up
            // to 0x400.
            EXPECT_EQ(bench.burner->CodeSize32(), 0x180u);
            EXPECT_EQ(bench.burner->CodeSize1k(), 0x400u);
        } else {
            // Nothing of a failed list is left to program: no code and no code size.
            EXPECT_EQ(bench.Code(0x100), std::vector<uint8_t>(0x100, 0xFF));
            EXPECT_EQ(bench.burner->CodeSize32(), 0u);
            EXPECT_EQ(bench.burner->CodeSize1k(), 0u);
        }
    }
}

TEST(RsicvFiles, AProjectSavesAndLoadsAndABadBootLoaderChecksumChangesNothing) {
    TempFolder folder;
    RsicvBench bench("QKV105");
    bench.burner->chipRecord[rrec::kBootChoice] = rrec::kBootFlash;
    ASSERT_TRUE(bench.burner->RebuildFromBurnFiles());
    bench.LoadPattern(4096, 9);
    bench.burner->chipRecord[rrec::kEncrypt] = 1;
    const std::string path = folder.File("p.rvx");
    ASSERT_TRUE(bench.burner->SaveProject(path));
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The file is a 16-byte header plus a body of 1063936 bytes, which is 0x100000 + 0x3C00.
    EXPECT_EQ(static_cast<size_t>(in.tellg()), 1063936u + 16u);
    // The CRC kept after saving is compared with the one the other bench computes from the loaded
    // project.
    const uint16_t rvx = bench.burner->arxCrc;

    RsicvBench other("QKV103");
    // A bench for a different chip takes over the project's chip name, code, encryption flag and
    // boot loader.
    ASSERT_TRUE(other.burner->LoadProject(path)) << other.window.LogTextNow();
    EXPECT_EQ(other.burner->chipName, "QKV105");
    EXPECT_EQ(other.Code(4096), bench.Code(4096));
    EXPECT_EQ(other.burner->chipRecord[rrec::kEncrypt], 1);
    EXPECT_EQ(other.burner->bootLoader, bench.burner->bootLoader);
    EXPECT_EQ(other.burner->burnMode, kModeProduction);
    other.burner->ComputeChecksums(false);
    EXPECT_EQ(other.burner->arxCrc, rvx);
    const auto& rows = other.window.infoRows;
    ASSERT_GE(rows.size(), 3u);
    // The CRC row is the last of the info rows the load adds.
    EXPECT_EQ(rows[rows.size() - 1].first, "RVX CRC");

    // One boot-loader byte changed in the file (mask byte k % 16 scrambles plain byte k; a
    // flipped bit stays flipped).
    std::string bytes = Slurp(path);
    // Adding 16 skips the header, so the body offset of the boot loader addresses its first byte
    // in the file.
    bytes[16 + rvproject::kBootLoader] ^= 0x01;
    WriteBytes(folder.File("bad.rvx"), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The third bench has its own code, checked byte by byte below to show the failed load changed
    // nothing.
    RsicvBench third("QKV103");
    third.LoadPattern(64, 5);
    EXPECT_FALSE(third.burner->LoadProject(folder.File("bad.rvx")));
    EXPECT_TRUE(third.window.LogContains("The bootloader CRC check failed"));
    EXPECT_EQ(third.window.results.back(), ResultKind::Fail);
    EXPECT_EQ(third.burner->chipName, "QKV103");
    for (size_t i = 0; i < 64; ++i) {
        // LoadPattern's bytes are (i * 13 + seed) truncated, which is what these checks rely on.
        EXPECT_EQ(third.burner->codeImage[i], static_cast<uint8_t>(i * 13 + 5));
    }
}

TEST(RsicvFiles, AProjectWhoseRecordSizesDoNotFitTheirImagesIsRefused) {
    struct Case {
        const char* name;
        size_t at;
        uint32_t most;
    };
    // Each row gives the chipRecord offset of one size field and the largest value its image can
    // hold.
    const Case cases[] = {{"code rounded to 32", 131, 0x100000},
                          {"code rounded to 1 KB", 87, 0x100000},
                          {"boot loader", 121, 512},
                          {"test image A", 144, 0x4000},
                          {"test image B", 186, 0x4000},
                          {"test image C", 190, 0x4000}};
    TempFolder folder;
    for (const Case& c : cases) {
        // Each field is tried at its limit, one past it, and at 0xFFFFFFFF, a value that would
        // wrap if rounded up or added to.
        for (const uint32_t size : {c.most, c.most + 1, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size));
            RsicvBench bench("QKV105");
            bench.LoadPattern(64, 3);
            // The size is written straight into the record before saving, so the project file
            // carries a size its image cannot back.
            PutLe32(bench.burner->chipRecord, c.at, size);
            const std::string path = folder.File("sizes.rvx");
            ASSERT_TRUE(bench.burner->SaveProject(path));
            RsicvBench other("QKV103");
            other.LoadPattern(64, 5);
            // Only the exact limit is accepted; both larger values must be reported as a damaged
            // project.
            const bool fits = size == c.most;
            EXPECT_EQ(other.burner->LoadProject(path), fits) << other.window.LogTextNow();
            EXPECT_EQ(other.window.LogContains("The project is damaged"), !fits);
            if (!fits) {
                // What was loaded before stays.
                EXPECT_EQ(other.burner->chipName, "QKV103");
                EXPECT_EQ(other.burner->codeImage[63], static_cast<uint8_t>(63 * 13 + 5));
                EXPECT_EQ(other.window.results.back(), ResultKind::Fail);
            }
        }
    }
}

TEST(RsicvFiles, DownloadWritesTheProbeStorageMap) {
    RsicvBench bench("QKV105");
    bench.burner->chipRecord[rrec::kBootChoice] = rrec::kBootFlash;
    ASSERT_TRUE(bench.burner->RebuildFromBurnFiles());
    bench.LoadPattern(3000, 4);
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->Download()) << bench.window.LogTextNow();
    const std::vector<uint8_t>& storage = bench.instrument->Storage();
    auto at = [&storage](size_t offset, size_t count) {
        return std::vector<uint8_t>(storage.begin() + offset, storage.begin() + offset + count);
    };
    const auto& b = *bench.burner;
    // The storage map places the record at 0 (3072 bytes), the option image at 3072 (1024), 3584
    // bytes of the layout block at 4096, and the 128-byte boot loader at 7680.
    EXPECT_EQ(at(0, 3072), std::vector<uint8_t>(b.chipRecord.begin(), b.chipRecord.end()));
    EXPECT_EQ(at(3072, 1024), std::vector<uint8_t>(b.optionImage.begin(), b.optionImage.end()));
    EXPECT_EQ(at(4096, 3584),
              std::vector<uint8_t>(b.layoutBlock.begin(), b.layoutBlock.begin() + 3584));
    EXPECT_EQ(at(7680, 128), std::vector<uint8_t>(b.bootLoader.begin(), b.bootLoader.begin() + 128));
    // 3000 bytes of code round up to 3008, 94 blocks of 32. The code sits at 0x30000, after test A
    // at 0x20000 and test C at 0x2C000.
    EXPECT_EQ(at(0x30000, 3008), bench.Code(3008));
    EXPECT_EQ(at(0x20000, 0x600), std::vector<uint8_t>(b.testA.begin(), b.testA.begin() + 0x600));
    EXPECT_EQ(at(0x2C000, 0xC00), std::vector<uint8_t>(b.testC.begin(), b.testC.begin() + 0xC00));
    EXPECT_EQ(bench.Handler().ConfigBlock()[96], 4);
    // The handler must see the download completed, and the window must record a pass.
    EXPECT_TRUE(bench.Handler().DownloadFinished());
    EXPECT_EQ(bench.window.results.back(), ResultKind::Pass);
}

TEST(RsicvFiles, DownloadRefusesMoreThan256KOnTheProbe) {
    RsicvBench bench("QKV105");
    // 0x40020 bytes is 32 bytes over 256 KB. The message still shows 256 K, and the download stops
    // before it finishes.
    bench.LoadPattern(0x40020, 1);
    ASSERT_TRUE(bench.Attach());
    EXPECT_FALSE(bench.burner->Download());
    EXPECT_TRUE(bench.window.LogContains("CODE size(256 K) exceeds 256K limit, download aborted"));
    EXPECT_EQ(bench.window.results.back(), ResultKind::Fail);
    EXPECT_FALSE(bench.Handler().DownloadFinished());
}

TEST(RsicvFiles, StoredCountersAreReadBackAndADifferenceIsNamed) {
    RsicvBench bench("QKV105");
    ASSERT_TRUE(bench.Attach());
    // Entry 5 of the table lands at storage 0x1CC05, so the counters are stored from 0x1CC00.
    bench.burner->downloadCountTable[5] = 0x42;
    ASSERT_TRUE(bench.burner->StoreDownloadCounters());
    EXPECT_EQ(bench.instrument->Storage()[0x1CC05], 0x42);
    // Only reports with 0xF4 in byte 1 get corrupted reads, so the write goes through but its
    // read-back does not match.
    bench.instrument->Faults().corruptReads = true;
    bench.instrument->Faults().appliesTo = [](const HidOutReport& r) { return r[1] == 0xF4; };
    EXPECT_FALSE(bench.burner->StoreDownloadCounters());
    // The verify failure names the table's start, the zero word written there, and the 0xFF word
    // read back.
    EXPECT_TRUE(bench.window.LogContains(
        "Failed to verify, address = 0x1CC00, W-Data = 0x00000000, R-Data = 0x000000FF!"));
}

}  // namespace
}  // namespace qk::test
