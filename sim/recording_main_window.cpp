/*
 * Stands in for the main window in tests: each IMainWindow call appends to or updates a public
 * field under one recursive mutex. Prompts take their answers first-in first-out from the scripted
 * deques, and an empty deque makes the prompt report cancel. Tests read the recorded fields and
 * the log buffer afterwards, and LogContains and LogTextNow search the formatted log.
 */
#include "sim/recording_main_window.h"

namespace qk {

// The clock goes to the log buffer, which uses it for time stamps.
RecordingMainWindow::RecordingMainWindow(CLogBuffer::Clock clock) : log(std::move(clock)) {}

void RecordingMainWindow::LogLine(const std::string& text) {
    std::lock_guard lock(mutex);
    // logCalls keeps the raw text, while the buffer keeps the formatted line.
    logCalls.push_back(text);
    log.Line(text);
}

void RecordingMainWindow::LogText(bool timeStamp, const std::string& text) {
    std::lock_guard lock(mutex);
    logCalls.push_back(text);
    log.Print(timeStamp, text);
}

void RecordingMainWindow::SetProgressRange(int total) {
    std::lock_guard lock(mutex);
    // Ranges and positions are appended rather than replaced, so a test sees the whole sequence.
    progressRanges.push_back(total);
}

void RecordingMainWindow::SetProgressPos(int position) {
    std::lock_guard lock(mutex);
    progressPositions.push_back(position);
}

void RecordingMainWindow::ResetProgress() {
    std::lock_guard lock(mutex);
    ++progressResets;
}

void RecordingMainWindow::SetResult(ResultKind kind) {
    std::lock_guard lock(mutex);
    results.push_back(kind);
}

void RecordingMainWindow::SetReadyState(bool ready) {
    std::lock_guard lock(mutex);
    readyStates.push_back(ready);
}

void RecordingMainWindow::SetStatusPane(int pane, const std::string& text) {
    std::lock_guard lock(mutex);
    // Only the last text for each pane is kept.
    statusPanes[pane] = text;
}

void RecordingMainWindow::EnableControl(int id, bool enable) {
    std::lock_guard lock(mutex);
    // Enabled state is kept as a set of disabled ids, so an id never touched counts as enabled.
    if (enable) {
        disabledControls.erase(id);
    } else {
        disabledControls.insert(id);
    }
}

bool RecordingMainWindow::IsControlEnabled(int id) const {
    std::lock_guard lock(mutex);
    return disabledControls.count(id) == 0;
}

void RecordingMainWindow::ShowControl(int id, bool show) {
    std::lock_guard lock(mutex);
    // Visibility follows the same rule: only hidden ids are stored.
    if (show) {
        hiddenControls.erase(id);
    } else {
        hiddenControls.insert(id);
    }
}

void RecordingMainWindow::SetControlText(int id, const std::string& text) {
    std::lock_guard lock(mutex);
    controlTexts[id] = text;
}

std::string RecordingMainWindow::GetControlText(int id) const {
    std::lock_guard lock(mutex);
    auto found = controlTexts.find(id);
    // An id that was never set reads as an empty string.
    return found == controlTexts.end() ? std::string() : found->second;
}

void RecordingMainWindow::SetComboItems(int id, const std::vector<std::string>& items) {
    std::lock_guard lock(mutex);
    comboItems[id] = items;
    // New items clear the selection to -1, meaning nothing selected.
    comboSelections[id] = -1;
}

void RecordingMainWindow::SelectComboItem(int id, int index) {
    std::lock_guard lock(mutex);
    comboSelections[id] = index;
}

int RecordingMainWindow::GetComboSelection(int id) const {
    std::lock_guard lock(mutex);
    auto found = comboSelections.find(id);
    // An id that never got items or a selection reads as -1.
    return found == comboSelections.end() ? -1 : found->second;
}

void RecordingMainWindow::SetMemoryText(const std::string& text) {
    std::lock_guard lock(mutex);
    memoryText = text;
}

void RecordingMainWindow::SetMemoryHeader(const std::string& text) {
    std::lock_guard lock(mutex);
    memoryHeader = text;
}

void RecordingMainWindow::ClearInfoList() {
    std::lock_guard lock(mutex);
    infoRows.clear();
}

void RecordingMainWindow::AddInfoRow(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex);
    infoRows.emplace_back(name, value);
}

void RecordingMainWindow::ShowReadBackView(std::span<const uint8_t> record) {
    std::lock_guard lock(mutex);
    // The bytes are copied because the span may not outlive the call.
    readBackViews.emplace_back(record.begin(), record.end());
}

MsgAnswer RecordingMainWindow::MessageBox(const std::string& text, const std::string& caption,
                                          MsgButtons buttons, MsgIcon icon) {
    std::lock_guard lock(mutex);
    // The message is recorded before answering, whether the answer is scripted or not.
    messages.push_back({text, caption, buttons, icon});
    if (!messageAnswers.empty()) {
        const MsgAnswer answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }
    // With no script, YesNo and YesNoCancel boxes get Yes and every other kind gets Ok.
    return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgAnswer::Yes
                                                                              : MsgAnswer::Ok;
}

bool RecordingMainWindow::AskPassword(const PasswordPrompt& prompt, std::string& text) {
    std::lock_guard lock(mutex);
    passwordPrompts.push_back(prompt);
    // On cancel `text` is left as the caller passed it.
    if (passwordAnswers.empty()) {
        ++unansweredPrompts;
        return false;
    }
    text = passwordAnswers.front();
    passwordAnswers.pop_front();
    return true;
}

bool RecordingMainWindow::ChooseRegions(RegionPrompt& prompt) {
    std::lock_guard lock(mutex);
    // The prompt is recorded as it was before the scripted answer changes it.
    regionPrompts.push_back(prompt);
    if (regionAnswers.empty()) {
        ++unansweredPrompts;
        return false;
    }
    // The answer is taken off the queue before it runs; it runs with the lock held, and the
    // recursive mutex lets it call back into this window.
    auto answer = std::move(regionAnswers.front());
    regionAnswers.pop_front();
    return answer(prompt);
}

int RecordingMainWindow::ChooseDataType() {
    std::lock_guard lock(mutex);
    if (dataTypeAnswers.empty()) {
        ++unansweredPrompts;
        // -1 is what the caller gets as cancel.
        return -1;
    }
    const int answer = dataTypeAnswers.front();
    dataTypeAnswers.pop_front();
    return answer;
}

bool RecordingMainWindow::EditData(std::vector<uint8_t>& data, int wordWidth) {
    std::lock_guard lock(mutex);
    if (editAnswers.empty()) {
        ++unansweredPrompts;
        return false;
    }
    auto answer = std::move(editAnswers.front());
    editAnswers.pop_front();
    // The scripted function may change `data` in place and decides the result.
    return answer(data, wordWidth);
}

bool RecordingMainWindow::ShowSettingsSheet(ISettingsSheet& sheet) {
    std::lock_guard lock(mutex);
    if (settingsAnswers.empty()) {
        ++unansweredPrompts;
        return false;
    }
    auto answer = std::move(settingsAnswers.front());
    settingsAnswers.pop_front();
    return answer(sheet);
}

bool RecordingMainWindow::LogContains(const std::string& needle) const {
    std::lock_guard lock(mutex);
    // Searches the formatted text, time stamps included.
    return log.Text().find(needle) != std::string::npos;
}

std::string RecordingMainWindow::LogTextNow() const {
    std::lock_guard lock(mutex);
    return log.Text();
}

}  // namespace qk
