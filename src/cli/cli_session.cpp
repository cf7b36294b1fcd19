/*
 * Opens a programmer core for one command and leads it through the choices the main window offers.
 * RunInSession refuses device commands in a gang run, builds a CCliSession, and runs the body only
 * when Open passed. Open starts the core, then selects instrument kind, chip, mode and port in
 * that order, each step only after the previous one passed. RunOperation and WaitForStarted block
 * until the core finishes and map the window's connection state and last result to an exit code.
 * With simulation, a simulator is built from the options and environment, or shared by a gang run,
 * and its state is saved to STATEFILE after the body; the destructor waits for any running
 * operation before the core goes away.
 */
#include "cli/cli_session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/strings.h"
#include "burner/hid_transport.h"
#include "burner/serial_ports.h"
#include "cli/cli_texts.h"
#include "formats/program_folder.h"
#include "sim/sim_families.h"
#include "sim/sim_transport.h"

namespace qk {
namespace {

// "rd", and any name not listed, gives kModeRnD.
int BurnModeOf(const std::string& name) {
    if (name == "production") return kModeProduction;
    if (name == "isp") return kModeIsp;
    if (name == "extern") return kModeExternFlash;
    if (name == "service") return kModeService;
    return kModeRnD;
}

uint16_t ParseCrcValue(const std::string& text, bool& ok) {
    uint32_t value = 0;
    // More than two characters are needed, so "5" is refused while "0x1A2B" or "65535" pass;
    // "70000" is refused as above 0xFFFF.
    ok = text.size() > 2 && ParseNumber(text, value) && value <= 0xFFFF;
    return static_cast<uint16_t>(value);
}

// A whole number from the environment within [low, high]; `fallback` when the variable is unset
// or empty. False for anything else.
bool NumberVariable(const char* name, uint32_t low, uint32_t high, uint32_t fallback,
                    uint32_t& value, std::string& message) {
    const char* text = std::getenv(name);
    value = fallback;
    // value holds the fallback before this check, so an unset or empty variable returns it.
    // Example: "0x20" gives 32.
    if (text == nullptr || *text == '\0') return true;
    if (!ParseNumber(text, value) || value < low || value > high) {
        message = std::string(name) + " must be a number from " + std::to_string(low) + " to " +
                  std::to_string(high) + ", not \"" + text + "\"";
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<CSimulator> MakeCliSimulator(const CCliApp& cli, std::string& message) {
    uint32_t count = cli.globals.simInstruments;
    // The environment is read only when --sim-instruments was not given; either way the default is
    // 1.
    if (count == 0 &&
        !NumberVariable("QK_SIM_INSTRUMENTS", 1, kMaxSimInstrumentsPerKind, 1, count, message)) {
        return nullptr;
    }
    uint32_t latencyMs = 0;
    if (!NumberVariable("QK_SIM_LATENCY_MS", 0, 10000, 0, latencyMs, message)) return nullptr;
    CSimBenchOptions bench;
    bench.perKind = count;
    bench.latency = std::chrono::milliseconds(latencyMs);
    if (!SimFaultsFromEnvironment(bench, message)) return nullptr;
    // Each failing step returns null with message set; an empty simulate value means no state
    // file.
    return MakeSimulatorFromOption(cli.globals.simulate.value_or(""), {InstallFamilyHandlers},
                                   message, bench);
}

CCliAnswers AnswersOf(const CCliApp& cli) {
    CCliAnswers answers;
    answers.password = cli.Password();
    answers.confirm = cli.globals.yes;
    for (const std::string& type : cli.globals.dataTypes) {
        // Any answer but "eeprom" counts as code (0); the order of the files is kept.
        answers.dataTypes.push_back(type == "eeprom" ? 1 : 0);
    }
    return answers;
}

int RunInSession(CCliApp& cli, CCliOutput& output, CCliAnswers answers, bool selectDevice,
                 const std::function<int(CCliSession&)>& body) {
    // A device command works on one instrument, so a gang run cannot take it.
    if (selectDevice && IsGangRun(cli.globals)) {
        output.Error(Pick(clitext::kNotForGang, cli.LangId()));
        return kExitBadInput;
    }
    CCliSession session(cli, output, std::move(answers));
    int code = session.Open(selectDevice);
    if (code == kExitPass) code = body(session);
    // The state is saved even after a failure; a failed save turns a pass into kExitFail but keeps
    // an earlier failure code.
    if (!session.SaveSimulatorState() && code == kExitPass) code = kExitFail;
    return code;
}

CCliSession::CCliSession(CCliApp& cli, CCliOutput& output, CCliAnswers answers)
    : cli_(cli), output_(output), langId_(cli.LangId()) {
    // The window exists before the core, which is built on it in Open.
    window_ = std::make_unique<CCliWindow>(output, std::move(answers), langId_);
}

CCliSession::~CCliSession() {
    if (core_) core_->WaitForOperation();
}

int CCliSession::Open(bool selectDevice) {
    CCoreOptions options;
    options.programFolder = ProgramFolder();
    options.descriptionFolder = cli_.globals.dev;
    options.langId = langId_;
    options.recorder = cli_.Recorder();
    // A simulator shared by a gang run is not rebuilt, and stateFile_ stays empty, so that session
    // saves nothing.
    if (cli_.globals.simulate && !sharedSimulator_) {
        std::string message;
        simulator_ = MakeCliSimulator(cli_, message);
        if (!simulator_) {
            output_.Error(FormatText(Pick(clitext::kSimulatorSetUp, langId_), message.c_str()));
            return kExitBadInput;
        }
        // "1" asks for simulation without a state file.
        if (*cli_.globals.simulate != "1") stateFile_ = *cli_.globals.simulate;
    }
    if (simulator_) {
        transport_ = std::make_shared<SimTransport>(simulator_);
        // The simulated instruments answer at once; their pauses would only slow a script.
        options.wait = [](uint32_t) {};
    } else {
        transport_ = std::make_shared<HidapiTransport>();
    }
    options.transport = transport_;
    // Loading the last chip's description at the start logs its checksums; that belongs to the
    // commands that work on a chip, not to the listings.
    window_->SetLogShown(selectDevice);
    core_ = std::make_unique<CProgrammerCore>(std::move(options), *window_);
    core_->Start();
    window_->SetLogShown(true);
    // Listing commands stop here with no kind, chip, mode or port chosen.
    if (!selectDevice) return kExitPass;

    int code = SelectInstrumentKind();
    if (code == kExitPass) code = SelectChip();
    if (code == kExitPass) code = SelectMode();
    if (code == kExitPass) code = SelectPort();
    // The chip model goes into the output whenever a burner exists, even when a later step failed.
    if (core_->burner() != nullptr) output_.SetChip(core_->chipModel());
    return code;
}

int CCliSession::SelectInstrumentKind() {
    if (cli_.globals.kind.empty()) return kExitPass;
    // Any kind but WR selects index 0; the kind is switched only when no burner is loaded or its
    // device index differs.
    const int index = cli_.globals.kind == kKindWr ? 1 : 0;
    if (core_->burner() == nullptr || core_->burner()->deviceIndex != index) {
        core_->SelectDeviceKind(index);
    }
    return kExitPass;
}

int CCliSession::SelectChip() {
    const std::string& chip = cli_.globals.chip;
    // The chip is selected when it differs from the loaded one or nothing is loaded; an unknown
    // name is refused before SelectChip.
    if (!chip.empty() && (chip != core_->chipModel() || core_->burner() == nullptr)) {
        if (core_->chipList().FindChipFamily(chip) == kFamilyNone) {
            output_.Error(FormatText(Pick(clitext::kUnknownChip, langId_), chip.c_str()));
            return kExitBadInput;
        }
        if (!core_->SelectChip(chip)) return kExitBadInput;
    }
    // Neither --chip nor a remembered chip left a burner.
    if (core_->burner() == nullptr) {
        output_.Error(Pick(clitext::kNoChip, langId_));
        return kExitBadInput;
    }
    return kExitPass;
}

int CCliSession::SelectMode(bool keepLoaded) {
    if (cli_.globals.mode.empty()) return kExitPass;
    const int mode = BurnModeOf(cli_.globals.mode);
    // Relies on burner() being set: SelectChip passed before, or a file was opened.
    if (core_->burner()->burnMode == mode) return kExitPass;
    if (!core_->ApplyBurnMode(mode, keepLoaded)) {
        output_.Error(FormatText(Pick(clitext::kModeRefused, langId_), cli_.globals.mode.c_str()));
        return kExitBadInput;
    }
    return kExitPass;
}

void CCliSession::ShareSimulator(std::shared_ptr<CSimulator> simulator) {
    simulator_ = std::move(simulator);
    sharedSimulator_ = true;
}

void CCliSession::SetPortPath(std::string path) { portPath_ = std::move(path); }

int CCliSession::SelectPort() {
    // A gang run chooses each session's instrument itself.
    if (portPath_.empty() && IsGangRun(cli_.globals)) return kExitPass;
    // A path from SetPortPath wins over --port; only the first --port is used.
    const std::string port = !portPath_.empty()           ? portPath_
                             : cli_.globals.ports.empty() ? std::string()
                                                          : cli_.globals.ports.front();
    if (port.empty()) return kExitPass;
    const std::vector<CPortEntry> entries = core_->instruments().Entries();
    const auto it = std::find_if(entries.begin(), entries.end(), [&port](const CPortEntry& e) {
        return e.name == port || e.path == port;
    });
    if (it == entries.end() && IsSerialDevicePath(port)) {
        // A serial device the list does not know (an adapter without a known name, a
        // pseudo-terminal): the user named it, so it is taken as it is.
        core_->instruments().Append({{port, port}});
        // The appended entry's index is the old list size: with 3 entries it is 3.
        core_->SelectPort(static_cast<int>(entries.size()));
        return kExitPass;
    }
    if (it == entries.end()) {
        output_.Error(FormatText(Pick(clitext::kPortNotFound, langId_), port.c_str()));
        // Exit code 3: the named instrument is not in the list.
        return kExitNoInstrument;
    }
    core_->SelectPort(static_cast<int>(it - entries.begin()));
    return kExitPass;
}

int CCliSession::OpenFile(const std::string& path) {
    if (!core_->OpenFile(path)) return kExitBadInput;
    output_.SetChip(core_->burner()->chipName);
    // A project brings its own burning mode; the one asked for on the command line was applied
    // before it was opened and follows it, with the checks the menu makes, keeping what it
    // loaded.
    return SelectMode(true);
}

bool CCliSession::MenuEnabled(int menuId) {
    const std::vector<CMenuItemState> states = core_->MenuState();
    const CMenuItemState* item = FindMenuState(states, menuId);
    // True when the item is unknown or has no enabled value; only an explicit false disables.
    return item == nullptr || !item->enabled || *item->enabled;
}

int CCliSession::RequireEnabled(bool enabled, const char* commandName) {
    if (enabled) return kExitPass;
    output_.Error(FormatText(Pick(clitext::kNotAvailable, langId_), commandName));
    return kExitBadInput;
}

int CCliSession::WaitForStarted(bool started, const char* commandName) {
    if (!started) {
        output_.Error(FormatText(Pick(clitext::kNotAvailable, langId_), commandName));
        return kExitBadInput;
    }
    core_->WaitForOperation();
    const std::vector<ResultKind> results = window_->Results();
    // A lost connection outranks the results; otherwise only a last result of Pass passes, so no
    // result at all fails.
    if (!window_->Connected()) return kExitNoInstrument;
    if (!results.empty() && results.back() == ResultKind::Pass) return kExitPass;
    return kExitFail;
}

int CCliSession::RunOperation(uint8_t code, const char* commandName) {
    window_->ResetRecord();
    const bool started =
        code == op::kDownload ? core_->StartDownload() : core_->StartOperation(code);
    return WaitForStarted(started, commandName);
}

void CCliSession::ReportInfoList() {
    // Refreshed first so InfoRows holds current values.
    if (CBurner* burner = core_->burner()) burner->RefreshDisplay();
    nlohmann::json info = nlohmann::json::object();
    for (const auto& [name, value] : window_->InfoRows()) {
        info[name] = value;
        bool isCrc = false;
        const uint16_t crc = ParseCrcValue(value, isCrc);
        // A row counts as a checksum only when its name contains "CRC" and its value parses as
        // above; every row also goes into the "info" object.
        if (isCrc && name.find("CRC") != std::string::npos) {
            output_.Crc(name, crc);
        } else {
            output_.Print(name + ": " + value);
        }
    }
    output_.Set("info", info);
}

bool CCliSession::SaveSimulatorState() {
    // Nothing to save without a simulator or a state file.
    if (!simulator_ || stateFile_.empty()) return true;
    std::string message;
    if (simulator_->SaveState(stateFile_, message)) return true;
    output_.Error(FormatText(Pick(clitext::kSimulatorState, langId_), message.c_str()));
    return false;
}

}  // namespace qk
