// Programming and reading OTP/MTP chips through the simulated probe and programmer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "formats/crc16.h"
#include "otp/otp_fixture.h"

namespace qk {
namespace {

using test::OtpBench;

// The first `words` words of the simulated socket chip.
std::vector<uint16_t> ChipWords(OtpBench& b, size_t words) {
    return {b.Chip().code.begin(), b.Chip().code.begin() + static_cast<std::ptrdiff_t>(words)};
}

std::vector<uint16_t> BurnerWords(const COtpBurner& burner, const std::vector<uint8_t>& image) {
    std::vector<uint16_t> words;
    for (size_t n = 0; n < burner.CodeWords(); ++n) words.push_back(otple::Get16(&image[2 * n]));
    return words;
}

TEST(OtpOnline, OtpChipIsProgrammedOnceAndReadBack) {
    OtpBench b(InstrumentKind::EMUL);
    b.LoadPattern(0x400, 1);
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->AutoProgram()) << b.window.LogTextNow();
    EXPECT_TRUE(b.window.LogContains("Data download complete and then start burning"));
    EXPECT_TRUE(b.window.LogContains("Burn completed"));
    EXPECT_EQ(b.window.results.back(), ResultKind::Pass);
    EXPECT_EQ(ChipWords(b, 0x400), BurnerWords(*b.burner, b.burner->CODE));

    b.transport->writes.clear();
    b.burner->burnMode = kModeService;
    ASSERT_TRUE(b.burner->ReadChip()) << b.window.LogTextNow();
    EXPECT_EQ(BurnerWords(*b.burner, b.burner->readBack), BurnerWords(*b.burner, b.burner->CODE));
    // A 1K-word chip: 64 code pieces and one option piece, each read twice.
    EXPECT_EQ(b.transport->Of(0x16).size(), 130u);
    // The code rows first, then the option words in rows of their own word addresses.
    EXPECT_EQ(b.window.memoryText.rfind("CODE:\r\n0x0000 ", 0), 0u);
    EXPECT_NE(b.window.memoryText.find("\r\n0x03F8 "), std::string::npos);
    EXPECT_NE(b.window.memoryText.find("\r\n\r\nOPTION:\r\n0x2000 "), std::string::npos);
    EXPECT_NE(b.window.memoryText.find("\r\n0x2008 "), std::string::npos);
    EXPECT_NE(b.window.memoryText.find("Chip signature: 0x00"), std::string::npos);
    // Service Mode hands the option words over.
    EXPECT_TRUE(b.burner->serviceRecordReady);
    EXPECT_EQ(b.burner->serviceRecord.options[0], b.Chip().option[0]);
    ASSERT_EQ(b.window.readBackViews.size(), 1u);
    OtpServiceRecord shown;
    ASSERT_TRUE(DecodeOtpServiceRecord(b.window.readBackViews[0], shown));
    EXPECT_EQ(shown.options[0], b.Chip().option[0]);
    EXPECT_NE(shown.descriptionPath.find("ZO101.dev"), std::string::npos);

    // Other code into the same one-time chip fails with the instrument's result text.
    b.LoadPattern(0x400, 2);
    EXPECT_FALSE(b.burner->AutoProgram());
    EXPECT_TRUE(b.window.LogContains("Err.3, burn error: burning the code failed."))
        << b.window.LogTextNow();
    EXPECT_EQ(b.window.results.back(), ResultKind::Fail);
}

// A 16-bit chip: the words 0x3FFF of the file are program words like any other.
TEST(OtpOnline, SixteenBitChipHoldsTheFileWordsThatLookErased) {
    test::TempFolder folder;
    const std::string path = folder.File("words.hex");
    std::vector<uint16_t> file(0x1000);
    {
        std::ofstream out(path);
        for (size_t at = 0; at < file.size(); at += 8) {
            char line[64];
            unsigned sum = 0x10 + ((2 * at) >> 8) + ((2 * at) & 0xFF);
            std::snprintf(line, sizeof line, ":10%04X00", static_cast<unsigned>(2 * at));
            out << line;
            for (size_t n = at; n < at + 8; ++n) {
                file[n] = n % 3 == 1 ? 0x3FFF : static_cast<uint16_t>(n * 0x111 + 5);
                std::snprintf(line, sizeof line, "%02X%02X", file[n] & 0xFF, file[n] >> 8);
                out << line;
                sum += (file[n] & 0xFF) + (file[n] >> 8);
            }
            std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
            out << line;
        }
        out << ":00000001FF\n";
    }
    OtpBench b(InstrumentKind::EMUL, "ZO201");
    ASSERT_EQ(b.burner->LoadCode(path), LoadResult::Loaded) << b.window.LogTextNow();
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->AutoProgram()) << b.window.LogTextNow();
    EXPECT_EQ(ChipWords(b, 0x1000), file);
    ASSERT_TRUE(b.burner->ReadChip()) << b.window.LogTextNow();
    EXPECT_EQ(BurnerWords(*b.burner, b.burner->readBack), file);
}

// The result of programming comes within 60 reads (MTP: 15); a report that arrives on the last
// read comes too late, and is taken off the line so that the next operation gets its own answer.
TEST(OtpOnline, LateProgramResultIsTakenOffTheLine) {
    const struct {
        const char* chip;
        int heldReads;
        bool passes;
    } cases[] = {
        {"ZO101", 58, true},
        {"ZO101", 59, false},
        {"ZA201", 13, true},
        {"ZA201", 14, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + ", result after " + std::to_string(c.heldReads));
        OtpBench b(InstrumentKind::EMUL, c.chip);
        b.LoadPattern(b.burner->CodeWords());
        ASSERT_TRUE(b.Attach());
        b.slow->heldReads = c.heldReads;
        EXPECT_EQ(b.burner->AutoProgram(), c.passes) << b.window.LogTextNow();
        EXPECT_EQ(b.window.LogContains("Download timeout!"), !c.passes);
        HidReport stale{};
        EXPECT_FALSE(b.instrument->TakeReply(stale)) << "a result report left queued";
        b.slow->heldReads = 0;
        EXPECT_TRUE(b.burner->QueryVersion());
        EXPECT_TRUE(b.window.LogContains("Read firmware version: EMUL V2"))
            << b.window.LogTextNow();
    }
}

// The MTP read takes the serial start from the parameter block the instrument stores with the
// project, whatever the chip burn limit in HEAD holds: the checksum lines leave out the serial
// number the instrument wrote into the chip (for 14-bit chips the low bytes of four words).
TEST(OtpOnline, MtpReadChecksumsSkipTheSerialNumberAtItsStoredStart) {
    for (uint32_t limit : {0u, 5u}) {
        SCOPED_TRACE("burn limit " + std::to_string(limit));
        OtpBench b(InstrumentKind::EMUL, "ZA202");
        b.LoadPattern(0x800, 3);
        for (size_t n = 0x100; n < 0x104; ++n) b.burner->SetWord(n, 0);
        b.burner->HEAD[0] |= 0x20;     // serial number on
        b.burner->mtpParam[4] = 0x01;  // serial start 0x0100, high byte first
        b.burner->mtpParam[5] = 0x00;
        otple::Put32(&b.burner->HEAD[4], limit);
        b.burner->stamp = 7;
        ASSERT_TRUE(b.Attach());
        ASSERT_TRUE(b.burner->AutoProgram()) << b.window.LogTextNow();
        // The instrument writes the serial number into the chip it programs.
        for (size_t n = 0x100; n < 0x104; ++n) b.Chip().code[n] = static_cast<uint16_t>(0x2A50 + n);
        ASSERT_TRUE(b.burner->ReadChip()) << b.window.LogTextNow();

        std::vector<uint8_t> code;
        for (size_t n = 0; n < 0x800; ++n) {
            const bool serial = n >= 0x100 && n < 0x104;
            code.push_back(serial ? 0 : static_cast<uint8_t>(b.Chip().code[n]));
            code.push_back(static_cast<uint8_t>(b.Chip().code[n] >> 8));
        }
        // ZA202 verifies rows 0 (words 0-3) and 1 (words 8-9) of its configuration.
        std::vector<uint8_t> options;
        for (size_t k : {0, 1, 2, 3, 8, 9}) {
            options.push_back(static_cast<uint8_t>(b.Chip().option[k]));
            options.push_back(static_cast<uint8_t>(b.Chip().option[k] >> 8));
        }
        const uint16_t signature =
            Crc16Xmodem(code.data(), code.size(), Crc16Xmodem(options.data(), options.size()));
        char lines[96];
        std::snprintf(lines, sizeof lines, "Code checksum: 0x%06X\r\nChip signature: 0x%06X\r\n",
                      Crc16Xmodem(code.data(), code.size()), signature);
        EXPECT_NE(b.window.memoryText.find(lines), std::string::npos)
            << lines << "\n"
            << b.window.memoryText.substr(0, 600);
    }
}

TEST(OtpOnline, BurnLimitInHeadStopsTheInstrumentAtTheLimit) {
    OtpBench b(InstrumentKind::EMUL);
    b.LoadPattern(0x400);
    otple::Put32(&b.burner->HEAD[4], 2);
    b.burner->stamp = 42;
    ASSERT_TRUE(b.Attach());
    for (int chip = 0; chip < 2; ++chip) {
        b.Handler().NewChip();
        ASSERT_TRUE(b.burner->AutoProgram()) << chip << b.window.LogTextNow();
    }
    b.Handler().NewChip();
    EXPECT_FALSE(b.burner->AutoProgram());
    EXPECT_TRUE(b.window.LogContains("Err.F, burn limit error: the burn limit is exceeded."));
    EXPECT_EQ(b.Handler().TotalPrograms(), 3u);
    EXPECT_EQ(b.Handler().PassedPrograms(), 2u);
    ASSERT_TRUE(b.burner->ReadStatistics());
    EXPECT_TRUE(b.window.LogContains(
        "Total number of program: 3, number of successful program: 2, yield: 66.67%."));
}

TEST(OtpOnline, MtpChipTakesASecondImageAndItsEeprom) {
    OtpBench b(InstrumentKind::EMUL, "ZA201");
    ASSERT_TRUE(b.Attach());
    for (uint16_t seed : {5, 9}) {
        b.LoadPattern(0x1000, seed);
        for (size_t i = 0; i < 256; ++i) b.burner->eeprom[i] = static_cast<uint8_t>(seed + i);
        ASSERT_TRUE(b.burner->AutoProgram()) << b.window.LogTextNow();
    }
    ASSERT_TRUE(b.burner->ReadChip()) << b.window.LogTextNow();
    EXPECT_EQ(BurnerWords(*b.burner, b.burner->readBack), BurnerWords(*b.burner, b.burner->CODE));
    ASSERT_EQ(b.Mtp().readEeprom.size(), 256u);
    EXPECT_EQ(b.Mtp().readEeprom[10], 9 + 10);
    // Code rows under the column header, then the EEPROM, then the option words at their own
    // word addresses.
    const std::string& view = b.window.memoryText;
    EXPECT_EQ(view.rfind("CODE:\r\n0x0000  ", 0), 0u);
    const size_t eeprom = view.find("\r\nEEPROM:\r\n0x0000:09 0A ");
    ASSERT_NE(eeprom, std::string::npos);
    const size_t option = view.find("\r\nOPTION:\r\n0x");
    ASSERT_NE(option, std::string::npos);
    EXPECT_LT(eeprom, option);
    // The probe checks the chip identification before it reads.
    EXPECT_EQ(b.transport->Of(0xEE).size(), 1u);
}

TEST(OtpOnline, MtpReadRefusesAChipOfAnotherModel) {
    OtpBench b(InstrumentKind::EMUL, "ZA201");
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->Download());
    b.Chip().chipId = 0x13;
    EXPECT_FALSE(b.burner->ReadChip());
    EXPECT_TRUE(b.window.LogContains("Err.C, CHIP_ID error: the chip model check failed."));
    EXPECT_EQ(b.window.results.back(), ResultKind::Fail);
}

TEST(OtpOnline, OnWrTheAutomaticProgramEndsAsADownload) {
    OtpBench b(InstrumentKind::WR);
    b.LoadPattern(0x400);
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->AutoProgram()) << b.window.LogTextNow();
    EXPECT_TRUE(b.transport->Of(0x42).empty());
    EXPECT_EQ(b.Handler().SoftResets(), 1);
}

TEST(OtpOnline, OneTimeChipsHaveNoEraseOrSeparateSteps) {
    OtpBench b(InstrumentKind::EMUL);
    EXPECT_TRUE(b.burner->Erase());
    EXPECT_TRUE(b.burner->BlankCheck());
    EXPECT_TRUE(b.burner->Program());
    EXPECT_TRUE(b.burner->Verify());
    EXPECT_TRUE(b.transport->writes.empty());
    b.burner->burnMode = kModeRnD;
    EXPECT_FALSE(b.burner->SetBurnMode(kModeExternFlash, 0));
    EXPECT_FALSE(b.burner->SetBurnMode(kModeIsp, 0));
    EXPECT_EQ(b.burner->burnMode, kModeRnD);
    EXPECT_TRUE(b.burner->SetBurnMode(kModeService, 0));
    EXPECT_EQ(b.profile.GetInt("Settings", "Mode", 0), kModeService);
}

TEST(OtpOnline, ReadStopsWhenTheTargetNeverGetsReady) {
    OtpBench b(InstrumentKind::EMUL);
    ASSERT_TRUE(b.Attach());
    b.Handler().NotReadyFor(1000);
    EXPECT_FALSE(b.burner->ReadChip());
    EXPECT_TRUE(b.window.LogContains("Failed to GetStatus!"));
    EXPECT_EQ(b.transport->Of(0x04).size(), 50u);
    EXPECT_TRUE(b.transport->Of(0x16).empty());
}

}  // namespace
}  // namespace qk
