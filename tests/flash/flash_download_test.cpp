/*
 * Tests of the FLASH burner's Download, sector work and simulator state file against a simulated
 * WR or EMUL bench. The download tests read the instrument's storage directly. The word at
 * kIdTable is a byte offset into a 4096-byte table of 32-bit project identities. Entry n's
 * downloads left sit in byte n of the 1024-byte count table at kCountTable. Each test builds its
 * own FlashBench and attaches it before touching the burner, so no state carries over between
 * tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "flash_fixture.h"

namespace qk {
namespace {

using test::FlashBench;

// 4096 bytes: entry 0 holds the write position, entries 1 to 1023 hold identities.
constexpr uint32_t kIdTable = 0x1D000;
// One byte per identity entry, so the table is 1024 bytes long.
constexpr uint32_t kCountTable = 0x1CC00;

// Reads a little-endian word straight from the simulated storage, bypassing the burner.
uint32_t StoredWord(FlashBench& bench, uint32_t address) {
    return ReadLe32(&bench.instrument->Storage()[address]);
}

TEST(FlashDownload, LimitedProjectCountsDownThenRefuses) {
    FlashBench bench(InstrumentKind::WR);
    ASSERT_TRUE(bench.Attach());
    CFlashBurner& b = *bench.burner;
    // A limit of 3 downloads; the loop below expects the count left to fall 2, 1, 0.
    b.limitBlock[limit::kDownloadLimit] = 3;
    bench.LoadPattern(0x400);
    const uint32_t identity = ReadLe32(&b.limitBlock[limit::kProjectIdentity]);
    ASSERT_NE(identity, 0u);
    for (int left : {2, 1, 0}) {
        ASSERT_TRUE(b.Download()) << b.errorText;
        EXPECT_TRUE(
            bench.window.LogContains("The number of file downloads is limited to 3 times; "
                                     "downloads left: " +
                                     std::to_string(left) + "."));
    }
    // A fresh instrument (entry 0 reads 0xFFFFFFFF) keeps the project at entry 1.
    EXPECT_EQ(StoredWord(bench, kIdTable), 4u);
    // The identity that the pattern's program information produced is stored at entry 1, and the
    // count beside it has reached zero.
    EXPECT_EQ(StoredWord(bench, kIdTable + 4), identity);
    EXPECT_EQ(bench.instrument->Storage()[kCountTable + 1], 0);

    // A fourth download is refused because entry 1's count is already zero, and the window records
    // a Fail result.
    EXPECT_FALSE(b.Download());
    EXPECT_EQ(b.errorText,
              "The number of downloads has exceeded the maximum limit 3, please regenerate the "
              "file!");
    EXPECT_EQ(bench.window.results.back(), ResultKind::Fail);
}

TEST(FlashDownload, TheWritePositionWrapsToEntryOne) {
    FlashBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    // 4092 is the offset of entry 1023, the last one, so the next write must wrap to entry 1
    // rather than run past 4096.
    WriteLe32(&bench.instrument->Storage()[kIdTable], 4092);
    CFlashBurner& b = *bench.burner;
    b.limitBlock[limit::kDownloadLimit] = 2;
    bench.LoadPattern(0x400);
    ASSERT_TRUE(b.Download()) << b.errorText;
    EXPECT_EQ(StoredWord(bench, kIdTable), 4u);
    EXPECT_EQ(StoredWord(bench, kIdTable + 4), ReadLe32(&b.limitBlock[limit::kProjectIdentity]));
    // With a limit of 2, one download leaves 1.
    EXPECT_EQ(bench.instrument->Storage()[kCountTable + 1], 1);
}

// Every listed position resets the write position to 4 and writes only entry 1 and its count byte.
// The 0x77 and 0x05 fills prove that no other identity word or count byte changed.
TEST(FlashDownload, AWritePositionOffTheTableStartsTheTableAfresh) {
    // Not a multiple of 4, or past the last entry: the host must not write across entries or
    // outside the table.
    for (uint32_t position : {0xFFFFFFFEu, 6u, 4094u, 4096u, 0x10000u}) {
        // Each position gets a fresh bench, so one failure cannot leak into the next case.
        SCOPED_TRACE(position);
        FlashBench bench(InstrumentKind::WR);
        ASSERT_TRUE(bench.Attach());
        auto& storage = bench.instrument->Storage();
        std::fill_n(storage.begin() + kIdTable, 4096, 0x77);
        std::fill_n(storage.begin() + kCountTable, 1024, 0x05);
        WriteLe32(&storage[kIdTable], position);
        CFlashBurner& b = *bench.burner;
        b.limitBlock[limit::kDownloadLimit] = 2;
        bench.LoadPattern(0x400);
        ASSERT_TRUE(b.Download()) << b.errorText;
        EXPECT_EQ(StoredWord(bench, kIdTable), 4u);
        EXPECT_EQ(StoredWord(bench, kIdTable + 4),
                  ReadLe32(&b.limitBlock[limit::kProjectIdentity]));
        EXPECT_EQ(storage[kCountTable + 1], 1);
        EXPECT_TRUE(std::all_of(storage.begin() + kIdTable + 8, storage.begin() + kIdTable + 4096,
                                [](uint8_t v) { return v == 0x77; }));
        // Count byte 0, which belongs to the position entry, is untouched.
        EXPECT_EQ(storage[kCountTable], 0x05);
        EXPECT_TRUE(std::all_of(storage.begin() + kCountTable + 2,
                                storage.begin() + kCountTable + 1024,
                                [](uint8_t v) { return v == 0x05; }));
    }
}

// The limit block lists two 12-byte UIDs. Entry 0 is all 0x11 and entry 1 is the instrument's own
// UID, flipped in its last byte when it must not match. The download passes only when the UID
// matches, and the log shows each listed entry either way.
TEST(FlashDownload, BoundProjectGoesOnlyToListedInstruments) {
    for (bool listed : {false, true}) {
        FlashBench bench(InstrumentKind::WR);
        ASSERT_TRUE(bench.Attach());
        CFlashBurner& b = *bench.burner;
        b.limitBlock[limit::kUidCount] = 2;
        std::fill_n(&b.limitBlock[limit::kUidList], 12, 0x11);
        auto uid = bench.instrument->Uid();
        if (!listed) uid[11] ^= 0xFF;
        std::copy(uid.begin(), uid.end(), &b.limitBlock[limit::kUidList + 12]);
        EXPECT_EQ(b.Download(), listed) << b.errorText;
        EXPECT_TRUE(bench.window.LogContains("00: 11 11 11"));
        EXPECT_EQ(bench.window.LogContains("01: 51 4B 57 52"), true);
        if (!listed) {
            EXPECT_EQ(b.errorText,
                      "U_ID is not included in the current program file, please reconfigure the "
                      "file!");
            // Nothing of the project reached the instrument.
            EXPECT_EQ(bench.instrument->Storage()[0x18000 + pinfo::kRomSize], 0xFF);
        }
    }
}

TEST(FlashDownload, CodeThatIsNotAWholeNumberOfBlocksIsStoredCompletely) {
    for (InstrumentKind kind : {InstrumentKind::EMUL, InstrumentKind::WR}) {
        FlashBench bench(kind, "ZF108");
        ASSERT_TRUE(bench.Attach());
        // ZF108 has 0x3800 bytes (14 KiB) of ROM, not a whole number of the blocks a download
        // sends.
        ASSERT_EQ(bench.burner->programInfo.romSize(), 0x3800u);
        bench.LoadPattern(0x3800);
        ASSERT_TRUE(bench.burner->Download()) << bench.burner->errorText;
        const auto& storage = bench.instrument->Storage();
        EXPECT_TRUE(std::equal(bench.burner->codeImage.begin(),
                               bench.burner->codeImage.begin() + 0x3800, storage.begin() + 0x20000))
            << int(kind);
        if (kind == InstrumentKind::WR) {
            // The instrument EEPROM holds the operating information and the code end.
            const auto& eeprom = bench.instrument->Eeprom();
            EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.begin() + 16,
                                   &bench.burner->programInfo.bytes[pinfo::kEepromInfo]));
            // EEPROM byte 243 holds the last code address, 0x3800 - 1.
            EXPECT_EQ(ReadLe32(&eeprom[243]), 0x37FFu);
        }
    }
}

TEST(FlashDownload, CorruptedReadBackFailsTheDownload) {
    FlashBench bench(InstrumentKind::WR);
    ASSERT_TRUE(bench.Attach());
    // Every read back from the instrument comes back altered, so the first verify, that of the
    // program information, fails.
    bench.instrument->Faults().corruptReads = true;
    EXPECT_FALSE(bench.burner->Download());
    EXPECT_EQ(bench.burner->errorText, "Failed to verify the program information!");
    EXPECT_TRUE(bench.window.LogContains(bench.burner->errorText));
}

TEST(FlashSectorWork, A14KiBChipIsErasedAndProgrammedToItsLastSector) {
    for (InstrumentKind kind : {InstrumentKind::EMUL, InstrumentKind::WR}) {
        FlashBench bench(kind, "ZF108");
        ASSERT_TRUE(bench.Attach());
        CFlashBurner& b = *bench.burner;
        ASSERT_FALSE(b.programInfo.Has(pinfo::kSerialFlags, pinfo::kCodeEraseMode));
        std::fill(bench.Chip().code.begin(), bench.Chip().code.end(), 0x0F);
        bench.LoadPattern(0x3800, 3);
        // The pattern (i*7+seed)|1 is never zero, and the chip starts at 0x0F everywhere.
        b.codeImage[0x37FF] = 0;  // sector 13 must be erased to read back this zero
        b.RefreshDisplay();
        if (kind == InstrumentKind::WR) {
            // The WR programs from its stored project, so the stored project is checked before the
            // Program button runs.
            ASSERT_TRUE(b.CheckStoredProject());
        }
        // The blank step is left out because a chip filled with 0x0F would fail it.
        b.programInfo.SetU8(pinfo::kModeFlags, 0x0F & ~pinfo::kStepBlank);
        ASSERT_TRUE(b.AutoProgram()) << bench.window.LogTextNow();
        EXPECT_TRUE(std::equal(b.codeImage.begin(), b.codeImage.begin() + 0x3800,
                               bench.Chip().code.begin()))
            << int(kind);
        // Erase and program stop at the ROM end, leaving the byte after it as filled.
        EXPECT_EQ(bench.Chip().code[0x3800], 0x0F) << int(kind);  // beyond the chip's ROM
    }
}

TEST(FlashSimulator, ChipStateSurvivesTheStateFile) {
    CSimFlashHandler a;
    a.Chip().code[0x1234] = 0x56;
    a.Chip().option[0x30] = 0x5A;
    a.Chip().passwordSet = true;
    a.Chip().password[0] = 9;
    a.Chip().readProtected = true;
    CSimFlashHandler b;
    // A second handler rebuilt from the first one's state must match it in code, option, password
    // and protection.
    ASSERT_TRUE(b.LoadState(a.SaveState()));
    EXPECT_EQ(b.Chip().code[0x1234], 0x56);
    EXPECT_EQ(b.Chip().option[0x30], 0x5A);
    EXPECT_TRUE(b.Chip().passwordSet);
    EXPECT_EQ(b.Chip().password[0], 9);
    EXPECT_TRUE(b.Chip().readProtected);
    std::vector<uint8_t> broken = a.SaveState();
    // A state file cut to half its length must be refused rather than half loaded.
    broken.resize(broken.size() / 2);
    EXPECT_FALSE(b.LoadState(broken));
}

}  // namespace
}  // namespace qk
