// The main window as qkprog presents it: the log goes to the command's output, the progress bar
// to standard error, the result indicator and the window's lists are kept for the command to
// read (CHeadlessWindow), and every question is answered from the command line. A question without
// its answer fails (it is cancelled) and names the option that answers it; nothing ever waits for
// input. The region chooser of a code load is accepted as offered (the whole file is loaded).
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/headless_window.h"
#include "burner/log_buffer.h"
#include "cli/cli_output.h"

namespace qk {

// Answers of the questions a command may meet.
struct CCliAnswers {
    // Password prompts (project password, burn-file password).
    std::optional<std::string> password;
    // Yes / OK to the confirmation questions (--yes).
    bool confirm = false;
    // The one confirmation the command itself stands for (the erase command confirms "erase").
    std::string confirmedText;
    // The answer to a family dialog sheet (the option-byte dialog): its rows are printed, then
    // OK (true) or Cancel (false). Unset: the sheet is refused like any question without answer.
    std::optional<bool> sheetAnswer;
    // Answers to the CODE/EEPROM question, used in order: 0 CODE, 1 EEPROM.
    std::deque<int> dataTypes;
};

class CCliWindow : public CHeadlessWindow {
public:
    CCliWindow(CCliOutput& output, CCliAnswers answers, uint16_t langId);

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

    // Whether the log reaches the command's output (and its JSON messages). A command that does
    // not work on a chip keeps the log of the core's start (the last chip's description) out.
    void SetLogShown(bool shown);
    // Setting up a command (the chip, the files) loads descriptions and projects, and each load
    // empties the log before its own lines, which a terminal cannot take back. While held, the
    // log is only kept; ReleaseLog prints what the log window would show by then (`show`), or
    // drops it (the chip loaded was not the one the command uses).
    void HoldLog();
    void ReleaseLog(bool show);

private:
    void Emit(const LogEdit& edit);
    void Refuse(const std::string& question, const char* flag);

    CCliOutput& output_;
    CCliAnswers answers_;
    uint16_t langId_;
    CLogBuffer log_;
    bool logShown_ = true;
    bool held_ = false;
    // The log held since HoldLog: whether it was emptied meanwhile, and the text since then.
    bool heldCleared_ = false;
    std::string heldText_;
};

}  // namespace qk
