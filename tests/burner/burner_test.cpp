/*
 * Tests for the burner's connection, firmware check, online state, import-region prompt and family
 * factory, each run against its own simulated bench holding a WR and an EMUL instrument and a
 * window that records log lines, messages and results. A TestBurner is built from the bench's
 * context, whose device index picks the instrument (non-zero for the WR, zero for the EMUL) and
 * whose language id picks English or Chinese texts. Failure paths come from faults set on an
 * instrument (silence, a wrong status, unplugging after a number of reports) or from its firmware
 * text and mode. Assertions read what the window recorded rather than the burner's internals.
 */
#include "burner/burner.h"

#include <gtest/gtest.h>

#include <cstring>

#include "burner/test_burner.h"
#include "fake_transport.h"

namespace qk::test {
namespace {

// Passed as the language id wherever the English log and message texts are expected.
constexpr uint16_t kEnglish = 1033;

// A firmware check that accepts two WR versions and one EMUL version; tests that need a refusal
// change the instrument's firmware text instead of this list.
ConnectCheckConfig Accepting() {
    ConnectCheckConfig config;
    config.checkFirmware = true;
    config.firmwareVersionsWr = {"WR V2.0.9", "WR V2.1.0"};
    config.firmwareVersionsEmul = {"EMUL V2.1.0"};
    return config;
}

// Fault filter matching the ASCII family-selection command: the text starts after byte 0 of the
// report, so a wrong status can be limited to that one request.
bool IsChoice(const HidOutReport& report) {
    return std::memcmp(report.data() + 1, "Choice", 6) == 0;
}

// Each case connects, checks that the reported firmware is that of the instrument picked by the
// index, then unplugs it and expects the kind- and language-specific failure as the last log call.
TEST(BurnerConnect, OpensTheInstrumentOfItsKind) {
    struct Case {
        int32_t deviceIndex;
        uint16_t langId;
        const char* failure;
    };
    const Case cases[] = {
        {1, kEnglish, "Failed to connect the progarmmer device!"},
        {1, kLangChinese, "烧录设备连接失败！"},
        {0, kEnglish, "Failed to connect the emulator!"},
        {0, kLangChinese, "仿真器连接失败！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        SimBench bench;
        TestBurner burner(bench.Context(c.deviceIndex, c.langId));
        ASSERT_TRUE(burner.Connect());
        CSimInstrument& expected = c.deviceIndex != 0 ? bench.wr : bench.emul;
        EXPECT_EQ(burner.GetFirmwareVersion(), expected.FirmwareText());

        bench.simulator->Unplug(expected);
        EXPECT_FALSE(burner.Connect());
        EXPECT_EQ(bench.window.logCalls.back(), c.failure);
    }
}

// The added WR carries UID bytes 9, 9, 9, so the UID string proves its path was opened instead of
// the bench's own WR; the rest of the twelve bytes read as zeros.
TEST(BurnerConnect, SelectedPathIsUsedAndAForeignPathRefused) {
    SimBench bench;
    CSimInstrument& second = bench.simulator->AddInstrument(InstrumentKind::WR, {9, 9, 9});
    TestBurner burner(bench.Context());
    burner.SetDevicePath(second.Path());
    ASSERT_TRUE(burner.Connect());
    std::string uid;
    ASSERT_TRUE(burner.GetDeviceUid(uid));
    EXPECT_EQ(uid, "U_ID: 09 09 09 00 00 00 00 00 00 00 00 00");

    burner.SetDevicePath(bench.emul.Path());
    EXPECT_FALSE(burner.Connect()) << "an EMUL path is not opened for a WR burner";
}

// An unknown device kind makes Connect return false before any enumeration or open on the
// transport, and nothing is logged.
TEST(BurnerConnect, UnknownKindFailsSilentlyWithoutOpening) {
    auto transport = std::make_shared<FakeTransport>();
    RecordingMainWindow window;
    BurnerContext context;
    context.link = std::make_shared<CDeviceLink>(transport);
    context.window = &window;
    TestBurner burner(context);
    burner.deviceKind = "JTAG";
    EXPECT_FALSE(burner.Connect());
    EXPECT_TRUE(transport->enumerations.empty());
    EXPECT_FALSE(transport->open);
    EXPECT_TRUE(window.logCalls.empty());
}

TEST(ConnectCheck, AcceptedInstrumentGetsTheFamilyChosen) {
    SimBench bench;
    TestBurner burner(bench.Context(1, kEnglish), kFamilyArm);
    bench.window.LogPrintf(false, "old text");
    // With the check passing, the family the burner asks for is the one the instrument ends up
    // with.
    EXPECT_TRUE(ConnectAndCheck(burner, Accepting()));
    EXPECT_EQ(bench.wr.SelectedFamily(), kFamilyArm);
    EXPECT_EQ(bench.window.LogTextNow(), "") << "the log is cleared first";

    // The choice code overrides the family that is sent.
    burner.choiceCode = kChoiceOtpAlternative;
    EXPECT_TRUE(ConnectAndCheck(burner, Accepting()));
    EXPECT_EQ(bench.wr.SelectedFamily(), kChoiceOtpAlternative);

    ConnectCheckConfig unchecked;
    unchecked.checkFirmware = false;
    // This text is in neither list, so only the disabled check lets it through.
    bench.wr.SetFirmwareText("WR V3.0.0");
    EXPECT_TRUE(ConnectAndCheck(burner, unchecked)) << "the list is used only with CheckFmVer";
}

// A refusal logs the current version in the chosen language and stops before the family is
// selected.
TEST(ConnectCheck, UnlistedFirmwareIsRefusedWithItsVersion) {
    SimBench bench;
    bench.emul.SetFirmwareText("EMUL V1.9.0");
    TestBurner english(bench.Context(0, kEnglish));
    EXPECT_FALSE(ConnectAndCheck(english, Accepting()));
    EXPECT_TRUE(bench.window.LogContains(
        "The firmware version does not match, please update the firmware. Current firmware "
        "version: EMUL V1.9.0"));
    EXPECT_EQ(bench.emul.SelectedFamily(), kFamilyNone) << "no Choice after a refusal";

    TestBurner chinese(bench.Context(0, kLangChinese));
    EXPECT_FALSE(ConnectAndCheck(chinese, Accepting()));
    EXPECT_TRUE(bench.window.LogContains("固件版本不匹配，请更新固件。当前固件：EMUL V1.9.0"));

    ConnectCheckConfig defaults;  // CheckFmVer 1 with empty lists refuses every instrument
    // A list holding only an empty text still refuses a WR whose firmware text is not empty.
    defaults.firmwareVersionsWr = {""};
    TestBurner wr(bench.Context(1, kEnglish));
    EXPECT_FALSE(ConnectAndCheck(wr, defaults));
}

// A WR in its boot loader is refused before the lists are consulted, so the added empty entry
// changes nothing.
TEST(ConnectCheck, InstrumentInItsBootLoaderIsRefusedWhateverTheLists) {
    for (uint16_t langId : {kEnglish, kLangChinese}) {
        SimBench bench;
        bench.wr.SetMode(InstrumentMode::BootLoader);
        TestBurner burner(bench.Context(1, langId));
        ConnectCheckConfig config = Accepting();
        config.firmwareVersionsWr.push_back("");  // would accept the boot loader's silence
        EXPECT_FALSE(ConnectAndCheck(burner, config));
        EXPECT_EQ(bench.window.logCalls.back(),
                  langId == kEnglish
                      ? "Please exit the lower computer from the firmware update state"
                      : "请将下位机退出固件更新状态");
    }
}

// A WR that reports EMUL firmware is a device mismatch even with the check off, and it is the only
// path here that records a Fail result.
TEST(ConnectCheck, OtherKindOfFirmwareIsADeviceMismatch) {
    for (uint16_t langId : {kEnglish, kLangChinese}) {
        SimBench bench;
        bench.wr.SetFirmwareText("EMUL V2.1.0");
        TestBurner burner(bench.Context(1, langId));
        ConnectCheckConfig config;
        config.checkFirmware = false;
        EXPECT_FALSE(ConnectAndCheck(burner, config));
        EXPECT_EQ(bench.window.logCalls.back(), langId == kEnglish
                                                    ? "The device does not match: EMUL V2.1.0"
                                                    : "设备不匹配EMUL V2.1.0");
        ASSERT_FALSE(bench.window.results.empty());
        EXPECT_EQ(bench.window.results.back(), ResultKind::Fail);
    }
}

// The version request is answered normally and only Choice gets the wrong status; this logs a
// serial-port failure and, unlike a mismatch, records no result.
TEST(ConnectCheck, RefusedChoiceIsASerialConnectionFailure) {
    SimBench bench;
    bench.wr.Faults().wrongStatus = true;
    bench.wr.Faults().appliesTo = IsChoice;
    TestBurner burner(bench.Context(1, kEnglish));
    EXPECT_FALSE(ConnectAndCheck(burner, Accepting()));
    EXPECT_EQ(bench.window.logCalls.back(), "Failed to connect the serial port");
    EXPECT_TRUE(bench.window.results.empty());
}

// A silent WR gives no version, so the mismatch line has no version text, and later online and UID
// requests fail as well.
TEST(ConnectCheck, SilentOrVanishingInstrumentFailsWithALogLine) {
    {
        SimBench bench;
        bench.wr.Faults().silent = true;
        TestBurner burner(bench.Context(1, kEnglish));
        ConnectCheckConfig config;
        config.checkFirmware = false;
        EXPECT_FALSE(ConnectAndCheck(burner, config));
        EXPECT_EQ(bench.window.logCalls.back(), "The device does not match");
        EXPECT_FALSE(burner.GoOnline());
        std::string uid;
        EXPECT_FALSE(burner.GetDeviceUid(uid));
    }
    {
        SimBench bench;
        // Only the version request is answered before the instrument disappears, which also makes
        // later offline and reconnect attempts fail.
        bench.wr.Faults().unplugAfterReports = 1;  // answers GetVersion, gone at Choice
        TestBurner burner(bench.Context(1, kEnglish));
        EXPECT_FALSE(ConnectAndCheck(burner, Accepting()));
        EXPECT_EQ(bench.window.logCalls.back(), "Failed to connect the serial port");
        EXPECT_FALSE(bench.wr.Plugged());
        EXPECT_FALSE(burner.GoOffline());
        EXPECT_FALSE(burner.Connect()) << "an unplugged instrument cannot be opened again";
    }
}

// A null routine counts as a failed check; otherwise the routine's own result is returned.
TEST(BurnerOperations, CheckConnectionRunsTheGivenRoutine) {
    SimBench bench;
    TestBurner burner(bench.Context());
    EXPECT_FALSE(burner.CheckConnection(nullptr));
    EXPECT_TRUE(burner.CheckConnection([] { return true; }));
    EXPECT_FALSE(burner.CheckConnection([] { return false; }));
}

// GoOnline and GoOffline are checked against the simulated instrument's state, and both need an
// open connection.
TEST(BurnerOperations, OnlineAndOfflineFollowTheInstrument) {
    SimBench bench;
    TestBurner burner(bench.Context());
    ASSERT_TRUE(burner.Connect());
    EXPECT_TRUE(burner.GoOnline());
    EXPECT_TRUE(bench.wr.Online());
    EXPECT_TRUE(burner.GoOffline());
    EXPECT_FALSE(bench.wr.Online());
    EXPECT_TRUE(burner.Disconnect());
    EXPECT_FALSE(burner.GoOnline()) << "nothing is open after Disconnect";
}

// Shared set-up for the region prompt: keep starts true so a test can see the call clear it, and
// kMessage is the English text shown when no single region ends up chosen.
class ImportRegions : public ::testing::Test {
protected:
    SimBench bench;
    TestBurner burner{bench.Context(1, kEnglish)};
    bool keep = true;
    const std::string kMessage = "No region was selected for data import";
};

// 8192 bytes in 1024-byte regions gives eight region rows behind a leading whole-area row, which
// is 0 here because not every flag is set; answer rows 3 and 6 map back to flags 2 and 5, and OK
// clears keep.
TEST_F(ImportRegions, ChosenRowsAreWrittenBack) {
    burner.codeSize = 8192;
    std::vector<uint8_t> flags = {1, 1, 0, 0, 0, 0, 0, 0};
    bench.window.regionAnswers.push_back([](RegionPrompt& prompt) {
        EXPECT_EQ(prompt.rows, (std::vector<uint8_t>{0, 1, 1, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(prompt.sizeBytes, 8192u);
        EXPECT_EQ(prompt.caption, "Import");
        prompt.rows = {0, 0, 0, 1, 0, 0, 1, 0, 0};
        return true;
    });
    EXPECT_TRUE(burner.SelectImportRegions(flags, "Import", 1024, 1, keep));
    EXPECT_FALSE(keep);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(bench.window.messages.empty());
}

// 16384 bytes with 1024 bytes times four units per region gives four regions; all are set, so the
// whole-area row shows 1 and the unit count reaches the prompt.
TEST_F(ImportRegions, AllRegionsChosenChecksTheWholeAreaRow) {
    burner.codeSize = 16384;
    std::vector<uint8_t> flags = {1, 1, 1, 1};
    bench.window.regionAnswers.push_back([](RegionPrompt& prompt) {
        EXPECT_EQ(prompt.rows, (std::vector<uint8_t>{1, 1, 1, 1, 1}));
        EXPECT_EQ(prompt.unitsPerRegion, 4);
        return true;
    });
    EXPECT_TRUE(burner.SelectImportRegions(flags, "t", 1024, 4, keep));
}

// 512 bytes fills no whole 1024-byte region, so only the whole-area row is offered; choosing it
// still succeeds but shows the no-region message.
TEST_F(ImportRegions, AreaSmallerThanOneRegionShowsOnlyTheWholeRow) {
    burner.codeSize = 512;
    std::vector<uint8_t> flags(4, 1);
    bench.window.regionAnswers.push_back([](RegionPrompt& prompt) {
        EXPECT_EQ(prompt.rows.size(), 1u);
        prompt.rows[0] = 1;
        return true;
    });
    EXPECT_TRUE(burner.SelectImportRegions(flags, "t", 1024, 1, keep));
    ASSERT_EQ(bench.window.messages.size(), 1u);
    EXPECT_EQ(bench.window.messages[0].text, kMessage);
}

// No answer is queued, so the prompt ends as cancelled: false is returned, the flags stay as they
// were and the message is shown.
TEST_F(ImportRegions, CancelShowsTheMessageAndKeepsTheFlags) {
    burner.codeSize = 4096;
    std::vector<uint8_t> flags = {1, 0, 1, 0};
    EXPECT_FALSE(burner.SelectImportRegions(flags, "t", 1024, 1, keep));
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 1, 0}));
    ASSERT_EQ(bench.window.messages.size(), 1u);
    EXPECT_EQ(bench.window.messages[0].text, kMessage);
}

// Clearing every row and pressing OK still returns true, zeroes the flags and shows the message in
// Chinese.
TEST_F(ImportRegions, NothingChosenOnOkStillSucceeds) {
    burner.langId = kLangChinese;
    burner.codeSize = 4096;
    std::vector<uint8_t> flags = {1, 1, 1, 1};
    bench.window.regionAnswers.push_back([](RegionPrompt& prompt) {
        std::fill(prompt.rows.begin(), prompt.rows.end(), 0);
        return true;
    });
    EXPECT_TRUE(burner.SelectImportRegions(flags, "t", 1024, 1, keep));
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 0, 0}));
    ASSERT_EQ(bench.window.messages.size(), 1u);
    EXPECT_EQ(bench.window.messages[0].text, "未选择任何一块区域进行数据导入");
}

// 65536 bytes would make 64 regions, yet only three flags exist, so the prompt offers three region
// rows plus the whole-area row and writes back just three.
TEST_F(ImportRegions, NeverWritesPastTheCallersFlagsOrDividesByZero) {
    burner.codeSize = 65536;
    std::vector<uint8_t> flags(3, 0);
    bench.window.regionAnswers.push_back([](RegionPrompt& prompt) {
        EXPECT_EQ(prompt.rows.size(), 4u);
        std::fill(prompt.rows.begin(), prompt.rows.end(), 1);
        return true;
    });
    EXPECT_TRUE(burner.SelectImportRegions(flags, "t", 1024, 1, keep));
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 1}));

    // A region size and unit count of zero leave only the whole-area row and still succeed.
    bench.window.regionAnswers.push_back(
        [](RegionPrompt& prompt) { return prompt.rows.size() == 1; });
    EXPECT_TRUE(burner.SelectImportRegions(flags, "t", 0, 0, keep));
}

// The factory's registry is shared state: the test unregisters the OTP family to see the refusal
// text, registers it to get a burner with default mode, kind and code size, and removes both
// registrations at the end.
TEST(BurnerFactory, CreatesOnlyRegisteredFamilies) {
    SimBench bench;
    std::string message;
    CBurnerFactory::Unregister(kFamilyOtp);
    EXPECT_EQ(CBurnerFactory::Create(kFamilyOtp, bench.Context(1, kEnglish), message), nullptr);
    EXPECT_EQ(message, "family 1 is not available");

    CBurnerFactory::Register(kFamilyOtp, [](const BurnerContext& context) {
        return std::make_unique<TestBurner>(context, kFamilyOtp);
    });
    auto burner = CBurnerFactory::Create(kFamilyOtp, bench.Context(0), message);
    ASSERT_NE(burner, nullptr);
    EXPECT_EQ(burner->family, kFamilyOtp);
    EXPECT_EQ(burner->deviceKind, "EMUL");
    EXPECT_EQ(burner->burnMode, kModeProduction);
    EXPECT_EQ(burner->codeSize, 0);
    EXPECT_TRUE(message.empty());

    // Registering code 7 is accepted, but Create still refuses it.
    CBurnerFactory::Register(
        7, [](const BurnerContext& context) { return std::make_unique<TestBurner>(context, 7); });
    EXPECT_EQ(CBurnerFactory::Create(7, bench.Context(1, kEnglish), message), nullptr)
        << "only codes 0-4 have burners";
    EXPECT_EQ(message, "family 7 is not available");
    CBurnerFactory::Unregister(7);
    CBurnerFactory::Unregister(kFamilyOtp);
}

}  // namespace
}  // namespace qk::test
