// The MTP settings sheet without its window: serial number, interface choices, chip password
// and the copy of the configuration table into the option words at OK.
#include "otp/mtp_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "burner/burner.h"
#include "flash/flash_fixture.h"
#include "formats/ini_file.h"
#include "otp/otp_description.h"

namespace qk {
namespace {

// A 14-bit MTP with a 4-digit chip password in option word 0x200A, an option item on 0x2000,
// an 8-byte serial number and a configuration table whose first row checks words 0 and 1.
const char* kDescription = R"([General]
SingleLine=1
HandBaudrate=1
[ROM]
BitWidth=14
Size=0x800
[SC]
arr=0x200A
length=4
[SN]
Len=8
Arr=2
[CheckConfiguration]
optionConfiguration0=0x03
[OTPOption]
OptionWords=3
OptAddr0=0x2000
OptInitVal0=0x3FF0
OptItems0=1
OptAddr1=0x2001
OptInitVal1=0x3FFF
OptAddr2=0x2002
OptInitVal2=0x0123
[OTPOption0_Item0]
Name=Oscillator
ItemType=0
BitStart=0
BitEnd=1
ItemCount=2
Item0_Name=IRC
Item0_Val=0
Item1_Name=Crystal
Item1_Val=1
[Package]
Item0_Name=SOP8
)";

// Bench builds everything the sheet needs without a window: the sheet facts, the parsed
// description, the chip params and the images. Open puts a new sheet over them and Ok runs Accept
// on it, so each test sets the sheet's fields between Open and Ok and then checks what Accept
// wrote into the images, params or profile.
struct Bench {
    // extraKeys goes in front of kDescription, and the eight-digit password case shows its keys
    // are used in place of the same keys in kDescription (length=8 there beats length=4 here).
    explicit Bench(const std::string& extraKeys = "", const std::string& kind = "WR",
                   int32_t burnMode = kModeRnD) {
        facts.burnMode = burnMode;
        facts.deviceKind = kind;
        // Language 2052 selects the messages that the tests compare against.
        facts.langId = 2052;
        ini.OpenText(extraKeys + kDescription);
        // params is marked MTP before LoadOtpDescription reads the description into it.
        params.isMtp = true;
        OtpDescriptionLimits limits;
        LoadOtpDescription(ini, "ZA900", true, params, images, limits);
        // After loading, every code word is set to 0x3FFF so each test starts from one known
        // program; tests that need zero words at the rolling-code address clear them afterwards.
        for (size_t n = 0; n < images.CodeWords(); ++n) images.SetWord(n, 0x3FFF);
    }

    CMtpSettingsSheet& Open() {
        // Each Open replaces the earlier sheet, so a second Open shows what the previous Ok
        // stored; the burn and chip page tests rely on this to check values on reopening.
        sheet = std::make_unique<CMtpSettingsSheet>(images, params, facts, ini, &profile);
        // The sheet's clock is pinned to 99 so nothing it stores depends on the real time.
        sheet->now = [] { return 99u; };
        return *sheet;
    }

    bool Ok() {
        // The callback answers true to every question Accept asks; when Accept refuses, its
        // message text lands in message.
        return sheet->Accept([](const std::string&, const std::string&) { return true; }, message);
    }

    OtpImages images;
    OtpChipParams params;
    OtpSheetFacts facts;
    CIniFile ini;
    test::MemoryProfile profile;
    std::unique_ptr<CMtpSettingsSheet> sheet;
    std::string message;
};

TEST(MtpAdvancedPage, StepIsStoredAsMagnitudeAndSignWithinItsRange) {
    const struct {
        const char* step;
        bool enable;
        const char* message;  // null: accepted
        uint16_t magnitude;
        uint8_t negative;
    } cases[] = {
        {"-1", true, nullptr, 1, 1},
        {"65535", true, nullptr, 0xFFFF, 0},
        {"-65535", true, nullptr, 0xFFFF, 1},
        {"65536", true, "请确保步长在范围 -65535 ~ 65535内", 0, 0},
        {"x1", true, "请确保步长在范围 -65535 ~ 65535内", 0, 0},
        {"0", true, "步长不能为0", 0, 0},
        {"0", false, nullptr, 0, 0},
    };
    // A step must lie in -65535 to 65535 and may not be 0 or non-numeric while the rolling code is
    // enabled; a disabled sheet accepts a step of 0.
    for (const auto& c : cases) {
        Bench b;
        // Words 0x100 to 0x103 are cleared because the rolling code at start address 0100 is
        // refused unless they are zero, as the next test shows.
        for (size_t w = 0x100; w < 0x104; ++w) b.images.SetWord(w, 0);
        CMtpSettingsSheet& s = b.Open();
        s.advanced.enable = c.enable;
        s.advanced.step = c.step;
        // "0100" and "100" in the next test both name address 0x100: a leading zero is allowed.
        s.advanced.startAddress = "0100";
        const bool accepted = b.Ok();
        EXPECT_EQ(accepted, c.message == nullptr) << c.step;
        if (c.message != nullptr) {
            EXPECT_EQ(b.message, c.message) << c.step;
            continue;
        }
        // The magnitude is stored low byte first in RolCode bytes 9 and 10 and the sign in byte
        // 12; for example "-65535" gives 0xFF, 0xFF and 1, and "-1" gives 1, 0 and 1.
        EXPECT_EQ(b.images.RolCode[9] | b.images.RolCode[10] << 8, c.magnitude) << c.step;
        EXPECT_EQ(b.images.RolCode[12], c.negative) << c.step;
        // Flags bit 0x20 follows the enable switch, so the disabled case with step 0 leaves it
        // clear.
        EXPECT_EQ(b.images.Flags() & 0x20, c.enable ? 0x20 : 0) << c.step;
    }
}

TEST(MtpAdvancedPage, SerialNumberNeedsZeroCodeWordsAtItsStartAddress) {
    const struct {
        const char* name;
        uint16_t word;  // the value of code word 0x0102
        bool accepted;
    } cases[] = {
        {"all four words zero", 0x0000, true},
        {"a 14-bit word with only high bits", 0x3F00, true},
        {"a non-zero low byte", 0x0001, false},
    };
    for (const auto& c : cases) {
        Bench b;
        for (size_t w = 0x100; w < 0x104; ++w) b.images.SetWord(w, 0);
        // Word 0x0102 is the only word changed; 0x3F00 is still accepted, which shows that only
        // the low byte of each of the four words is checked.
        b.images.SetWord(0x102, c.word);
        CMtpSettingsSheet& s = b.Open();
        s.advanced.enable = true;
        s.advanced.step = "1";
        s.advanced.startAddress = "100";
        // Sixteen hex digits give the 8 serial bytes that Len=8 in [SN] asks for.
        s.advanced.serial = "0102030405060708";
        EXPECT_EQ(b.Ok(), c.accepted) << c.name;
        // The start address goes into mtpParam bytes 4 and 5 even when Ok is refused.
        EXPECT_EQ(b.images.mtpParam[4], 0x01) << c.name;  // high byte first
        EXPECT_EQ(b.images.mtpParam[5], 0x00) << c.name;
        if (c.accepted) {
            EXPECT_EQ(b.images.Flags() & 0x20, 0x20) << c.name;
            // RolCode begins with the serial length 8 and then the serial bytes 01 to 08 in the
            // order typed.
            EXPECT_EQ(std::vector<uint8_t>(b.images.RolCode.begin(), b.images.RolCode.begin() + 9),
                      (std::vector<uint8_t>{8, 1, 2, 3, 4, 5, 6, 7, 8}));
        } else {
            EXPECT_EQ(b.message, "滚码设置失败，请检查地址0x0100、0x0101、0x0102、0x0103");
            EXPECT_EQ(b.images.Flags() & 0x20, 0) << c.name;
            // On refusal the sheet names all four words in its message and also switches the
            // rolling code off, which clears the flag bit.
            EXPECT_FALSE(s.advanced.enable) << c.name;
        }
    }
}

TEST(MtpBurnPage, InterfaceChoicesComeFromByte15AndTheSendField) {
    Bench b;
    // With 0x21 the sheet opens with wire index 1 and baud index 2; after choosing wire 0 and baud
    // 1, Ok writes 0x10, so the low nibble holds the wire choice and the high nibble the baud
    // choice.
    b.images.mtpParam[15] = 0x21;
    b.images.mtpParam[11] = 0x5A;
    CMtpSettingsSheet& s = b.Open();
    EXPECT_TRUE(s.burn.wireShown);
    EXPECT_TRUE(s.burn.baudShown);
    EXPECT_TRUE(s.burn.sendShown);
    // The receive field stays hidden because this description has no DualBaudrate key.
    EXPECT_FALSE(s.burn.receiveShown);
    EXPECT_EQ(s.burn.wireIndex, 1);
    EXPECT_EQ(s.burn.baudIndex, 2);
    EXPECT_EQ(s.burn.sendText, "5A");
    s.burn.wireIndex = 0;
    s.burn.baudIndex = 1;
    // "1FF" is too wide for byte 11, and it is stored as 255.
    s.burn.sendText = "1FF";
    ASSERT_TRUE(b.Ok()) << b.message;
    EXPECT_EQ(b.images.mtpParam[15], 0x10);
    EXPECT_EQ(b.images.mtpParam[11], 255);

    // For 0x35, wire nibble 5 and baud nibble 3 name no list entry, so both indexes fall back to
    // 0.
    b.images.mtpParam[15] = 0x35;  // neither nibble names an entry
    CMtpSettingsSheet& again = b.Open();
    EXPECT_EQ(again.burn.wireIndex, 0);
    EXPECT_EQ(again.burn.baudIndex, 0);
}

TEST(MtpBurnPage, DualBaudrateWritesThreeBytesOfTheExternalFlashBlock) {
    // DualBaudrate widens both fields to six hex digits: send covers externFlash bytes 0 to 2 and
    // receive covers bytes 4 to 6.
    Bench b("[General]\nDualBaudrate=1\nExternFlash=1\n");
    b.images.externFlash[0] = 0xAB;
    b.images.externFlash[5] = 0xCD;
    CMtpSettingsSheet& s = b.Open();
    ASSERT_TRUE(s.burn.receiveShown);
    EXPECT_EQ(s.burn.sendDigits, 6);
    EXPECT_EQ(s.burn.sendText, "AB0000");
    EXPECT_EQ(s.burn.receiveText, "00CD00");
    s.burn.sendText = "123456";
    // "C0FF" has only four digits, so it fills bytes 4 and 5 and leaves byte 6 at 0; bytes 3 and 7
    // are never written.
    s.burn.receiveText = "C0FF";
    ASSERT_TRUE(b.Ok()) << b.message;
    EXPECT_EQ(std::vector<uint8_t>(b.images.externFlash.begin(), b.images.externFlash.begin() + 8),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0, 0xC0, 0xFF, 0, 0}));
}

TEST(MtpBurnPage, RunAfterDownloadReachesTheProfileOnlyFromTheProbe) {
    // Only an EMUL device shows the run-after-download choice, and only a WR device shows the
    // auto-offline step; a WR sheet leaves the preset profile value 0 untouched even though the
    // switch was set.
    for (const char* kind : {"WR", "EMUL"}) {
        Bench b("", kind);
        b.profile.SetInt("Settings", "emulatorRunAfterProgram", 0);
        CMtpSettingsSheet& s = b.Open();
        EXPECT_EQ(s.burn.runShown, std::string(kind) == "EMUL");
        EXPECT_EQ(s.burn.steps.autoOfflineShown, std::string(kind) == "WR");
        s.burn.runAfterDownload = true;
        ASSERT_TRUE(b.Ok()) << b.message;
        EXPECT_EQ(b.profile.GetInt("Settings", "emulatorRunAfterProgram", -1),
                  std::string(kind) == "EMUL" ? 1 : 0)
            << kind;
    }
}

TEST(MtpChipPage, FourDigitPasswordsStayWithin1FFFAndEightDigitOnesAreFree) {
    const struct {
        const char* name;
        const char* extra;
        const char* oldPassword;
        const char* newPassword;
        const char* message;  // null: accepted
    } cases[] = {
        {"new 0x2000", "", "0000", "2000", "请确保新密码在范围 0 ~ 1FFF内"},
        {"new 0x1FFF", "", "0000", "1FFF", nullptr},
        {"old 0x2000", "", "2000", "0000", "请确保旧密码在范围 0 ~ 1FFF内"},
        {"not hexadecimal", "", "0000", "12G4", "格式错误，请输入十六进制"},
        {"eight digits", "[SC]\narr=0x200A\narr2=0x200B\nlength=8\n", "FFFFFFFF", "ABCD2000",
         nullptr},
    };
    // A four-digit old or new password must stay at or below 0x1FFF and must be hexadecimal; with
    // eight digits the range check is dropped, so FFFFFFFF is accepted as the old password.
    for (const auto& c : cases) {
        Bench b(c.extra);
        CMtpSettingsSheet& s = b.Open();
        ASSERT_TRUE(s.chipPage.passwordShown) << c.name;
        // The password field width follows the [SC] length: 4 without extra keys and 8 with them.
        EXPECT_EQ(s.chipPage.newPassword.size(), std::string(c.extra).empty() ? 4u : 8u);
        s.chipPage.oldPassword = c.oldPassword;
        s.chipPage.newPassword = c.newPassword;
        EXPECT_EQ(b.Ok(), c.message == nullptr) << c.name;
        if (c.message != nullptr) {
            EXPECT_EQ(b.message, c.message) << c.name;
        }
    }

    Bench b("[SC]\narr=0x200A\narr2=0x200B\nlength=8\n");
    CMtpSettingsSheet& s = b.Open();
    // The note about the 0 to 1FFF range is hidden for eight-digit passwords.
    EXPECT_FALSE(s.chipPage.rangeNoteShown);
    s.chipPage.oldPassword = "12345678";
    s.chipPage.newPassword = "ABCD2000";
    ASSERT_TRUE(b.Ok()) << b.message;
    // The old password 12345678 is split into halves, each stored low byte first: 0x1234 in
    // mtpParam bytes 2 and 3 and 0x5678 in bytes 13 and 14.
    EXPECT_EQ(std::vector<uint8_t>(b.images.mtpParam.begin() + 2, b.images.mtpParam.begin() + 4),
              (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_EQ(std::vector<uint8_t>(b.images.mtpParam.begin() + 13, b.images.mtpParam.begin() + 15),
              (std::vector<uint8_t>{0x78, 0x56}));
    // The new password goes into the password words the description names (0x200A, 0x200B).
    EXPECT_EQ(b.images.Option(10), 0xABCD);
    EXPECT_EQ(b.images.Option(11), 0x2000);
    // Reopening the sheet reads both passwords back from where Ok stored them.
    EXPECT_EQ(b.Open().chipPage.newPassword, "ABCD2000");
    EXPECT_EQ(b.sheet->chipPage.oldPassword, "12345678");
}

TEST(MtpChipPage, PasswordDisplayIsOffInProductionMode) {
    for (const int32_t mode : {kModeProduction, kModeRnD}) {
        Bench b("", "WR", mode);
        // Production mode turns off the password display; R&D mode leaves it on.
        EXPECT_EQ(b.Open().chipPage.displayEnabled, mode != kModeProduction);
    }
}

TEST(MtpSheet, OkCopiesTheCheckedTableWordsIntoTheOptionWords) {
    Bench b;
    // Word 2 is not checked in row 0's bitmap (0x03): it keeps its option value.
    otple::Put16(&b.images.configTable[4], 0x0777);
    // configTable byte 22 is copied into HEAD byte 38 at Ok.
    b.images.configTable[22] = 0x5C;
    CMtpSettingsSheet& s = b.Open();
    ASSERT_EQ(s.chipPage.options.rows.size(), 1u);
    // Choosing entry 1 (Crystal, value 1 in bits 0 to 1 of option 0) turns 0x3FF0 into 0x3FF1,
    // both in table word 0 and in option 0.
    s.chipPage.options.rows[0].selected = 1;
    ASSERT_TRUE(b.Ok()) << b.message;
    EXPECT_EQ(otple::Get16(&b.images.configTable[0]), 0x3FF1);
    EXPECT_EQ(b.images.Option(0), 0x3FF1);
    EXPECT_EQ(b.images.Option(1), 0x3FFF);
    EXPECT_EQ(b.images.Option(2), 0x0123);
    EXPECT_EQ(b.images.HEAD[38], 0x5C);
    EXPECT_EQ(s.Caption(), "MTP 芯片烧录设置");
    EXPECT_EQ(s.Family(), kFamilyMtp);
}

}  // namespace
}  // namespace qk
