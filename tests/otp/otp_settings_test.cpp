// The OTP settings sheet without its window: what each page shows when the sheet opens, what OK
// writes into the blocks, and what a refusing page leaves behind.
#include "otp/otp_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "burner/burner.h"
#include "formats/ini_file.h"
#include "otp/otp_description.h"
#include "otp/otp_project.h"

namespace qk {
namespace {

// Word 0x2000: a two-bit oscillator field, a set of two single bits, the reset-time field and two
// calibration items; word 0x2001: bits 4-7 follow the complement of word 0 bits 8-11.
const char* kDescription = R"([ROM]
BitWidth=14
Size=0x100
[OTPOption]
OptionWords=2
OptAddr0=0x2000
OptInitVal0=0x3AF0
OptItems0=5
OptAddr1=0x2001
OptInitVal1=0x0F00
OptItems1=2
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
[OTPOption0_Item1]
Name=WDT
ItemType=1
BitCount=2
Bit0=4
Bit1=6
ItemCount=2
Item0_Name=Off
Item0_Val=0
Item1_Name=On
Item1_Val=0x50
[OTPOption0_Item2]
Name=复位时间选择
ItemType=0
BitStart=2
BitEnd=3
ItemCount=2
Item0_Name=Short
Item0_Val=0
Item1_Name=Long
Item1_Val=4
[OTPOption0_Item3]
Name=IRC校准
ItemType=3
CalibreVoltage=1
[OTPOption0_Item4]
Name=3.3M校准
ItemType=3
CalibreEnable=1
[OTPOption1_Item0]
ItemType=2
BitEnd=4
Item0_ReverseBitStart=8
Item0_ReverseBitEnd=11
Item0_Val=0
[OTPOption1_Item1]
ItemType=0
BitStart=12
BitEnd=13
ItemCount=1
Item0_Name=Any
Item0_Val=0
[Package]
OpenShortPINS=0xFF
Item0_Name=SOP8
Item0_Val0=1
Item0_Val1=2
Item0_Val2=3
Item0_Val3=4
Item0_Val4=5
Item0_Val5=6
Item0_Val6=7
Item0_Val7=8
Item1_Name=DIP8
Item1_Val0=8
Item1_Val1=7
Item1_Val2=6
Item1_Val3=5
Item1_Val4=4
Item1_Val5=3
Item1_Val6=2
Item1_Val7=1
)";

// Fixed clock value that every sheet reports through its `now` hook, so the stamp an accepted burn
// limit writes can be compared exactly.
constexpr uint32_t kNow = 0x11223344;

// Fixture holding the description, the images it loads and the facts a sheet is built from. The
// constructor must run before Open, and Open before Ok, because Ok goes through `sheet`. Each Open
// builds a fresh sheet over the same images, so a second Open shows what the previous OK stored.
struct Bench {
    explicit Bench(int32_t burnMode = kModeRnD, const std::string& kind = "WR") {
        facts.burnMode = burnMode;
        facts.deviceKind = kind;
        facts.langId = 1033;
        ini.OpenText(kDescription);
        OtpDescriptionLimits limits;
        // Fills `params` and `images` from the description text; the limits it reports are not
        // used by these tests.
        LoadOtpDescription(ini, "ZO900", true, params, images, limits);
    }

    // Replacing the unique_ptr destroys the previous sheet, so a reference returned by an earlier
    // Open must not be used after the next one.
    COtpSettingsSheet& Open() {
        sheet = std::make_unique<COtpSettingsSheet>(images, facts, ini);
        // Set right after construction so that OK writes kNow instead of the real time.
        sheet->now = [] { return kNow; };
        return *sheet;
    }

    // OK with the unprotected-UID question answered by `answer`.
    bool Ok(bool answer = true) {
        // The question callback records each question's text, ignores its second argument and
        // returns `answer`; Accept leaves any refusal text in `message`.
        return sheet->Accept(
            [this, answer](const std::string& text, const std::string&) {
                // Questions pile up over every Ok call on the same bench.
                questions.push_back(text);
                return answer;
            },
            message);
    }

    OtpImages images;
    OtpChipParams params;
    OtpSheetFacts facts;
    CIniFile ini;
    std::unique_ptr<COtpSettingsSheet> sheet;
    std::string message;
    std::vector<std::string> questions;
};

// Returns the first row whose label matches exactly; the throw makes a missing label fail the test
// instead of yielding a bad reference.
OtpOptionRow& Row(COtpSettingsSheet& s, const std::string& label) {
    for (OtpOptionRow& r : s.chip.rows) {
        if (r.label == label) return r;
    }
    throw std::runtime_error("no row " + label);
}

// Four rows: the three choice items of word 0 and the unnamed choice item of word 1, shown as
// "未定义". The calibration items and the complement item of word 1 make no row.
TEST(OtpChipPage, RowsSelectTheWordsChoicesAndOkWritesThemBackWithTheDerivedBits) {
    Bench b;
    COtpSettingsSheet& s = b.Open();
    ASSERT_EQ(s.chip.rows.size(), 4u);
    EXPECT_EQ(Row(s, "Oscillator").selected, 0);
    // 0x3AF0 & 0x50 == 0x50, which matches WDT's "On" value.
    EXPECT_EQ(Row(s, "WDT").selected, 1);  // 0x3AF0 has bits 4 and 6 set
    EXPECT_EQ(s.chip.rows[3].label, "未定义");
    EXPECT_EQ(s.chip.packages.size(), 2u);
    EXPECT_EQ(s.chip.package, 0);
    EXPECT_FALSE(s.chip.unknownPackage);

    Row(s, "Oscillator").selected = 1;
    Row(s, "WDT").selected = 0;
    s.chip.package = 1;
    ASSERT_TRUE(b.Ok()) << b.message;
    // From 0x3AF0: Crystal sets bits 0-1 to 1, giving 0x3AF1; Off clears bits 4 and 6 (0xF0 &
    // ~0x50 = 0xA0), giving 0x3AA1. The reset-time bits stay 0.
    EXPECT_EQ(b.images.Option(0), 0x3AA1);
    // Word 0 bits 8-11 are 1010: word 1 bits 4-7 become 0101.
    EXPECT_EQ(b.images.Option(1), 0x0F50);
    // Bytes from index 2 onward must be DIP8's pin list in order; the first two bytes are left out
    // of the comparison.
    EXPECT_EQ(std::vector<uint8_t>(b.images.OpenShort.begin() + 2, b.images.OpenShort.end()),
              (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

// The reset-time field is bits 2-3. 0x3AF4 sets bit 2 (its "Long" value, 4), and 0x3AF8 sets bit
// 3, a value none of its choices has.
TEST(OtpChipPage, ResetTimeRowIsEnabledOnlyWhileItsBitsAreZero) {
    const struct {
        uint16_t word;
        bool enabled;
    } cases[] = {{0x3AF0, true}, {0x3AF4, false}, {0x3AF8, false}};
    for (const auto& c : cases) {
        Bench b;
        // Must happen before Open, because the sheet reads the word when it is built.
        b.images.SetOption(0, c.word);
        EXPECT_EQ(Row(b.Open(), "复位时间选择").enabled, c.enabled) << std::hex << c.word;
    }
}

// Pins 0x22, 0x23, ... match neither package's list, so the sheet appends a third entry for the
// file's own pins, selects it, and OK writes those pins back unchanged.
TEST(OtpChipPage, UnknownPackageWarnsAndOffersTheFilesOwnPins) {
    Bench b;
    // Starting at 2 keeps the first two bytes as loaded, since package matching is about the pin
    // bytes that follow them.
    for (size_t i = 2; i < kOpenShortSize; ++i)
        b.images.OpenShort[i] = static_cast<uint8_t>(0x20 + i);
    const auto pins = b.images.OpenShort;
    COtpSettingsSheet& s = b.Open();
    EXPECT_TRUE(s.chip.unknownPackage);
    ASSERT_EQ(s.chip.packages.size(), 3u);
    EXPECT_EQ(s.chip.packages.back().name, "文件中的封装");
    EXPECT_EQ(s.chip.package, 2);
    ASSERT_TRUE(b.Ok()) << b.message;
    EXPECT_EQ(b.images.OpenShort, pins);
}

// Only the first `length` address fields are compared, and only while rolling code is enabled. The
// refusal names both fields and the address with a 0x prefix.
TEST(OtpAdvancedPage, DuplicateEnabledAddressesAreRefusedNamingBothFields) {
    const struct {
        const char* name;
        bool enable;
        int length;
        const char* second;
        bool accepted;
    } cases[] = {
        {"length 2, both 0100", true, 2, "0100", false},
        {"second field beyond the length", true, 1, "0100", true},
        {"rolling code off", false, 2, "0100", true},
        {"different addresses", true, 2, "0101", true},
    };
    for (const auto& c : cases) {
        Bench b;
        COtpSettingsSheet& s = b.Open();
        s.advanced.enable = c.enable;
        s.advanced.length = c.length;
        // Four address fields; the empty ones lie beyond every length used here.
        s.advanced.addresses = {"0100", c.second, "", ""};
        EXPECT_EQ(b.Ok(), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(b.message, "滚码地址0和滚码地址1相同，都是0x0100！") << c.name;
        }
    }
}

// The 0x80 bit of RolCode[0] survives OK, and flag 0x20 marks the block as present. Disabling
// clears the flag, and the next project build leaves the block out.
TEST(OtpAdvancedPage, RollingCodeIsWrittenAtOkAndSavedOnlyWhileEnabled) {
    Bench b;
    b.images.RolCode[0] = 0x80;  // a flag the page keeps
    COtpSettingsSheet& s = b.Open();
    EXPECT_FALSE(s.advanced.enable);
    s.advanced.enable = true;
    s.advanced.length = 2;
    s.advanced.retlw = true;
    s.advanced.span = "03";
    s.advanced.addresses = {"0010", "0011", "", ""};
    s.advanced.literals = {"AA", "55", "", ""};
    ASSERT_TRUE(b.Ok()) << b.message;
    EXPECT_EQ(b.images.Flags() & 0x20, 0x20);
    const std::vector<uint8_t> block(b.images.RolCode.begin(), b.images.RolCode.begin() + 10);
    // Expected layout: byte 0 keeps 0x80 and gains its low bit; then each literal followed by
    // 0x01; then each address low byte first; then the span byte. That is 1 + 2·2 + 2·2 + 1 = 10
    // bytes.
    EXPECT_EQ(block,
              (std::vector<uint8_t>{0x81, 0xAA, 0x01, 0x55, 0x01, 0x10, 0x00, 0x11, 0x00, 0x03}));
    // Project size with the block, for comparison once rolling code is turned off.
    const size_t withBlock = BuildOtpProject(b.images, b.params).size();

    // The reopened page rebuilds its fields from the block and flag just written.
    COtpSettingsSheet& again = b.Open();
    EXPECT_TRUE(again.advanced.enable);
    EXPECT_EQ(again.advanced.addresses[1], "0011");
    EXPECT_EQ(again.advanced.literals[0], "AA");
    again.advanced.enable = false;
    ASSERT_TRUE(b.Ok()) << b.message;
    EXPECT_EQ(b.images.Flags() & 0x20, 0);
    // The block of two words takes 4 x 1 + 6 bytes of the project.
    EXPECT_EQ(BuildOtpProject(b.images, b.params).size(), withBlock - 10);
}

// Calibration row 0 comes from the IRC item and is three-volt because of CalibreVoltage=1. Row 1
// comes from the 3.3M item. Row 2 stays hidden because word 0 has only two calibration items. Only
// service mode enables the IRC row.
TEST(OtpAdvancedPage, CalibrationRowsFollowTheItemsAndIrcNeedsServiceMode) {
    for (const int32_t mode : {kModeRnD, kModeService}) {
        Bench b(mode);
        COtpSettingsSheet& s = b.Open();
        const auto& rows = s.advanced.calibration;
        ASSERT_TRUE(rows[0].shown);
        EXPECT_EQ(rows[0].name, "IRC校准");
        EXPECT_EQ(rows[0].enabled, mode == kModeService);
        EXPECT_TRUE(rows[0].threeVolt);
        ASSERT_TRUE(rows[1].shown);
        EXPECT_TRUE(rows[1].enabled);
        EXPECT_FALSE(rows[2].shown);
        s.advanced.calibration[1].checked = false;
        s.advanced.calibration[1].threeVolt = true;
        ASSERT_TRUE(b.Ok());
        // Unchecking row 1 clears 0x02 in CaliBrate[1]; with both rows three-volt, the two low
        // bits of CaliBrate[3] are set.
        EXPECT_EQ(b.images.CaliBrate[1] & 0x02, 0);
        EXPECT_EQ(b.images.CaliBrate[3] & 0x03, 0x03);
    }
}

// Boxes are read from the flags loaded into HEAD[0]. The auto-offline box is shown only for "WR",
// yet its value is written for both kinds.
TEST(OtpBurnPage, BoxesFollowFlagsAndTheOfflineBoxIsHiddenOnTheProbe) {
    for (const char* kind : {"WR", "EMUL"}) {
        Bench b(kModeRnD, kind);
        b.images.HEAD[0] = 0xC3;
        COtpSettingsSheet& s = b.Open();
        EXPECT_TRUE(s.burn.program);
        EXPECT_TRUE(s.burn.calibration);
        EXPECT_FALSE(s.burn.blank);
        EXPECT_EQ(s.burn.autoOfflineShown, std::string(kind) == "WR");
        s.burn.blank = true;
        s.burn.calibration = false;
        s.burn.autoOffline = true;
        ASSERT_TRUE(b.Ok());
        // 0xC3 − 0x01 (calibration off) + 0x04 (blank on) + 0x10 (auto offline on) = 0xD6.
        EXPECT_EQ(b.images.Flags(), 0xC3 - 0x01 + 0x04 + 0x10) << kind;
    }
}

// A refusal must leave the stamp, the program limit and the UID list as they were. The UID takes
// 24 hex digits, with spaces allowed between groups. The burn limit must fit in 32 bits, the
// download limit in a byte, and the password is either empty or exactly 8 hex digits.
TEST(OtpLimitPage, RowsLimitsAndPasswordAreCheckedBeforeAnythingIsStored) {
    const struct {
        const char* name;
        const char* password;
        const char* burnLimit;
        const char* downloadLimit;
        const char* uid;
        const char* message;  // null: accepted
    } cases[] = {
        {"UID in groups with spaces", "1A2B3C4D", "5", "3", "00 11 22 33 44 55 66 77 88 99 AA BB ",
         nullptr},
        {"UID of four digits", "1A2B3C4D", "5", "3", "1234", "The format of U_ID is not correct"},
        {"UID with a letter that is no digit", "1A2B3C4D", "5", "3", "00112233445566778899AABG",
         "The format of U_ID is not correct"},
        {"burn limit beyond 32 bits", "", "4294967296", "0", "",
         "Enter an integer between 0 and 4294967295."},
        {"largest burn limit", "", "4294967295", "0", "", nullptr},
        {"download limit 256", "", "0", "256", "", "Enter an integer between 0 and 255."},
        {"short password", "12AB", "0", "0", "",
         "The password of the burning file takes 8 hexadecimal digits."},
    };
    for (const auto& c : cases) {
        Bench b;
        // A non-zero stamp makes an unwanted overwrite visible.
        b.images.stamp = 77;
        COtpSettingsSheet& s = b.Open();
        s.limit.password = c.password;
        s.limit.burnLimit = c.burnLimit;
        s.limit.downloadLimit = c.downloadLimit;
        s.limit.uidRows[0] = c.uid;
        const bool accepted = b.Ok();
        EXPECT_EQ(accepted, c.message == nullptr) << c.name;
        if (c.message != nullptr) {
            EXPECT_EQ(b.message, c.message) << c.name;
            EXPECT_EQ(b.images.stamp, 77u) << c.name;
            EXPECT_EQ(b.images.ProgramLimit(), 0u) << c.name;
            EXPECT_TRUE(b.images.WR_ID.empty()) << c.name;
        }
    }
    Bench b;
    COtpSettingsSheet& s = b.Open();
    s.limit.password = "1A2B3C4D";
    s.limit.burnLimit = "5";
    s.limit.downloadLimit = "3";
    // A UID typed in row 4 is stored as the first and only WR_ID entry. A password is set, so no
    // question is asked.
    s.limit.uidRows[4] = "00 11 22 33 44 55 66 77 88 99 AA BB";
    ASSERT_TRUE(b.Ok()) << b.message;
    EXPECT_EQ(b.images.filePassword, (std::array<uint8_t, 4>{0x1A, 0x2B, 0x3C, 0x4D}));
    EXPECT_EQ(b.images.ProgramLimit(), 5u);
    EXPECT_EQ(b.images.downloadLimit, 3);
    EXPECT_EQ(b.images.stamp, kNow);
    ASSERT_EQ(b.images.WR_ID.size(), 1u);
    EXPECT_EQ(b.images.WR_ID[0][11], 0xBB);
    EXPECT_TRUE(b.questions.empty());

    COtpSettingsSheet& again = b.Open();
    EXPECT_EQ(again.limit.password, "1A2B3C4D");
    // Reopening compacts stored UIDs to the first rows, written as two-digit groups each followed
    // by a space, out of 100 rows.
    EXPECT_EQ(again.limit.uidRows[0], "00 11 22 33 44 55 66 77 88 99 AA BB ");
    EXPECT_EQ(again.limit.uidRows.size(), 100u);
}

// A burn limit of 0 writes no stamp and adds nothing to the project. Any other limit writes kNow
// and adds 10 bytes.
TEST(OtpLimitPage, BurnLimitZeroKeepsTheStampAndTheProjectPlain) {
    Bench b;
    b.images.stamp = 77;
    const size_t plain = BuildOtpProject(b.images, b.params).size();
    COtpSettingsSheet& s = b.Open();
    s.limit.burnLimit = "0";
    ASSERT_TRUE(b.Ok()) << b.message;
    EXPECT_EQ(b.images.stamp, 77u);
    EXPECT_EQ(BuildOtpProject(b.images, b.params).size(), plain);

    b.Open().limit.burnLimit = "9";
    ASSERT_TRUE(b.Ok()) << b.message;
    EXPECT_EQ(b.images.stamp, kNow);
    // stamp, password, UID count, download limit.
    EXPECT_EQ(BuildOtpProject(b.images, b.params).size(), plain + 4 + 4 + 1 + 1);
}

// With a UID but no password, OK asks once. A "no" refuses with an empty message and stores
// neither the UID nor the burn limit; a "yes" stores both.
TEST(OtpLimitPage, UidWithoutPasswordAsksAndCancelStoresNothing) {
    for (const bool answer : {false, true}) {
        Bench b;
        COtpSettingsSheet& s = b.Open();
        s.limit.burnLimit = "5";
        s.limit.uidRows[0] = "00112233445566778899AABB";
        EXPECT_EQ(b.Ok(answer), answer);
        ASSERT_EQ(b.questions.size(), 1u);
        EXPECT_EQ(b.questions[0],
                  "U_ID has been set but no password: other users can change the U_ID at will. "
                  "Please confirm.");
        EXPECT_TRUE(b.message.empty());
        EXPECT_EQ(b.images.WR_ID.size(), answer ? 1u : 0u);
        EXPECT_EQ(b.images.ProgramLimit(), answer ? 5u : 0u);
    }
}

// Pages are written in turn, so the burn and chip pages already hold their changes when the
// restriction page refuses the four-digit UID.
TEST(OtpSheet, RefusingRestrictionPageKeepsEarlierPagesButNotTheRollingCode) {
    Bench b;
    COtpSettingsSheet& s = b.Open();
    s.advanced.enable = true;
    s.burn.blank = true;
    Row(s, "Oscillator").selected = 1;
    s.limit.uidRows[0] = "1234";
    EXPECT_FALSE(b.Ok());
    EXPECT_NE(b.images.Flags() & 0x04, 0);  // the burn page wrote
    EXPECT_EQ(b.images.Option(0) & 3, 1);   // the chip page wrote
    EXPECT_EQ(b.images.Flags() & 0x20, 0);  // the rolling code waits for all four
}

// Language id 2052 selects the Chinese caption and tab names, in the order advanced, burn, chip,
// restriction.
TEST(OtpSheet, CaptionAndTabsFollowTheLanguage) {
    Bench b;
    b.facts.langId = 2052;
    COtpSettingsSheet& s = b.Open();
    EXPECT_EQ(s.Caption(), "OTP 芯片烧录设置");
    EXPECT_EQ(s.TabCaptions(),
              (std::vector<std::string>{"高级设置", "烧录设置", "芯片设置", "烧录限制"}));
    EXPECT_EQ(s.Family(), kFamilyOtp);
}

// The record round-trips its options, pin bytes, blank value and description path; option words
// are encoded low byte first, so 0x3AF0 starts F0 3A.
TEST(OtpServiceRecord, RoundTripsAndRefusesAShortRecord) {
    OtpServiceRecord record;
    record.options[0] = 0x3AF0;
    record.options[15] = 0x1234;
    record.openShort[9] = 7;
    record.blank = 0x3FFF;
    record.descriptionPath = "/dev/OTP/CH_DEV/ZO101.dev";
    const std::vector<uint8_t> bytes = EncodeOtpServiceRecord(record);
    EXPECT_EQ(bytes[0], 0xF0);
    EXPECT_EQ(bytes[1], 0x3A);
    OtpServiceRecord back;
    ASSERT_TRUE(DecodeOtpServiceRecord(bytes, back));
    EXPECT_EQ(back.options, record.options);
    EXPECT_EQ(back.openShort, record.openShort);
    EXPECT_EQ(back.blank, 0x3FFF);
    EXPECT_EQ(back.descriptionPath, record.descriptionPath);
    // A 43-byte prefix of a valid record is refused.
    EXPECT_FALSE(DecodeOtpServiceRecord(std::span(bytes).first(43), back));
}

}  // namespace
}  // namespace qk
