// Programming and reading OTP/MTP chips through the simulated probe and programmer.
#include <gtest/gtest.h>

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
    EXPECT_TRUE(b.window.memoryText.rfind("OPTION:\r\n2000: 0x", 0) == 0);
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
    EXPECT_TRUE(b.window.LogContains("Err.3, 烧录错误，code 烧录失败。")) << b.window.LogTextNow();
    EXPECT_EQ(b.window.results.back(), ResultKind::Fail);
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
    EXPECT_TRUE(b.window.LogContains("Err.F, 烧录限制错误，超过烧录限制次数。"));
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
    EXPECT_NE(b.window.memoryText.find("\r\nEEPROM:\r\n0x0000:09 0A "), std::string::npos);
    // The probe checks the chip identification before it reads.
    EXPECT_EQ(b.transport->Of(0xEE).size(), 1u);
}

TEST(OtpOnline, MtpReadRefusesAChipOfAnotherModel) {
    OtpBench b(InstrumentKind::EMUL, "ZA201");
    ASSERT_TRUE(b.Attach());
    ASSERT_TRUE(b.burner->Download());
    b.Chip().chipId = 0x13;
    EXPECT_FALSE(b.burner->ReadChip());
    EXPECT_TRUE(b.window.LogContains("Err.C, CHIP_ID 错误，芯片型号检查失败。"));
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
