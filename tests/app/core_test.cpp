/*
 * Tests that drive CProgrammerCore through the CoreTest fixture: chip choice at start, instrument
 * lists, chip and family changes, open and save routing, burn modes, menu state, stored toggles,
 * automatic reload and a run with its own description folder. Each test builds the core with
 * StartCore or MakeCore, acts on it, then checks three records: the call strings the test burner
 * returns, what the recording window kept (titles, combos, results, log), and the profile store.
 * Family behaviour is swapped in by passing CFamilyHooks to SetFamilyHooks after start. Table
 * tests reset the core at the end of each case so the next StartCore builds a fresh one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/strings.h"
#include "core_fixture.h"

namespace qk {
namespace {

using Calls = std::vector<std::string>;

// --- start ---

TEST_F(CoreTest, StartTakesTheProfileModel) {
    // The profile's Mcu=ZF102 wins over InitMcyu=ZF101 from the settings, so the one burner made
    // is loaded with ZF102.
    StartCore("[Settings]\nLANGID=1033\n[SET]\nMcu=ZF102\n");
    EXPECT_EQ(core->chipModel(), "ZF102");
    ASSERT_NE(burner, nullptr);
    EXPECT_EQ(burner->chipName, "ZF102");
    // Start order on a fresh burner: full device load, window setup, full config reset, then the
    // device-change notice last.
    EXPECT_EQ(burner->Calls(),
              (Calls{"LoadDevice full", "SetupMainWindow", "ResetConfig all", "OnDeviceChange"}));
    // The title joins the settings' Name and Version with " V": "QK" and "1.0" give "QK V1.0".
    EXPECT_EQ(window.titles.front(), "QK V1.0");
    EXPECT_EQ(Results().back(), ResultKind::Chip);
    // Pane 1 shows the series name of the chip's family, FLASH for ZF102, followed by the word
    // Program.
    EXPECT_EQ(window.rec.statusPanes[1], "FLASH Program");
    // Nothing is written to the profile at start.
    EXPECT_EQ(core->profile().GetString("SET", "Programmer", "none"), "none");
}

TEST_F(CoreTest, StartModelFallbacks) {
    struct Case {
        const char* name;
        std::string settings;
        std::string profile;
        const char* model;
        std::vector<uint8_t> made;
    };
    // Fallback order traced: ZF109 is listed but has no description file, so InitMcyu ZF101 is
    // used; with InitMcyu NOPE unlisted, the first catalogue model is taken, the FLASH series,
    // ZF1, MCU0, which is ZF101.
    const Case cases[] = {
        // The stored model lost its description: InitMcyu.
        {"removed description", kTestSettings, "[SET]\nMcu=ZF109\n", "ZF101", {kFamilyFlash}},
        {"no profile value", kTestSettings, "", "ZF101", {kFamilyFlash}},
        {"other family", kTestSettings, "[SET]\nMcu=QK32F030\n", "QK32F030", {kFamilyArm}},
        // InitMcyu that the catalogue does not list: the first model of the catalogue.
        {"unknown InitMcyu",
         "[SET]\nInitMcyu=NOPE\n",
         "[SET]\nMcu=GONE\n",
         "ZF101",
         {kFamilyFlash}},
        // A model name that would lead outside the description folder is never used.
        {"path in profile", kTestSettings, "[SET]\nMcu=../../ZF101\n", "ZF101", {kFamilyFlash}},
    };
    // An empty profile string makes MakeCore skip writing profile.ini, so the "no profile value"
    // case runs on the file the previous case left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // made collects families across every core the fixture builds, so it is emptied before
        // each case.
        made.clear();
        // The settings are rewritten each case so the bad InitMcyu of one case does not reach the
        // next.
        WriteProgramFolder(c.settings);
        StartCore(c.profile);
        EXPECT_EQ(core->chipModel(), c.model);
        EXPECT_EQ(made, c.made);
        // The core is dropped here so that the next StartCore constructs a new one from the
        // rewritten files.
        core.reset();
    }
}

TEST_F(CoreTest, StartLoadsOnlyTheChipAskedFor) {
    struct Case {
        const char* asked;
        const char* model;
        std::vector<uint8_t> made;
    };
    const Case cases[] = {
        // Another family than the remembered chip: only its burner is made, and it is
        // remembered.
        {"QK32F030", "QK32F030", {kFamilyArm}},
        {"ZF101", "ZF101", {kFamilyFlash}},
        // Listed without a description, or not listed: the remembered chip, which stays.
        {"ZF109", "ZF102", {kFamilyFlash}},
        {"NOPE", "ZF102", {kFamilyFlash}},
    };
    // Each case expects exactly one burner made, so the remembered ZF102 is not loaded first when
    // another family is asked for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        made.clear();
        startChip = c.asked;
        StartCore("[Settings]\nLANGID=1033\n[SET]\nMcu=ZF102\n");
        EXPECT_EQ(core->chipModel(), c.model);
        EXPECT_EQ(made, c.made);
        // Whatever model ends up running is also what the profile's Mcu holds afterwards,
        // including the cases that fall back to ZF102.
        EXPECT_EQ(core->profile().GetString("SET", "Mcu", ""), c.model);
        core.reset();
    }
}

TEST_F(CoreTest, StartWithoutCatalogueOrSettings) {
    // Only the DEV folder is made: MakeCore checks just whether DEV exists, so it writes no
    // settings or catalogue here.
    std::filesystem::create_directories(dir / "DEV");
    // An empty profile string leaves profile.ini unwritten.
    MakeCore("");
    core->Start();
    // setting.ini is created empty; Mcu.ini too (the INI reader makes a missing file).
    EXPECT_TRUE(std::filesystem::exists(dir / "DEV/setting.ini"));
    EXPECT_EQ(core->chipModel(), "");
    EXPECT_EQ(core->burner(), nullptr);
    EXPECT_TRUE(made.empty());
    // With no settings, the empty name and version still join around " V".
    EXPECT_EQ(window.titles.front(), " V");
    // Every command refuses quietly without a burner.
    EXPECT_FALSE(core->StartOperation(op::kAutoProgram));
    EXPECT_FALSE(core->StartDownload());
    EXPECT_FALSE(core->OpenFile("/p/a.hex"));
    EXPECT_FALSE(core->SaveFile("/p/a.hex"));
    EXPECT_FALSE(core->ApplyBurnMode(kModeRnD));
    EXPECT_FALSE(core->ResetConfigCommand());
    EXPECT_FALSE(core->AutoReloadTick());
    // The menu list is built even without a burner, so menu code must not need one.
    EXPECT_FALSE(core->MenuState().empty());
    // The instrument list still follows the profile's kind.
    EXPECT_EQ(window.rec.comboItems[ctl::kPortList], Calls{"QK-Debugger"});
}

TEST_F(CoreTest, InstrumentListAtStart) {
    // Device=1 picks the second kind of the list {EMUL, WR}, which shows one port whose name
    // starts with "QK-Programmer#".
    StartCore("[Settings]\nLANGID=1033\nDevice=1\n");
    const Calls items = window.rec.comboItems[ctl::kPortList];
    ASSERT_EQ(items.size(), 1u);
    // rfind from position 0 matches only at the start, so this is a prefix test on the port name.
    EXPECT_EQ(items[0].rfind("QK-Programmer#", 0), 0u);
    EXPECT_EQ(window.rec.comboSelections[ctl::kPortList], 0);
    EXPECT_EQ(window.rec.comboItems[ctl::kDeviceKind], (Calls{"EMUL", "WR"}));
    EXPECT_EQ(window.rec.comboSelections[ctl::kDeviceKind], 1);
    EXPECT_TRUE(Enabled(ctl::kProgram));
}

TEST_F(CoreTest, BootLoaderInstrumentDisablesOperations) {
    // Every simulated EMUL instrument is put in BootLoader mode before start; the default profile
    // picks kind 0, EMUL, so the only port listed is the bootloader entry.
    for (CSimInstrument* i : sim->Instruments())
        if (i->Kind() == InstrumentKind::EMUL) i->SetMode(InstrumentMode::BootLoader);
    StartCore();
    EXPECT_EQ(window.rec.comboItems[ctl::kPortList], Calls{"Bootloader Update"});
    EXPECT_FALSE(Enabled(ctl::kDownload));
    EXPECT_FALSE(Enabled(ctl::kProgram));
    EXPECT_FALSE(Enabled(ctl::kRead));
    EXPECT_FALSE(Enabled(ctl::kSettings));
    EXPECT_FALSE(core->ready());
}

TEST_F(CoreTest, DeviceKindChangeWithoutBurnerListsTheNewKind) {
    std::filesystem::create_directories(dir / "DEV");
    MakeCore();
    core->Start();
    ASSERT_EQ(core->burner(), nullptr);
    EXPECT_EQ(window.rec.comboItems[ctl::kPortList], Calls{"QK-Debugger"});
    // Changing the kind refills the port list even with no burner loaded, and switching back
    // restores the debugger entry.
    core->SelectDeviceKind(1);
    ASSERT_EQ(window.rec.comboItems[ctl::kPortList].size(), 1u);
    EXPECT_EQ(window.rec.comboItems[ctl::kPortList][0].rfind("QK-Programmer#", 0), 0u);
    core->SelectDeviceKind(0);
    EXPECT_EQ(window.rec.comboItems[ctl::kPortList], Calls{"QK-Debugger"});
}

TEST_F(CoreTest, DeviceKindChangeRefillsTheListAndIsStored) {
    StartCore();
    core->SelectDeviceKind(1);
    // Kind index 1 reaches the burner as the text "WR", and the index is stored as the profile's
    // Device.
    EXPECT_EQ(burner->deviceKind, "WR");
    EXPECT_EQ(window.rec.comboItems[ctl::kPortList].at(0).rfind("QK-Programmer#", 0), 0u);
    EXPECT_EQ(core->profile().Device(), 1);
    core->SelectDeviceKind(0);
    EXPECT_EQ(window.rec.comboItems[ctl::kPortList], Calls{"QK-Debugger"});
}

// --- chip change ---

TEST_F(CoreTest, ChipChangeToAnotherFamily) {
    StartCore();
    CTestBurner* flash = burner;
    // ZO101 is in the OTP family, so a new burner replaces the flash one.
    ASSERT_TRUE(core->SelectChip("ZO101"));
    ASSERT_NE(burner, flash);
    EXPECT_EQ(burner->family, kFamilyOtp);
    EXPECT_EQ(burner->chipName, "ZO101");
    // On the new burner the device-change notice comes first, then the load, setup and reset,
    // unlike the start order.
    EXPECT_EQ(burner->Calls(),
              (Calls{"OnDeviceChange", "LoadDevice full", "SetupMainWindow", "ResetConfig all"}));
    EXPECT_EQ(core->profile().Mcu(""), "ZO101");
    // The profile's Programmer entry holds the family number of the chip now loaded.
    EXPECT_EQ(core->profile().GetInt("SET", "Programmer", -1), kFamilyOtp);
    EXPECT_EQ(window.rec.statusPanes[1], "OTP Program");
    EXPECT_FALSE(Enabled(ctl::kRead));  // OTP outside Service Mode
}

TEST_F(CoreTest, ChipChangeWithoutDescription) {
    StartCore();
    burner->ClearCalls();
    // A listed chip without a description file is refused before the burner is touched, with the
    // missing-file message logged.
    EXPECT_FALSE(core->SelectChip("ZF109"));
    EXPECT_TRUE(Logged("The configuration file does not exist"));
    EXPECT_TRUE(burner->Calls().empty());
    // The current chip stays, under its own name.
    EXPECT_EQ(burner->chipName, "ZF101");
    EXPECT_EQ(core->chipModel(), "ZF101");
    EXPECT_FALSE(core->SelectChip("UNLISTED"));
    // Neither refused chip caused a burner to be made; only the start's one exists.
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(CoreTest, ServiceModeSurvivesAChipChangeInTheFamily) {
    std::string catalogue = kTestCatalogue;
    // The ten characters "MCU0=ZO101" are replaced by two lines, adding ZO102 to the ZO1 series;
    // its description file is written next.
    catalogue.replace(catalogue.find("MCU0=ZO101"), 10, "MCU0=ZO101\nMCU1=ZO102");
    WriteProgramFolder(kTestSettings, catalogue);
    WriteText(dir / "DEV/OTP/CH_DEV/ZO102.dev", "x");
    StartCore("[Settings]\nLANGID=1033\n[SET]\nMcu=ZO101\n");
    // The mode is set on the test burner directly, so no mode check hook is needed.
    burner->burnMode = kModeService;
    ASSERT_TRUE(core->SelectChip("ZO102"));
    EXPECT_EQ(burner->burnMode, kModeService);
}

TEST_F(CoreTest, FamilyWithoutBurnerKeepsTheCurrentOne) {
    StartCore();
    CTestBurner* flash = burner;
    // 200 is above kFamilyRsicv, so the fixture's factory returns null with "no burner"; the core
    // keeps the flash burner and logs that message.
    EXPECT_FALSE(core->SwitchFamily(200));
    EXPECT_EQ(core->burner(), flash);
    EXPECT_TRUE(Logged("no burner"));
}

// --- open and save ---

TEST_F(CoreTest, OpenRoutesByTheFirstMatchingText) {
    StartCore();
    burner->ClearCalls();
    // The name contains both ".hex" and ".qkf"; it is loaded as code, not as a project, and the
    // title gets two spaces and the path.
    ASSERT_TRUE(core->OpenFile("/p/x.hex.qkf"));
    EXPECT_EQ(burner->Calls(),
              (Calls{"LoadCode /p/x.hex.qkf", "SetupMainWindow", "RefreshDisplay"}));
    EXPECT_EQ(window.titles.back(), "QK V1.0  /p/x.hex.qkf");

    // An .rvx file switches to the RSICV family and is loaded as a project; .qkf and .dat go back
    // to the flash family.
    ASSERT_TRUE(core->OpenFile("/p/x.rvx"));
    EXPECT_EQ(burner->family, kFamilyRsicv);
    EXPECT_EQ(burner->Count("LoadProject /p/x.rvx"), 1);
    ASSERT_TRUE(core->OpenFile("/p/x.qkf"));
    EXPECT_EQ(burner->family, kFamilyFlash);
    ASSERT_TRUE(core->OpenFile("/p/x.dat"));
    EXPECT_EQ(burner->family, kFamilyFlash);
    EXPECT_EQ(burner->Count("LoadProject /p/x.dat"), 1);
}

TEST_F(CoreTest, OpenFailureLogsAndShowsFail) {
    StartCore();
    // A false loadResult makes LoadProject on this burner fail.
    burner->loadResult = false;
    EXPECT_FALSE(core->OpenFile("/p/broken.qkf"));
    EXPECT_TRUE(Logged("Failed to open the program file: /p/broken.qkf"));
    EXPECT_EQ(Results().back(), ResultKind::Fail);
    EXPECT_EQ(burner->Count("SetupMainWindow"), 1);  // only the one of the start
}

// A project of another family is read before anything changes: a damaged one leaves the chip,
// the burner and what it holds as they were.
TEST_F(CoreTest, DamagedProjectOfAnotherFamilyChangesNothing) {
    StartCore();
    ASSERT_TRUE(core->SelectChip("QK32F030"));
    CBurner* arm = core->burner();
    ASSERT_EQ(arm->family, kFamilyArm);
    // The OTP hook names ZO101 for any project, so .qk files route to OTP; with .qkf for flash and
    // .rvx for RSICV, every file here belongs to another family than ARM.
    CFamilyHooks otp;
    otp.IdentifyProject = [](const IProfileStore&, const CChipList&, const std::string&, uint16_t,
                             std::string& model, std::string&) {
        model = "ZO101";
        return true;
    };
    core->SetFamilyHooks(kFamilyOtp, otp);
    // Every burner made from now on fails LoadProject, so each open fails after its new burner is
    // made.
    newBurnersLoad = false;
    for (const char* file : {"/p/broken.qkf", "/p/broken.rvx", "/p/broken.qk"}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(core->OpenFile(file));
        EXPECT_EQ(core->burner(), arm);
        EXPECT_EQ(core->chipModel(), "QK32F030");
        EXPECT_EQ(core->burner()->chipName, "QK32F030");
        EXPECT_EQ(core->profile().Mcu(""), "QK32F030");
        EXPECT_EQ(core->profile().GetInt(profile::kSet, profile::kProgrammer, -1), kFamilyArm);
        EXPECT_EQ(Results().back(), ResultKind::Fail);
    }
    // Restoring the load result shows the same route succeeds and moves chip, burner and profile
    // together.
    newBurnersLoad = true;
    ASSERT_TRUE(core->OpenFile("/p/good.qk"));
    EXPECT_EQ(core->burner()->family, kFamilyOtp);
    EXPECT_EQ(core->chipModel(), "ZO101");
    EXPECT_EQ(core->profile().Mcu(""), "ZO101");
}

TEST_F(CoreTest, CodeLoadResultsAreRoutedApart) {
    struct Case {
        LoadResult result;
        bool opened;
        bool failLogged;
        int setups;  // SetupMainWindow calls, the start's included
        bool remembered;
    };
    const Case cases[] = {
        {LoadResult::Loaded, true, false, 2, true},
        {LoadResult::Failed, false, true, 1, false},
        // A load stopped in a prompt is neither a failure nor a load.
        {LoadResult::Cancelled, false, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result));
        // AutoLoadFile=1 makes a successful code load remembered for automatic reload, which the
        // last column checks.
        StartCore("[Settings]\nLANGID=1033\nAutoLoadFile=1\n");
        const auto file = dir / "code.hex";
        // A single hex end-of-file record is enough for a real file to exist on disk.
        WriteText(file, ":00000001FF\n");
        // Counts taken before the open let the checks below look only at what this open added.
        const size_t resultsBefore = Results().size();
        const size_t logBefore = Log().size();
        burner->codeResult = c.result;
        EXPECT_EQ(core->OpenFile(file.string()), c.opened);
        const std::vector<std::string> log = Log();
        const bool failLogged =
            std::any_of(log.begin() + static_cast<long>(logBefore), log.end(),
                        [](const std::string& line) {
                            return line.find("Failed to open the program file: ") !=
                                   std::string::npos;
                        });
        EXPECT_EQ(failLogged, c.failLogged);
        // A Fail result is expected only when this open added results and the last one is Fail.
        EXPECT_EQ(Results().size() > resultsBefore && Results().back() == ResultKind::Fail,
                  c.failLogged);
        // The start's setup counts as one; only a Loaded result sets the window up again.
        EXPECT_EQ(burner->Count("SetupMainWindow"), c.setups);
        EXPECT_EQ(core->autoReload().active(), c.remembered);
        core.reset();
    }
}

TEST_F(CoreTest, OtpProjectIdentifiesItsChip) {
    StartCore();
    CFamilyHooks otp;
    std::string identified = "ZO101";
    otp.IdentifyProject = [&identified](const IProfileStore&, const CChipList&, const std::string&,
                                        uint16_t, std::string& model, std::string&) {
        model = identified;
        return true;
    };
    core->SetFamilyHooks(kFamilyOtp, otp);
    // With the hook, the .qk project is identified as ZO101, the burner switches to OTP and the
    // model is stored.
    ASSERT_TRUE(core->OpenFile("/p/x.qk"));
    EXPECT_EQ(burner->family, kFamilyOtp);
    EXPECT_EQ(core->chipModel(), "ZO101");
    EXPECT_EQ(core->profile().Mcu(""), "ZO101");
    EXPECT_EQ(burner->Count("LoadProject /p/x.qk"), 1);

    // ZX999 is not in the catalogue, so the open is refused before LoadProject is called.
    identified = "ZX999";
    EXPECT_FALSE(core->OpenFile("/p/y.qk"));
    EXPECT_TRUE(Logged("This burn file does not support this chip: ZX999"));
    EXPECT_EQ(burner->Count("LoadProject /p/y.qk"), 0);
}

TEST_F(CoreTest, OtpProjectWithoutItsFamilyFails) {
    StartCore();
    // With no IdentifyProject hook for OTP the .qk open fails and the flash burner stays.
    EXPECT_FALSE(core->OpenFile("/p/x.qk"));
    EXPECT_TRUE(Logged("Failed to open the program file: /p/x.qk"));
    EXPECT_EQ(burner->family, kFamilyFlash);
}

TEST_F(CoreTest, SaveRoutesAndReports) {
    StartCore();
    ASSERT_TRUE(core->SaveFile("/p/a.hex"));
    // A .hex file is saved as code; the recorded call carries the path and 0.
    EXPECT_EQ(burner->Count("SaveCode /p/a.hex 0"), 1);
    EXPECT_EQ(Log().back().find("Saved: /p/a.hex") != std::string::npos, true);
    // A false saveResult makes the project save fail and log the failure.
    burner->saveResult = false;
    EXPECT_FALSE(core->SaveFile("/p/a.qkf"));
    EXPECT_EQ(burner->Count("SaveProject /p/a.qkf"), 1);
    EXPECT_NE(Log().back().find("Failed to save the file: /p/a.qkf"), std::string::npos);

    // OTP and MTP export BIN files themselves; without the export the save fails.
    ASSERT_TRUE(core->SwitchFamily(kFamilyMtp));
    // With no ExportBin hook set for MTP, saving a .bin file fails.
    EXPECT_FALSE(core->SaveFile("/p/a.bin"));
    CFamilyHooks mtp;
    std::string exported;
    // The hook records the path it was given so the test can see the save went through it.
    mtp.ExportBin = [&exported](CBurner&, const std::string& path) {
        exported = path;
        return true;
    };
    core->SetFamilyHooks(kFamilyMtp, mtp);
    EXPECT_TRUE(core->SaveFile("/p/a.bin"));
    EXPECT_EQ(exported, "/p/a.bin");
}

TEST_F(CoreTest, ResetConfigCancelledStillResetsTheTitle) {
    StartCore();
    ASSERT_TRUE(core->OpenFile("/p/x.hex"));
    // Queued answers feed the window's prompts in order; this Cancel stops the reset.
    window.rec.messageAnswers.push_back(MsgAnswer::Cancel);
    EXPECT_FALSE(core->ResetConfigCommand());
    EXPECT_EQ(burner->Count("ResetConfig all"), 1);  // only the one of the start
    // Even when cancelled, the title drops the opened file name and goes back to "QK V1.0".
    EXPECT_EQ(window.titles.back(), "QK V1.0");
    EXPECT_EQ(window.rec.messages.back().caption, "Tips");

    // No answer is queued now, and the command goes through and resets the config again.
    EXPECT_TRUE(core->ResetConfigCommand());
    EXPECT_EQ(burner->Count("ResetConfig all"), 2);
}

// --- burn modes ---

TEST_F(CoreTest, RefusedPasswordChangesNothing) {
    StartCore();
    CFamilyHooks flash;
    ModeCheck asked = ModeCheck::None;
    // The hook records which check the core asked for and refuses it; ISP on the flash family asks
    // for the flash password.
    flash.CheckMode = [&asked](CBurner&, ModeCheck check) {
        asked = check;
        return false;
    };
    core->SetFamilyHooks(kFamilyFlash, flash);
    burner->ClearCalls();
    window.masks.clear();
    EXPECT_FALSE(core->ApplyBurnMode(kModeIsp));
    EXPECT_EQ(asked, ModeCheck::FlashPassword);
    EXPECT_TRUE(burner->Calls().empty());
    EXPECT_TRUE(window.masks.empty());
    EXPECT_TRUE(window.toolDebugging.empty());
}

TEST_F(CoreTest, ModeWithoutItsCheckIsRefused) {
    StartCore();
    // With no CheckMode hook set, the RnD mode is refused and the burner gets no such SetBurnMode
    // call.
    EXPECT_FALSE(core->ApplyBurnMode(kModeRnD));
    EXPECT_EQ(burner->Count("SetBurnMode 0 1"), 0);
}

TEST_F(CoreTest, ProductionModeMasksAndLocksSettings) {
    StartCore();
    // Production mode needs no check: it succeeds with no hook set, masks the window and locks
    // settings, save and program.
    ASSERT_TRUE(core->ApplyBurnMode(kModeProduction));
    EXPECT_EQ(window.masks.back(), true);
    EXPECT_EQ(burner->Count("SetBurnMode -1 1"), 1);
    EXPECT_EQ(burner->Count("ApplyModeRestrictions"), 1);
    EXPECT_FALSE(Enabled(ctl::kSettings));
    EXPECT_FALSE(Enabled(ctl::kSave));
    EXPECT_FALSE(Enabled(ctl::kProgram));
    EXPECT_TRUE(Enabled(ctl::kDownload));
    EXPECT_TRUE(Enabled(ctl::kRead));
    EXPECT_EQ(window.toolDebugging.back(), false);
    EXPECT_TRUE(core->ready());

    CFamilyHooks flash;
    // A hook that accepts every check lets RnD through, which lifts the mask and unlocks the
    // controls.
    flash.CheckMode = [](CBurner&, ModeCheck) { return true; };
    core->SetFamilyHooks(kFamilyFlash, flash);
    ASSERT_TRUE(core->ApplyBurnMode(kModeRnD));
    EXPECT_EQ(window.masks.back(), false);
    EXPECT_TRUE(Enabled(ctl::kSettings));
    EXPECT_TRUE(Enabled(ctl::kSave));
    EXPECT_TRUE(Enabled(ctl::kProgram));

    // Re-applying changes only the mask.
    burner->burnMode = kModeProduction;
    burner->ClearCalls();
    ASSERT_TRUE(core->ApplyBurnMode(kModeReapply));
    EXPECT_EQ(window.masks.back(), true);
    EXPECT_TRUE(burner->Calls().empty());
}

TEST_F(CoreTest, ServiceModeAddsToolDebugging) {
    StartCore("[Settings]\nLANGID=1033\n[SET]\nMcu=ZO101\n");
    CFamilyHooks otp;
    // This OTP hook accepts only the service check, so service mode is allowed and the RnD
    // password check is refused.
    otp.CheckMode = [](CBurner&, ModeCheck check) { return check == ModeCheck::OtpService; };
    core->SetFamilyHooks(kFamilyOtp, otp);
    ASSERT_TRUE(core->ApplyBurnMode(kModeService));
    EXPECT_EQ(window.toolDebugging.back(), true);
    EXPECT_TRUE(Enabled(ctl::kRead));
    EXPECT_FALSE(core->ApplyBurnMode(kModeRnD));  // the OTP password check refuses
    EXPECT_EQ(window.toolDebugging.back(), true);
    // Leaving service mode for production drops tool debugging and disables Read again.
    ASSERT_TRUE(core->ApplyBurnMode(kModeProduction));
    EXPECT_EQ(window.toolDebugging.back(), false);
    EXPECT_FALSE(Enabled(ctl::kRead));
}

// --- menus, toggles, reload ---

TEST_F(CoreTest, MenuStateFollowsTheBurner) {
    StartCore();
    CFamilyHooks flash;
    // ispV02 enables the ISP mode item and hasData enables the EEPROM editor item.
    flash.MenuFlags = [](CBurner&) {
        CFamilyMenuFlags f;
        f.ispV02 = true;
        f.hasData = true;
        return f;
    };
    core->SetFamilyHooks(kFamilyFlash, flash);
    const auto states = core->MenuState();
    EXPECT_EQ(FindMenuState(states, menu::kIspMode)->enabled, true);
    EXPECT_EQ(FindMenuState(states, menu::kEditEeprom)->enabled, true);
    EXPECT_EQ(FindMenuState(states, menu::kProgram)->text, "Program");
    // English is checked because LANGID is 1033; mass mode after load is checked with no
    // AutoMassMode in this profile.
    EXPECT_EQ(FindMenuState(states, menu::kEnglish)->checked, true);
    EXPECT_EQ(FindMenuState(states, menu::kMassModeAfterLoad)->checked, true);
}

TEST_F(CoreTest, TogglesAreStored) {
    // AutoMassMode=0 starts the option off, so the first toggle turns it on and stores 1.
    StartCore("[Settings]\nLANGID=1033\nAutoMassMode=0\n");
    EXPECT_FALSE(core->massModeAfterLoad());
    core->ToggleMassModeAfterLoad();
    EXPECT_TRUE(core->massModeAfterLoad());
    EXPECT_EQ(core->profile().GetInt("Settings", "AutoMassMode", -1), 1);
    core->ToggleAutoLoad();
    EXPECT_EQ(core->profile().GetInt("Settings", "AutoLoadFile", -1), 1);
    // A new language is stored and asks for a restart; the running core keeps 1033.
    core->SetLanguage(2052);
    EXPECT_TRUE(core->restart());
    EXPECT_EQ(core->profile().LangId(), 2052);
    EXPECT_EQ(core->langId(), 1033);  // the running instance keeps its language
}

TEST_F(CoreTest, AutomaticReloadOfTheLastCodeFile) {
    StartCore("[Settings]\nLANGID=1033\nAutoLoadFile=1\n");
    const auto file = dir / "code.hex";
    WriteText(file, ":00000001FF\n");
    ASSERT_TRUE(core->OpenFile(file.string()));
    EXPECT_TRUE(core->autoReload().active());
    EXPECT_FALSE(core->AutoReloadTick());
    // Moving the write time forward five seconds is what makes the next tick see a changed file;
    // the earlier tick saw none.
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_TRUE(core->AutoReloadTick());
    EXPECT_EQ(burner->Count("LoadCode " + file.string()), 2);
    EXPECT_TRUE(Logged("Loaded automatically: " + file.string()));
    // After a reload the new time is remembered, so a tick with no further change does nothing.
    EXPECT_FALSE(core->AutoReloadTick());

    // Switching the option off stops the reload.
    core->ToggleAutoLoad();
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_FALSE(core->AutoReloadTick());
}

TEST_F(CoreTest, AnAutomaticReloadThatFailsSaysSoAndNotThatItLoaded) {
    // The file was caught while its writer was still at it: the load fails, the code loaded
    // before stays, and the log must not claim the new file.
    StartCore("[Settings]\nLANGID=1033\nAutoLoadFile=1\n");
    const auto file = dir / "code.hex";
    WriteText(file, ":00000001FF\n");
    ASSERT_TRUE(core->OpenFile(file.string()));
    // The reload still calls LoadCode, but the failure is logged and shown as Fail, not as a load.
    burner->codeResult = LoadResult::Failed;
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_TRUE(core->AutoReloadTick());
    EXPECT_EQ(burner->Count("LoadCode " + file.string()), 2);
    EXPECT_FALSE(Logged("Loaded automatically: "));
    EXPECT_TRUE(Logged("Failed to open the program file: " + file.string()));
    ASSERT_FALSE(Results().empty());
    EXPECT_EQ(Results().back(), ResultKind::Fail);
}

TEST_F(CoreTest, EditCodeWidthByFamily) {
    StartCore();
    core->EditCode();
    // The flash family edits with width 16 when no DataWidth hook is set.
    EXPECT_EQ(burner->Count("EditCode 16"), 1);
    ASSERT_TRUE(core->SwitchFamily(kFamilyOtp));
    CFamilyHooks otp;
    // The OTP hook supplies width 14, which reaches the burner's EditCode.
    otp.DataWidth = [](CBurner&) { return 14; };
    core->SetFamilyHooks(kFamilyOtp, otp);
    core->EditCode();
    EXPECT_EQ(burner->Count("EditCode 14"), 1);
}

}  // namespace
}  // namespace qk

namespace qk {
namespace {

TEST_F(CoreTest, RunMayNameItsOwnDescriptionFolderAndLanguage) {
    WriteProgramFolder();
    // A second description folder whose catalogue lists only QK32F030.
    WriteText(dir / "other/setting.ini", "[SET]\nName=Other\nVersion=2\nInitMcyu=QK32F030\n");
    WriteText(dir / "other/Mcu.ini",
              "[SERIES]\nSERIES0=FLASH\nSERIES1=OTP\nSERIES2=ARM\n[ARM]\nSERIES0=Q\n[Q]\n"
              "MCU0=QK32F030\n");
    WriteText(dir / "other/ARM/QK32F030.ini", "x");
    // MakeCore is used here for the default program folder and profile.ini; its core is dropped
    // and rebuilt below.
    MakeCore("[Settings]\nLANGID=1033\n");
    core.reset();
    CCoreOptions options;
    options.programFolder = dir.path();
    // The description folder and language given in the options override the program folder's DEV
    // and the profile's 1033.
    options.descriptionFolder = dir / "other";
    options.langId = 2052;
    options.transport = std::make_shared<SimTransport>(sim);
    options.profileFile = dir / "profile.ini";
    // This factory never refuses and does not record families in made.
    options.makeBurner = [this](uint8_t family, const BurnerContext& context,
                                std::string&) -> std::unique_ptr<CBurner> {
        auto b = std::make_unique<CTestBurner>(context, family);
        burner = b.get();
        return b;
    };
    core = std::make_unique<CProgrammerCore>(std::move(options), window);
    core->Start();
    EXPECT_EQ(core->chipModel(), "QK32F030");
    // Title and chip come from the other folder's settings: "Other" and "2" give "Other V2".
    EXPECT_EQ(window.titles.back(), "Other V2");
    EXPECT_EQ(core->langId(), 2052);
    EXPECT_EQ(burner->langId, 2052);
    // The status pane text comes from language 2052, after the ARM series name.
    EXPECT_EQ(window.rec.statusPanes[1], "ARM 烧录");
}

}  // namespace
}  // namespace qk
