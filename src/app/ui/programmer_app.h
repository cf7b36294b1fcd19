// The application object: chooses the instruments (USB or the simulated bench), builds the
// main window over the program's own folder and, after a language change, starts the program
// again with the same arguments.
#pragma once

#include <QStringList>

#include <memory>
#include <optional>
#include <string>

namespace qk {

class CProgrammerDlg;
class CSimulator;

// "--simulate" or "--simulate=STATEFILE" in the arguments, else QK_SIMULATE ("1" or a state
// file). Empty when the real instruments are used. The value "1" means no state file.
std::optional<std::string> SimulateOption(const QStringList& arguments, const char* environment);

class CProgrammerApp {
public:
    CProgrammerApp();
    ~CProgrammerApp();

    // InitInstance: the instruments, the profile's language, the main window. False with
    // `message` set when the simulated bench cannot be restored from its state file.
    bool InitInstance(const QStringList& arguments, std::string& message);
    // Runs the main window until it closes; returns the exit code.
    int Run();

    CProgrammerDlg* MainWindow() const { return window_.get(); }

private:
    std::shared_ptr<CSimulator> simulator_;
    std::string stateFile_;
    std::unique_ptr<CProgrammerDlg> window_;
};

}  // namespace qk
