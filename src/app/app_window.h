// The main window as the application core drives it: everything a burner reports through
// IMainWindow, plus the few window parts that only the shell changes.
#pragma once

#include <string>

#include "burner/main_window.h"

namespace qk {

class IAppWindow : public IMainWindow {
public:
    // Window title ("Name V1.0.0", after Open followed by two blanks and the path).
    virtual void SetWindowTitle(const std::string& title) = 0;
    // Production Mode shows every character of the memory display (1023) as "*".
    virtual void SetMemoryMasked(bool masked) = 0;
    // The system-menu item 9 "Tool debugging" (string 424) after the separator 8: present only
    // in Service Mode.
    virtual void SetToolDebuggingItem(bool present) = 0;
    // A worker (device operation, download, firmware update) starts or has ended: what must not
    // run beside it (Open, Save, the menu commands) is disabled meanwhile.
    virtual void SetOperationRunning(bool running) = 0;
};

}  // namespace qk
