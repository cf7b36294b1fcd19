// One device command's set-up: the instruments (USB or simulated), the application core with the
// terminal window, and the instrument, chip and burning mode the global options ask for. The
// simulator's state file is written back when the session ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/programmer_core.h"
#include "cli/cli_app.h"
#include "cli/cli_window.h"
#include "sim/simulator.h"

namespace qk {

class CCliSession {
public:
    CCliSession(CCliApp& cli, CCliOutput& output, CCliAnswers answers);
    ~CCliSession();
    CCliSession(const CCliSession&) = delete;
    CCliSession& operator=(const CCliSession&) = delete;

    // Attaches the instruments and starts the core. `selectDevice` also applies --kind, --chip,
    // --mode and --port (the listing commands only need the catalogue and the lists). Returns an
    // exit code: kExitPass when the session is ready.
    int Open(bool selectDevice = true);

    // Runs one worker operation (or the download worker for op::kDownload), waits for it and
    // turns what the window showed into an exit code.
    int RunOperation(uint8_t code, const char* commandName);
    // The exit code of a worker that a core command (Erase) started after ResetRecord of the
    // window; kExitBadInput when the command did not start one.
    int WaitForStarted(bool started, const char* commandName);

    // Loads a code or project file the way "Open" does, then applies --mode again (a project
    // brings its own mode). Exit code kExitBadInput on failure.
    int OpenFile(const std::string& path);
    // OpenFile for a project file; a code file (or any name that is not a project's) is
    // refused with kExitBadInput.
    int OpenProject(const std::string& path);

    // Prints the log held while the command was set up (the chip and its files loaded), as the
    // log window shows it by now; later log text is printed as it comes.
    void ShowLog();

    // True when the menu item is enabled (an item without a rule counts as enabled).
    bool MenuEnabled(int menuId);
    // Refuses a command whose button or menu item is disabled; kExitPass when it is enabled.
    int RequireEnabled(bool enabled, const char* commandName);

    // The information list as the main window shows it (after RefreshDisplay); rows that hold a
    // checksum also go into the JSON object's checksums.
    void ReportInfoList();

    // Writes the simulator's state back. False (with a message) when it could not be saved.
    bool SaveSimulatorState();

    // Before Open: the sessions of a gang run share one simulated bench (null: the session
    // makes its own as the options say). A shared bench is saved by whoever shared it.
    void ShareSimulator(std::shared_ptr<CSimulator> simulator);
    // Before Open: this session's instrument is the one at `path`, whatever --port says.
    void SetPortPath(std::string path);
    CCliOutput& Output() { return output_; }

    CProgrammerCore& Core() { return *core_; }
    // The USB (or simulated) bus the core talks through.
    std::shared_ptr<IHidTransport> Transport() const { return transport_; }
    CCliWindow& Window() { return *window_; }
    // The simulated bench; null with real instruments.
    std::shared_ptr<CSimulator> Simulator() const { return simulator_; }
    uint16_t LangId() const { return langId_; }

private:
    int SelectInstrumentKind();
    int SelectChip();
    // The --mode asked for; with `keepLoaded` after a file was opened (nothing it loaded is
    // discarded).
    int SelectMode(bool keepLoaded = false);
    int SelectPort();

    CCliApp& cli_;
    CCliOutput& output_;
    uint16_t langId_;
    std::unique_ptr<CCliWindow> window_;
    std::shared_ptr<CSimulator> simulator_;
    bool sharedSimulator_ = false;
    std::string stateFile_;
    std::string portPath_;
    std::shared_ptr<IHidTransport> transport_;
    std::unique_ptr<CProgrammerCore> core_;
};

// The simulated bench the options ask for: --simulate's state file, --sim-instruments (or
// QK_SIM_INSTRUMENTS) instruments of each kind, QK_SIM_LATENCY_MS per report, the faults and
// trace of QK_SIM_FAULT and QK_SIM_TRACE. Null with a message for a state file that cannot be
// read or a bad variable.
std::shared_ptr<CSimulator> MakeCliSimulator(const CCliApp& cli, std::string& message);

// The answers the global options give (--password / QK_PASSWORD, --yes).
CCliAnswers AnswersOf(const CCliApp& cli);

// Opens a session, runs `body` in it and writes the simulated bench back; the exit code.
int RunInSession(CCliApp& cli, CCliOutput& output, CCliAnswers answers, bool selectDevice,
                 const std::function<int(CCliSession&)>& body);

}  // namespace qk
