// The ARM online operations on the simulated targets: the automatic run, erase, program and
// option bytes (with the report bytes the instrument receives), reading back, the option-byte
// cycle and the failure paths.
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

bool FlashHolds(const SimArmChip& chip, const std::vector<uint8_t>& image, uint32_t size) {
    return std::equal(image.begin(), image.begin() + size, chip.flash.begin());
}

TEST(ArmOnline, AutomaticRunProgramsCodeAndOptionsOnBothInstruments) {
    for (InstrumentKind kind : {InstrumentKind::EMUL, InstrumentKind::WR}) {
        ArmBench bench(kind);
        ASSERT_TRUE(bench.Attach());
        bench.LoadPattern(0x2A10);
        bench.Chip().flash[0x5000] = 0x00;  // an old byte the whole-chip erase must clear
        ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
        EXPECT_TRUE(FlashHolds(bench.Chip(), bench.burner->codeImage, 0x2C00));
        EXPECT_EQ(bench.Chip().flash[0x5000], 0xFF);
        EXPECT_FALSE(bench.Handler().AccessOpen());
        EXPECT_EQ(bench.window.logCalls.front(), "Start programming");
        EXPECT_TRUE(bench.window.LogContains("Start erasing"));
        EXPECT_TRUE(bench.window.LogContains("Start writing and verifying"));
        // The run ends with F2 E7 FF and the record's auto off-line byte (3).
        const auto finish = bench.transport->Of(0xF2);
        ASSERT_EQ(finish.size(), 1u);
        EXPECT_EQ(Head(finish[0], 6), (Bytes{0x00, 0xF2, 0xE7, 0xFF, 0x03, 0x00}));
        // 11 blocks of 1 KB, progress over them.
        EXPECT_EQ(bench.window.progressRanges.back(), 11);
        EXPECT_EQ(bench.window.progressPositions.back(), 11);
    }
}

TEST(ArmOnline, SetupAndEraseReportsCarryTheRecordValues) {
    ArmBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    bench.burner->chipRecord[99] = 1;  // hardware reset
    ASSERT_TRUE(bench.burner->Erase());
    const auto setups = bench.Link(LinkOp::ConfigureAlgorithm);
    ASSERT_EQ(setups.size(), 2u);
    // Option-area erase first (kind 1), then the code erase (kind 0); Serial 0, DelayTime 2.
    EXPECT_EQ(Head(setups[0], 12),
              (Bytes{0x00, 0xD0, 0x02, 0x01, 0x00, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00}));
    EXPECT_EQ(Head(setups[1], 12),
              (Bytes{0x00, 0xD0, 0x02, 0x01, 0x00, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00}));
    const auto erases = bench.Link(LinkOp::EraseMcu);
    ASSERT_EQ(erases.size(), 2u);
    EXPECT_EQ(Head(erases[0], 9), (Bytes{0x00, 0xD0, 0x05, 0x00, 0xF8, 0xFF, 0x1F, 0x01, 0x00}));
    EXPECT_EQ(Head(erases[1], 9), (Bytes{0x00, 0xD0, 0x05, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00}));
    // The supply set-up the worker sends: one byte, 0 for 3.3 V.
    const auto supply = bench.Link(LinkOp::ConfigureVdd);
    ASSERT_EQ(supply.size(), 1u);
    EXPECT_EQ(Head(supply[0], 6), (Bytes{0x00, 0xD0, 0x01, 0x01, 0x00, 0x00}));
}

TEST(ArmOnline, NamedOptionsTravelAsValueComplementPairs) {
    ArmBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    auto& o = bench.burner->optionImage;
    o[0] = 0xA5;
    o[29] = 1;  // WDG_SW
    o[27] = 0;  // nRST_STOP
    o[30] = 1;  // nRST_STDBY
    o[41] = 0x12;
    o[42] = 0x34;
    o[43] = 0x01;
    o[44] = 0x02;
    o[45] = 0x03;
    o[46] = 0x04;
    bench.burner->SetCodeSize(0);
    ASSERT_TRUE(bench.burner->Erase());
    ASSERT_TRUE(bench.burner->Program()) << bench.window.LogTextNow();
    const auto writes = bench.Link(LinkOp::WriteOption);
    ASSERT_EQ(writes.size(), 1u);
    // Address 0x1FFFF800, 16 bytes: A5 5A, user byte F8+1+0+4 = FD 02, 12 ED, 34 CB, then the
    // four write-protect bytes each with its complement.
    EXPECT_EQ(Head(writes[0], 24),
              (Bytes{0x00, 0xD0, 0x0B, 0x00, 0xF8, 0xFF, 0x1F, 0x10, 0xA5, 0x5A, 0xFD, 0x02,
                     0x12, 0xED, 0x34, 0xCB, 0x01, 0xFE, 0x02, 0xFD, 0x03, 0xFC, 0x04, 0xFB}));
    EXPECT_EQ(bench.Link(LinkOp::WriteCode).size(), 0u);  // code size 0: no code
    EXPECT_EQ(bench.Chip().option[2], 0xFD);
}

TEST(ArmOnline, RawAndWordWiseOptionModels) {
    {
        ArmBench bench(InstrumentKind::EMUL, "QK32F031");
        ASSERT_TRUE(bench.Attach());
        bench.burner->SetCodeSize(0);
        ASSERT_TRUE(bench.burner->Erase());
        ASSERT_TRUE(bench.burner->Program());
        const auto writes = bench.Link(LinkOp::WriteOption);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0][7], 16);
        EXPECT_EQ(Head(writes[0], 12), (Bytes{0x00, 0xD0, 0x0B, 0x00, 0xF8, 0xFF, 0x1F, 0x10,
                                              0xAA, 0x55, 0xFF, 0x00}));
    }
    {
        // Word-wise: four words of the image at offsets 0, 8, 4, 12 of the option area.
        ArmBench bench(InstrumentKind::EMUL, "QK32F407");
        ASSERT_TRUE(bench.Attach());
        bench.burner->SetCodeSize(0);
        ASSERT_TRUE(bench.burner->Erase());
        ASSERT_TRUE(bench.burner->Program()) << bench.window.LogTextNow();
        const auto writes = bench.Link(LinkOp::WriteOption);
        ASSERT_EQ(writes.size(), 4u);
        EXPECT_EQ(Head(writes[0], 12), (Bytes{0x00, 0xD0, 0x0B, 0x00, 0xC0, 0xFF, 0x1F, 0x04,
                                              0xEC, 0xAA, 0xFF, 0xFF}));
        EXPECT_EQ(Head(writes[1], 12), (Bytes{0x00, 0xD0, 0x0B, 0x08, 0xC0, 0xFF, 0x1F, 0x04,
                                              0x00, 0x10, 0x00, 0x20}));
        EXPECT_EQ(Head(writes[2], 8), (Bytes{0x00, 0xD0, 0x0B, 0x04, 0xC0, 0xFF, 0x1F, 0x04}));
        EXPECT_EQ(bench.Chip().option[8], 0x00);
        EXPECT_EQ(bench.Chip().option[4], 0xFF);
    }
}

// QK32H750 has no option model: the automatic run programs its code and leaves the option
// area alone, its read protection included, although the steps name the option bytes.
TEST(ArmOnline, AChipWithoutAnOptionModelKeepsItsOptionBytes) {
    ArmBench bench(InstrumentKind::EMUL, "QK32H750");
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->Step(0x20));
    const Bytes options = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                           0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    bench.Chip().option = options;
    bench.LoadPattern(0x800);
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    EXPECT_TRUE(FlashHolds(bench.Chip(), bench.burner->codeImage, 0x800));
    EXPECT_EQ(bench.Chip().option, options);
    EXPECT_TRUE(bench.Link(LinkOp::WriteOption).empty());
    for (const auto& erase : bench.Link(LinkOp::EraseMcu)) {
        EXPECT_NE(Head(erase, 7), (Bytes{0x00, 0xD0, 0x05, 0x00, 0xF8, 0xFF, 0x1F}));
    }
    EXPECT_TRUE(bench.window.LogContains(
        "This chip has no option model: its option bytes are left as they are"));
}

// The automatic run ends with F2 E7; an instrument that refuses it ends the run FAIL.
TEST(ArmOnline, ARefusedEndOfRunFailsTheAutomaticRun) {
    ArmBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    bench.LoadPattern(0x400);
    const uint64_t before = bench.instrument->ReportCount();
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    const uint64_t reports = bench.instrument->ReportCount() - before;
    bench.simulator->SetFaultPlan({{SimFaultKind::Status, reports, 0}});
    EXPECT_FALSE(bench.burner->AutoProgram());
    bench.simulator->SetFaultPlan({});
    EXPECT_TRUE(bench.window.LogContains(
        "The instrument did not accept the end of the programming run (F2 E7)"))
        << bench.window.LogTextNow();
}

TEST(ArmOnline, StepsAndEraseTypesDecideWhatIsSent) {
    // Program step off: still erases and still ends with FinishProgram, writes nothing.
    {
        ArmBench bench(InstrumentKind::EMUL);
        ASSERT_TRUE(bench.Attach());
        bench.LoadPattern(0x800);
        bench.burner->chipRecord[71] &= static_cast<uint8_t>(~0x04);
        ASSERT_TRUE(bench.burner->AutoProgram());
        EXPECT_EQ(bench.Link(LinkOp::EraseMcu).size(), 2u);
        EXPECT_EQ(bench.Link(LinkOp::WriteCode).size(), 0u);
        EXPECT_EQ(bench.Link(LinkOp::WriteOption).size(), 0u);
        EXPECT_EQ(bench.transport->Of(0xF2).size(), 1u);
    }
    // Erase type 1: only the marked sectors; an empty bitmap erases nothing and succeeds.
    {
        ArmBench bench(InstrumentKind::EMUL);
        ASSERT_TRUE(bench.Attach());
        bench.burner->chipRecord[71] = 0x01;
        bench.burner->chipRecord[35] = 1;
        std::fill_n(bench.burner->chipRecord.begin() + 150, 128, 0);
        ASSERT_TRUE(bench.burner->Erase());
        EXPECT_EQ(bench.Link(LinkOp::EraseMcu).size(), 0u);
        bench.burner->chipRecord[150] = 0x09;  // sectors 0 and 3
        ASSERT_TRUE(bench.burner->Erase());
        const auto erases = bench.Link(LinkOp::EraseMcu);
        ASSERT_EQ(erases.size(), 2u);
        EXPECT_EQ(Head(erases[0], 8), (Bytes{0x00, 0xD0, 0x05, 0x00, 0x00, 0x00, 0x08, 0x00}));
        EXPECT_EQ(Head(erases[1], 8), (Bytes{0x00, 0xD0, 0x05, 0x00, 0x0C, 0x00, 0x08, 0x00}));
    }
    // Erase type 0 or the erase step off: nothing but the option area.
    {
        ArmBench bench(InstrumentKind::EMUL);
        ASSERT_TRUE(bench.Attach());
        bench.burner->chipRecord[35] = 0;
        ASSERT_TRUE(bench.burner->Erase());
        EXPECT_EQ(bench.Link(LinkOp::EraseMcu).size(), 1u);
    }
}

TEST(ArmOnline, AFlashWriteWithoutEraseDoesNotGiveTheWrittenData) {
    ArmBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    bench.LoadPattern(0x400, 1);
    bench.burner->chipRecord[71] = 0x04;  // program only
    ASSERT_TRUE(bench.burner->Program());
    bench.LoadPattern(0x400, 2);
    ASSERT_TRUE(bench.burner->Program());
    EXPECT_FALSE(FlashHolds(bench.Chip(), bench.burner->codeImage, 0x400));
}

TEST(ArmOnline, FailuresCloseChipAccessAndSayWhy) {
    // A refused call (status other than 3) of one link operation, or an instrument that is not
    // online (the target then cannot be attached).
    struct Case {
        const char* name;
        int failing;  // link operation refused, -1: the instrument is offline
        bool (*run)(CArmBurner&);
        const char* text;
    };
    const Case cases[] = {
        {"write code", 0x09, [](CArmBurner& b) { return b.Program(); },
         "Error:write code at 0x08000000 (1024 bytes)"},
        {"write option", 0x0B, [](CArmBurner& b) { return b.Program(); }, "Error:write option"},
        {"init", -1, [](CArmBurner& b) { return b.Program(); }, "Error:init mcu"},
        {"erase", 0x05, [](CArmBurner& b) { return b.AutoProgram(); },
         "Error:erase option area at 0x1FFFF800"},
        {"read", 0x0A, [](CArmBurner& b) { return b.Read(0, {}, 0); }, "Failed to read CODE!"},
        {"read connect", -1, [](CArmBurner& b) { return b.Read(0, {}, 0); },
         "Failed to connect chip! Please check whether the chip is connected properly."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmBench bench(InstrumentKind::EMUL);
        ASSERT_TRUE(bench.Attach());
        bench.LoadPattern(0x1000);
        if (c.failing < 0) {
            ASSERT_TRUE(bench.burner->GoOffline());
        } else {
            const uint8_t op = static_cast<uint8_t>(c.failing);
            bench.instrument->Faults().wrongStatus = true;
            bench.instrument->Faults().appliesTo = [op](const HidOutReport& r) {
                return r[1] == kLinkCommand && r[2] == op;
            };
        }
        EXPECT_FALSE(c.run(*bench.burner));
        if (c.text != nullptr) {
            EXPECT_TRUE(bench.window.LogContains(c.text));
        }
        EXPECT_FALSE(bench.Handler().AccessOpen());
        // The next operation starts cleanly.
        bench.instrument->Faults() = SimFaults{};
        ASSERT_TRUE(bench.burner->GoOnline());
        EXPECT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    }
}

TEST(ArmOnline, ReadFillsTheReadBackImageFromTheBoxes) {
    ArmBench bench(InstrumentKind::WR);
    ASSERT_TRUE(bench.Attach());
    bench.LoadPattern(0x1000);
    ASSERT_TRUE(bench.burner->AutoProgram());
    bench.window.SetControlText(ctl::kDisplayAddress, "0x08000400");
    bench.window.SetControlText(ctl::kDisplaySize, "0x90");
    ASSERT_TRUE(bench.burner->Read(0, {}, 0)) << bench.window.LogTextNow();
    EXPECT_TRUE(std::equal(bench.burner->readBackImage.begin(),
                           bench.burner->readBackImage.begin() + 0x90,
                           bench.burner->codeImage.begin() + 0x400));
    EXPECT_EQ(bench.burner->readBackImage[0x90], 0xFF);
    // 64-byte reads: 0x90 bytes are three of them, each cut into link pieces of 61 and 3 and
    // read twice (the link carries no checksum).
    EXPECT_EQ(bench.Link(LinkOp::ReadCode).size(), 10u);
    EXPECT_EQ(bench.profile.values["SET/ReadSize"], std::to_string(0x90));
    EXPECT_EQ(bench.profile.values["SET/ReadArr0"], "0x08000400");
    EXPECT_EQ(bench.window.controlTexts[ctl::kDisplaySize], "0x90");
    // Rows "0x%08X " from the read address, (size + 15) / 16 of them.
    EXPECT_EQ(bench.window.memoryText.rfind("0x08000400 ", 0), 0u);
    EXPECT_NE(bench.window.memoryText.find("\r\n0x08000480 "), std::string::npos);
    EXPECT_EQ(std::count(bench.window.memoryText.begin(), bench.window.memoryText.end(), '\n'), 9);
}

TEST(ArmOnline, VerifyComparesTheChipWithTheLoadedCode) {
    ArmBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    bench.LoadPattern(0x900);
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    bench.transport->writes.clear();
    ASSERT_TRUE(bench.burner->Verify()) << bench.window.LogTextNow();
    // The code size (0xC00) from the code start in 64-byte reads of two link pieces each.
    const auto reads = bench.Link(LinkOp::ReadCode);
    ASSERT_EQ(reads.size(), 96u);
    EXPECT_EQ(Head(reads[0], 12),
              (Bytes{0x00, 0xD0, 0x0A, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 61}));
    EXPECT_FALSE(bench.Handler().AccessOpen());

    // One bit of the chip differs from the loaded code (0x123 * 13 + 1 ends in 0xC8).
    bench.Chip().flash[0x123] ^= 0x01;
    EXPECT_FALSE(bench.burner->Verify());
    EXPECT_TRUE(bench.window.LogContains(
        "Failed to verify, address = 0x8000123, W-Data = 0x000000C8, R-Data = 0x000000C9!"));
    // Nothing loaded, nothing verified.
    bench.burner->SetCodeSize(0);
    EXPECT_FALSE(bench.burner->Verify());
    EXPECT_TRUE(bench.window.LogContains("No code is loaded: there is nothing to verify"));
}

TEST(ArmOnline, BlankCheckReadsTheWholeFlash) {
    struct Case {
        const char* name;
        uint32_t usedOffset;  // a byte of the chip that is not erased; 0xFFFFFFFF: none
        bool blank;
        const char* line;
    };
    // QK32F030: 64 KB from 0x08000000.
    const Case cases[] = {
        {"erased chip", 0xFFFFFFFF, true, nullptr},
        {"first byte used", 0x0, false, "The chip is not blank: address 0x08000000 holds 0x7E"},
        {"last byte used", 0xFFFF, false, "The chip is not blank: address 0x0800FFFF holds 0x7E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArmBench bench(InstrumentKind::EMUL);
        ASSERT_TRUE(bench.Attach());
        if (c.usedOffset != 0xFFFFFFFF) bench.Chip().flash[c.usedOffset] = 0x7E;
        EXPECT_EQ(bench.burner->BlankCheck(), c.blank) << bench.window.LogTextNow();
        if (c.line != nullptr) {
            EXPECT_TRUE(bench.window.LogContains(c.line));
        }
        EXPECT_FALSE(bench.Handler().AccessOpen());
        if (c.blank) {
            // Every 64 bytes of the 64 KB, each read twice in link pieces of 61 and 3 bytes.
            EXPECT_EQ(bench.Link(LinkOp::ReadCode).size(), 0x10000u / 64 * 4);
            EXPECT_EQ(bench.window.progressPositions.back(), 0x10000 / 64);
        }
    }
}

TEST(ArmOnline, BlankCheckIsRefusedWhereItCannotReadTheOnChipFlash) {
    for (int32_t mode : {kModeIsp, kModeExternFlash}) {
        ArmBench bench(InstrumentKind::EMUL, "QK32H750");
        ASSERT_TRUE(bench.burner->SetBurnMode(mode, 0));
        EXPECT_FALSE(bench.burner->BlankCheck());
        EXPECT_TRUE(
            bench.window.LogContains("Blank check reads the chip's own flash: it is not offered in "
                                     "ISP or Extern Flash mode"));
        EXPECT_TRUE(bench.transport->writes.empty());
    }
}

TEST(ArmOnline, ReadSizeAboveTheImageIsClampedTo2MB) {
    ArmBench bench(InstrumentKind::EMUL, "QK32F407");
    ASSERT_TRUE(bench.Attach());
    bench.window.SetControlText(ctl::kDisplayAddress, "0x08000000");
    bench.window.SetControlText(ctl::kDisplaySize, "0x300000");
    ASSERT_TRUE(bench.burner->Read(0, {}, 0)) << bench.window.LogTextNow();
    EXPECT_EQ(bench.burner->lastReadSize, 0x200000u);
    EXPECT_EQ(bench.window.progressRanges.back(), 0x200000 / 64);
    EXPECT_EQ(std::count(bench.window.memoryText.begin(), bench.window.memoryText.end(), '\n'),
              0x200000 / 16);
}

TEST(ArmOnline, OptionByteCycleReadsDecodesAndWrites) {
    ArmBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    // The chip's option area: protected (not A5), user byte 0xFB, data 0x12 / 0x34, WRP.
    auto& option = bench.Chip().option;
    const Bytes area{0x55, 0xAA, 0xFB, 0x04, 0x12, 0xED, 0x34, 0xCB,
                     0x0F, 0xF0, 0x1F, 0xE0, 0x2F, 0xD0, 0x3F, 0xC0};
    std::copy(area.begin(), area.end(), option.begin());
    std::array<uint8_t, kArmOptionImageSize> shown{};
    bench.window.settingsAnswers.push_back([&shown](ISettingsSheet& sheet) {
        auto& s = dynamic_cast<CArmOptionByteSheet&>(sheet);
        shown = s.optionImage;
        s.optionImage[0] = 0xA5;  // the user clears the protection
        return true;
    });
    std::vector<uint8_t> buffer(64);
    ASSERT_TRUE(bench.burner->OptionBytes(0x4002201C, buffer, 0)) << bench.window.LogTextNow();
    EXPECT_EQ(shown[0], 0x55);
    EXPECT_EQ(shown[29], 1);
    EXPECT_EQ(shown[27], 1);
    EXPECT_EQ(shown[30], 0);
    EXPECT_EQ(shown[41], 0x12);
    EXPECT_EQ(shown[42], 0x34);
    EXPECT_EQ(shown[43], 0x0F);
    EXPECT_EQ(shown[46], 0x3F);
    EXPECT_TRUE(bench.window.LogContains("Read OPTION finished"));
    EXPECT_TRUE(bench.window.LogContains("OPTION was successfully downloaded."));
    const auto reads = bench.Link(LinkOp::ReadCode);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(Head(reads[0], 15), (Bytes{0x00, 0xD0, 0x0A, 0x1C, 0x20, 0x02, 0x40, 0, 0, 0, 0,
                                         61, 0, 0, 0}));
    // The written option bytes are the decoded ones with the user's change.
    const auto writes = bench.Link(LinkOp::WriteOption);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Head(writes[0], 12), (Bytes{0x00, 0xD0, 0x0B, 0x00, 0xF8, 0xFF, 0x1F, 0x10,
                                          0xA5, 0x5A, 0xFB, 0x04}));
    EXPECT_EQ(bench.burner->optionImage[0], 0xA5);
    // The area was erased (kind 1 at 0x1FFFF800) before the write: the bits that went from 0 to
    // 1 (0x55 -> 0xA5) are on the chip, and the bytes were read back.
    const auto erases = bench.Link(LinkOp::EraseMcu);
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(Head(erases[0], 9), (Bytes{0x00, 0xD0, 0x05, 0x00, 0xF8, 0xFF, 0x1F, 0x01, 0x00}));
    const auto& sent = bench.transport->writes;
    const auto first = [&sent](LinkOp op) {
        return std::find_if(sent.begin(), sent.end(), [op](const HidOutReport& r) {
            return r[1] == kLinkCommand && r[2] == static_cast<uint8_t>(op);
        });
    };
    EXPECT_LT(first(LinkOp::EraseMcu), first(LinkOp::WriteOption));
    EXPECT_EQ(bench.Chip().option, (Bytes{0xA5, 0x5A, 0xFB, 0x04, 0x12, 0xED, 0x34, 0xCB, 0x0F,
                                          0xF0, 0x1F, 0xE0, 0x2F, 0xD0, 0x3F, 0xC0}));
    EXPECT_FALSE(bench.Handler().AccessOpen());
}

TEST(ArmOnline, OptionBytesThatDoNotReadBackAsWrittenFail) {
    ArmBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    // Reads of the option area (not of the option registers) come back inverted.
    bench.instrument->Faults().corruptReads = true;
    bench.instrument->Faults().appliesTo = [](const HidOutReport& r) {
        return r[1] == kLinkCommand && r[2] == static_cast<uint8_t>(LinkOp::ReadCode) &&
               Head(r, 7) == Bytes{0x00, 0xD0, 0x0A, 0x00, 0xF8, 0xFF, 0x1F};
    };
    bench.window.settingsAnswers.push_back([](ISettingsSheet&) { return true; });
    std::vector<uint8_t> buffer(64);
    EXPECT_FALSE(bench.burner->OptionBytes(0x4002201C, buffer, 0));
    EXPECT_TRUE(bench.window.LogContains("Failed to verify, address = 0x1FFFF800"))
        << bench.window.LogTextNow();
    EXPECT_TRUE(bench.window.LogContains("Failed to write OPTION!"));
    EXPECT_FALSE(bench.window.LogContains("OPTION was successfully downloaded."));
    EXPECT_FALSE(bench.Handler().AccessOpen());
}

TEST(ArmOnline, OptionByteReadFailureIsAnOrdinaryFailure) {
    ArmBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    bench.instrument->Faults().wrongStatus = true;
    bench.instrument->Faults().appliesTo = [](const HidOutReport& r) {
        return r[1] == kLinkCommand && r[2] == static_cast<uint8_t>(LinkOp::ReadCode);
    };
    std::vector<uint8_t> buffer(64);
    EXPECT_FALSE(bench.burner->OptionBytes(0x4002201C, buffer, 0));
    EXPECT_TRUE(bench.window.LogContains("Failed to read OPTION!"));
    EXPECT_FALSE(bench.Handler().AccessOpen());
    EXPECT_EQ(bench.Link(LinkOp::WriteOption).size(), 0u);
    // Cancelling the dialog writes nothing and is no failure.
    bench.instrument->Faults() = SimFaults{};
    bench.window.settingsAnswers.push_back([](ISettingsSheet&) { return false; });
    EXPECT_TRUE(bench.burner->OptionBytes(0x4002201C, buffer, 0));
    EXPECT_EQ(bench.Link(LinkOp::WriteOption).size(), 0u);
}

}  // namespace
}  // namespace qk
