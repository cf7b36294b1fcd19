// The desktop program's "Program" on every attached instrument of the kind at once. Each
// instrument gets its own core set up as the main window's (instrument kind, chip model, burning
// mode, the files it opened, read once and shared read-only), its log lines go to the main
// window with the instrument's label in front, and its questions are the main window's; an
// information box is logged instead of waiting for a click, so no instrument holds up another,
// and the region chooser of a code load is taken as offered (the whole file).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/headless_window.h"
#include "app/programmer_core.h"
#include "burner/log_buffer.h"

namespace qk {

// What every instrument of the run copies from the main window.
struct CGangSetup {
    // The main window's core options; each instrument gets its own transport from makeTransport.
    CCoreOptions options;
    std::function<std::shared_ptr<IHidTransport>()> makeTransport;
    int deviceIndex = 1;  // instrument kind (0 EMUL, 1 WR)
    std::string chipModel;
    int burnMode = kModeRnD;
    // The code or project files, in the order they were opened.
    std::vector<std::string> files;
};

// One instrument of the run: its label (InstrumentLabels) and device path.
struct CGangInstrument {
    std::string label;
    std::string path;
};

// The instruments of the main window's kind on its bus, labelled.
std::vector<CGangInstrument> GangInstruments(CProgrammerCore& lead,
                                             std::shared_ptr<IHidTransport> transport);

// The window of one instrument of the run.
class CGangMemberWindow : public CHeadlessWindow {
public:
    // `progress` (may be empty) hears the instrument's progress bar each time it reaches another
    // whole percent.
    CGangMemberWindow(IAppWindow& lead, const std::string& label,
                      std::function<void(int percent)> progress = {});

    void LogLine(const std::string& text) override;
    void LogText(bool timeStamp, const std::string& text) override;
    void SetProgressRange(int total) override;
    void SetProgressPos(int position) override;
    void ResetProgress() override;
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons,
                         MsgIcon icon) override;
    bool AskPassword(const PasswordPrompt& prompt, std::string& text) override;
    bool ChooseRegions(RegionPrompt& prompt) override;
    int ChooseDataType() override;
    bool EditData(std::vector<uint8_t>& data, int wordWidth) override;
    bool ShowSettingsSheet(ISettingsSheet& sheet) override;

    // A line left open at the end is ended.
    void Flush();

private:
    // Hands whole lines to the main window's log, the label in front: the lines of instruments
    // running at once never mix. "CLEAR" empties only this instrument's own log.
    void Relay(const LogEdit& edit);

    // The percent of the progress bar; the lead window's bar belongs to its own instrument.
    void ShowProgress(int position);

    IAppWindow& lead_;
    std::string prefix_;
    std::function<void(int)> progress_;
    int progressTotal_ = 0;
    int percent_ = -1;
    CLogBuffer log_;
    std::string pending_;
};

// "Program" (the automatic sequence) on each instrument at once; `finished(index, pass)` is
// called from the instrument's own thread when its run ends, `progress(index, percent)` (may be
// empty) when its progress bar reaches another whole percent. Returns one PASS (true) or FAIL
// per instrument, in order. Call it off the main window's thread: the instruments' questions
// and log lines are carried to it.
std::vector<bool> GangProgram(const CGangSetup& setup,
                              const std::vector<CGangInstrument>& instruments, IAppWindow& lead,
                              const std::function<void(size_t, bool)>& finished,
                              const std::function<void(size_t, int)>& progress = {});

}  // namespace qk
