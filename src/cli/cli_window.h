// The main window as qkprog presents it: the log goes to the command's output, the progress bar
// to standard error, the result indicator and the window's lists are kept for the command to
// read, and every question is answered from the command line. A question without its answer
// fails (it is cancelled) and names the option that answers it; nothing ever waits for input.
// The region chooser of a code load is accepted as offered (the whole file is loaded).
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_window.h"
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
    // Answers to the CODE/EEPROM question, used in order: 0 CODE, 1 EEPROM.
    std::deque<int> dataTypes;
};

class CCliWindow : public IAppWindow {
public:
    CCliWindow(CCliOutput& output, CCliAnswers answers, uint16_t langId);

    void LogLine(const std::string& text) override;
    void LogText(bool timeStamp, const std::string& text) override;
    void SetProgressRange(int total) override;
    void SetProgressPos(int position) override;
    void ResetProgress() override;
    void SetResult(ResultKind kind) override;
    void SetReadyState(bool ready) override;
    void SetStatusPane(int pane, const std::string& text) override;
    void EnableControl(int id, bool enable) override;
    bool IsControlEnabled(int id) const override;
    void ShowControl(int id, bool show) override;
    void SetControlText(int id, const std::string& text) override;
    std::string GetControlText(int id) const override;
    void SetComboItems(int id, const std::vector<std::string>& items) override;
    void SelectComboItem(int id, int index) override;
    int GetComboSelection(int id) const override;
    void SetMemoryText(const std::string& text) override;
    void SetMemoryHeader(const std::string& text) override;
    void ClearInfoList() override;
    void AddInfoRow(const std::string& name, const std::string& value) override;
    void ShowReadBackView(std::span<const uint8_t> record) override;
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons,
                         MsgIcon icon) override;
    bool AskPassword(const PasswordPrompt& prompt, std::string& text) override;
    bool ChooseRegions(RegionPrompt& prompt) override;
    int ChooseDataType() override;
    bool EditData(std::vector<uint8_t>& data, int wordWidth) override;
    bool ShowSettingsSheet(ISettingsSheet& sheet) override;
    void SetWindowTitle(const std::string& title) override;
    void SetMemoryMasked(bool masked) override;
    void SetToolDebuggingItem(bool present) override;

    // Result indicator kinds in the order they were shown.
    std::vector<ResultKind> Results() const;
    std::vector<std::pair<std::string, std::string>> InfoRows() const;
    std::map<int, std::string> StatusPanes() const;
    std::string MemoryText() const;
    // Production Mode masks the memory display: its bytes are not for the operator's eyes.
    bool MemoryMasked() const;
    // True when a worker got past its connect check since ResetRecord: it then disables the
    // controls (the ready state goes off) before anything else.
    bool Connected() const;
    // Forget the results, the connect state and the memory text before an operation.
    void ResetRecord();
    // Whether the log reaches the command's output (and its JSON messages). A command that does
    // not work on a chip keeps the log of the core's start (the last chip's description) out.
    void SetLogShown(bool shown);

private:
    void Emit(const LogEdit& edit);
    void Refuse(const std::string& question, const char* flag);

    CCliOutput& output_;
    CCliAnswers answers_;
    uint16_t langId_;
    mutable std::mutex mutex_;
    CLogBuffer log_;
    std::vector<ResultKind> results_;
    std::map<int, bool> enabled_;
    std::map<int, std::string> texts_;
    std::map<int, std::vector<std::string>> comboItems_;
    std::map<int, int> comboSelection_;
    std::map<int, std::string> panes_;
    std::vector<std::pair<std::string, std::string>> infoRows_;
    std::string memoryText_;
    bool memoryMasked_ = false;
    bool connected_ = false;
    bool logShown_ = true;
};

}  // namespace qk
