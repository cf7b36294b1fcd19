// The application core: what the main window owns and does, without any window toolkit. The
// desktop window and the command-line tool both drive it; it reports only through IAppWindow.
//
//   auto transport = std::make_shared<SimTransport>(CSimulator::MakeDefault());
//   CCoreOptions options;
//   options.programFolder = "/opt/qk";          // holds DEV/, Firmware/, Doc/, PIN/
//   options.transport = transport;
//   options.profileFile = "/tmp/profile.ini";   // empty: the per-user default
//   CProgrammerCore core(options, window);
//   core.Start();
//   core.StartOperation(op::kAutoProgram);      // the "Program" button
//   core.WaitForOperation();
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_settings.h"
#include "app/app_window.h"
#include "app/chip_list.h"
#include "app/command_rules.h"
#include "app/family_hooks.h"
#include "app/log_tap_window.h"
#include "app/port.h"
#include "app/profile.h"
#include "app/record_writer.h"
#include "app/store_serial.h"
#include "burner/burner.h"
#include "formats/ini_file.h"

namespace qk {

class COperationOutcome;

struct CCoreOptions {
    // The folder of the program: DEV/ (setting.ini, Mcu.ini, descriptions), Firmware/, Doc/,
    // PIN/. Also made the process-wide program folder of the INI reader.
    std::filesystem::path programFolder;
    // The USB HID path to the instruments (hidapi or the simulator).
    std::shared_ptr<IHidTransport> transport;
    // The per-user profile file; empty: CProfile::DefaultPath(programName).
    std::filesystem::path profileFile;
    std::string programName = "qk-programmer";
    // The description folder; empty: programFolder/DEV.
    std::filesystem::path descriptionFolder;
    // The language of this run's texts; 0: the profile's LANGID.
    uint16_t langId = 0;
    // The chip model Start selects instead of the remembered one (a command line's chip), when
    // the catalogue lists it and its description exists; empty: the remembered chip.
    std::string chipModel;
    // How waits pass (the worker's 3000 ms pause and the burners' waits); empty: real sleeps.
    std::function<void(uint32_t ms)> wait;
    // Makes the burner of a family (null with a message when there is none); empty: the burner
    // factory with the families registered there.
    std::function<std::unique_ptr<CBurner>(uint8_t family, const BurnerContext& context,
                                           std::string& message)>
        makeBurner;
    // Where every operation's result is recorded (shared by the cores of a gang run); null:
    // nothing is recorded.
    std::shared_ptr<CRecordWriter> recorder;
};

class CProgrammerCore {
public:
    CProgrammerCore(CCoreOptions options, IAppWindow& window);
    ~CProgrammerCore();
    CProgrammerCore(const CProgrammerCore&) = delete;
    CProgrammerCore& operator=(const CProgrammerCore&) = delete;

    // Start of the main window: folders, "setting.ini", the catalogue, the title, the chip
    // model (CCoreOptions::chipModel, else the profile's, else InitMcyu, else the catalogue's
    // first model), its burner and the instrument list.
    void Start();

    // --- state ---
    const CAppFolders& folders() const { return folders_; }
    const CAppSettings& settings() const { return settings_; }
    CProfile& profile() { return *profile_; }
    const CChipList& chipList() const { return chipList_; }
    CPort& instruments() { return *instruments_; }
    CBurner* burner() { return burner_.get(); }
    const std::string& chipModel() const { return chipModel_; }
    uint16_t langId() const { return langId_; }
    // A device operation runs (the worker's `busy`).
    bool busy() const { return busy_.load() != 0; }
    // A worker thread has been started and has not ended yet.
    bool running() const { return running_.load(); }
    // User input accepted (EnableOperations).
    bool ready() const { return ready_.load(); }
    // A firmware update runs (clicks are swallowed meanwhile, as while not ready).
    bool updating() const { return updating_.load(); }
    bool restart() const { return restart_; }
    bool autoLoad() const { return autoLoad_; }
    bool massModeAfterLoad() const { return massModeAfterLoad_; }
    const CAutoReload& autoReload() const { return autoReload_; }
    std::vector<uint8_t>& readBuffer() { return readBuffer_; }
    // The code or project files opened since the chip was chosen, in order: what another core
    // opens to hold the same configuration (a gang run).
    const std::vector<std::string>& loadedFiles() const { return loadedFiles_; }
    // The serial number the running or last operation took from the store; empty when it took
    // none.
    const std::optional<CStoreSerial>& storeSerial() const { return storeSerial_; }
    // The hooks in use for a family (the defaults until SetFamilyHooks replaced them).
    const CFamilyHooks& Hooks(uint8_t family) const;
    // Replaces a family's hooks; call it while no worker runs (before Start is best).
    void SetFamilyHooks(uint8_t family, CFamilyHooks hooks);

    // --- selection ---
    // The chip dialog returned a model: switch to it when its description exists, else log
    // "The configuration file does not exist". False when nothing changed.
    bool SelectChip(const std::string& model);
    bool ChipDescriptionExists(const std::string& model) const;
    // Makes the burner of a family (nothing when the current burner has it). False when the
    // family has no burner; the current burner then stays.
    bool SwitchFamily(uint8_t family);
    // Instrument kind combo (0 "EMUL", 1 "WR").
    void SelectDeviceKind(int index);
    // Instrument list combo.
    void SelectPort(int index);
    // Hot-plug and after every kind or family change: refill the instrument list.
    void OnDeviceChange();

    // --- operations (worker thread, one at a time) ---
    // Starts the device-operation worker with an operation code. False when a worker runs or
    // there is no burner.
    bool StartOperation(uint8_t code);
    // Starts the download worker.
    bool StartDownload();
    // Starts the firmware-update worker (menu "Update Firmware").
    bool StartFirmwareUpdate();
    // Waits until the worker started last has ended.
    void WaitForOperation();
    // EnableOperations of the main window.
    void EnableOperations(bool enable, bool keepReady);

    // --- commands ---
    // Menu "Erase": asks for confirmation, then operation 0.
    bool EraseCommand();
    // Menu "OPTION BYTES": FLASH 9, ARM 7, RISC-V 13, others nothing.
    bool OptionBytesCommand();
    bool OpenFile(const std::string& path);
    bool SaveFile(const std::string& path);
    // Burning-mode menu, and kModeReapply to re-apply the current mode. False when refused. A
    // change that would reload the chip description over loaded work asks first; with
    // `keepLoaded` (a mode asked for before a project was opened, applied again after it) the
    // loaded work stays and nothing is reloaded.
    bool ApplyBurnMode(int burnMode, bool keepLoaded = false);
    // Menu "Reset Config": asks, resets on OK; the title is reset either way.
    bool ResetConfigCommand();
    void ToggleMassModeAfterLoad();
    void ToggleAutoLoad();
    // Menu "Chinese (Simplified)" / "English": stores the language and asks for a restart.
    void SetLanguage(uint16_t langId);
    // Settings button.
    bool ShowSettings();
    void EditCode();
    void EditEeprom();
    // FLASH and MTP menu toggles (32844, 32845, 32846).
    void FamilyMenuCommand(int menuId);
    // The state of every menu item, asked each time a menu opens.
    std::vector<CMenuItemState> MenuState();
    // Timer 1 of the automatic reload (every 5000 ms while autoReload().active()).
    bool AutoReloadTick();

    // Values for the open and save dialogs.
    std::vector<std::string> OpenExtensions() const;
    std::vector<std::string> SaveExtensions() const;

private:
    BurnerContext MakeContext() const;
    std::unique_ptr<CBurner> MakeBurner(uint8_t family);
    void AttachBurner(std::unique_ptr<CBurner> burner);
    // Opens a project with a burner of `family` (the current one when it has that family);
    // `prepare` readies the burner before the file is read.
    // After a project load: the project's chip becomes the selected chip.
    void AdoptProjectChip();
    bool LoadProjectOf(uint8_t family, const std::string& path,
                       const std::function<void(CBurner&)>& prepare);
    // Sets the controls, the display and the burner for `burnMode` once its check passed (or
    // needs none); `reload` lets the burner load the chip's description again for the mode.
    void EnterBurnMode(int burnMode, const CBurnModePlan& plan, bool reload = true);
    bool CheckConnection();
    // Starts a worker; `applyRuleAtEnd` applies the instrument list's enabling rule when it
    // ends even without a refresh meanwhile.
    bool LaunchWorker(std::function<void()> body, bool applyRuleAtEnd = false);
    void EndWorker(bool applyRule);
    // "Bootloader Update" selected: operations off; otherwise on.
    void ApplyInstrumentRule();
    void RunOperation(uint8_t code);
    // The steps of an operation once the instrument is connected; records a verified success in
    // `outcome`.
    void RunOnline(uint8_t code, COperationOutcome& outcome);
    void RunDownload();
    void RunFirmwareUpdate();
    // After an update the instrument restarts: true once it is back under its normal name.
    bool WaitForInstrumentReset();
    bool Perform(uint8_t code);
    // False, with the reason logged, when the record's store forbids starting (Required=1 and
    // it does not answer).
    bool StoreAllowsStart();
    // Takes the chip's serial number from the store the settings name (not the station's
    // default file) when the operation writes one; false, with the reason logged, when the
    // store gives none.
    bool TakeSerialFromStore(uint8_t code);
    void LogOperationLine(bool start, uint8_t code, bool result);
    // Makes `outcome` record its result as the operation `operation` ("program", "verify", ...)
    // when a recorder is set; the record is filled in when the result is decided.
    void RecordOutcome(COperationOutcome& outcome, const char* operation);
    // What the record says about the instrument, the chip and the files right now.
    void FillRecord(record::CProductionRecord& record) const;
    void Fail(const std::string& message);
    void Wait(uint32_t ms) const;
    uint8_t Family() const;

    CCoreOptions options_;
    // Every call to the window passes the tap, which keeps the last logged line for the record.
    CLogTapWindow tap_;
    IAppWindow& window_;
    CAppFolders folders_;
    CAppSettings settings_;
    CIniFile settingsIni_;
    std::unique_ptr<CProfile> profile_;
    CChipList chipList_;
    std::shared_ptr<CDeviceLink> link_;
    std::unique_ptr<CPort> instruments_;
    std::unique_ptr<CBurner> burner_;
    std::string chipModel_;
    std::map<uint8_t, CFamilyHooks> hooks_;
    std::vector<uint8_t> readBuffer_;
    std::vector<std::string> loadedFiles_;
    std::optional<CStoreSerial> storeSerial_;
    // The SHA-256 of each file as it was opened, by path.
    std::map<std::string, std::string> fileChecksums_;
    CAutoReload autoReload_;
    uint16_t langId_ = kLangChinese;
    bool autoLoad_ = false;
    bool massModeAfterLoad_ = true;
    bool restart_ = false;
    std::atomic<uint8_t> operation_{0};
    std::atomic<int> busy_{0};
    std::atomic<bool> ready_{true};
    std::atomic<bool> running_{false};
    std::atomic<bool> updating_{false};
    // Guards the hand-over of the controls between a hot-plug refresh and a worker's end.
    std::mutex workerEndMutex_;
    bool refreshSkipped_ = false;
    std::thread worker_;
};

}  // namespace qk
