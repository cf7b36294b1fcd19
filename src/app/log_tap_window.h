// The core's view of its window: every call goes on to the window unchanged, and the last line
// logged is kept, so the production record can say why an operation failed in the words the log
// gave.
#pragma once

#include <mutex>
#include <string>

#include "app/app_window.h"

namespace qk {

// Wraps another window. Every IAppWindow call is forwarded to window_ as it came, and the two log
// calls also copy the last non-empty line of their text into lastLine_.
class CLogTapWindow : public IAppWindow {
public:
    // Holds only a reference, so `window` must outlive this object.
    explicit CLogTapWindow(IAppWindow& window) : window_(window) {}

    // The last non-empty line logged since ForgetLastLine, without its line end.
    std::string LastLine() const;
    // After this, LastLine() returns only what was logged later, or an empty string.
    void ForgetLastLine();

    // Keep runs before the forward, so the line is already kept when the window receives the text.
    void LogLine(const std::string& text) override;
    void LogText(bool timeStamp, const std::string& text) override;
    // From here on, calls pass straight through and leave lastLine_ as it was.
    void SetProgressRange(int total) override { window_.SetProgressRange(total); }
    void SetProgressPos(int position) override { window_.SetProgressPos(position); }
    void ResetProgress() override { window_.ResetProgress(); }
    void SetResult(ResultKind kind) override { window_.SetResult(kind); }
    void SetReadyState(bool ready) override { window_.SetReadyState(ready); }
    void SetStatusPane(int pane, const std::string& text) override {
        window_.SetStatusPane(pane, text);
    }
    void EnableControl(int id, bool enable) override { window_.EnableControl(id, enable); }
    bool IsControlEnabled(int id) const override { return window_.IsControlEnabled(id); }
    void ShowControl(int id, bool show) override { window_.ShowControl(id, show); }
    void SetControlText(int id, const std::string& text) override {
        window_.SetControlText(id, text);
    }
    std::string GetControlText(int id) const override { return window_.GetControlText(id); }
    void SetComboItems(int id, const std::vector<std::string>& items) override {
        window_.SetComboItems(id, items);
    }
    void SelectComboItem(int id, int index) override { window_.SelectComboItem(id, index); }
    int GetComboSelection(int id) const override { return window_.GetComboSelection(id); }
    void SetMemoryText(const std::string& text) override { window_.SetMemoryText(text); }
    void SetMemoryHeader(const std::string& text) override { window_.SetMemoryHeader(text); }
    void ClearInfoList() override { window_.ClearInfoList(); }
    void AddInfoRow(const std::string& name, const std::string& value) override {
        window_.AddInfoRow(name, value);
    }
    void ShowReadBackView(std::span<const uint8_t> record) override {
        window_.ShowReadBackView(record);
    }
    // Dialog answers come back from the wrapped window unchanged; nothing of them is kept.
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons,
                         MsgIcon icon) override {
        return window_.MessageBox(text, caption, buttons, icon);
    }
    bool AskPassword(const PasswordPrompt& prompt, std::string& text) override {
        return window_.AskPassword(prompt, text);
    }
    bool ChooseRegions(RegionPrompt& prompt) override { return window_.ChooseRegions(prompt); }
    int ChooseDataType() override { return window_.ChooseDataType(); }
    bool EditData(std::vector<uint8_t>& data, int wordWidth) override {
        return window_.EditData(data, wordWidth);
    }
    bool ShowSettingsSheet(ISettingsSheet& sheet) override {
        return window_.ShowSettingsSheet(sheet);
    }
    void SetWindowTitle(const std::string& title) override { window_.SetWindowTitle(title); }
    void SetMemoryMasked(bool masked) override { window_.SetMemoryMasked(masked); }
    void SetToolDebuggingItem(bool present) override { window_.SetToolDebuggingItem(present); }
    void SetOperationRunning(bool running) override { window_.SetOperationRunning(running); }

private:
    // Takes the last line that holds anything other than spaces, tabs and line ends, trimmed at
    // its end. "CLEAR" and blank texts leave the previous line in place.
    void Keep(const std::string& text);

    IAppWindow& window_;
    // mutable so that the const LastLine() can lock it. It guards only lastLine_; the forwarded
    // window calls run without it.
    mutable std::mutex mutex_;
    std::string lastLine_;
};

}  // namespace qk
