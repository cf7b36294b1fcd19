// The application object: chooses the instruments (USB or the simulated bench), builds the
// main window over the program's own folder and, after a language change, starts the program
// again with the same arguments.
#pragma once

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qk {

class CProgrammerDlg;
class CSimulator;

// For Chinese (2052): installs Qt's own Chinese texts, so that the file dialogs and standard
// buttons match the program. False when there are none (English, or Qt's translations missing).
bool InstallQtTranslations(uint16_t langId);

// "--simulate" or "--simulate=STATEFILE" in the arguments, else QK_SIMULATE ("1" or a state
// file). Empty when the real instruments are used. The value "1" means no state file.
std::optional<std::string> SimulateOption(const QStringList& arguments, const char* environment);

// "--sim-instruments N" or "--sim-instruments=N" in the arguments, else QK_SIM_INSTRUMENTS: the
// simulated instruments of each kind (1 when neither is given). False with a message for a value
// that is no number from 1 to kMaxSimInstrumentsPerKind.
bool SimInstrumentsOption(const QStringList& arguments, const char* environment, size_t& count,
                          std::string& message);

class CProgrammerApp {
public:
    CProgrammerApp();
    ~CProgrammerApp();

    // InitInstance: the instruments, the profile's language, the main window. False with
    // `message` set when the simulated bench cannot be restored from its state file.
    bool InitInstance(const QStringList& arguments, std::string& message);
    // Runs the main window until it closes, then `Close`; returns the exit code.
    int Run();
    // Ends the program once: the main window goes, the simulated bench is saved to its state
    // file, and after a language change the new instance is started - only then, so that it
    // loads the state this one leaves.
    void Close();
    // How the new instance is started (tests replace it); by default the same program with the
    // same arguments.
    void SetInstanceStarter(std::function<void()> starter) { starter_ = std::move(starter); }

    CProgrammerDlg* MainWindow() const { return window_.get(); }
    // The simulated bench; null with real instruments.
    CSimulator* Simulator() const { return simulator_.get(); }

private:
    std::shared_ptr<CSimulator> simulator_;
    std::string stateFile_;
    std::unique_ptr<CProgrammerDlg> window_;
    std::function<void()> starter_;
    bool closed_ = false;
};

}  // namespace qk
