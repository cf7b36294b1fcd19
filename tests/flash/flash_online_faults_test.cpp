// FLASH operations where a fault would cost the user data or report a failure as a success:
// a failed WR read that must give the chip its option page back, a CODE area the instruments
// cannot reach, the target release inside a sequence, and what the chip reports about itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flash_fixture.h"

namespace qk {
namespace {

using test::FlashBench;

// Fails the `nth` request (counted from 1) of one command code with a wrong status.
void FailNth(FlashBench& bench, uint8_t command, int nth) {
    auto seen = std::make_shared<int>(0);
    bench.instrument->Faults().wrongStatus = true;
    bench.instrument->Faults().appliesTo = [seen, command, nth](const HidOutReport& r) {
        return r[1] == command && ++*seen == nth;
    };
}

TEST(FlashReadFaults, AFailedWrReadGivesTheChipItsOptionPageBack) {
    struct Case {
        const char* where;
        uint8_t command;
        int nth;
        std::string error;
    };
    // ZF101 (16 KiB), every piece read twice: the option save reads 1 + 4 pieces, then come 512
    // code pieces and the option window; connect 3 is the one after the page was erased.
    const Case cases[] = {
        {"reconnect after the erase", 0x24, 3, "Failed to connect chip ZF101!"},
        {"a code piece", 0x8A, 2 * 5 + 10, "Failed to read CODE!"},
        {"an option piece", 0x8A, 2 * (5 + 512) + 2, "Failed to read OPTION!"},
        {"the option window instructions", 0x98, 3, "MCU RunInstruct Fail!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        FlashBench bench(InstrumentKind::WR);
        ASSERT_TRUE(bench.Attach());
        for (size_t i = 0; i < 128; ++i) bench.Chip().option[i] = static_cast<uint8_t>(0x40 + i);
        const auto original = bench.Chip().option;

        FailNth(bench, c.command, c.nth);
        EXPECT_FALSE(bench.burner->Read(0, {}, 0));
        EXPECT_EQ(bench.burner->errorText, c.error);
        EXPECT_TRUE(bench.window.LogContains(c.error));
        EXPECT_EQ(bench.Chip().option, original);

        // The next read finds the page where it was and shows it.
        bench.instrument->Faults() = {};
        ASSERT_TRUE(bench.burner->Read(0, {}, 0)) << bench.burner->errorText;
        EXPECT_EQ(bench.Chip().option, original);
        EXPECT_NE(bench.window.memoryText.find("\r\nOPTION:\r\n000000: 40 41 42 43"),
                  std::string::npos);
    }
}

TEST(FlashReadFaults, TheReadShowsTheWholeOptionWindow) {
    // 256 option bytes and the information page behind them: 384 bytes, lines up to 0x170.
    for (InstrumentKind kind : {InstrumentKind::WR, InstrumentKind::EMUL}) {
        FlashBench bench(kind);
        ASSERT_TRUE(bench.Attach());
        ASSERT_TRUE(bench.burner->Read(0, {}, 0)) << bench.burner->errorText;
        const std::string& view = bench.window.memoryText;
        const size_t option = view.find("\r\nOPTION:");
        ASSERT_NE(option, std::string::npos);
        EXPECT_NE(view.find("\r\n000170:", option), std::string::npos);
        EXPECT_EQ(view.find("\r\n000180:", option), std::string::npos);
        // The chip identification sits at 0x100 of the window.
        EXPECT_NE(view.find("\r\n000100: 5A 46 10 01", option), std::string::npos);
    }
}

TEST(FlashCodeAreaLimit, ACodeAreaAbove64KiBIsRefusedNotProgrammedInPart) {
    const std::string message =
        "The CODE area of ZF101 is 0x18000 bytes; the instruments work on at most 0x10000 bytes.";
    for (InstrumentKind kind : {InstrumentKind::WR, InstrumentKind::EMUL}) {
        SCOPED_TRACE(int(kind));
        FlashBench bench(kind);
        ASSERT_TRUE(bench.Attach());
        // What a description with a 96 KiB CODE area gives.
        bench.burner->programInfo.SetU32(pinfo::kRomSize, 0x18000);
        bench.LoadPattern(0x18000);
        bench.burner->programInfo.SetU8(pinfo::kModeFlags, 0x0F);

        EXPECT_FALSE(bench.burner->Download());
        EXPECT_EQ(bench.burner->errorText, message);
        EXPECT_EQ(bench.window.results.back(), ResultKind::Fail);
        EXPECT_FALSE(bench.burner->AutoProgram());
        EXPECT_EQ(bench.burner->errorText, message);
        EXPECT_FALSE(bench.burner->Program());
        EXPECT_FALSE(bench.burner->Verify());
        EXPECT_FALSE(bench.burner->Read(0, {}, 0));
        EXPECT_EQ(bench.burner->errorText, message);
        // Nothing reached the chip or the instrument's storage.
        for (uint8_t command : {fcmd::kStorageWrite, fcmd::kConnectChipWr, fcmd::kConnectChipEmul,
                                fcmd::kProgramArea, fcmd::kIndirectWrite}) {
            EXPECT_TRUE(bench.transport->Of(command).empty()) << int(command);
        }
        EXPECT_TRUE(std::all_of(bench.Chip().code.begin(), bench.Chip().code.end(),
                                [](uint8_t b) { return b == 0; }));
    }
}

TEST(FlashRelease, InsideTheSequenceTheProbeLetsTheTargetGoWithoutRunningIt) {
    // The previous operation passed, this one is the automatic program and the application is
    // to run after it: only the release at the end may start the application.
    FlashBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    bench.profile.values["Settings/LoadAppAfterDownload"] = "1";
    bench.burner->SetOperation(kOperationAutoProgram);
    bench.burner->EndOperation(true, true);
    bench.LoadPattern(0x800);
    bench.burner->programInfo.SetU8(pinfo::kModeFlags, 0x0F);
    bench.transport->writes.clear();

    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    std::vector<uint8_t> controls;
    for (const auto& w : bench.transport->Of(fcmd::kTargetControl)) controls.push_back(w[2]);
    EXPECT_EQ(controls, (std::vector<uint8_t>{3, 8, 3, 8}));
    EXPECT_TRUE(bench.transport->Of(fcmd::kRunAfterProgramEmul).empty());

    // The end of the operation: powerSelect 2 (5.0 V from the instrument) adds 2.
    bench.burner->EndOperation(true, true);
    controls.clear();
    for (const auto& w : bench.transport->Of(fcmd::kTargetControl)) controls.push_back(w[2]);
    EXPECT_EQ(controls, (std::vector<uint8_t>{3, 8, 3, 8, 3, 10}));
    EXPECT_EQ(bench.transport->Of(fcmd::kRunAfterProgramEmul).size(), 1u);
}

TEST(FlashChipInfo, TheChipsIspEnableIsReported) {
    for (InstrumentKind kind : {InstrumentKind::WR, InstrumentKind::EMUL}) {
        for (bool isp : {false, true}) {
            SCOPED_TRACE(std::to_string(int(kind)) + (isp ? " ISP on" : " ISP off"));
            FlashBench bench(kind);
            ASSERT_TRUE(bench.Attach());
            bench.Chip().ispEnabled = isp;
            ASSERT_TRUE(bench.burner->OptionBytes(0, {}, 0)) << bench.burner->errorText;
            EXPECT_TRUE(bench.window.LogContains("CHIP_ID[HEX]:5A46100100000001"));
            EXPECT_EQ(bench.window.LogContains("The chip's ISP enable is on."), isp);
        }
    }
}

TEST(FlashIspFirmware, TheMenuToggleMakesTheProbeStoreTheIspFirmware) {
    FlashBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    CFlashBurner& b = *bench.burner;
    bench.LoadPattern(0x800);
    b.ToggleIspFirmware();
    ASSERT_TRUE(b.Download()) << b.errorText;
    const auto& storage = bench.instrument->Storage();
    // The firmware image: the code, closed by the ISP series 0x0101 and name 0x0001 of ZF101
    // and the marker.
    EXPECT_TRUE(
        std::equal(b.codeImage.begin(), b.codeImage.begin() + 0x800, storage.begin() + 0x30000));
    EXPECT_EQ(std::vector<uint8_t>(storage.begin() + 0x3FFFB, storage.begin() + 0x40000),
              (std::vector<uint8_t>{0x01, 0x01, 0x01, 0x00, 0x01}));
    // Instead of the project.
    EXPECT_EQ(storage[0x18000], 0xFF);

    // Toggled off, the download stores the project again.
    b.ToggleIspFirmware();
    ASSERT_TRUE(b.Download()) << b.errorText;
    EXPECT_EQ(storage[0x18000], 0x00);
    EXPECT_EQ(storage[0x18000 + 0x38] & 0x20, 0);
}

}  // namespace
}  // namespace qk
