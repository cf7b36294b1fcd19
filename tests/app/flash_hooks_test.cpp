// The FLASH steps of the main window's commands, with the real FLASH burner.
#include <gtest/gtest.h>

#include "app/family_hooks.h"
#include "app/profile.h"
#include "app_test_util.h"
#include "core_fixture.h"
#include "flash/flash_burner.h"
#include "sim/flash_sim_handler.h"

namespace qk {
namespace {

// Each test gets a fresh simulator, a recording window, a profile in a temporary folder and a real
// CFlashBurner, and calls the FLASH family's default hooks on that burner; dir is declared before
// profile because members are built in declaration order and the profile's path comes from dir.
class FlashHooksTest : public testing::Test {
protected:
    TempFolder dir;
    std::shared_ptr<CSimulator> sim = CSimulator::MakeDefault();
    RecordingMainWindow window;
    CProfile profile{dir / "p.ini"};
    std::unique_ptr<CFlashBurner> flash;
    CFamilyHooks hooks = DefaultFamilyHooks(kFamilyFlash);

    // The context links the burner to the simulator through a SimTransport and to this fixture's
    // window and profile; the wait function returns at once, so any delay the burner asks for
    // costs no test time.
    void SetUp() override {
        BurnerContext context;
        context.link = std::make_shared<CDeviceLink>(std::make_shared<SimTransport>(sim));
        context.window = &window;
        context.profile = &profile;
        context.langId = 1033;
        context.deviceIndex = 0;
        context.wait = [](uint32_t) {};
        flash = std::make_unique<CFlashBurner>(context);
    }
};

TEST_F(FlashHooksTest, ProjectPasswordGuardsTheModeChange) {
    ASSERT_TRUE(hooks.CheckMode);
    // A project without a password needs no prompt.
    EXPECT_TRUE(hooks.CheckMode(*flash, ModeCheck::FlashPassword));
    EXPECT_TRUE(window.passwordPrompts.empty());

    // The four bytes in uppercase hex are "1234ABCD", so the first answer matches; the second
    // differs only in its last digit and must fail, with exactly one message. No third answer is
    // queued, which makes the third prompt the cancelled one.
    flash->projectPassword = {0x12, 0x34, 0xAB, 0xCD};
    window.passwordAnswers = {"1234ABCD", "1234ABCE"};
    EXPECT_TRUE(hooks.CheckMode(*flash, ModeCheck::FlashPassword));
    EXPECT_FALSE(hooks.CheckMode(*flash, ModeCheck::FlashPassword));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, "Password is wrong!");
    // Cancelled prompt.
    EXPECT_FALSE(hooks.CheckMode(*flash, ModeCheck::FlashPassword));
    // Three prompts, not four: the first check, made with no project password, raised none.
    ASSERT_EQ(window.passwordPrompts.size(), 3u);
    // The prompt never shows the stored password.
    EXPECT_EQ(window.passwordPrompts[0].prefill, "");
    // Eight characters, two hex digits for each of the four password bytes.
    EXPECT_EQ(window.passwordPrompts[0].maxChars, 8u);
    EXPECT_TRUE(window.passwordPrompts[0].hexOnly);
    // The correct answer equals the stored password, so it must not appear in the log either.
    EXPECT_FALSE(window.LogContains("1234ABCD"));
    // Another family's check is never a FLASH pass.
    EXPECT_FALSE(hooks.CheckMode(*flash, ModeCheck::ArmPassword));
}

TEST_F(FlashHooksTest, MenuFlagsAndToggles) {
    flash->ISP_V02 = true;
    flash->SERIES = 3;
    flash->hasData = true;
    CFamilyMenuFlags f = hooks.MenuFlags(*flash);
    EXPECT_TRUE(f.ispV02);
    EXPECT_EQ(f.series, 3);
    EXPECT_TRUE(f.hasData);
    // Bit 0x20 starts clear, so the check after kOfflineIspFirmware shows that this command set
    // it; the two clear commands then move clearState to 1 and then 2.
    EXPECT_EQ(f.modeFlags & 0x20, 0);
    hooks.MenuCommand(*flash, menu::kOfflineIspFirmware);
    EXPECT_EQ(hooks.MenuFlags(*flash).modeFlags & 0x20, 0x20);
    hooks.MenuCommand(*flash, menu::kClearPassword);
    EXPECT_EQ(hooks.MenuFlags(*flash).clearState, 1);
    hooks.MenuCommand(*flash, menu::kClearIsp);
    EXPECT_EQ(hooks.MenuFlags(*flash).clearState, 2);
}

TEST_F(FlashHooksTest, WorkerStepsReachTheBurner) {
    hooks.SetOperation(*flash, 9);
    EXPECT_EQ(flash->operation, 9);
    flash->readProtectNotice = true;
    // The notice is handed out once: taking it clears it, so the second call returns false.
    EXPECT_TRUE(hooks.TakeReadProtectionNotice(*flash));
    EXPECT_FALSE(hooks.TakeReadProtectionNotice(*flash));
    // Other families have none of these steps (OTP has a burn-mode check of its own).
    const CFamilyHooks otp = DefaultFamilyHooks(kFamilyOtp);
    // An empty hook tests false, so these three lines show the OTP family defines none of these
    // steps.
    EXPECT_FALSE(otp.CheckStoredProject);
    EXPECT_FALSE(otp.EndOperation);
    EXPECT_FALSE(otp.TakeReadProtectionNotice);
}

TEST_F(FlashHooksTest, StoredProjectReadFailureIsLogged) {
    // WR programmer that does not answer the storage read.
    flash->SetDeviceIndex(1);
    // If the simulator lists several WR instruments, the last one's path wins. Connect has to
    // succeed so that the failure comes from the storage read and not from the link.
    for (CSimInstrument* i : sim->Instruments())
        if (i->Kind() == InstrumentKind::WR) flash->SetDevicePath(i->Path());
    ASSERT_TRUE(flash->Connect());
    EXPECT_FALSE(hooks.CheckStoredProject(*flash));
    EXPECT_TRUE(window.LogContains("Failed to read the program information!"));
}

// The whole "Program" button with the FLASH burner on the simulated probe and chip.
class FlashCoreTest : public CoreTest {};

TEST_F(FlashCoreTest, ProgramButtonWithTheFlashBurner) {
    // The installer is registered with the simulator, and the loop gives each instrument already
    // listed the same handler, so every instrument now answers FLASH requests.
    sim->AddHandlerInstaller([](CSimInstrument& instrument) {
        instrument.SetFamilyHandler(kFamilyFlash, std::make_shared<CSimFlashHandler>());
    });
    for (CSimInstrument* i : sim->Instruments())
        i->SetFamilyHandler(kFamilyFlash, std::make_shared<CSimFlashHandler>());
    WriteProgramFolder();
    WriteText(dir / "profile.ini", "[Settings]\nLANGID=1033\nDevice=0\n");
    CCoreOptions options;
    options.programFolder = dir.path();
    options.transport = std::make_shared<SimTransport>(sim);
    options.profileFile = dir / "profile.ini";
    options.wait = [](uint32_t) {};
    // Only the FLASH family gets a burner; any other family returns null with "no burner", and the
    // next check confirms that the core really holds a CFlashBurner.
    options.makeBurner = [](uint8_t family, const BurnerContext& context,
                            std::string& message) -> std::unique_ptr<CBurner> {
        if (family != kFamilyFlash) {
            message = "no burner";
            return nullptr;
        }
        return std::make_unique<CFlashBurner>(context);
    };
    core = std::make_unique<CProgrammerCore>(std::move(options), window);
    core->Start();
    ASSERT_NE(dynamic_cast<CFlashBurner*>(core->burner()), nullptr);
    ASSERT_TRUE(core->StartOperation(op::kAutoProgram));
    core->WaitForOperation();
    EXPECT_TRUE(Logged("Automatic operation finished")) << window.rec.LogTextNow();
    EXPECT_EQ(Results().back(), ResultKind::Pass);
    EXPECT_FALSE(core->busy());
}

}  // namespace
}  // namespace qk
