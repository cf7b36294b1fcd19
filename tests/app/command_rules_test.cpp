/*
 * Table tests of the rule functions in command_rules. The rules decide which operations and menu
 * items are enabled for each family, burn mode and device kind. They also route open and save
 * paths by file suffix and plan a burn-mode change. Further cases cover when the auto reload fires
 * and how many bytes one display line holds. Each table loops over plain value cases under
 * SCOPED_TRACE, so a failure names its case. Only the write-time test touches real files, in a
 * TempFolder.
 */
#include "app/command_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/strings.h"
#include "app_test_util.h"

namespace qk {
namespace {

// One expected outcome of EnableOperationsRule. A read of nullopt means the rule leaves the Read
// button as it is.
struct EnableCase {
    bool enable;
    uint8_t family;
    int burnMode;
    const char* kind;
    bool settings;
    bool download;
    bool program;
    std::optional<bool> read;
};

TEST(EnableOperationsRule, Table) {
    const EnableCase cases[] = {
        // Settings stays off in Production Mode even when enabling.
        {true, kFamilyFlash, kModeProduction, "EMUL", false, true, true, true},
        {true, kFamilyFlash, kModeRnD, "EMUL", true, true, true, true},
        {false, kFamilyFlash, kModeRnD, "EMUL", false, false, false, false},
        // The production programmer programs FLASH chips (the Program button, code 9).
        {true, kFamilyFlash, kModeRnD, "WR", true, true, true, true},
        // RISC-V with the production programmer: Program is off.
        {true, kFamilyRsicv, kModeRnD, "WR", true, true, false, true},
        {true, kFamilyRsicv, kModeRnD, "EMUL", true, true, true, true},
        // OTP outside Service Mode leaves Read as it is.
        {true, kFamilyOtp, kModeRnD, "EMUL", true, true, true, std::nullopt},
        {false, kFamilyOtp, kModeProduction, "EMUL", false, false, false, std::nullopt},
        {true, kFamilyOtp, kModeService, "EMUL", true, true, true, true},
        {false, kFamilyMtp, kModeRnD, "EMUL", false, false, false, false},
    };
    for (const EnableCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << int(c.family) << " mode " << c.burnMode
                                        << " " << c.kind << " enable " << c.enable);
        // Every field is compared each time, so a case states the whole expected result, not just
        // the field its comment mentions.
        COperationEnables e = EnableOperationsRule(c.enable, c.family, c.burnMode, c.kind);
        EXPECT_EQ(e.settings, c.settings);
        EXPECT_EQ(e.download, c.download);
        EXPECT_EQ(e.program, c.program);
        EXPECT_EQ(e.read, c.read);
    }
}

// The inputs use English, so the text expectations compare with the English labels; all flags keep
// their defaults.
CMenuInputs Inputs(uint8_t family, int burnMode, const char* kind) {
    CMenuInputs in;
    in.family = family;
    in.burnMode = burnMode;
    in.deviceKind = kind;
    in.langId = kLangEnglish;
    return in;
}

// An enabled value of nullopt means the item's enabled state is left untouched. A null text skips
// the text check, while "" requires an empty text.
struct MenuCase {
    const char* name;
    CMenuInputs in;
    int id;
    std::optional<bool> enabled;
    bool checked;
    const char* text;  // null: do not look at the text
};

TEST(MenuStates, Table) {
    // Each variant copies a base input and changes a few fields, so a pair of cases differs only
    // in the rule under test.
    CMenuInputs flashIsp = Inputs(kFamilyFlash, kModeIsp, "EMUL");
    flashIsp.flags.ispV02 = true;
    CMenuInputs flashSeries3 = Inputs(kFamilyFlash, kModeRnD, "EMUL");
    flashSeries3.flags.series = 3;
    CMenuInputs flashIapRp = Inputs(kFamilyFlash, kModeRnD, "EMUL");
    flashIapRp.flags.wndIapRp = true;
    flashIapRp.flags.modeFlags = 0x21;
    flashIapRp.flags.serialFlags = 0x10;
    flashIapRp.flags.clearState = 2;
    // flashIapRp's mode flags 0x21 include bit 5 (0x20). This copy keeps only 0x01, which turns
    // "clear ISP blocked by bit 5" into "clear ISP enabled".
    CMenuInputs flashClearIsp = flashIapRp;
    flashClearIsp.flags.modeFlags = 0x01;
    // The same input with CPU flag bit 0 set, which keeps the offline ISP firmware item checked
    // but disabled.
    CMenuInputs flashCpuBit = flashIapRp;
    flashCpuBit.flags.cpuFlags = 0x01;
    CMenuInputs flash602 = Inputs(kFamilyFlash, kModeRnD, "WR");
    flash602.flags.special602 = true;
    flash602.flags.clearState = 1;
    // Special602 in production mode, which disables Clear Password while it stays checked.
    CMenuInputs flash602Prod = flash602;
    flash602Prod.burnMode = kModeProduction;
    CMenuInputs flashChinese = Inputs(kFamilyFlash, kModeRnD, "EMUL");
    flashChinese.langId = kLangChinese;
    CMenuInputs armExtern = Inputs(kFamilyArm, kModeExternFlash, "EMUL");
    armExtern.flags.externEnable = true;
    CMenuInputs armExternWr = armExtern;
    armExternWr.deviceKind = "WR";
    CMenuInputs mtpEeprom = Inputs(kFamilyMtp, kModeService, "EMUL");
    mtpEeprom.flags.hasEeprom = true;
    mtpEeprom.flags.optionFlagBit3 = true;
    mtpEeprom.chipModel = "ZA201";
    // The same MTP input with model ZA101B, which disables Edit EEPROM.
    CMenuInputs mtpZa101 = mtpEeprom;
    mtpZa101.chipModel = "ZA101B";
    CMenuInputs updating = Inputs(kFamilyFlash, kModeRnD, "EMUL");
    updating.updating = true;
    CMenuInputs toggles = Inputs(kFamilyOtp, kModeRnD, "EMUL");
    toggles.autoLoad = true;
    toggles.massModeAfterLoad = false;

    const MenuCase cases[] = {
        {"save off in production", Inputs(kFamilyFlash, kModeProduction, "EMUL"), menu::kSaveFile,
         false, false, nullptr},
        {"save on in R&D", Inputs(kFamilyArm, kModeRnD, "WR"), menu::kSaveFile, true, false,
         nullptr},
        {"update firmware while updating", updating, menu::kUpdateFirmware, false, false, nullptr},
        {"english checked", Inputs(kFamilyFlash, kModeRnD, "EMUL"), menu::kEnglish, true, true,
         nullptr},
        {"chinese unchecked", Inputs(kFamilyFlash, kModeRnD, "EMUL"), menu::kChinese, true, false,
         nullptr},
        {"production checked", Inputs(kFamilyOtp, kModeProduction, "WR"), menu::kProductionMode,
         true, true, nullptr},
        {"isp FLASH with ISP_V02", flashIsp, menu::kIspMode, true, true, nullptr},
        {"isp FLASH without ISP_V02", Inputs(kFamilyFlash, kModeRnD, "EMUL"), menu::kIspMode, false,
         false, nullptr},
        {"isp ARM", Inputs(kFamilyArm, kModeIsp, "WR"), menu::kIspMode, true, true, nullptr},
        {"isp OTP", Inputs(kFamilyOtp, kModeIsp, "WR"), menu::kIspMode, false, false, nullptr},
        {"extern ARM enabled", armExtern, menu::kExternFlash, true, true, nullptr},
        {"extern ARM without externEnable", Inputs(kFamilyArm, kModeExternFlash, "EMUL"),
         menu::kExternFlash, false, false, nullptr},
        {"service MTP", mtpEeprom, menu::kServiceMode, true, true, nullptr},
        {"service FLASH", Inputs(kFamilyFlash, kModeService, "EMUL"), menu::kServiceMode, false,
         false, nullptr},
        {"erase FLASH production EMUL", Inputs(kFamilyFlash, kModeProduction, "EMUL"), menu::kErase,
         true, false, nullptr},
        {"erase FLASH R&D WR", Inputs(kFamilyFlash, kModeRnD, "WR"), menu::kErase, false, false,
         nullptr},
        {"blank FLASH series 3 R&D", flashSeries3, menu::kBlank, false, false, nullptr},
        {"blank FLASH ISP", flashIsp, menu::kBlank, false, false, nullptr},
        {"erase ARM EMUL", Inputs(kFamilyArm, kModeIsp, "EMUL"), menu::kErase, true, false,
         nullptr},
        {"erase OTP", Inputs(kFamilyOtp, kModeRnD, "EMUL"), menu::kErase, false, false, nullptr},
        {"program FLASH text", Inputs(kFamilyFlash, kModeRnD, "EMUL"), menu::kProgram, true, false,
         "Program"},
        {"program FLASH chinese", flashChinese, menu::kProgram, true, false, "烧录"},
        {"program FLASH ISP", flashIsp, menu::kProgram, false, false, "Program"},
        {"program ARM text", Inputs(kFamilyArm, kModeRnD, "WR"), menu::kProgram, false, false,
         "Program & Verify"},
        {"program RISC-V", Inputs(kFamilyRsicv, kModeRnD, "EMUL"), menu::kProgram, false, false,
         ""},
        {"verify FLASH production", Inputs(kFamilyFlash, kModeProduction, "EMUL"), menu::kVerify,
         true, false, nullptr},
        {"verify ARM", Inputs(kFamilyArm, kModeRnD, "EMUL"), menu::kVerify, false, false, nullptr},
        {"option bytes FLASH", Inputs(kFamilyFlash, kModeRnD, "EMUL"), menu::kOptionBytes, true,
         false, "Auto"},
        {"option bytes ARM WR", Inputs(kFamilyArm, kModeRnD, "WR"), menu::kOptionBytes, false,
         false, "OPTION BYTES"},
        {"option bytes RISC-V", Inputs(kFamilyRsicv, kModeRnD, "EMUL"), menu::kOptionBytes, true,
         false, "OTP TEST"},
        {"option bytes MTP", Inputs(kFamilyMtp, kModeRnD, "EMUL"), menu::kOptionBytes, false, false,
         ""},
        {"offline ISP firmware checked", flashIapRp, menu::kOfflineIspFirmware, true, true,
         nullptr},
        {"offline ISP firmware cpu bit", flashCpuBit, menu::kOfflineIspFirmware, false, true,
         nullptr},
        {"clear ISP blocked by bit 5", flashIapRp, menu::kClearIsp, false, true, nullptr},
        {"clear ISP enabled", flashClearIsp, menu::kClearIsp, true, true, nullptr},
        {"clear password Special602", flash602, menu::kClearPassword, true, true, nullptr},
        {"clear password production", flash602Prod, menu::kClearPassword, false, true, nullptr},
        {"clear password MTP", mtpEeprom, menu::kClearPassword, true, true, nullptr},
        {"clear password ARM", Inputs(kFamilyArm, kModeRnD, "EMUL"), menu::kClearPassword, false,
         false, nullptr},
        {"edit eeprom MTP", mtpEeprom, menu::kEditEeprom, true, false, nullptr},
        {"edit eeprom MTP ZA101", mtpZa101, menu::kEditEeprom, false, false, nullptr},
        {"edit code RISC-V", Inputs(kFamilyRsicv, kModeRnD, "EMUL"), menu::kEditCode, false, false,
         nullptr},
        {"edit code ARM production", Inputs(kFamilyArm, kModeProduction, "EMUL"), menu::kEditCode,
         false, false, nullptr},
        {"reset config OTP", Inputs(kFamilyOtp, kModeRnD, "EMUL"), menu::kResetConfig, true, false,
         nullptr},
        {"reset config ARM untouched", Inputs(kFamilyArm, kModeRnD, "EMUL"), menu::kResetConfig,
         std::nullopt, false, nullptr},
        {"quality", Inputs(kFamilyFlash, kModeRnD, "EMUL"), menu::kQuality, false, false, nullptr},
        {"auto load checked", toggles, menu::kAutoLoad, true, true, nullptr},
        {"mass mode unchecked", toggles, menu::kMassModeAfterLoad, true, false, nullptr},
        {"extern flash program ARM EMUL", armExtern, menu::kProgramExternFlash, true, false,
         nullptr},
        {"extern flash program ARM WR", armExternWr, menu::kProgramExternFlash, false, false,
         nullptr},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto states = MenuStates(c.in);
        const CMenuItemState* s = FindMenuState(states, c.id);
        // ASSERT_NE stops the test at the first item missing from the states, instead of
        // dereferencing null.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->enabled, c.enabled);
        EXPECT_EQ(s->checked, c.checked);
        if (c.text != nullptr) {
            EXPECT_EQ(s->text, c.text);
        }
    }
}

// With FLASH, R&D and EMUL, MenuStates lists 24 items, and each id appears exactly once.
TEST(MenuStates, EveryItemOnce) {
    auto states = MenuStates(Inputs(kFamilyFlash, kModeRnD, "EMUL"));
    for (const CMenuItemState& s : states) {
        int count = 0;
        for (const CMenuItemState& t : states) count += t.id == s.id;
        EXPECT_EQ(count, 1) << s.id;
    }
    EXPECT_EQ(states.size(), 24u);
}

struct OpenCase {
    const char* path;
    OpenRoute route;
};

// Paths are tried in a fixed order, and the first matching rule decides. ".hex" before the project
// suffixes, FLASH before ARM, and folder names never count, as the "/work/arx/x.dat" case shows.
TEST(RouteOpen, FirstMatchingTextWins) {
    const CProjectSuffixes suffixes;
    const OpenCase cases[] = {
        {"/p/x.hex", OpenRoute::LoadCode},
        {"/p/x.BIN", OpenRoute::CurrentProject},
        {"/p/x.bin", OpenRoute::LoadCode},
        // ".hex" is tested before the project extensions.
        {"/p/x.hex.qkf", OpenRoute::LoadCode},
        {"/p/x.qkf", OpenRoute::FlashProject},
        {"/p/x.arx", OpenRoute::ArmProject},
        {"/p/x.qk", OpenRoute::OtpProject},
        {"/p/x.rvx", OpenRoute::RsicvProject},
        // FLASH before ARM when a name carries both.
        {"/p/x.arx.qkf", OpenRoute::FlashProject},
        // A folder holding the letters of a suffix does not decide the family.
        {"/work/qk-projects/x.rvx", OpenRoute::RsicvProject},
        {"/work/arx/x.dat", OpenRoute::CurrentProject},
        {"/p/x.dat", OpenRoute::CurrentProject},
        // S-record and ELF files load as code, whatever the letter case.
        {"/p/x.srec", OpenRoute::LoadCode},
        {"/p/x.S19", OpenRoute::LoadCode},
        {"/p/x.elf", OpenRoute::LoadCode},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RouteOpen(c.path, suffixes), c.route);
    }
}

// The MTP route exists only once its suffix differs from OTP's "qk". With the OTP suffix cleared,
// ".qk" falls back to the current project.
TEST(RouteOpen, MtpOnlyWhenItsSuffixDiffersFromOtp) {
    CProjectSuffixes suffixes;
    EXPECT_EQ(RouteOpen("/p/x.qk", suffixes), OpenRoute::OtpProject);
    suffixes.mtp = "qm";
    EXPECT_EQ(RouteOpen("/p/x.qm", suffixes), OpenRoute::MtpProject);
    suffixes.otp.clear();
    EXPECT_EQ(RouteOpen("/p/x.qk", suffixes), OpenRoute::CurrentProject);
}

// Every code format that loads is offered, and the OTP and MTP suffix "qk" once.
TEST(RouteOpen, Extensions) {
    // With the default suffixes the list has 14 entries. Setting mtp to "qm" makes 15 and still
    // ends in "rvx", so the MTP suffix goes before the RISC-V one.
    CProjectSuffixes suffixes;
    EXPECT_EQ(OpenExtensions(suffixes),
              (std::vector<std::string>{"hex", "bin", "srec", "s19", "s28", "s37", "mot", "elf",
                                        "axf", "out", "arx", "qkf", "qk", "rvx"}));
    suffixes.mtp = "qm";
    EXPECT_EQ(OpenExtensions(suffixes).back(), "rvx");
    EXPECT_EQ(OpenExtensions(suffixes).size(), 15u);
}

// A ".bin" file is saved as code for FLASH but exported for OTP and MTP. "a.hex.bin" saves as code
// for MTP, so ".hex" anywhere in the name outranks the bin export.
TEST(RouteSave, ByTextAndFamily) {
    EXPECT_EQ(RouteSave("/p/a.hex", kFamilyOtp), SaveRoute::SaveCode);
    EXPECT_EQ(RouteSave("/p/a.bin", kFamilyFlash), SaveRoute::SaveCode);
    EXPECT_EQ(RouteSave("/p/a.bin", kFamilyOtp), SaveRoute::BinExport);
    EXPECT_EQ(RouteSave("/p/a.bin", kFamilyMtp), SaveRoute::BinExport);
    EXPECT_EQ(RouteSave("/p/a.hex.bin", kFamilyMtp), SaveRoute::SaveCode);
    EXPECT_EQ(RouteSave("/p/a.qkf", kFamilyFlash), SaveRoute::SaveProject);
    // The save extensions depend on the family: ARM offers its project, hex and bin, and RISC-V
    // its project and bin only.
    CProjectSuffixes suffixes;
    EXPECT_EQ(SaveExtensions(suffixes, kFamilyArm),
              (std::vector<std::string>{"arx", "hex", "bin"}));
    EXPECT_EQ(SaveExtensions(suffixes, kFamilyRsicv), (std::vector<std::string>{"rvx", "bin"}));
}

// One expected burn-mode plan. A read or program of nullopt means the plan leaves that button
// alone.
struct ModeCase {
    uint8_t family;
    int burnMode;
    const char* kind;
    ModeCheck check;
    std::optional<bool> read;
    std::optional<bool> program;
};

TEST(PlanBurnMode, FamilyRules) {
    const ModeCase cases[] = {
        {kFamilyFlash, kModeProduction, "EMUL", ModeCheck::None, true, std::nullopt},
        {kFamilyFlash, kModeRnD, "EMUL", ModeCheck::FlashPassword, true, std::nullopt},
        {kFamilyFlash, kModeIsp, "WR", ModeCheck::FlashPassword, true, std::nullopt},
        {kFamilyOtp, kModeProduction, "WR", ModeCheck::None, false, std::nullopt},
        {kFamilyOtp, kModeRnD, "WR", ModeCheck::OtpPassword, false, std::nullopt},
        {kFamilyOtp, kModeService, "WR", ModeCheck::OtpService, true, std::nullopt},
        {kFamilyArm, kModeExternFlash, "EMUL", ModeCheck::ArmPassword, true, std::nullopt},
        {kFamilyArm, kModeProduction, "EMUL", ModeCheck::None, true, std::nullopt},
        {kFamilyMtp, kModeService, "EMUL", ModeCheck::MtpService, true, std::nullopt},
        {kFamilyMtp, kModeRnD, "EMUL", ModeCheck::MtpPassword, true, std::nullopt},
        {kFamilyRsicv, kModeRnD, "WR", ModeCheck::ArmPassword, true, false},
        {kFamilyRsicv, kModeProduction, "EMUL", ModeCheck::None, true, true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << int(c.family) << " mode " << c.burnMode);
        CBurnModePlan p = PlanBurnMode(c.family, c.burnMode, c.kind);
        EXPECT_EQ(p.check, c.check);
        EXPECT_EQ(p.read, c.read);
        EXPECT_EQ(p.program, c.program);
        // The derived flags follow from the mode alone. Production masks the display and turns off
        // settings, saving and operations, and only Service Mode enables tool debugging.
        const bool production = c.burnMode == kModeProduction;
        EXPECT_EQ(p.maskDisplay, production);
        EXPECT_EQ(p.settingsAndSave, !production);
        EXPECT_EQ(p.operationsEnabled, !production);
        EXPECT_EQ(p.toolDebugging, c.burnMode == kModeService);
    }
}

// Tick returns true only when it actually reloaded. It does nothing with no file remembered, with
// an unchanged time, or while an operation runs. After a reload the new time is remembered, so the
// next tick is quiet.
TEST(AutoReload, ReloadsOnlyChangedFileWhenIdle) {
    CAutoReload reload;
    int64_t fileTime = 100;
    int reloads = 0;
    auto timeOf = [&](const std::string&) { return fileTime; };
    auto load = [&](const std::string& path) {
        EXPECT_EQ(path, "/p/a.hex");
        ++reloads;
    };
    EXPECT_FALSE(reload.Tick(false, timeOf, load));  // nothing remembered
    reload.Remember("/p/a.hex", 100);
    EXPECT_FALSE(reload.Tick(false, timeOf, load));  // unchanged
    fileTime = 200;
    EXPECT_FALSE(reload.Tick(true, timeOf, load));  // an operation runs
    EXPECT_TRUE(reload.Tick(false, timeOf, load));
    EXPECT_EQ(reload.writeTime(), 200);
    EXPECT_FALSE(reload.Tick(false, timeOf, load));  // the new time is remembered
    EXPECT_EQ(reloads, 1);
}

// A remembered write time of zero never triggers a reload, even though the file reports time 5.
TEST(AutoReload, RememberedTimeZeroNeverReloads) {
    CAutoReload reload;
    reload.Remember("/p/a.hex", 0);
    int reloads = 0;
    EXPECT_FALSE(reload.Tick(
        false, [](const std::string&) { return int64_t{5}; },
        [&](const std::string&) { ++reloads; }));
    EXPECT_EQ(reloads, 0);
}

// A Tick made from inside the load callback returns false and does not load again. The callback is
// a std::function so that the lambda can name itself.
TEST(AutoReload, ReentryDuringReloadDoesNothing) {
    CAutoReload reload;
    reload.Remember("/p/a.hex", 1);
    int64_t fileTime = 2;
    int reloads = 0;
    auto timeOf = [&](const std::string&) { return fileTime; };
    std::function<void(const std::string&)> load = [&](const std::string&) {
        ++reloads;
        fileTime = 3;  // the file changes again while the reload shows a dialog
        EXPECT_FALSE(reload.Tick(false, timeOf, load));
    };
    EXPECT_TRUE(reload.Tick(false, timeOf, load));
    EXPECT_EQ(reloads, 1);
}

// FileWriteTime is non-zero for an existing file and changes when the file's time moves 10
// seconds. A missing file gives 0.
TEST(AutoReload, FileWriteTimeFollowsTheFile) {
    const TempFolder folder;
    const std::filesystem::path& dir = folder.path();
    auto file = dir / "a.hex";
    std::ofstream(file) << ":00000001FF\n";
    int64_t first = FileWriteTime(file.string());
    EXPECT_NE(first, 0);
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
    EXPECT_NE(FileWriteTime(file.string()), first);
    EXPECT_EQ(FileWriteTime((dir / "missing.hex").string()), 0);
}

// The bytes per line follow the ratio of the display width to the log width. A ratio of 4 gives
// 48, 1.81 gives 32 but 1.8 gives 16, 0.61 gives 8, and 0.59 gives 4.
TEST(DisplayLineWidth, BytesPerLineByWidthRatio) {
    EXPECT_EQ(DisplayLineWidth(100, 400), 48);  // four times the log
    EXPECT_EQ(DisplayLineWidth(100, 260), 32);
    EXPECT_EQ(DisplayLineWidth(100, 181), 32);
    EXPECT_EQ(DisplayLineWidth(100, 180), 16);
    EXPECT_EQ(DisplayLineWidth(100, 100), 16);
    EXPECT_EQ(DisplayLineWidth(100, 61), 8);
    EXPECT_EQ(DisplayLineWidth(100, 59), 4);  // narrower than three fifths
}

}  // namespace
}  // namespace qk
