// The ARM offline download into the simulated instruments' storage: what lands where, the
// download limit and identity table, the size limits of each instrument, UID binding, failures,
// and a WR that programs a chip on its own from what was stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arm_fixture.h"

namespace qk {
namespace {

using test::ArmBench;
using test::Head;
using Bytes = std::vector<uint8_t>;

// Builds a bench for the given instrument and chip and attaches it; a failed attach is recorded as
// a test failure but the bench is still returned. It then loads a code pattern of `code` bytes
// (0x1C00 = 7 KB by default), marks the project configured and refreshes the display so that
// Download sees a confirmed project.
std::unique_ptr<ArmBench> Ready(InstrumentKind kind, const char* chip = "QK32F030",
                                uint32_t code = 0x1C00) {
    auto bench = std::make_unique<ArmBench>(kind, chip);
    EXPECT_TRUE(bench->Attach());
    bench->LoadPattern(code);
    bench->burner->configured = true;
    bench->burner->RefreshDisplay();
    return bench;
}

// Reads four storage bytes at `at`, lowest first: bytes 04 00 00 00 give 4. There is no bounds
// check, so the caller keeps at + 3 inside the storage.
uint32_t StorageLe32(CSimInstrument& instrument, size_t at) {
    const auto& s = instrument.Storage();
    return uint32_t{s[at]} | (uint32_t{s[at + 1]} << 8) | (uint32_t{s[at + 2]} << 16) |
           (uint32_t{s[at + 3]} << 24);
}

TEST(ArmDownload, StoresTheProjectAndTheWrProgramsFromIt) {
    auto bench = Ready(InstrumentKind::WR);
    CArmBurner& b = *bench->burner;
    // A whole download places the record at 0, the options at 3072, the layout at 4096, the page
    // checksums at 8192 and the code at 0x20000; the byte just past the 0x1C00 code bytes must
    // still read erased (0xFF).
    ASSERT_TRUE(b.Download()) << bench->window.LogTextNow();
    const auto& storage = bench->instrument->Storage();
    EXPECT_TRUE(std::equal(b.chipRecord.begin(), b.chipRecord.end(), storage.begin()));
    EXPECT_TRUE(std::equal(b.optionImage.begin(), b.optionImage.end(), storage.begin() + 3072));
    EXPECT_TRUE(std::equal(b.layoutBlock.begin(), b.layoutBlock.end(), storage.begin() + 4096));
    EXPECT_TRUE(std::equal(b.pageCrcTable.begin(), b.pageCrcTable.end(), storage.begin() + 8192));
    EXPECT_TRUE(std::equal(b.codeImage.begin(), b.codeImage.begin() + 0x1C00,
                           storage.begin() + 0x20000));
    EXPECT_EQ(storage[0x20000 + 0x1C00], 0xFF);
    // The config block in eight 32-byte blocks: F2 E4 FF, offset high byte first.
    const auto blocks = bench->transport->Of(0xF2);
    // Eight reports of 32 bytes carry the 256-byte config block. The last offset is 7 * 32 = 0xE0,
    // and report 3 starts at offset 96, so its first payload byte (report byte 6) is
    // configBlock[96].
    ASSERT_EQ(blocks.size(), 8u);
    EXPECT_EQ(Head(blocks[0], 6), (Bytes{0x00, 0xF2, 0xE4, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(Head(blocks[7], 6), (Bytes{0x00, 0xF2, 0xE4, 0xFF, 0x00, 0xE0}));
    EXPECT_EQ(blocks[3][6 + 0], b.configBlock[96]);
    // The end: OtherCmd E8, "Download finished", PASS, a full bar.
    const auto other = bench->Link(LinkOp::OtherCmd);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0][3], 0xE8);
    EXPECT_TRUE(bench->window.LogContains("Download finished"));
    EXPECT_EQ(bench->window.results.back(), ResultKind::Pass);
    // The range and the final position are equal, so the progress bar ends full.
    EXPECT_EQ(bench->window.progressRanges.back(), 7 + 16);
    EXPECT_EQ(bench->window.progressPositions.back(), 7 + 16);

    // The WR programs a blank chip from the stored project.
    ASSERT_TRUE(bench->Handler().ProgramOffline(*bench->instrument));
    EXPECT_TRUE(std::equal(b.codeImage.begin(), b.codeImage.begin() + 0x1C00,
                           bench->Chip().flash.begin()));
}

// The download ends with OtherCmd E8: refused, the download ends FAIL and never shows PASS.
TEST(ArmDownload, ARefusedEndOfDownloadFailsIt) {
    auto bench = Ready(InstrumentKind::EMUL);
    CArmBurner& b = *bench->burner;
    // The reports of one whole download are counted here; that count then places the status fault
    // of the second, identical download on its end-of-download command.
    const uint64_t before = bench->instrument->ReportCount();
    ASSERT_TRUE(b.Download()) << bench->window.LogTextNow();
    const uint64_t reports = bench->instrument->ReportCount() - before;
    // The results are cleared so that only the second download is checked: exactly one Fail, with
    // no Pass before it.
    bench->window.results.clear();
    bench->simulator->SetFaultPlan({{SimFaultKind::Status, reports, 0}});
    EXPECT_FALSE(b.Download());
    bench->simulator->SetFaultPlan({});
    EXPECT_TRUE(bench->window.LogContains(
        "The instrument did not confirm the end of the download (command 0xE8)"))
        << bench->window.LogTextNow();
    EXPECT_EQ(bench->window.results, std::vector<ResultKind>{ResultKind::Fail});
}

TEST(ArmDownload, TheWrRefusesStorageWhoseChecksumsDoNotHold) {
    struct Case {
        const char* name;
        size_t at;  // the storage byte changed after the download
    };
    // Each case flips the low bit of one stored byte. 0x1BFF is the last of the 0x1C00 code bytes,
    // and layout byte 3598 holds the code size.
    const Case cases[] = {
        {"a code byte", 0x20000 + 0x1234},
        {"the last code byte", 0x20000 + 0x1BFF},
        {"an option byte", 3072 + 5},
        {"a record byte", 100},
        {"the code size in the layout", 4096 + 3598},
        {"a page checksum", 8192 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bench = Ready(InstrumentKind::WR);
        ASSERT_TRUE(bench->burner->Download()) << bench->window.LogTextNow();
        auto& storage = bench->instrument->Storage();
        storage[c.at] ^= 0x01;
        const SimArmChip before = bench->Chip();
        // A refused project must leave the chip's flash and option bytes exactly as they were.
        EXPECT_FALSE(bench->Handler().ProgramOffline(*bench->instrument));
        EXPECT_EQ(bench->Chip().flash, before.flash);
        EXPECT_EQ(bench->Chip().option, before.option);
        // As stored, the project programs.
        storage[c.at] ^= 0x01;
        EXPECT_TRUE(bench->Handler().ProgramOffline(*bench->instrument));
    }
}

TEST(ArmDownload, LimitCountsDownAndRefusesTheFourth) {
    auto bench = Ready(InstrumentKind::WR);
    CArmBurner& b = *bench->burner;
    // Record byte 72 sets a limit of 3 downloads; UpdateView(true) then fills limitStamp, whose
    // word at offset 1 is the identity that gets stored.
    b.chipRecord[72] = 3;
    b.UpdateView(true);
    const uint32_t identity = Le32(b.limitStamp, 1);
    ASSERT_NE(identity, 0u);
    const char* left[] = {"limited to 3 times; downloads left: 2.",
                          "limited to 3 times; downloads left: 1.",
                          "limited to 3 times; downloads left: 0."};
    for (const char* text : left) {
        ASSERT_TRUE(b.Download()) << bench->window.LogTextNow();
        EXPECT_TRUE(bench->window.LogContains(text));
    }
    // After three downloads, the position word at 0x1D000 is 4, the identity sits at 0x1D004, and
    // the counter byte for slot 4 / 4 = 1 has reached 0.
    EXPECT_EQ(StorageLe32(*bench->instrument, 0x1D000), 4u);
    EXPECT_EQ(StorageLe32(*bench->instrument, 0x1D004), identity);
    EXPECT_EQ(bench->instrument->Storage()[0x1CC00 + 1], 0);
    EXPECT_FALSE(b.Download());
    EXPECT_TRUE(bench->window.LogContains(
        "The number of downloads has exceeded the maximum limit, please regenerate the file!"));
    EXPECT_EQ(bench->window.results.back(), ResultKind::Fail);
}

TEST(ArmDownload, IdentityTablePositionWrapsAndIsValidated) {
    struct Case {
        const char* name;
        uint32_t stored;    // write position found in the instrument
        uint32_t expected;  // where the new identity goes
    };
    // 4092 + 4 would pass the table's last byte, 4095, so the position wraps to 4. An erased word,
    // a position that is not a multiple of 4, or one outside the table also restart at 4, while a
    // valid 8 moves on to 12.
    const Case cases[] = {
        {"wraps past 4095", 4092, 4},
        {"next free word", 8, 12},
        {"erased table", 0xFFFFFFFF, 4},
        {"not a word", 4093, 4},
        {"outside the table", 0x10000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bench = Ready(InstrumentKind::WR);
        CArmBurner& b = *bench->burner;
        b.chipRecord[72] = 5;
        b.UpdateView(true);
        auto& storage = bench->instrument->Storage();
        // Plants the stored position lowest byte first, as StorageLe32 reads it back.
        for (size_t i = 0; i < 4; ++i) storage[0x1D000 + i] = static_cast<uint8_t>(c.stored >> (8 * i));
        ASSERT_TRUE(b.Download()) << bench->window.LogTextNow();
        EXPECT_EQ(StorageLe32(*bench->instrument, 0x1D000), c.expected);
        EXPECT_EQ(StorageLe32(*bench->instrument, 0x1D000 + c.expected), Le32(b.limitStamp, 1));
        // With a limit of 5, one download leaves 4 in the counter byte at 0x1CC00 + position / 4;
        // for example, position 12 uses byte 0x1CC03.
        EXPECT_EQ(storage[0x1CC00 + c.expected / 4], 4);
    }
}

TEST(ArmDownload, InstrumentSizeLimits) {
    // EMUL: 256 K of code is accepted, 257 K refused before the storage is touched.
    {
        auto bench = Ready(InstrumentKind::EMUL, "QK32F103", 0x40000);
        EXPECT_TRUE(bench->burner->Download()) << bench->window.LogTextNow();
        bench->LoadPattern(0x40400);
        // The transport log is cleared so that an empty EraseFlash list proves the refusal came
        // before the storage was touched. 0x40400 bytes = 257 K, one K over the 256 K that passed.
        bench->transport->writes.clear();
        EXPECT_FALSE(bench->burner->Download());
        EXPECT_TRUE(bench->window.LogContains(
            "CODE size(257 K) exceeds (EMUL)256K limit, download aborted"));
        EXPECT_TRUE(bench->Link(LinkOp::EraseFlash).empty());
    }
    // WR: above 1 MB the external flash must be at least density 0x16.
    {
        // 0x100400 bytes = 1025 K, just over 1 MB: density 0x15 is refused and 0x16 is accepted.
        auto bench = Ready(InstrumentKind::WR, "QK32F407", 0x100400);
        bench->Handler().SetDensity(0x15);
        EXPECT_FALSE(bench->burner->Download());
        EXPECT_TRUE(bench->window.LogContains(
            "Extern FLASH too small(Density=0x15), CODE size(1025 K) exceeds 1MB, download "
            "aborted"));
        EXPECT_TRUE(bench->Link(LinkOp::EraseFlash).empty());
        bench->Handler().SetDensity(0x16);
        EXPECT_TRUE(bench->burner->Download()) << bench->window.LogTextNow();
        // The instrument's UID ("GetUid") is asked before every download too.
        std::vector<HidOutReport> ask = bench->transport->Of('G');
        std::erase_if(ask, [](const HidOutReport& r) {
            return std::string(r.begin() + 1, r.begin() + 9) != "GatFlash";
        });
        EXPECT_EQ(ask.size(), 2u);
    }
}

TEST(ArmDownload, UidBinding) {
    auto bench = Ready(InstrumentKind::WR);
    CArmBurner& b = *bench->burner;
    // Mode 1 with twelve 0x11 bytes at 285 is refused. Mode 2 with the instrument's own UID copied
    // to 285 + 12 = 297 downloads.
    b.chipRecord[284] = 1;
    std::fill_n(b.chipRecord.begin() + 285, 12, 0x11);
    EXPECT_FALSE(b.Download());
    EXPECT_TRUE(bench->window.LogContains(
        "U_ID is not included in the current program file, please reconfigure the file!"));
    b.chipRecord[284] = 2;
    const auto& uid = bench->instrument->Uid();
    std::copy(uid.begin(), uid.end(), b.chipRecord.begin() + 285 + 12);
    EXPECT_TRUE(b.Download()) << bench->window.LogTextNow();
}

TEST(ArmDownload, FailuresEndWithFailAndTheNextDownloadStartsClean) {
    auto bench = Ready(InstrumentKind::WR);
    CArmBurner& b = *bench->burner;
    bench->instrument->Faults().wrongStatus = true;
    // The fault matches only WriteFlash reports whose byte 5 is 0x02, the third byte of 0x20000,
    // so only writes to the code area fail.
    bench->instrument->Faults().appliesTo = [](const HidOutReport& r) {
        return r[1] == kLinkCommand && r[2] == static_cast<uint8_t>(LinkOp::WriteFlash) &&
               r[5] == 0x02;  // the code area
    };
    EXPECT_FALSE(b.Download());
    EXPECT_TRUE(bench->window.LogContains("Failed to earse write FLASH!"));
    EXPECT_TRUE(bench->window.LogContains("Failed to write, address = 0x20000, size = 0x0400!"))
        << bench->window.LogTextNow();
    EXPECT_EQ(bench->window.results.back(), ResultKind::Fail);
    // The download counters go in one 1 KB write: the message gives that size.
    bench->instrument->Faults().appliesTo = [](const HidOutReport& r) {
        return r[1] == kLinkCommand && r[2] == static_cast<uint8_t>(LinkOp::WriteFlash) &&
               r[4] == 0xCC && r[5] == 0x01;
    };
    EXPECT_FALSE(b.Download());
    EXPECT_TRUE(bench->window.LogContains("Failed to write, address = 0x1CC00, size = 0x0400!"))
        << bench->window.LogTextNow();
    // A read-back of the counters (still erased: 0xFF) that differs from what was written.
    bench->instrument->Faults() = SimFaults{};
    // Reads matching this filter come back corrupted, so the counters read 0 where 0xFF was
    // written, and the verify step reports both values.
    bench->instrument->Faults().corruptReads = true;
    bench->instrument->Faults().appliesTo = [](const HidOutReport& r) {
        return r[1] == kLinkCommand && r[2] == static_cast<uint8_t>(LinkOp::ReadFlash) &&
               r[7] == 61;
    };
    EXPECT_FALSE(b.Download());
    EXPECT_TRUE(bench->window.LogContains(
        "Failed to verify, address = 0x1CC00, W-Data = 0x000000FF, R-Data = 0x00000000!"));
    bench->instrument->Faults() = SimFaults{};
    // With the faults cleared, the next download passes and stores the code, so none of the failed
    // downloads left state that blocks it.
    ASSERT_TRUE(b.Download()) << bench->window.LogTextNow();
    EXPECT_TRUE(std::equal(b.codeImage.begin(), b.codeImage.begin() + 0x1C00,
                           bench->instrument->Storage().begin() + 0x20000));
}

}  // namespace
}  // namespace qk
