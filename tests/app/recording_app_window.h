// The recording main window of the simulator, plus the shell parts of IAppWindow.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/app_window.h"
#include "sim/recording_main_window.h"

namespace qk {

// Passes most calls to rec, the recording main window. The four window-shell calls are instead
// stored in the vectors below, one entry per call, in call order.
class RecordingAppWindow : public IAppWindow {
public:
    // The four vectors below are appended under rec.mutex, so code that reads them should hold the
    // same lock.
    RecordingMainWindow rec;
    // Each successive title passed to SetWindowTitle.
    std::vector<std::string> titles;
    // Each masked flag passed to SetMemoryMasked.
    std::vector<bool> masks;
    // Each present flag passed to SetToolDebuggingItem.
    std::vector<bool> toolDebugging;
    // Each running flag passed to SetOperationRunning, e.g. true then false around one operation.
    std::vector<bool> operationRunning;

    void SetWindowTitle(const std::string& title) override {
        std::lock_guard lock(rec.mutex);
        titles.push_back(title);
    }
    void SetMemoryMasked(bool masked) override {
        std::lock_guard lock(rec.mutex);
        masks.push_back(masked);
    }
    void SetToolDebuggingItem(bool present) override {
        std::lock_guard lock(rec.mutex);
        toolDebugging.push_back(present);
    }
    void SetOperationRunning(bool running) override {
        std::lock_guard lock(rec.mutex);
        operationRunning.push_back(running);
    }

    // The remaining overrides forward straight to rec, with no locking of their own here.
    void LogLine(const std::string& text) override { rec.LogLine(text); }
    void LogText(bool timeStamp, const std::string& text) override { rec.LogText(timeStamp, text); }
    void SetProgressRange(int total) override { rec.SetProgressRange(total); }
    void SetProgressPos(int position) override { rec.SetProgressPos(position); }
    void ResetProgress() override { rec.ResetProgress(); }
    void SetResult(ResultKind kind) override { rec.SetResult(kind); }
    void SetReadyState(bool ready) override { rec.SetReadyState(ready); }
    void SetStatusPane(int pane, const std::string& text) override {
        rec.SetStatusPane(pane, text);
    }
    void EnableControl(int id, bool enable) override { rec.EnableControl(id, enable); }
    bool IsControlEnabled(int id) const override { return rec.IsControlEnabled(id); }
    void ShowControl(int id, bool show) override { rec.ShowControl(id, show); }
    void SetControlText(int id, const std::string& text) override { rec.SetControlText(id, text); }
    std::string GetControlText(int id) const override { return rec.GetControlText(id); }
    void SetComboItems(int id, const std::vector<std::string>& items) override {
        rec.SetComboItems(id, items);
    }
    void SelectComboItem(int id, int index) override { rec.SelectComboItem(id, index); }
    int GetComboSelection(int id) const override { return rec.GetComboSelection(id); }
    void SetMemoryText(const std::string& text) override { rec.SetMemoryText(text); }
    void SetMemoryHeader(const std::string& text) override { rec.SetMemoryHeader(text); }
    void ClearInfoList() override { rec.ClearInfoList(); }
    void AddInfoRow(const std::string& name, const std::string& value) override {
        rec.AddInfoRow(name, value);
    }
    void ShowReadBackView(std::span<const uint8_t> record) override {
        rec.ShowReadBackView(record);
    }
    // The answer comes from rec, where tests queue replies in messageAnswers.
    MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgButtons buttons,
                         MsgIcon icon) override {
        return rec.MessageBox(text, caption, buttons, icon);
    }
    // The result and the entered text come from rec, whose queued password answers the tests set.
    bool AskPassword(const PasswordPrompt& prompt, std::string& text) override {
        return rec.AskPassword(prompt, text);
    }
    bool ChooseRegions(RegionPrompt& prompt) override { return rec.ChooseRegions(prompt); }
    int ChooseDataType() override { return rec.ChooseDataType(); }
    bool EditData(std::vector<uint8_t>& data, int wordWidth) override {
        return rec.EditData(data, wordWidth);
    }
    bool ShowSettingsSheet(ISettingsSheet& sheet) override { return rec.ShowSettingsSheet(sheet); }
};

}  // namespace qk
