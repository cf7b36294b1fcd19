// The burn-mode checks of the OTP family, with the real OTP burner: the burn-file password before
// R&D Mode and the access code of "setting.ini" before Service Mode.
#include <gtest/gtest.h>

#include <fstream>

#include "app/family_hooks.h"
#include "app/profile.h"
#include "app_test_util.h"
#include "core_fixture.h"
#include "formats/ini_file.h"
#include "otp/otp_access_code.h"
#include "otp/otp_burner.h"
#include "test_paths.h"

namespace qk {
namespace {

// A real COtpBurner talks to the simulator through a CDeviceLink and logs to a recording window;
// wait does nothing, so no real time passes.
class OtpHooksTest : public testing::Test {
protected:
    TempFolder dir;
    std::shared_ptr<CSimulator> sim = CSimulator::MakeDefault();
    RecordingMainWindow window;
    CProfile profile{dir / "p.ini"};
    std::unique_ptr<COtpBurner> otp;
    CFamilyHooks hooks = DefaultFamilyHooks(kFamilyOtp);

    void SetUp() override {
        BurnerContext context;
        context.link = std::make_shared<CDeviceLink>(std::make_shared<SimTransport>(sim));
        context.window = &window;
        context.profile = &profile;
        context.langId = 1033;
        context.wait = [](uint32_t) {};
        otp = std::make_unique<COtpBurner>(context);
        // setting.ini is read from descriptionFolder, which is the temp folder WriteSettings
        // writes to.
        otp->descriptionFolder = dir.path();
    }

    void WriteSettings(const std::string& text) {
        // Each call truncates and rewrites setting.ini.
        std::ofstream(dir.path() / "setting.ini") << text;
    }
};

TEST_F(OtpHooksTest, ProjectPasswordGuardsTheChangeToRnD) {
    ASSERT_TRUE(hooks.CheckMode);
    // With no burn-file password set, the check passes without any prompt.
    EXPECT_TRUE(hooks.CheckMode(*otp, ModeCheck::OtpPassword));
    EXPECT_TRUE(window.passwordPrompts.empty());

    // The password bytes are compared with the hex text typed in, so "1234ABCD" matches and
    // "1234ABCE" does not. Once the queued answers run out, the prompt counts as cancelled.
    otp->filePassword = {0x12, 0x34, 0xAB, 0xCD};
    window.passwordAnswers = {"1234ABCD", "1234ABCE"};
    EXPECT_TRUE(hooks.CheckMode(*otp, ModeCheck::OtpPassword));
    EXPECT_FALSE(hooks.CheckMode(*otp, ModeCheck::OtpPassword));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, "Password is wrong!");
    EXPECT_FALSE(hooks.CheckMode(*otp, ModeCheck::OtpPassword));  // cancelled
    ASSERT_EQ(window.passwordPrompts.size(), 3u);
    EXPECT_EQ(window.passwordPrompts[0].prefill, "");
    EXPECT_TRUE(window.passwordPrompts[0].hexOnly);
    // The typed password never reaches the log.
    EXPECT_FALSE(window.LogContains("1234ABCD"));
}

TEST_F(OtpHooksTest, ServiceModeNeedsTheAccessCodeWhoseHashSettingIniHolds) {
    // Without a hash Service Mode stays closed and nobody is asked.
    WriteSettings("[SET]\nName=QK\n");
    // Without a stored hash, Service Mode is refused without a prompt, and the log names the
    // command that makes a hash.
    EXPECT_FALSE(hooks.CheckMode(*otp, ModeCheck::OtpService));
    EXPECT_TRUE(window.passwordPrompts.empty());
    EXPECT_TRUE(window.LogContains("qkprog service-hash"));

    const std::string hash = MakeServiceAccessHash("K7-service");
    ASSERT_FALSE(hash.empty());
    // The stored hash must not contain the access code in plain text.
    EXPECT_EQ(hash.find("K7-service"), std::string::npos);
    WriteSettings("[SET]\nServiceAccessHash=" + hash + "\n");
    // Answers are taken in order: the correct code, then one differing in its last character, then
    // none left, which counts as a cancel.
    window.passwordAnswers = {"K7-service", "K7-servicf"};
    EXPECT_TRUE(hooks.CheckMode(*otp, ModeCheck::OtpService));
    EXPECT_FALSE(hooks.CheckMode(*otp, ModeCheck::OtpService));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, "Wrong password!");
    EXPECT_FALSE(hooks.CheckMode(*otp, ModeCheck::OtpService));  // cancelled
    ASSERT_EQ(window.passwordPrompts.size(), 3u);
    EXPECT_EQ(window.passwordPrompts[0].caption, "Please input a password.");
    EXPECT_EQ(window.passwordPrompts[0].maxChars, 8u);
    EXPECT_FALSE(window.LogContains("K7-service"));
}

TEST(OtpAccessCode, ShippedSettingsOpenWithTheDocumentedSampleCode) {
    CIniFile settings(std::string(test::BinDir()) + "/DEV/setting.ini");
    const std::string hash = settings.GetString("SET", kServiceAccessKey, "");
    // Checks the access-code hash in the settings file shipped in the binary folder. An empty hash
    // or a string that is not a hash never matches.
    EXPECT_TRUE(ServiceAccessCodeMatches(hash, "QKSERV01"));
    EXPECT_FALSE(ServiceAccessCodeMatches(hash, "QKSERV02"));
    EXPECT_FALSE(ServiceAccessCodeMatches("", ""));
    EXPECT_FALSE(ServiceAccessCodeMatches("not a hash", "QKSERV01"));
}

}  // namespace
}  // namespace qk
