/*
 * Drives the core's operation worker end to end against the simulator. Each test checks what an
 * operation leaves behind: burner calls, log lines, the result indicator, recorded waits and
 * control states. WorkerTest builds on CoreTest. StartFlash makes a core from profile text,
 * installs FLASH hooks that append to the shared FlashStepLog, starts it and clears the burner's
 * call record, so each test sees only its own calls. Instrument finds a simulated instrument by
 * kind, so a test can inject faults or mode changes before or during a run. The CoreTest cases at
 * the end cover the firmware-update worker, using an image file written into the program folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <stdexcept>

#include "app/strings.h"
#include "core_fixture.h"

namespace qk {
namespace {

using Calls = std::vector<std::string>;

// Records the FLASH-only steps the worker calls.
struct FlashStepLog {
    // Each hook appends one line here, so tests compare the exact order of the FLASH steps the
    // worker made.
    std::vector<std::string> steps;
    // Value CheckStoredProject hands back to the worker; tests set it false to make the
    // stored-project check fail.
    bool storedProjectResult = true;
    // One-shot flag: TakeReadProtectionNotice returns it and resets it, so only the next operation
    // sees a true.
    bool notice = false;
};

// The lambdas capture log by reference, so log must stay alive for as long as these hooks can be
// called.
CFamilyHooks RecordingFlashHooks(FlashStepLog& log) {
    CFamilyHooks hooks;
    // The code is written in decimal, e.g. code 9 records "SetOperation 9".
    hooks.SetOperation = [&log](CBurner&, uint8_t code) {
        log.steps.push_back("SetOperation " + std::to_string(code));
    };
    hooks.CheckStoredProject = [&log](CBurner&) {
        log.steps.push_back("CheckStoredProject");
        return log.storedProjectResult;
    };
    // The line is "EndOperation ok" or "EndOperation failed", with " automatic" appended when that
    // flag is set, e.g. "EndOperation ok automatic".
    hooks.EndOperation = [&log](CBurner&, bool result, bool automatic) {
        log.steps.push_back(std::string("EndOperation ") + (result ? "ok" : "failed") +
                            (automatic ? " automatic" : ""));
    };
    // Reads the flag before clearing it, so the notice is reported for one operation only.
    hooks.TakeReadProtectionNotice = [&log](CBurner&) {
        const bool n = log.notice;
        log.notice = false;
        return n;
    };
    return hooks;
}

// Fault filter that matches reports whose bytes 1 to 6 spell "OnLine"; byte 0 is not compared, so
// a fault hits only that command.
bool IsOnLine(const HidOutReport& r) { return std::memcmp(&r[1], "OnLine", 6) == 0; }

class WorkerTest : public CoreTest {
protected:
    FlashStepLog flash;

    // The default profile text selects language 1033 and Device 0, the EMUL path used by the FLASH
    // tests.
    void StartFlash(const std::string& profile = "[Settings]\nLANGID=1033\nDevice=0\n") {
        MakeCore(profile);
        core->SetFamilyHooks(kFamilyFlash, RecordingFlashHooks(flash));
        core->Start();
        // A failed ASSERT here only returns from this helper; the calling test keeps running, with
        // the failure already recorded.
        ASSERT_NE(burner, nullptr);
        ASSERT_EQ(burner->family, kFamilyFlash);
        // Drops the calls made by Start, so the expectations list only the operation's own calls.
        burner->ClearCalls();
    }
    // Throws when no instrument of that kind is plugged in, so a test fails instead of holding a
    // reference to nothing.
    CSimInstrument& Instrument(InstrumentKind kind) {
        for (CSimInstrument* i : sim->Instruments())
            if (i->Kind() == kind) return *i;
        throw std::runtime_error("no instrument");
    }
};

TEST_F(WorkerTest, ProgramButtonOnEmulatorRunsTheWholeSequence) {
    StartFlash();
    // Cleared so that only the ready changes made by this run are compared below.
    window.rec.readyStates.clear();
    ASSERT_TRUE(Run(op::kAutoProgram));

    // FLASH with EMUL: no stored-project check, a 3000 ms pause, a second connect and online.
    EXPECT_EQ(burner->Calls(),
              (Calls{"GoOnline", "GoOnline", "AutoProgram", "GoOffline", "Disconnect"}));
    // Only SetOperation and EndOperation are called for the automatic program; CheckStoredProject
    // is skipped on this path.
    EXPECT_EQ(flash.steps, (Calls{"SetOperation 9", "EndOperation ok automatic"}));
    // waits collects every pause the worker asks for; exactly one, of 3000 ms, is expected here.
    EXPECT_EQ(waits, std::vector<uint32_t>{3000});
    // The automatic program logs only its end line.
    EXPECT_FALSE(Logged("Start Automatic"));
    EXPECT_TRUE(Logged("Automatic operation finished"));
    // The indicator goes to Wait during the run and then to Pass, so the last two results are
    // checked in that order.
    const auto results = Results();
    ASSERT_GE(results.size(), 2u);
    EXPECT_EQ(results[results.size() - 2], ResultKind::Wait);
    EXPECT_EQ(results.back(), ResultKind::Pass);
    // Controls off (status "wait") while it runs, on again at the end.
    EXPECT_EQ(window.rec.readyStates, (std::vector<bool>{false, true}));
    EXPECT_TRUE(Enabled(ctl::kProgram));
    EXPECT_TRUE(Enabled(ctl::kDownload));
    EXPECT_TRUE(Enabled(ctl::kRead));
    // After Run returns, the worker has released the core: it is no longer busy and is ready
    // again.
    EXPECT_FALSE(core->busy());
    EXPECT_TRUE(core->ready());
}

TEST_F(WorkerTest, StartAndEndLinesByOperation) {
    // The start and end texts must match exactly, including the trailing space most start lines
    // carry (the Read line has none).
    struct Case {
        uint8_t code;
        const char* call;
        bool result;
        const char* start;  // null: no start line
        const char* end;    // null: no end line
    };
    const Case cases[] = {
        {op::kErase, "Erase", true, "Start Erase ", "Erase finished"},
        {op::kBlank, "BlankCheck", false, "Start Blank ", "Blank failed"},
        {op::kProgram, "Program", true, "Start Program ", "Program finished"},
        {op::kVerify, "Verify", false, "Start Verify ", "Verify failed"},
        {op::kRead, "Read", true, "Start Read", "Read finished"},
        {op::kOptionBytes, "OptionBytes", true, "Start Read OPTION ", nullptr},
        {op::kOptionBytes, "OptionBytes", false, "Start Read OPTION ", "Read OPTION failed"},
        {op::kTestRun, "RunTest", true, nullptr, nullptr},
    };
    // StartCore keeps the default hooks; the cases run on the ARM family.
    StartCore();
    ASSERT_TRUE(core->SwitchFamily(kFamilyArm));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        burner->operationResult = c.result;
        // Marks the log length so that only this case's lines are compared.
        const size_t before = Log().size();
        // Counts earlier calls, so each case checks that exactly one more call of its burner
        // method was made.
        const int calls = burner->Count(c.call);
        ASSERT_TRUE(Run(c.code));
        EXPECT_EQ(burner->Count(c.call), calls + 1);
        const Calls all = Log();
        // Casts to long for the iterator arithmetic on the log vector.
        Calls lines(all.begin() + static_cast<long>(before), all.end());
        Calls expected;
        if (c.start) expected.push_back(c.start);
        if (c.end) expected.push_back(c.end);
        // The connect check clears the log first.
        Calls texts;
        for (const std::string& l : lines)
            if (l != "CLEAR") texts.push_back(l);
        EXPECT_EQ(texts, expected);
        // The final result follows operationResult: Pass when the burner reports success, Fail
        // otherwise.
        EXPECT_EQ(Results().back(), c.result ? ResultKind::Pass : ResultKind::Fail);
    }
}

TEST_F(WorkerTest, ChineseLines) {
    // LANGID 2052 switches the log to its Chinese texts; the failing erase makes both the start
    // line and the fail line appear.
    StartFlash("[Settings]\nLANGID=2052\nDevice=0\n");
    burner->operationResult = false;
    ASSERT_TRUE(Run(op::kErase));
    EXPECT_TRUE(Logged("开始擦除"));
    EXPECT_TRUE(Logged("擦除失败"));
}

TEST_F(WorkerTest, FailedGoOnlineShowsFailAndNeverDisconnects) {
    StartFlash();
    // The EMUL instrument answers only the OnLine command with a wrong status. The worker stops
    // after the first GoOnline: it calls neither the operation nor Disconnect.
    Instrument(InstrumentKind::EMUL).Faults().wrongStatus = true;
    Instrument(InstrumentKind::EMUL).Faults().appliesTo = IsOnLine;
    ASSERT_TRUE(Run(op::kErase));
    EXPECT_EQ(burner->Calls(), Calls{"GoOnline"});
    EXPECT_EQ(Results().back(), ResultKind::Fail);
    EXPECT_TRUE(Logged("The instrument did not go online."));
    EXPECT_FALSE(Logged("Start Erase"));
    EXPECT_TRUE(Enabled(ctl::kProgram));
    EXPECT_FALSE(core->busy());
}

TEST_F(WorkerTest, RefusedFirmwareEndsBeforeAnythingElse) {
    StartFlash();
    // A firmware text the worker refuses ends the run before any burner call. Two results are
    // added, the last one Fail, and the refused text appears in the log.
    Instrument(InstrumentKind::EMUL).SetFirmwareText("EMUL V9.9.9");
    const size_t results = Results().size();
    ASSERT_TRUE(Run(op::kProgram));
    EXPECT_TRUE(burner->Calls().empty());
    EXPECT_EQ(Results().size(), results + 2);
    EXPECT_EQ(Results().back(), ResultKind::Fail);
    EXPECT_TRUE(Logged("EMUL V9.9.9"));
    EXPECT_FALSE(core->busy());
}

TEST_F(WorkerTest, ProgrammerChecksItsStoredProjectFirst) {
    // Device 1 makes the burner a WR, so Verify first calls CheckStoredProject between
    // SetOperation 4 and EndOperation.
    StartFlash("[Settings]\nLANGID=1033\nDevice=1\n");
    ASSERT_EQ(burner->deviceKind, "WR");
    ASSERT_TRUE(Run(op::kVerify));
    EXPECT_EQ(flash.steps, (Calls{"SetOperation 4", "CheckStoredProject", "EndOperation ok"}));
    EXPECT_EQ(Results().back(), ResultKind::Pass);

    flash.steps.clear();
    // When the stored project does not match, the worker stops after the check: no EndOperation
    // and no second Verify call. Download is enabled again and the core is not busy.
    flash.storedProjectResult = false;
    ASSERT_TRUE(Run(op::kVerify));
    EXPECT_EQ(flash.steps, (Calls{"SetOperation 4", "CheckStoredProject"}));
    EXPECT_EQ(Results().back(), ResultKind::Fail);
    EXPECT_EQ(burner->Count("Verify"), 1);
    EXPECT_TRUE(Enabled(ctl::kDownload));
    EXPECT_FALSE(core->busy());
}

// Whatever way an operation ends without a verified success, the indicator ends red: a PASS of an
// earlier run never stays up.
TEST_F(WorkerTest, AnyEndWithoutSuccessShowsFail) {
    // download chooses StartDownload over Program; spoil breaks the setup after a first passing
    // Program, so the failing run starts from a shown PASS.
    struct Case {
        const char* name;
        bool download;
        std::function<void()> spoil;
        const char* line;
    };
    const Case cases[] = {
        {"unplugged before Program", false,
         [this] {
             // Unplug runs under the simulator's mutex, the same lock the simulator's other users
             // take.
             std::lock_guard lock(sim->Mutex());
             sim->Unplug(Instrument(InstrumentKind::EMUL));
         },
         "Program failed"},
        {"unplugged before Download", true,
         [this] {
             std::lock_guard lock(sim->Mutex());
             sim->Unplug(Instrument(InstrumentKind::EMUL));
         },
         "Download failed"},
        {"download refused by the burner", true, [this] { burner->operationResult = false; },
         "Download failed"},
        {"instrument silent from OnLine on", false,
         [this] {
             Instrument(InstrumentKind::EMUL).Faults().silent = true;
             Instrument(InstrumentKind::EMUL).Faults().appliesTo = IsOnLine;
         },
         "Program failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh simulator per case, so an unplugged instrument or a fault left by the previous
        // case does not carry over.
        sim = CSimulator::MakeDefault();
        StartFlash();
        ASSERT_TRUE(Run(op::kProgram));
        // Proves the indicator showed PASS first, so the Fail checked later really replaced it.
        ASSERT_EQ(Results().back(), ResultKind::Pass);
        c.spoil();
        // Index of the first result of the spoiled run; that result must be Wait.
        const size_t before = Results().size();
        if (c.download) {
            ASSERT_TRUE(core->StartDownload());
            core->WaitForOperation();
        } else {
            ASSERT_TRUE(Run(op::kProgram));
        }
        const std::vector<ResultKind> results = Results();
        ASSERT_GT(results.size(), before);
        EXPECT_EQ(results[before], ResultKind::Wait);
        EXPECT_EQ(results.back(), ResultKind::Fail);
        EXPECT_TRUE(Logged(c.line));
        EXPECT_FALSE(core->busy());
    }
}

TEST_F(WorkerTest, ReadNeedsNoStoredProject) {
    // Read on a WR needs neither the stored-project check nor a pause: only SetOperation 6 and
    // EndOperation, and no wait recorded.
    StartFlash("[Settings]\nLANGID=1033\nDevice=1\n");
    ASSERT_TRUE(Run(op::kRead));
    EXPECT_EQ(flash.steps, (Calls{"SetOperation 6", "EndOperation ok"}));
    EXPECT_TRUE(waits.empty());
}

TEST_F(WorkerTest, ReadProtectionNoticeAfterTheOperation) {
    StartFlash();
    // The notice is shown as a message box after the read; the hook clears the flag, so the second
    // read adds no message.
    flash.notice = true;
    ASSERT_TRUE(Run(op::kRead));
    ASSERT_EQ(window.rec.messages.size(), 1u);
    EXPECT_EQ(window.rec.messages[0].text, "ICP read protection is enabled");
    ASSERT_TRUE(Run(op::kRead));
    EXPECT_EQ(window.rec.messages.size(), 1u);  // the flag was cleared
}

TEST_F(WorkerTest, DeviceUidIsWrittenAsALine) {
    StartFlash();
    // The UID is logged after "U_ID: " as space-separated two-digit uppercase hex bytes.
    ASSERT_TRUE(Run(op::kGetUid));
    EXPECT_TRUE(Logged("U_ID: 51 4B 45 4D 00 01 20 26 12 16 00 02"));
    EXPECT_EQ(Results().back(), ResultKind::Pass);
}

TEST_F(WorkerTest, ArmSupplyFailureSkipsTheOperation) {
    StartCore();
    CFamilyHooks arm;
    // A supply setup that fails skips OptionBytes entirely and ends in Fail, yet Disconnect is
    // still called once.
    arm.ConfigureVdd = [](CBurner&) { return false; };
    core->SetFamilyHooks(kFamilyArm, arm);
    ASSERT_TRUE(core->SwitchFamily(kFamilyArm));
    burner->ClearCalls();
    ASSERT_TRUE(Run(op::kOptionBytes));
    EXPECT_EQ(burner->Count("OptionBytes"), 0);
    EXPECT_EQ(Results().back(), ResultKind::Fail);
    EXPECT_EQ(burner->Count("Disconnect"), 1);
}

TEST_F(WorkerTest, SecondOperationCannotStartWhileOneRuns) {
    StartFlash();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Blocks the worker inside Program: entered tells the test the worker is there, and released
    // holds it until the test has tried the other commands.
    burner->duringOperation = [&] {
        entered.set_value();
        released.wait();
    };
    ASSERT_TRUE(core->StartOperation(op::kProgram));
    entered.get_future().wait();
    EXPECT_TRUE(core->busy());
    EXPECT_FALSE(core->ready());
    // While an operation runs, every start, download, file-open and chip-select request is refused
    // with false.
    EXPECT_FALSE(core->StartOperation(op::kErase));
    EXPECT_FALSE(core->StartDownload());
    EXPECT_FALSE(core->OpenFile("/p/a.hex"));
    EXPECT_FALSE(core->SelectChip("ZF102"));
    release.set_value();
    core->WaitForOperation();
    // Removed before the next run, because entered has already been set and a second set_value
    // would throw.
    burner->duringOperation = nullptr;
    EXPECT_EQ(burner->Count("Program"), 1);
    EXPECT_EQ(burner->Count("Erase"), 0);
    EXPECT_TRUE(Run(op::kErase));
    EXPECT_EQ(burner->Count("Erase"), 1);
}

TEST_F(WorkerTest, DownloadWorker) {
    StartFlash();
    ASSERT_TRUE(core->StartDownload());
    core->WaitForOperation();
    // On FLASH, a download goes offline afterwards, and the only FLASH step is SetOperation 2.
    EXPECT_EQ(burner->Calls(), (Calls{"GoOnline", "Download", "GoOffline"}));
    EXPECT_EQ(flash.steps, Calls{"SetOperation 2"});
    EXPECT_FALSE(core->busy());
    EXPECT_TRUE(Enabled(ctl::kDownload));

    // MTP stays online after its download.
    ASSERT_TRUE(core->SwitchFamily(kFamilyMtp));
    burner->ClearCalls();
    ASSERT_TRUE(core->StartDownload());
    core->WaitForOperation();
    EXPECT_EQ(burner->Calls(), (Calls{"GoOnline", "Download"}));
}

TEST_F(WorkerTest, EraseAsksFirst) {
    StartFlash();
    // The queued No answer makes EraseCommand refuse; with no answer queued, the second call below
    // goes ahead and erases.
    window.rec.messageAnswers.push_back(MsgAnswer::No);
    EXPECT_FALSE(core->EraseCommand());
    core->WaitForOperation();
    EXPECT_EQ(burner->Count("Erase"), 0);
    ASSERT_EQ(window.rec.messages.size(), 1u);
    EXPECT_EQ(window.rec.messages[0].text, "Please confirm whether to erase the chip");
    EXPECT_EQ(window.rec.messages[0].caption, "Tip");
    EXPECT_TRUE(core->EraseCommand());
    core->WaitForOperation();
    EXPECT_EQ(burner->Count("Erase"), 1);
}

TEST_F(WorkerTest, AnInstrumentThatEntersItsBootLoaderDuringAnOperationDisablesAtTheEnd) {
    StartFlash();
    // While the worker runs, EMUL restarts into its boot loader and the hot-plug refresh fires. At
    // the end the port list shows the boot-loader entry and the operation controls stay off.
    burner->duringOperation = [this] {
        Instrument(InstrumentKind::EMUL).SetMode(InstrumentMode::BootLoader);
        core->OnDeviceChange();  // the hot-plug refresh, while the worker owns the controls
    };
    ASSERT_TRUE(Run(op::kAutoProgram));
    EXPECT_EQ(window.rec.comboItems[ctl::kPortList], Calls{"Bootloader Update"});
    for (int id : {ctl::kDownload, ctl::kProgram, ctl::kRead, ctl::kSettings})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(core->ready());
}

TEST_F(WorkerTest, OptionBytesMenuByFamily) {
    StartFlash();
    // The same command runs AutoProgram on FLASH and RunTest on RSICV, and is refused with false
    // on OTP.
    EXPECT_TRUE(core->OptionBytesCommand());
    core->WaitForOperation();
    EXPECT_EQ(burner->Count("AutoProgram"), 1);
    ASSERT_TRUE(core->SwitchFamily(kFamilyRsicv));
    EXPECT_TRUE(core->OptionBytesCommand());
    core->WaitForOperation();
    EXPECT_EQ(burner->Count("RunTest"), 1);
    ASSERT_TRUE(core->SwitchFamily(kFamilyOtp));
    EXPECT_FALSE(core->OptionBytesCommand());
}

}  // namespace
}  // namespace qk

namespace qk {
namespace {

TEST_F(CoreTest, FirmwareUpdateWaitsForTheInstrumentToComeBack) {
    WriteProgramFolder();
    // A 100-byte image; the update sets a progress range of 110 % of its size, so 110 is both the
    // range and the final position.
    WriteText(dir / "Firmware/EMUL.bin", std::string(100, '\x5A'));
    StartCore();
    ASSERT_TRUE(core->StartFirmwareUpdate());
    core->WaitForOperation();
    EXPECT_TRUE(Logged("The device is reset successfully")) << window.rec.LogTextNow();
    EXPECT_EQ(Results().back(), ResultKind::Pass);
    // The bar ends at the top of the range the update set (110 % of the image).
    ASSERT_FALSE(window.rec.progressRanges.empty());
    EXPECT_EQ(window.rec.progressRanges.back(), 110);
    EXPECT_EQ(window.rec.progressPositions.back(), 110);
    EXPECT_EQ(FindMenuState(core->MenuState(), menu::kUpdateFirmware)->enabled, true);
    // The instrument runs the new image under its normal path.
    for (CSimInstrument* i : sim->Instruments()) EXPECT_EQ(i->Mode(), InstrumentMode::Application);
}

TEST_F(CoreTest, FirmwareUpdateOfAnInstrumentThatStaysInItsBootLoaderFails) {
    WriteProgramFolder();
    WriteText(dir / "Firmware/EMUL.bin", std::string(100, '\x5A'));
    // Every instrument stays in its boot loader after the update, so the reset check gives up and
    // logs the failure.
    for (CSimInstrument* i : sim->Instruments()) i->Faults().staysInBootLoader = true;
    StartCore();
    // Cleared after StartCore, so the count of 500 ms waits covers only this update.
    waits.clear();
    ASSERT_TRUE(core->StartFirmwareUpdate());
    core->WaitForOperation();
    EXPECT_TRUE(Logged("The device reset failed")) << window.rec.LogTextNow();
    EXPECT_FALSE(Logged("The device is reset successfully"));
    EXPECT_EQ(Results().back(), ResultKind::Fail);
    // Twenty looks at the list, 500 ms apart, behind the 2000 ms wait after "Update".
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 500u), 20);
    // The instrument is still in its boot loader: the operations stay off.
    EXPECT_FALSE(Enabled(ctl::kDownload));
    EXPECT_FALSE(core->updating());
}

TEST_F(CoreTest, FirmwareUpdateStartedInTheBootLoaderEnablesTheOperationsAtItsEnd) {
    WriteProgramFolder();
    WriteText(dir / "Firmware/EMUL.bin", std::string(100, '\x5A'));
    // Only the EMUL starts in its boot loader, so the operations are off before the update and
    // must be on after it passes.
    for (CSimInstrument* i : sim->Instruments())
        if (i->Kind() == InstrumentKind::EMUL) i->SetMode(InstrumentMode::BootLoader);
    StartCore();
    ASSERT_FALSE(Enabled(ctl::kDownload));
    ASSERT_TRUE(core->StartFirmwareUpdate());
    core->WaitForOperation();
    EXPECT_EQ(Results().back(), ResultKind::Pass) << window.rec.LogTextNow();
    for (int id : {ctl::kDownload, ctl::kProgram, ctl::kRead, ctl::kSettings})
        EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_TRUE(core->ready());
}

TEST_F(CoreTest, FirmwareUpdateProgressFollowsTheImageTheBootLoaderChose) {
    WriteProgramFolder();
    // The programmer's boot loader asks for the EMUL image; WR.bin is twice as long.
    WriteText(dir / "Firmware/EMUL.bin", std::string(100, '\x5A'));
    WriteText(dir / "Firmware/WR.bin", std::string(200, '\x5A'));
    // The WR's boot loader names the EMUL image, so progress is based on the 100-byte file (range
    // 110), not on the 200-byte WR.bin, which would give 220.
    for (CSimInstrument* i : sim->Instruments())
        if (i->Kind() == InstrumentKind::WR) i->SetBootText("EMUL_IAP V2.0");
    StartCore("[Settings]\nLANGID=1033\nDevice=1\n");
    ASSERT_TRUE(core->StartFirmwareUpdate());
    core->WaitForOperation();
    ASSERT_EQ(Results().back(), ResultKind::Pass) << window.rec.LogTextNow();
    ASSERT_FALSE(window.rec.progressRanges.empty());
    EXPECT_EQ(window.rec.progressRanges.back(), 110);
    EXPECT_EQ(window.rec.progressPositions.back(), 110);
}

TEST_F(CoreTest, FirmwareUpdateWithoutImageFails) {
    StartCore();
    // With no image in the program folder, the update fails and clears updating, so a second
    // update can be started.
    ASSERT_TRUE(core->StartFirmwareUpdate());
    core->WaitForOperation();
    EXPECT_EQ(Results().back(), ResultKind::Fail);
    EXPECT_FALSE(Logged("The device is reset successfully"));
    EXPECT_FALSE(core->updating());
    EXPECT_TRUE(core->StartFirmwareUpdate());
    core->WaitForOperation();
}

}  // namespace
}  // namespace qk
