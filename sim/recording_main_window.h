#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "burner/log_buffer.h"
#include "burner/main_window.h"

namespace qk {

// A main window for tests: it records every call and answers prompts from scripted answers.
// A prompt with no scripted answer is cancelled (and counted in `unansweredPrompts`).
class RecordingMainWindow : public IMainWindow {
public:
    explicit RecordingMainWindow(CLogBuffer::Clock clock = {});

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

    // True when the log text contains `needle`.
    bool LogContains(const std::string& needle) const;
    std::string LogTextNow() const;

    struct Message {
        std::string text;
        std::string caption;
        MsgButtons buttons;
        MsgIcon icon;
    };

    // Scripted answers, used first-in first-out. A message box with no scripted answer gets Ok
    // (or Yes).
    std::deque<MsgAnswer> messageAnswers;
    std::deque<std::string> passwordAnswers;  // each accepted; cancel when empty
    std::deque<std::function<bool(RegionPrompt&)>> regionAnswers;
    std::deque<int> dataTypeAnswers;
    std::deque<std::function<bool(std::vector<uint8_t>&, int)>> editAnswers;
    std::deque<std::function<bool(ISettingsSheet&)>> settingsAnswers;

    // What was recorded.
    CLogBuffer log;
    std::vector<std::string> logCalls;  // every LogText/LogLine text in order
    std::vector<ResultKind> results;
    std::vector<int> progressRanges;
    std::vector<int> progressPositions;
    int progressResets = 0;
    std::vector<bool> readyStates;
    std::map<int, std::string> statusPanes;
    std::set<int> disabledControls;
    std::set<int> hiddenControls;
    std::map<int, std::string> controlTexts;
    std::map<int, std::vector<std::string>> comboItems;
    std::map<int, int> comboSelections;
    std::string memoryText;
    std::string memoryHeader;
    std::vector<std::pair<std::string, std::string>> infoRows;
    std::vector<std::vector<uint8_t>> readBackViews;
    std::vector<Message> messages;
    std::vector<PasswordPrompt> passwordPrompts;
    std::vector<RegionPrompt> regionPrompts;
    int unansweredPrompts = 0;

    // Calls may come from a worker thread.
    mutable std::recursive_mutex mutex;
};

}  // namespace qk
