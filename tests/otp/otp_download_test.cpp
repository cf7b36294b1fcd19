// Offline download of OTP/MTP projects into the simulated instruments: the storage map, the
// burn restrictions (binding, download limit) and the finishing blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "burner/fake_transport.h"
#include "otp/otp_fixture.h"

namespace qk {
namespace {

using test::OtpBench;

// Assembles a little-endian 32-bit value from four storage bytes, so bytes 04 00 00 00 give 4; the
// top byte is widened to uint32_t before the 24-bit shift so that shift is done on an unsigned
// value.
uint32_t StorageU32(CSimInstrument& i, uint32_t address) {
    const auto& s = i.Storage();
    return s[address] | (s[address + 1] << 8) | (s[address + 2] << 16) |
           (static_cast<uint32_t>(s[address + 3]) << 24);
}

// Report writes of one command, in order.
std::vector<HidOutReport> Writes(const OtpBench& b, uint8_t command) {
    return b.transport->Of(command);
}

TEST(OtpDownload, OtpImageLandsInStorageSectionBySection) {
    OtpBench b(InstrumentKind::EMUL);
    b.LoadPattern(0x400);
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->Download()) << b.window.LogTextNow();
    const auto& s = b.instrument->Storage();
    // HEAD at 0, CODE at 0x20, then signature, calibration (4 + 2 x 12), OpenShort, checksum.
    EXPECT_TRUE(std::equal(b.burner->HEAD.begin(), b.burner->HEAD.begin() + 32, s.begin()));
    // 0x400 words of code take 0x800 bytes, two bytes a word, written right after the 32 HEAD
    // bytes.
    EXPECT_TRUE(std::equal(b.burner->CODE.begin(), b.burner->CODE.begin() + 0x800, s.begin() + 0x20));
    // The identity word follows the code directly: 0x20 + 0x800 = 0x820.
    const uint32_t identityAt = 0x20 + 0x800;
    EXPECT_EQ(s[identityAt] | (s[identityAt + 1] << 8), b.burner->Identity());
    EXPECT_EQ(s[identityAt + 2], 2);  // two calibration items
    // Skips the 2-byte identity, the 4-byte calibration header with two 12-byte items, and 10
    // bytes of OpenShort, so the checksum sits at 0x820 + 40 = 0x848.
    const uint32_t checksumAt = identityAt + 2 + 4 + 24 + 10;
    EXPECT_EQ(s[checksumAt] | (s[checksumAt + 1] << 8), b.burner->CheckSum());
    // The HEAD bytes past the first 32 are stored apart from the rest, starting at 0x4FDE.
    EXPECT_TRUE(std::equal(b.burner->HEAD.begin() + 32, b.burner->HEAD.end(), s.begin() + 0x4FDE));
    EXPECT_TRUE(std::equal(b.burner->cifImage.begin(), b.burner->cifImage.end(), s.begin() + 0x5000));
    EXPECT_EQ(b.Handler().SoftResets(), 1);
    for (const char* text : {"Downloading client programs...",
                             "Client program was successfully downloaded.",
                             "CIF file was successfully downloaded.", "Read firmware version: "}) {
        EXPECT_TRUE(b.window.LogContains(text)) << text;
    }
    // One step per code piece written and read back, then one per CIF piece.
    EXPECT_EQ(b.window.progressRanges.front(), 0x400 / 16 * 2 + 188);
}

TEST(OtpDownload, TheAlgorithmBlockIsClearedFirstAndWrittenLast) {
    struct Case {
        InstrumentKind kind;
        const char* chip;
        std::vector<uint8_t> algorithm;  // bytes 0-4 of the block at 0x0060
    };
    const Case cases[] = {
        {InstrumentKind::EMUL, "ZO101", {0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
        {InstrumentKind::WR, "ZO101", {0x01, 0xFF, 0xFF, 0xFF, 0x00}},
        {InstrumentKind::EMUL, "ZO102", {0x06, 0xFF, 0xFF, 0xFF, 0xFF}},
        {InstrumentKind::EMUL, "ZA102", {0x03, 0xFF, 0xFF, 0xFF, 0x00}},
        {InstrumentKind::WR, "ZA101", {0x05, 0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        const bool wr = c.kind == InstrumentKind::WR;
        OtpBench b(c.kind, c.chip);
        ASSERT_TRUE(b.Attach());
        ASSERT_TRUE(b.burner->Download()) << b.window.LogTextNow();
        // Parameter-area writes (0x14) before the first storage write (0x12), and after the last.
        std::vector<HidOutReport> first, last;
        // Clearing `last` at every storage write keeps only the 0x14 writes after the final 0x12,
        // while `first` stops collecting at the first 0x12.
        bool stored = false;
        for (const HidOutReport& w : b.transport->writes) {
            if (w[1] == 0x12) {
                stored = true;
                last.clear();
            } else if (w[1] == 0x14) {
                (stored ? last : first).push_back(w);
            }
        }
        // Cleared first: on the WR the 256 bytes at 0x0000 (0xFF 0xFF 0xFF 0xFF, then zeros), on
        // the probe 32 zeros at 0x0060.
        ASSERT_EQ(first.size(), wr ? 8u : 1u);
        for (size_t i = 0; i < first.size(); ++i) {
            // The WR clears 256 bytes as eight 32-byte pieces at 0, 32, ..., 224; the probe clears
            // one piece at 0x60.
            const uint8_t address = wr ? static_cast<uint8_t>(32 * i) : 0x60;
            EXPECT_EQ(test::Head(first[i], 5),
                      (std::vector<uint8_t>{0x00, 0x14, address, 0x00, 0x20}));
            // Byte 5 is the first data byte of a piece, and only the WR's piece at 0x0000 starts
            // with 0xFF.
            EXPECT_EQ(first[i][5], wr && i == 0 ? 0xFF : 0x00);
            EXPECT_EQ(first[i][9], 0x00);
        }
        // The piece over 0x0060 leaves the algorithm block all zero.
        const HidOutReport& cleared = first[wr ? 3 : 0];
        // Bytes 5 to 36 are the piece's 32 data bytes.
        EXPECT_TRUE(std::all_of(cleared.begin() + 5, cleared.begin() + 37,
                                [](uint8_t v) { return v == 0; }));
        // Written last: the algorithm block.
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(test::Head(last[0], 5), (std::vector<uint8_t>{0x00, 0x14, 0x60, 0x00, 0x20}));
        // Only bytes 0-4 of the algorithm block differ by chip and instrument, as the case table
        // lists.
        EXPECT_EQ(std::vector<uint8_t>(last[0].begin() + 5, last[0].begin() + 10), c.algorithm);
        // Exactly one report of command 0x35 is sent per successful download.
        const auto reset = Writes(b, 0x35);
        ASSERT_EQ(reset.size(), 1u);
    }
}

TEST(OtpDownload, BindingAllowsOnlyTheListedInstruments) {
    OtpBench b(InstrumentKind::EMUL);
    // A nonzero burn limit in HEAD bytes 4-7 turns on the restrictions, binding included.
    otple::Put32(&b.burner->HEAD[4], 10);
    b.burner->stamp = 1000;
    std::array<uint8_t, 12> other{};
    other.fill(0x77);
    // The instrument's own UID is the second entry, so a match anywhere in WR_ID lets the download
    // through.
    b.burner->WR_ID = {other, b.instrument->Uid()};
    ASSERT_TRUE(b.Attach());
    EXPECT_TRUE(b.burner->Download()) << b.window.LogTextNow();

    // With no entry matching the instrument's UID the download must be refused and reported as
    // FAIL.
    b.burner->WR_ID = {other, other};
    EXPECT_FALSE(b.burner->Download());
    EXPECT_TRUE(b.window.LogContains("is not available available for this programmer device"));
    EXPECT_EQ(b.window.results.back(), ResultKind::Fail);
}

TEST(OtpDownload, DownloadLimitCountsDownPerProjectAndInstrument) {
    OtpBench b(InstrumentKind::WR);
    otple::Put32(&b.burner->HEAD[4], 10);
    b.burner->stamp = 0x5EED0001;
    b.burner->downloadLimit = 3;
    ASSERT_TRUE(b.Attach());
    // Each download spends one of the three allowed, leaving 2, then 1, then 0.
    for (int left : {2, 1, 0}) {
        b.window.log.Clear();
        ASSERT_TRUE(b.burner->Download()) << b.window.LogTextNow();
        EXPECT_TRUE(b.window.LogContains(
            "limited to 3 times; downloads left: " + std::to_string(left) + "."));
    }
    // A fresh instrument took the project into entry 1.
    EXPECT_EQ(StorageU32(*b.instrument, 0x1D000), 4u);
    EXPECT_EQ(StorageU32(*b.instrument, 0x1D004), 0x5EED0001u);
    // The counters at 0x1CC00 keep downloads left per entry; entry 1 has used all 3.
    EXPECT_EQ(b.instrument->Storage()[0x1CC01], 0);

    b.window.log.Clear();
    // A fourth download of the same stamp on this instrument is refused.
    EXPECT_FALSE(b.burner->Download());
    EXPECT_TRUE(b.window.LogContains("exceeded the maximum limit 3"));
}

TEST(OtpDownload, StampTableWrapsToEntryOneAfter767Projects) {
    OtpBench b(InstrumentKind::WR);
    auto& s = b.instrument->Storage();
    // 767 entries in use, entry 767 the newest.
    for (uint32_t k = 1; k < 768; ++k) otple::Put32(&s[0x1D000 + 4 * k], 0x100 + k);
    // A head of 767 × 4 = 3068 points at entry 767, the last the table holds.
    otple::Put32(&s[0x1D000], 767 * 4);
    otple::Put32(&b.burner->HEAD[4], 1);
    b.burner->stamp = 0xABCD;
    b.burner->downloadLimit = 2;
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->Download()) << b.window.LogTextNow();
    // The next entry wraps to 1 rather than 768: head 4, stamp 0xABCD replacing 0x101, entry 2
    // left as it was.
    EXPECT_EQ(StorageU32(*b.instrument, 0x1D000), 4u);
    EXPECT_EQ(StorageU32(*b.instrument, 0x1D004), 0xABCDu);
    EXPECT_EQ(StorageU32(*b.instrument, 0x1D008), 0x102u);
    // A limit of 2 less this one download leaves 1.
    EXPECT_EQ(s[0x1CC01], 1);
}

TEST(OtpDownload, AFailedTransferNamesItsAddressAndCountsNothing) {
    struct Case {
        const char* what;
        std::function<void(SimFaults&)> fault;
        const char* message;
    };
    const Case cases[] = {
        {"corrupted read-back of the code",
         [](SimFaults& f) {
             f.corruptReads = true;
             // Corrupts only the read-back (0x13) of the code piece whose address byte is 0x40.
             f.appliesTo = [](const HidOutReport& r) { return r[1] == 0x13 && r[2] == 0x40; };
         },
         "Failed to verify, address = 0x0040, data = 0x"},
        {"refused write",
         [](SimFaults& f) {
             f.wrongStatus = true;
             // Refuses only the storage write (0x12) of the piece at address byte 0x60.
             f.appliesTo = [](const HidOutReport& r) { return r[1] == 0x12 && r[2] == 0x60; };
         },
         "Failed to write, address = 0x0060, size = 0x0020!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtpBench b(InstrumentKind::WR);
        b.LoadPattern(0x400);
        otple::Put32(&b.burner->HEAD[4], 5);
        b.burner->stamp = 77;
        b.burner->downloadLimit = 4;
        c.fault(b.instrument->Faults());
        ASSERT_TRUE(b.Attach());
        EXPECT_FALSE(b.burner->Download());
        EXPECT_TRUE(b.window.LogContains(c.message)) << b.window.LogTextNow();
        EXPECT_EQ(b.window.results.back(), ResultKind::Fail);
        // The download tables were never written: the failed download is not counted.
        EXPECT_EQ(StorageU32(*b.instrument, 0x1D000), 0xFFFFFFFFu);
        // A failed download skips the soft reset that a successful one ends with.
        EXPECT_EQ(b.Handler().SoftResets(), 0);
    }
}

TEST(OtpDownload, OversizedImagesAreRefusedBeforeAnythingIsWritten) {
    OtpBench b(InstrumentKind::EMUL);
    // HEAD bytes 2-3 give the code size in words; 8193 is one past the limit of 8192.
    otple::Put16(&b.burner->HEAD[2], 8193);
    ASSERT_TRUE(b.Attach());
    EXPECT_FALSE(b.burner->Download());
    EXPECT_TRUE(b.window.LogContains("at most 8192"));
    // The size check comes before any storage write (0x12) is sent.
    EXPECT_TRUE(Writes(b, 0x12).empty());

    OtpBench m(InstrumentKind::EMUL, "ZA201");
    // One byte over the 1008-byte EEPROM limit of this MTP chip.
    m.burner->eepromSize = 1009;
    ASSERT_TRUE(m.Attach());
    EXPECT_FALSE(m.burner->Download());
    EXPECT_TRUE(m.window.LogContains("at most 1008 bytes"));
    EXPECT_TRUE(Writes(m, 0x12).empty());
}

TEST(OtpDownload, APartialLastCodePieceIsWrittenToo) {
    OtpBench b(InstrumentKind::EMUL);
    // 0x3F5 = 1013 words is 63 whole 16-word pieces plus a 5-word piece.
    otple::Put16(&b.burner->HEAD[2], 0x3F5);  // not a multiple of 16 words
    b.LoadPattern(0x3F5);
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->Download()) << b.window.LogTextNow();
    const auto& s = b.instrument->Storage();
    // All 2 × 0x3F5 = 2026 code bytes must land, the 10 bytes of the short piece included.
    EXPECT_TRUE(std::equal(b.burner->CODE.begin(), b.burner->CODE.begin() + 2 * 0x3F5,
                           s.begin() + 0x20));
}

TEST(OtpDownload, MtpImageUsesItsOwnMap) {
    OtpBench b(InstrumentKind::EMUL, "ZA201");
    b.LoadPattern(0x1000);
    for (size_t i = 0; i < 256; ++i) b.burner->eeprom[i] = static_cast<uint8_t>(0xE0 ^ i);
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->Download()) << b.window.LogTextNow();
    const auto& s = b.instrument->Storage();
    // MTP code goes to 0x10000 instead of 0x20; 0x1000 words take 0x2000 bytes.
    EXPECT_TRUE(std::equal(b.burner->CODE.begin(), b.burner->CODE.begin() + 0x2000,
                           s.begin() + 0x10000));
    // The EEPROM size is stored little-endian at 0x5800: 0x00, 0x01 give 256.
    EXPECT_EQ(s[0x5800], 0x00);  // parameter block: EEPROM size 256
    EXPECT_EQ(s[0x5801], 0x01);
    // The EEPROM bytes follow the parameter block at 0x5810; the 0xE0 ^ i fill makes each of them
    // distinct.
    EXPECT_EQ(s[0x5810], 0xE0);
    EXPECT_EQ(s[0x5810 + 255], 0xE0 ^ 255);
    // The identity word keeps its OTP address 0x820 even though the code has moved.
    EXPECT_EQ(s[0x820] | (s[0x821] << 8), b.burner->Identity());
    EXPECT_TRUE(b.window.LogContains("EEPROM was successfully downloaded."));
    EXPECT_TRUE(b.window.LogContains("OPTION was successfully downloaded."));
    // No firmware version is read in an MTP download.
    EXPECT_FALSE(b.window.LogContains("Read firmware version"));
}

TEST(OtpDownload, StatisticsReportTotalsAndYield) {
    OtpBench b(InstrumentKind::EMUL);
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->ReadStatistics());
    EXPECT_TRUE(b.window.LogContains(
        "Total number of program: 0, number of successful program: 0, yield: 0.00%."));
    // Asked twice: the counts are shown only when both answers agree.
    const auto raw = Writes(b, 0x18);
    ASSERT_EQ(raw.size(), 2u);
    for (const HidOutReport& report : raw) {
        // Both statistics requests carry the same four leading bytes: 00 18 02 00.
        EXPECT_EQ(test::Head(report, 4), (std::vector<uint8_t>{0x00, 0x18, 0x02, 0x00}));
    }
}

}  // namespace
}  // namespace qk
