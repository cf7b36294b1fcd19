/*
 * Drives the programmer shell: the constructor opens the profile, the device link and the
 * instrument list, and fills the table of per-family hooks, and Start then reads the folders, the
 * settings and the chip catalogue and attaches a burner for the remembered chip. Window commands
 * (open, save, mode, chip and device changes) run on the calling thread and are refused while a
 * worker runs. Operations, downloads and firmware updates run on one worker thread started by
 * LaunchWorker. The running_ flag, refreshSkipped_ and workerEndMutex_ decide who owns the
 * operation controls: a hot-plug refresh during a worker is left to EndWorker to apply. Each
 * family's hooks are optional callbacks, and each caller tests a hook before it calls it.
 */
#include "app/programmer_core.h"

#include <chrono>

#include "app/operation_outcome.h"
#include "app/strings.h"
#include "formats/description_cipher.h"
#include "formats/program_folder.h"

namespace qk {
namespace {

// Shared buffer of 1 << 20 = 1,048,576 zeroed bytes, allocated once in the constructor and handed
// to Read and OptionBytes on every run.
constexpr size_t kReadBufferSize = 1 << 20;
// 2 << 20 = 2,097,152 bytes, allocated fresh and zeroed for each external-flash programming run.
constexpr size_t kExternFlashBufferSize = 2 << 20;
// Address given to OptionBytes for the option-byte read.
constexpr uint32_t kOptionBytesAddress = 0x4002201C;
// Pause of 3000 ms in the flash family's stored-project path, before the connection is checked
// again and the instrument goes online a second time.
constexpr uint32_t kStoredProjectPauseMs = 3000;
// 20 tries with 500 ms waits: a failed try also waits after the last attempt, so a reset that
// never shows takes 20 × 500 = 10,000 ms of waiting before it is reported.
constexpr int kResetWaitTries = 20;
constexpr uint32_t kResetWaitMs = 500;

// Operations that need the flash family's stored-project handling in RunOnline; read, download,
// UID, test run and the others skip it.
bool NeedsStoredProject(uint8_t code) {
    return code == op::kErase || code == op::kBlank || code == op::kProgram ||
           code == op::kVerify || code == op::kAutoProgram;
}

// "OnLine"; a refusal or no answer ends the operation with a line that says so.
bool GoOnlineOrSay(CBurner& burner, IAppWindow& window, uint16_t langId) {
    // Success returns at once with nothing logged. Only a failure writes a line, in the language
    // given.
    if (burner.GoOnline()) return true;
    window.LogText(true, Pick(text::kOnlineFailed, langId));
    return false;
}

}  // namespace

// window_ is built on tap_, which wraps the caller's window, so every log line and control call
// from the core passes through the tap (RunOnline relies on this for ForgetLastLine).
CProgrammerCore::CProgrammerCore(CCoreOptions options, IAppWindow& window)
    : options_(std::move(options)), tap_(window), window_(tap_), readBuffer_(kReadBufferSize, 0) {
    std::filesystem::path profileFile = options_.profileFile;
    // An explicit profile file wins. Otherwise the per-user default is used, and that can itself
    // be empty when no absolute config folder is found.
    if (profileFile.empty()) profileFile = CProfile::DefaultPath(options_.programName);
    profile_ = std::make_unique<CProfile>(profileFile);
    // The link is shared: the instrument list keeps it, and every BurnerContext made by
    // MakeContext carries another reference.
    link_ = std::make_shared<CDeviceLink>(options_.transport);
    instruments_ = std::make_unique<CPort>(link_);
    // Until a burner exists, the device kind comes from the profile: Device 0 gives "EMUL", any
    // other value "WR".
    instruments_->SetDeviceKind(profile_->Device() != 0 ? "WR" : "EMUL");
    // Filled once here so that the worker and the window read the table without it changing.
    for (uint8_t family = kFamilyFlash; family <= kFamilyRsicv; ++family)
        hooks_[family] = DefaultFamilyHooks(family);
}

// The worker thread captures this, so it is joined before the members it uses are destroyed.
CProgrammerCore::~CProgrammerCore() { WaitForOperation(); }

// An unknown family gets one static empty hooks object. Callers can then test each callback
// without first checking that the family has an entry.
const CFamilyHooks& CProgrammerCore::Hooks(uint8_t family) const {
    static const CFamilyHooks kNone;
    auto it = hooks_.find(family);
    return it == hooks_.end() ? kNone : it->second;
}

void CProgrammerCore::SetFamilyHooks(uint8_t family, CFamilyHooks hooks) {
    // The worker reads the table without a lock, so it is changed only while no worker runs; the
    // call is silently ignored otherwise.
    if (running()) return;
    hooks_[family] = std::move(hooks);
}

// kFamilyNone while no burner is attached, as when Start found no family for the chip.
uint8_t CProgrammerCore::Family() const { return burner_ ? burner_->family : kFamilyNone; }

void CProgrammerCore::Wait(uint32_t ms) const {
    // An injected wait replaces the real sleep. The same function is passed to burners through
    // MakeContext.
    if (options_.wait)
        options_.wait(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Logs the message and sets the result indicator to Fail.
void CProgrammerCore::Fail(const std::string& message) {
    window_.LogText(true, message);
    window_.SetResult(ResultKind::Fail);
}

// ---------------------------------------------------------------------------------------------
// Start

void CProgrammerCore::Start() {
    // The folders hang below the program folder. An explicit description folder overrides only
    // that one entry.
    folders_ = CAppFolders::Below(options_.programFolder);
    if (!options_.descriptionFolder.empty())
        folders_.descriptionFolder = options_.descriptionFolder;
    SetProgramFolder(folders_.programFolder);
    // A non-zero language in the options wins over the profile. The profile falls back to the
    // desktop locale.
    langId_ = options_.langId != 0 ? options_.langId : profile_->LangId();
    autoLoad_ = profile_->AutoLoadFile();
    // AutoMassMode defaults to 1, so a project load switches the flash family to Production Mode
    // until the user turns that off.
    massModeAfterLoad_ = profile_->GetInt(profile::kSettings, profile::kAutoMassMode, 1) != 0;

    // setting.ini lives in the description folder and gives the title, the default chip, the
    // suffixes, the firmware checks and the device prefix.
    settingsIni_.SetPath((folders_.descriptionFolder / "setting.ini").string());
    settings_ = ReadAppSettings(settingsIni_);
    std::string keyError;
    LoadDescriptionKey(folders_.descriptionFolder, settings_.descriptionKey, keyError);
    chipList_.LoadChipList((folders_.descriptionFolder / "Mcu.ini").string());
    instruments_->SetDevicePrefix(settings_.devicePrefix);
    window_.SetWindowTitle(settings_.WindowTitle());
    window_.SetStatusPane(0, Pick(text::kStatusReadyStart, langId_));

    // The chip is chosen in order: the profile's Mcu (default settings_.defaultChip); then the
    // option's model, if its description file exists (it is also saved); then defaultChip, if the
    // chosen model has no description; then the catalogue's first model, if the catalogue gives
    // the model no family. Example: profile "ABC" with no ABC file gives defaultChip.
    std::string model = profile_->Mcu(settings_.defaultChip);
    if (ChipDescriptionExists(options_.chipModel)) {
        model = options_.chipModel;
        profile_->SetString(profile::kSet, profile::kMcu, model);
    }
    if (!ChipDescriptionExists(model)) model = settings_.defaultChip;
    if (chipList_.FindChipFamily(model) == kFamilyNone) model = chipList_.FirstModel();
    chipModel_ = model;

    // Index 0 is "EMUL" and 1 is "WR", matching the profile's Device value and the context's
    // deviceIndex.
    window_.SetComboItems(ctl::kDeviceKind, {"EMUL", "WR"});
    window_.SelectComboItem(ctl::kDeviceKind, profile_->Device() != 0 ? 1 : 0);
    // If the chip has no family, no burner is attached. The port list below is still filled from
    // the profile's device kind.
    const uint8_t family = chipList_.FindChipFamily(model);
    if (family != kFamilyNone) {
        std::unique_ptr<CBurner> burner = MakeBurner(family);
        if (burner) {
            AttachBurner(std::move(burner));
            burner_->LoadDevice(folders_.descriptionFolder.string(), true);
            burner_->SetupMainWindow();
            burner_->ResetConfig(true);
            // The name is written again after loading and resetting, so the burner ends with the
            // selected model whatever those steps left.
            burner_->chipName = model;
            window_.SetResult(ResultKind::Chip);
            burner_->UpdateChecksums();
            window_.SetStatusPane(1, FamilyPaneText(family, langId_));
        }
    }
    // Fills the instrument list for the device kind and applies the enabling rule; no worker runs
    // yet.
    OnDeviceChange();
}

BurnerContext CProgrammerCore::MakeContext() const {
    BurnerContext context;
    context.link = link_;
    context.window = &window_;
    context.profile = profile_.get();
    context.langId = langId_;
    // Without a burner, the index follows the profile's Device value: 0 for 0, 1 for anything
    // else.
    context.deviceIndex = burner_ ? burner_->deviceIndex : (profile_->Device() != 0 ? 1 : 0);
    context.wait = options_.wait;
    return context;
}

std::unique_ptr<CBurner> CProgrammerCore::MakeBurner(uint8_t family) {
    std::string message;
    // A factory in the options replaces CBurnerFactory; both report a failure through message.
    std::unique_ptr<CBurner> burner = options_.makeBurner
                                          ? options_.makeBurner(family, MakeContext(), message)
                                          : CBurnerFactory::Create(family, MakeContext(), message);
    // A failed creation logs the factory's message and returns null, leaving the current burner
    // untouched.
    if (!burner) {
        window_.LogText(true, message);
        return burner;
    }
    const CFamilyHooks& hooks = Hooks(family);
    // Gives the new burner the chip catalogue, for families whose hooks ask for it.
    if (hooks.SetCatalogue) hooks.SetCatalogue(*burner, chipList_);
    return burner;
}

void CProgrammerCore::AttachBurner(std::unique_ptr<CBurner> burner) {
    // Assigning destroys the previous burner, and the file list is cleared because the files were
    // loaded into that burner.
    burner_ = std::move(burner);
    loadedFiles_.clear();
    burner_->chipName = chipModel_;
    // instruments_ is set only in the constructor, so this raw pointer stays valid while the core
    // and its burners live.
    CPort* port = instruments_.get();
    burner_->SetDevicePathSource([port] { return port->ResolveSelectedPath(); });
}

// ---------------------------------------------------------------------------------------------
// Selection

bool CProgrammerCore::ChipDescriptionExists(const std::string& model) const {
    // Only a model that passes IsPlainFileName is ever joined to a folder path.
    if (!IsPlainFileName(model)) return false;
    const std::filesystem::path& dev = folders_.descriptionFolder;
    std::filesystem::path file;
    // The file checked depends on the catalogue's family. For example, model "ABC" in OTP is
    // <dev>/OTP/CH_DEV/ABC.dev, and in ARM it is <dev>/ARM/ABC.ini. An unknown family gives false.
    switch (chipList_.FindChipFamily(model)) {
        case kFamilyFlash:
            file = dev / "FLASH" / (model + ".dll");
            break;
        case kFamilyOtp:
            file = dev / "OTP" / "CH_DEV" / (model + ".dev");
            break;
        case kFamilyMtp:
            file = dev / "MTP" / "CH_DEV" / (model + ".dev");
            break;
        case kFamilyArm:
            file = dev / "ARM" / (model + ".ini");
            break;
        case kFamilyRsicv:
            file = dev / "RSICV" / (model + ".ini");
            break;
        default:
            return false;
    }
    // The error_code form turns a missing or unreadable path into false instead of an exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

bool CProgrammerCore::SwitchFamily(uint8_t family) {
    // The same family keeps its burner and succeeds even while a worker runs. Only a real switch
    // is refused then.
    if (burner_ && burner_->family == family) return true;
    if (running()) return false;
    window_.EnableControl(ctl::kDeviceKind, true);
    // The new burner is made first: if creation fails, the old burner and its loaded files stay
    // attached.
    std::unique_ptr<CBurner> burner = MakeBurner(family);
    if (!burner) return false;
    burner_.reset();
    AttachBurner(std::move(burner));
    // OTP burners get no Read button. The chosen family is saved as the profile's Programmer
    // number.
    window_.EnableControl(ctl::kRead, family != kFamilyOtp);
    profile_->SetInt(profile::kSet, profile::kProgrammer, family);
    OnDeviceChange();
    return true;
}

bool CProgrammerCore::SelectChip(const std::string& model) {
    // Changes the chip, switching the family if the catalogue puts the model in another one.
    if (running()) return false;
    // A model without its description leaves the current chip as it is: the burner keeps the
    // name that matches the description it holds.
    if (!ChipDescriptionExists(model)) {
        window_.LogText(true, Pick(text::kConfigFileMissing, langId_));
        return false;
    }
    if (burner_) burner_->chipName = model;
    chipModel_ = model;
    loadedFiles_.clear();
    const uint8_t family = chipList_.FindChipFamily(model);
    // Both values are taken before SwitchFamily, which may replace burner_.
    const bool sameFamily = burner_ && burner_->family == family;
    const int oldMode = burner_ ? burner_->burnMode : kModeProduction;
    if (!SwitchFamily(family)) return false;
    profile_->SetString(profile::kSet, profile::kMcu, model);
    window_.LogText(false, "CLEAR");
    burner_->LoadDevice(folders_.descriptionFolder.string(), true);
    burner_->SetupMainWindow();
    // Service Mode survives only within one family. It is put back after LoadDevice and
    // SetupMainWindow have run.
    if (oldMode == kModeService && sameFamily) burner_->burnMode = kModeService;
    // An ARM burner left in external-flash mode drops to R&D mode unless the family's MenuFlags
    // hook reports externEnable.
    if (family == kFamilyArm && burner_->burnMode == kModeExternFlash) {
        const CFamilyHooks& hooks = Hooks(family);
        const bool externEnable = hooks.MenuFlags && hooks.MenuFlags(*burner_).externEnable;
        if (!externEnable) burner_->burnMode = kModeRnD;
    }
    // kModeReapply only masks or unmasks the memory display for the current mode.
    ApplyBurnMode(kModeReapply);
    burner_->ResetConfig(true);
    burner_->chipName = model;
    window_.SetResult(ResultKind::Chip);
    window_.SetStatusPane(1, FamilyPaneText(family, langId_));
    // The change reset the code: the title names no file, and no file is reloaded into it.
    window_.SetWindowTitle(settings_.WindowTitle());
    // The remembered auto-reload file belonged to the previous chip and is not watched any more.
    autoReload_.Forget();
    return true;
}

void CProgrammerCore::SelectDeviceKind(int index) {
    if (running()) return;
    if (burner_) {
        // The burner's index and display change first. The RSICV family then gets Read and
        // Settings enabled for either kind.
        burner_->SetDeviceIndex(index);
        burner_->RefreshDisplay();
        if (burner_->family == kFamilyRsicv) {
            window_.EnableControl(ctl::kRead, true);
            window_.EnableControl(ctl::kSettings, true);
        }
    }
    // Without a burner the list takes the kind from the profile, so it is written first.
    profile_->SetInt(profile::kSettings, profile::kDevice, index);
    OnDeviceChange();
}

// Only the instrument list's selection changes; the enabling rule is not applied here.
void CProgrammerCore::SelectPort(int index) { instruments_->Select(index); }

void CProgrammerCore::OnDeviceChange() {
    if (burner_) {
        instruments_->SetDeviceKind(burner_->deviceKind);
    } else {
        instruments_->SetDeviceKind(profile_->Device() != 0 ? "WR" : "EMUL");
    }
    // The list is rebuilt from the bus, then the burner's own entries are appended before
    // Normalize picks the selection; a negative result leaves the combo unselected.
    instruments_->RefreshAll();
    if (burner_) {
        std::vector<PortEntry> extra;
        burner_->OnDeviceChange(extra);
        instruments_->Append(extra);
    }
    const int selected = instruments_->Normalize();
    std::vector<std::string> names;
    for (const CPortEntry& entry : instruments_->Entries()) names.push_back(entry.name);
    window_.SetComboItems(ctl::kPortList, names);
    if (selected >= 0) window_.SelectComboItem(ctl::kPortList, selected);
    {
        // While a worker runs it owns the controls; it applies the rule when it ends.
        std::lock_guard lock(workerEndMutex_);
        // Checked under the mutex EndWorker holds while it reads refreshSkipped_ and clears
        // running_. A refresh that finds the worker running is therefore always seen by
        // EndWorker's loop.
        if (running()) {
            refreshSkipped_ = true;
            return;
        }
    }
    ApplyInstrumentRule();
}

void CProgrammerCore::ApplyInstrumentRule() {
    // "Contains" test: any selected name holding the bootloader-update name disables the
    // operations, where WaitForInstrumentReset tests only the start of the name.
    const bool boot =
        instruments_->GetSelectedName().find(kBootloaderUpdateName) != std::string::npos;
    EnableOperations(!boot, false);
}

// ---------------------------------------------------------------------------------------------
// Workers

void CProgrammerCore::EnableOperations(bool enable, bool keepReady) {
    // The rule decides each button from the family, mode and device kind. Read is touched only
    // when the rule gives it a value.
    const COperationEnables e =
        EnableOperationsRule(enable, Family(), burner_ ? burner_->burnMode : kModeProduction,
                             burner_ ? burner_->deviceKind : std::string());
    window_.EnableControl(ctl::kSettings, e.settings);
    window_.EnableControl(ctl::kDownload, e.download);
    if (e.read) window_.EnableControl(ctl::kRead, *e.read);
    window_.EnableControl(ctl::kProgram, e.program);
    // keepReady sets ready_ without changing the window's ready state. Otherwise the window and
    // ready_ both follow enable.
    if (keepReady) {
        ready_ = true;
    } else {
        window_.SetReadyState(enable);
        ready_ = enable;
    }
}

bool CProgrammerCore::CheckConnection() {
    ConnectCheckConfig config;
    config.checkFirmware = settings_.checkFirmware;
    config.firmwareVersionsWr = settings_.firmwareVersionsWr;
    config.firmwareVersionsEmul = settings_.firmwareVersionsEmul;
    CBurner& burner = *burner_;
    // The burner runs the connect-and-firmware check with the firmware versions read from
    // setting.ini.
    return burner.CheckConnection([&burner, &config] { return ConnectAndCheck(burner, config); });
}

bool CProgrammerCore::LaunchWorker(std::function<void()> body, bool applyRuleAtEnd) {
    // Without a burner no worker starts and the command reports false.
    if (!burner_) return false;
    bool expected = false;
    // The flag is taken before the thread starts, so a second command cannot slip in while the
    // first worker is still connecting.
    if (!running_.compare_exchange_strong(expected, true)) return false;
    // The previous worker already cleared running_ in EndWorker but may still be joinable; it is
    // joined before its thread object is replaced.
    if (worker_.joinable()) worker_.join();
    window_.SetOperationRunning(true);
    worker_ = std::thread([this, body = std::move(body), applyRuleAtEnd] {
        // The body runs first, then the window learns the operation ended, and running_ is cleared
        // last inside EndWorker.
        body();
        window_.SetOperationRunning(false);
        EndWorker(applyRuleAtEnd);
    });
    return true;
}

// Example: a worker ends with applyRule false while one refresh was skipped. The first pass
// applies the rule; the second finds nothing new and clears running_.
void CProgrammerCore::EndWorker(bool applyRule) {
    // A hot-plug refresh that came while the worker ran left the controls to it: the enabling
    // rule of the instrument list is applied now, and again for every refresh that arrives
    // before the worker is marked as ended. The window is never called under the lock.
    for (;;) {
        {
            std::lock_guard lock(workerEndMutex_);
            applyRule = applyRule || refreshSkipped_;
            refreshSkipped_ = false;
            if (!applyRule) {
                running_ = false;
                return;
            }
        }
        ApplyInstrumentRule();
        applyRule = false;
    }
}

void CProgrammerCore::WaitForOperation() {
    // The worker thread cannot join itself (std::thread::join would throw), so a call from that
    // thread returns without waiting.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

bool CProgrammerCore::StartOperation(uint8_t code) {
    // Download has its own body and outcome handling; every other code goes through RunOperation.
    if (code == op::kDownload) return StartDownload();
    return LaunchWorker([this, code] { RunOperation(code); });
}

bool CProgrammerCore::StartDownload() {
    return LaunchWorker([this] { RunDownload(); });
}

bool CProgrammerCore::StartFirmwareUpdate() {
    // updating_ refuses a second update, and it is reset if the worker could not start.
    // RunFirmwareUpdate clears it at its end.
    if (updating_.exchange(true)) return false;
    // The update never enables the controls itself, and its reset wait refreshes the list on
    // its own: the rule is applied when it ends, whatever the hot-plug refreshes did.
    if (!LaunchWorker([this] { RunFirmwareUpdate(); }, true)) {
        updating_ = false;
        return false;
    }
    return true;
}

void CProgrammerCore::LogOperationLine(bool start, uint8_t code, bool result) {
    // The name comes from a string id, or for external flash from its own text. Codes with no case
    // (UID, test run, download) log nothing.
    int id = 0;
    switch (code) {
        case op::kErase:
            id = str::kErase;
            break;
        case op::kBlank:
            id = str::kBlank;
            break;
        case op::kProgram:
            id = str::kProgram;
            break;
        case op::kVerify:
            id = str::kVerify;
            break;
        case op::kRead:
            id = str::kRead;
            break;
        case op::kOptionBytes:
            id = str::kReadOption;
            break;
        case op::kAutoProgram:
            id = str::kAutomaticOperation;
            break;
        case op::kExternFlash:
            break;
        case op::kStatistics:
            // The statistics show their own lines; an end without them needs one that says so.
            if (!start && !result) window_.LogText(true, Pick(text::kStatisticsFailed, langId_));
            return;
        default:
            return;
    }
    // The option-byte read logs only its start (its end, when it read, is the burner's), the
    // automatic program only its end.
    if (start && code == op::kAutoProgram) return;
    if (!start && code == op::kOptionBytes && result) return;
    const std::string name = code == op::kExternFlash ? Pick(text::kProgramExternFlash, langId_)
                                                      : GetString(id, langId_);
    if (start) {
        window_.LogText(true, GetString(str::kStart, langId_) + name);
    } else {
        // The end line names the operation and states pass or fail from result.
        window_.LogText(true, txt::OperationEnded(name, result, langId_));
    }
}

bool CProgrammerCore::Perform(uint8_t code) {
    // Maps the operation code to one burner call. An unknown code, or a missing hook for external
    // flash or statistics, gives false.
    CBurner& b = *burner_;
    const CFamilyHooks& hooks = Hooks(b.family);
    switch (code) {
        case op::kErase:
            return b.Erase();
        case op::kBlank:
            return b.BlankCheck();
        case op::kProgram:
            return b.Program();
        case op::kVerify:
            return b.Verify();
        case op::kRead:
            // Read and OptionBytes write into the shared 1 MiB buffer, so only one worker at a
            // time may use it.
            return b.Read(0, readBuffer_, 0);
        case op::kOptionBytes:
            return b.OptionBytes(kOptionBytesAddress, readBuffer_, 0);
        case op::kAutoProgram:
            return b.AutoProgram();
        case op::kGetUid: {
            std::string uid;
            const bool ok = b.GetDeviceUid(uid);
            // The UID text is logged even when the read failed.
            window_.LogLine(uid);
            return ok;
        }
        case op::kExternFlash: {
            if (!hooks.ProgramExternFlash) return false;
            std::vector<uint8_t> work(kExternFlashBufferSize, 0);
            return hooks.ProgramExternFlash(b, work);
        }
        case op::kTestRun:
            return b.RunTest();
        case op::kStatistics:
            return hooks.ReadStatistics && hooks.ReadStatistics(b);
        default:
            return false;
    }
}

void CProgrammerCore::RunOperation(uint8_t code) {
    CBurner& b = *burner_;
    const CFamilyHooks& hooks = Hooks(b.family);
    // operation_ is set before any check, so it names the operation even when the checks stop it.
    operation_ = code;
    // The outcome is given the failure end line for this code and is registered with the record
    // under the operation's name.
    COperationOutcome outcome(window_, [this, code] { LogOperationLine(false, code, false); });
    RecordOutcome(outcome, RecordedOperationName(code));
    if (hooks.SetOperation) hooks.SetOperation(b, code);
    // A refusing store or a failed connection returns before busy_ is set and before the controls
    // are disabled.
    if (!StoreAllowsStart() || !CheckConnection()) return;

    busy_ = 1;
    EnableOperations(false, false);
    RunOnline(code, outcome);
    outcome.Finish();
    busy_ = 0;
    EnableOperations(true, false);
    // The read-protection notice comes after the controls are enabled again, when the family's
    // hook reports one.
    if (hooks.TakeReadProtectionNotice && hooks.TakeReadProtectionNotice(b)) {
        window_.MessageBox(Pick(text::kIcpReadProtectionOn, langId_), settings_.productName,
                           MsgButtons::Ok, MsgIcon::Warning);
    }
}

bool CProgrammerCore::StoreAllowsStart() {
    // Without a recorder there is nothing to check. A store that reports itself not ready logs its
    // error and refuses the start.
    if (!options_.recorder) return true;
    std::string error;
    const std::shared_ptr<record::IRecordStore> store = options_.recorder->Store(error);
    // A store that cannot be opened is the record's concern (Required=1 fails the result).
    if (!store || store->Ready(error)) return true;
    window_.LogText(true, error);
    return false;
}

bool CProgrammerCore::TakeSerialFromStore(uint8_t code) {
    // The previous serial is always dropped. Without a recorder or a configured store, the
    // operation goes on with no serial.
    storeSerial_.reset();
    if (!options_.recorder || options_.recorder->settings().store.empty()) return true;
    std::string error;
    const std::shared_ptr<record::IRecordStore> store = options_.recorder->Store(error);
    // The most recently loaded file, with the chip model, names the serial sequence.
    const std::string file = loadedFiles_.empty() ? std::string() : loadedFiles_.back();
    if (TakeStoreSerial(store.get(), *burner_, Hooks(burner_->family), code,
                        SerialSequenceName(chipModel_, file), storeSerial_, error)) {
        return true;
    }
    window_.LogText(true, error);
    return false;
}

void CProgrammerCore::RunOnline(uint8_t code, COperationOutcome& outcome) {
    CBurner& b = *burner_;
    const CFamilyHooks& hooks = Hooks(b.family);
    // On a failed GoOnline the instrument is left open: the next operation's Connect reopens it.
    if (!GoOnlineOrSay(b, window_, langId_)) return;
    // A family without a ConfigureVdd hook counts as configured. A false result is kept and later
    // stops Perform, but not the stored-project steps.
    bool result = !hooks.ConfigureVdd || hooks.ConfigureVdd(b);
    if (b.family == kFamilyFlash && NeedsStoredProject(code)) {
        // On a WR instrument, a failed stored-project check ends the operation before any line is
        // logged.
        if (b.deviceKind == kKindWr && hooks.CheckStoredProject && !hooks.CheckStoredProject(b)) {
            return;
        }
        // After the pause, the connection is checked again and the instrument must go online a
        // second time.
        Wait(kStoredProjectPauseMs);
        CheckConnection();
        if (!GoOnlineOrSay(b, window_, langId_)) return;
    }
    // The store serial is taken only after a successful VDD setup.
    if (result) result = TakeSerialFromStore(code);
    // The start line is logged even when the VDD setup or the serial failed, so the log shows
    // which operation the failure belongs to.
    LogOperationLine(true, code, result);
    if (result) {
        // The record's failure text is what the operation itself logs, not its start line.
        tap_.ForgetLastLine();
        result = Perform(code);
    }
    // Each family's end hook runs whatever the result; the flag marks the automatic program.
    if (hooks.EndOperation) hooks.EndOperation(b, result, code == op::kAutoProgram);
    b.GoOffline();
    if (result) outcome.Succeed();
    // The record is written before the end line. The end line uses outcome.Passed(), which may
    // differ from result when the record fails it.
    outcome.Record();
    LogOperationLine(false, code, outcome.Passed());
    outcome.EndLogged();
    b.Disconnect();
}

void CProgrammerCore::RunDownload() {
    CBurner& b = *burner_;
    const CFamilyHooks& hooks = Hooks(b.family);
    operation_ = op::kDownload;
    COperationOutcome outcome(
        window_, [this] { window_.LogText(true, Pick(text::kDownloadFailed, langId_)); });
    RecordOutcome(outcome, "download");
    if (hooks.SetOperation) hooks.SetOperation(b, op::kDownload);
    // Unlike RunOperation, busy_ covers the store and connection checks too.
    busy_ = 1;
    if (StoreAllowsStart() && CheckConnection()) {
        EnableOperations(false, false);
        if (GoOnlineOrSay(b, window_, langId_) && (!hooks.ConfigureVdd || hooks.ConfigureVdd(b))) {
            if (b.Download()) outcome.Succeed();
            // An MTP burner stays online after the download; every other family goes offline.
            if (b.family != kFamilyMtp) b.GoOffline();
        }
        // Finish and the re-enabling run only when both checks passed.
        outcome.Finish();
        EnableOperations(true, false);
    }
    busy_ = 0;
}

void CProgrammerCore::RunFirmwareUpdate() {
    CBurner& b = *burner_;
    COperationOutcome outcome(
        window_, [this] { window_.LogText(true, Pick(text::kFirmwareUpdateFailed, langId_)); });
    RecordOutcome(outcome, "firmware");
    // No connection check runs here: the burner's update is followed by waiting for the instrument
    // to come back under its normal name.
    if (StoreAllowsStart() && b.UpdateFirmware(folders_.firmwareFolder.string()) &&
        WaitForInstrumentReset()) {
        // The update set the range to 110 % of the image it wrote; the bar ends full.
        window_.SetProgressPos(b.updateProgressEnd);
        outcome.Succeed();
    }
    outcome.Finish();
    updating_ = false;
}

bool CProgrammerCore::WaitForInstrumentReset() {
    for (int i = 0; i < kResetWaitTries; ++i) {
        // The list follows the instrument as it leaves the bus and comes back under its normal
        // name; the window's own hot-plug refresh may come later.
        instruments_->RefreshAll();
        instruments_->Normalize();
        // Prefix test: the reset counts as done once the selected name no longer starts with the
        // bootloader-update name. Example: three refreshes still show it and the fourth does not,
        // so success comes after 3 × 500 = 1,500 ms of waits.
        if (instruments_->GetSelectedName().rfind(kBootloaderUpdateName, 0) != 0) {
            window_.LogText(true, GetString(str::kDeviceResetOk, langId_));
            return true;
        }
        Wait(kResetWaitMs);
    }
    window_.LogText(true, GetString(str::kDeviceResetFailed, langId_));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Commands

bool CProgrammerCore::EraseCommand() {
    // Erase only starts after an explicit Yes; No or closing the box returns false.
    if (!burner_ || running()) return false;
    const MsgAnswer answer =
        window_.MessageBox(Pick(text::kConfirmErase, langId_), Pick(text::kTipCaption, langId_),
                           MsgButtons::YesNo, MsgIcon::Question);
    if (answer != MsgAnswer::Yes) return false;
    return StartOperation(op::kErase);
}

bool CProgrammerCore::OptionBytesCommand() {
    // One menu command means a different operation per family: automatic program for flash, option
    // bytes for ARM, test run for RSICV. Other families get false.
    switch (Family()) {
        case kFamilyFlash:
            return StartOperation(op::kAutoProgram);
        case kFamilyArm:
            return StartOperation(op::kOptionBytes);
        case kFamilyRsicv:
            return StartOperation(op::kTestRun);
        default:
            return false;
    }
}

bool CProgrammerCore::OpenFile(const std::string& path) {
    if (!burner_ || running() || path.empty()) return false;
    const std::string dev = folders_.descriptionFolder.string();
    // The route comes from the file's suffix as listed in setting.ini.
    const OpenRoute route = RouteOpen(path, settings_.suffixes);
    // Every load failure logs the path and sets the result to Fail. A cancelled code load returns
    // false without either.
    auto failed = [this, &path] {
        Fail(std::string(GetString(str::kOpenProgramFileFailed, langId_)) + path);
        return false;
    };
    switch (route) {
        case OpenRoute::LoadCode:
            switch (burner_->LoadCode(path)) {
                case LoadResult::Failed:
                    return failed();
                case LoadResult::Cancelled:
                    return false;
                case LoadResult::Loaded:
                    break;
            }
            // With auto-load on, the code file and its write time are remembered for
            // AutoReloadTick.
            if (autoLoad_) autoReload_.Remember(path, FileWriteTime(path));
            break;
        case OpenRoute::FlashProject: {
            const CFamilyHooks& hooks = Hooks(kFamilyFlash);
            const auto prepare = [&hooks, &dev](CBurner& burner) {
                if (hooks.SetDescriptionFolder) hooks.SetDescriptionFolder(burner, dev);
            };
            if (!LoadProjectOf(kFamilyFlash, path, prepare)) return failed();
            // "Production Mode after loading a project file": the line runs what was loaded. The
            // buttons that start an operation stay as they are, as for the other families.
            if (massModeAfterLoad_) burner_->SetBurnMode(kModeProduction, 0);
            ApplyBurnMode(kModeReapply);
            window_.EnableControl(ctl::kSettings, burner_->burnMode != kModeProduction);
            window_.EnableControl(ctl::kSave, burner_->burnMode != kModeProduction);
            break;
        }
        case OpenRoute::ArmProject:
        case OpenRoute::RsicvProject: {
            const uint8_t family = route == OpenRoute::ArmProject ? kFamilyArm : kFamilyRsicv;
            const CFamilyHooks& hooks = Hooks(family);
            const auto prepare = [&hooks, &dev](CBurner& burner) {
                if (hooks.SetDescriptionFolder) hooks.SetDescriptionFolder(burner, dev);
            };
            if (!LoadProjectOf(family, path, prepare)) return failed();
            // The project may have brought the burner into Production Mode.
            ApplyBurnMode(kModeReapply);
            break;
        }
        case OpenRoute::OtpProject: {
            const CFamilyHooks& hooks = Hooks(kFamilyOtp);
            std::string model;
            std::string message;
            // A missing IdentifyProject hook fails like an unreadable file. The hook's own
            // message, when it gave one, is logged first.
            if (!hooks.IdentifyProject ||
                !hooks.IdentifyProject(*profile_, chipList_, path, langId_, model, message)) {
                if (!message.empty()) window_.LogText(true, message);
                return failed();
            }
            const uint8_t family = chipList_.FindChipFamily(model);
            // An unknown chip logs its name and returns false without setting the Fail result.
            if (family == kFamilyNone) {
                window_.LogText(true, FormatText(GetString(str::kBurnFileChipUnsupported, langId_),
                                                 model.c_str()));
                return false;
            }
            // The OTP burner needs the project's chip name and its description before LoadProject
            // reads the file.
            const auto prepare = [&model, &dev](CBurner& burner) {
                burner.chipName = model;
                burner.LoadDevice(dev, true);
            };
            if (!LoadProjectOf(family, path, prepare)) return failed();
            // The chip is remembered only once its project has loaded.
            profile_->SetString(profile::kSet, profile::kMcu, model);
            chipModel_ = model;
            burner_->chipName = model;
            break;
        }
        case OpenRoute::MtpProject:
            if (!LoadProjectOf(kFamilyMtp, path, nullptr)) return failed();
            break;
        case OpenRoute::CurrentProject:
            // A project in the current format loads into whatever burner is attached, without a
            // family switch.
            if (!burner_->LoadProject(path)) return failed();
            break;
    }
    // Code files never change the chip; projects may name one.
    if (route != OpenRoute::LoadCode) AdoptProjectChip();
    // An OTP or MTP project chose its mode while loading (Production Mode with a burn-file
    // password or with "Production Mode after loading a project file"): the mode switch masks
    // the display and locks Settings and Save in Production Mode, and unlocks them otherwise.
    const uint8_t family = burner_->family;
    if (route != OpenRoute::LoadCode && (family == kFamilyOtp || family == kFamilyMtp)) {
        EnterBurnMode(burner_->burnMode,
                      PlanBurnMode(family, burner_->burnMode, burner_->deviceKind));
    }
    burner_->SetupMainWindow();
    burner_->RefreshDisplay();
    // The title shows the last opened file after two spaces.
    window_.SetWindowTitle(settings_.WindowTitle() + "  " + path);
    // A new load puts the chip back on the indicator: an earlier result is no longer about what
    // is loaded.
    window_.SetResult(ResultKind::Chip);
    // A code file adds to what is loaded (a chip with a DATA area takes its code and its EEPROM
    // data from two files); a project replaces it all.
    if (route != OpenRoute::LoadCode) loadedFiles_.clear();
    // Only a repeat of the last file is dropped. Example: A then B gives [A, B]; B again keeps [A,
    // B]; A again gives [A, B, A].
    if (loadedFiles_.empty() || loadedFiles_.back() != path) loadedFiles_.push_back(path);
    // Checksums are kept only when a recorder exists, keyed by path.
    if (options_.recorder) fileChecksums_[path] = FileSha256(path);
    return true;
}

void CProgrammerCore::AdoptProjectChip() {
    // A project names its chip: the indicator, the chip dialog, the remembered model and the
    // family pane follow it. A name that the catalogue does not give to this family is kept out.
    const std::string model = burner_->chipName;
    // Example: an OTP project that names a chip the catalogue lists under MTP leaves chipModel_,
    // the profile and the pane unchanged.
    if (chipList_.FindChipFamily(model) != burner_->family) return;
    chipModel_ = model;
    profile_->SetString(profile::kSet, profile::kMcu, model);
    window_.SetStatusPane(1, FamilyPaneText(burner_->family, langId_));
}

bool CProgrammerCore::LoadProjectOf(uint8_t family, const std::string& path,
                                    const std::function<void(CBurner&)>& prepare) {
    if (burner_ && burner_->family == family) {
        // In the same family, prepare and LoadProject work on the attached burner directly.
        if (prepare) prepare(*burner_);
        return burner_->LoadProject(path);
    }
    // Another family's project is read into a burner of its own, which replaces the current one
    // only once the file has loaded: a damaged file leaves the chip, the burner and the loaded
    // work as they were.
    std::unique_ptr<CBurner> burner = MakeBurner(family);
    if (!burner) return false;
    // The new burner is given the chip name and the device path source first, as AttachBurner
    // would, because prepare and LoadProject run before it is attached.
    burner->chipName = chipModel_;
    CPort* port = instruments_.get();
    burner->SetDevicePathSource([port] { return port->ResolveSelectedPath(); });
    if (prepare) prepare(*burner);
    if (!burner->LoadProject(path)) return false;
    // AttachBurner overwrites chipName with chipModel_, so the name the project set is saved here
    // and restored after attaching.
    const std::string chipName = burner->chipName;
    window_.EnableControl(ctl::kDeviceKind, true);
    AttachBurner(std::move(burner));
    burner_->chipName = chipName;
    window_.EnableControl(ctl::kRead, family != kFamilyOtp);
    profile_->SetInt(profile::kSet, profile::kProgrammer, family);
    OnDeviceChange();
    return true;
}

bool CProgrammerCore::SaveFile(const std::string& path) {
    if (!burner_ || running() || path.empty()) return false;
    bool ok = false;
    // The route depends on the path and the family. The bin export fails when the family has no
    // ExportBin hook.
    switch (RouteSave(path, burner_->family)) {
        case SaveRoute::SaveCode:
            ok = burner_->SaveCode(path, 0);
            break;
        case SaveRoute::BinExport: {
            const CFamilyHooks& hooks = Hooks(burner_->family);
            ok = hooks.ExportBin && hooks.ExportBin(*burner_, path);
            break;
        }
        case SaveRoute::SaveProject:
            ok = burner_->SaveProject(path);
            break;
    }
    window_.LogText(false, "CLEAR");
    // One line reports success or failure with the path.
    window_.LogLine(Pick(ok ? text::kSaveSucceeded : text::kSaveFailed, langId_) + path);
    return ok;
}

bool CProgrammerCore::ApplyBurnMode(int burnMode, bool keepLoaded) {
    if (!burner_ || running()) return false;
    CBurner& b = *burner_;
    // kModeReapply changes no mode: it only masks the memory display in Production Mode and
    // unmasks it otherwise.
    if (burnMode == kModeReapply) {
        window_.SetMemoryMasked(b.burnMode == kModeProduction);
        return true;
    }
    const CFamilyHooks& hooks = Hooks(b.family);
    // keepLoaded skips the discard question. Otherwise a family hook says whether the mode change
    // drops the loaded data, and the user must confirm with OK.
    const bool discards =
        !keepLoaded && hooks.ModeChangeDiscards && hooks.ModeChangeDiscards(b, burnMode);
    if (discards &&
        window_.MessageBox(Pick(text::kConfirmModeDiscards, langId_), Pick(text::kTips, langId_),
                           MsgButtons::OkCancel, MsgIcon::Question) != MsgAnswer::Ok) {
        return false;
    }
    const CBurnModePlan plan = PlanBurnMode(b.family, burnMode, b.deviceKind);
    if (plan.check != ModeCheck::None) {
        // A mode that needs a password is never entered without the check that guards it.
        if (!hooks.CheckMode || !hooks.CheckMode(b, plan.check)) return false;
    }
    // The burner reloads unless keepLoaded. The file list is cleared only when the change discards
    // the loaded data.
    EnterBurnMode(burnMode, plan, !keepLoaded);
    if (discards) loadedFiles_.clear();
    return true;
}

void CProgrammerCore::EnterBurnMode(int burnMode, const CBurnModePlan& plan, bool reload) {
    CBurner& b = *burner_;
    // keepReady is true, so ready_ is set without changing the window's ready state. The plan's
    // Read and Program values then override what the rule chose.
    window_.SetMemoryMasked(plan.maskDisplay);
    EnableOperations(plan.operationsEnabled, true);
    if (plan.read) window_.EnableControl(ctl::kRead, *plan.read);
    window_.EnableControl(ctl::kDownload, true);
    if (plan.program) window_.EnableControl(ctl::kProgram, *plan.program);
    b.SetBurnMode(burnMode, reload ? 1 : 0);
    window_.EnableControl(ctl::kSettings, plan.settingsAndSave);
    window_.EnableControl(ctl::kSave, plan.settingsAndSave);
    window_.SetToolDebuggingItem(plan.toolDebugging);
    // The burner's own restrictions run last, after every control this method set.
    b.ApplyModeRestrictions();
}

bool CProgrammerCore::ResetConfigCommand() {
    if (!burner_ || running()) return false;
    const MsgAnswer answer =
        window_.MessageBox(Pick(text::kConfirmResetConfig, langId_), Pick(text::kTips, langId_),
                           MsgButtons::OkCancel, MsgIcon::Question);
    // Only OK resets the configuration and the file list. The title loses the file name either
    // way.
    const bool reset = answer == MsgAnswer::Ok;
    if (reset) {
        burner_->ResetConfig(true);
        loadedFiles_.clear();
    }
    window_.SetWindowTitle(settings_.WindowTitle());
    return reset;
}

void CProgrammerCore::ToggleMassModeAfterLoad() {
    // The toggles store 1 or 0 in the profile at once.
    massModeAfterLoad_ = !massModeAfterLoad_;
    profile_->SetInt(profile::kSettings, profile::kAutoMassMode, massModeAfterLoad_ ? 1 : 0);
}

void CProgrammerCore::ToggleAutoLoad() {
    autoLoad_ = !autoLoad_;
    // Turning auto-load either way forgets the remembered file, so only files opened afterwards
    // are watched.
    autoReload_.Forget();
    profile_->SetInt(profile::kSettings, profile::kAutoLoadFile, autoLoad_ ? 1 : 0);
}

void CProgrammerCore::SetLanguage(uint16_t langId) {
    // Only the profile changes; langId_ keeps its value and restart_ marks that a restart is
    // needed for the new language.
    profile_->SetInt(profile::kSettings, profile::kLangId, langId);
    restart_ = true;
}

bool CProgrammerCore::ShowSettings() {
    if (!burner_ || running()) return false;
    return burner_->ShowSettings();
}

void CProgrammerCore::EditCode() {
    if (!burner_ || running()) return;
    const CFamilyHooks& hooks = Hooks(burner_->family);
    // Code is edited 16 wide, except OTP and MTP, whose DataWidth hook gives the width when
    // present.
    const bool ownWidth = burner_->family == kFamilyOtp || burner_->family == kFamilyMtp;
    burner_->EditCode(ownWidth && hooks.DataWidth ? hooks.DataWidth(*burner_) : 16);
}

void CProgrammerCore::EditEeprom() {
    if (!burner_ || running()) return;
    burner_->EditEeprom();
}

void CProgrammerCore::FamilyMenuCommand(int menuId) {
    if (!burner_ || running()) return;
    const CFamilyHooks& hooks = Hooks(burner_->family);
    if (hooks.MenuCommand) hooks.MenuCommand(*burner_, menuId);
}

std::vector<CMenuItemState> CProgrammerCore::MenuState() {
    // Gathers everything the menu rule needs. Without a burner, the family is kFamilyNone and the
    // mode is Production.
    CMenuInputs in;
    in.family = Family();
    in.burnMode = burner_ ? burner_->burnMode : kModeProduction;
    in.deviceKind = burner_ ? burner_->deviceKind : std::string();
    in.chipModel = chipModel_;
    in.langId = langId_;
    in.updating = updating_;
    in.autoLoad = autoLoad_;
    in.massModeAfterLoad = massModeAfterLoad_;
    if (burner_) {
        const CFamilyHooks& hooks = Hooks(burner_->family);
        if (hooks.MenuFlags) in.flags = hooks.MenuFlags(*burner_);
    }
    return MenuStates(in);
}

bool CProgrammerCore::AutoReloadTick() {
    if (!burner_) return false;
    // Tick receives whether a worker runs and FileWriteTime to compare with the remembered time.
    // The lambda reloads and redraws; a cancelled load logs nothing.
    return autoReload_.Tick(running(), FileWriteTime, [this](const std::string& path) {
        const LoadResult result = burner_->LoadCode(path);
        burner_->SetupMainWindow();
        burner_->RefreshDisplay();
        // A file caught while its writer is still at it fails to load and leaves the code that
        // was loaded before: the log must not claim the new file.
        if (result == LoadResult::Failed) {
            Fail(std::string(GetString(str::kOpenProgramFileFailed, langId_)) + path);
        } else if (result == LoadResult::Loaded) {
            window_.SetResult(ResultKind::Chip);
            window_.LogText(true, Pick(text::kAutoLoadedFile, langId_) + path);
        }
    });
}

std::vector<std::string> CProgrammerCore::OpenExtensions() const {
    // Open filters come from setting.ini's suffixes alone; save filters also depend on the
    // attached family.
    return qk::OpenExtensions(settings_.suffixes);
}

std::vector<std::string> CProgrammerCore::SaveExtensions() const {
    return qk::SaveExtensions(settings_.suffixes, Family());
}

}  // namespace qk
