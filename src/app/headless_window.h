// The window parts a core needs when no window is on screen: the controls' state, the result
// indicator, the information list, the status panes and the memory display are kept for the
// caller to read. The log, the progress and the questions are the derived window's own (the
// terminal prints them; a gang member hands them to the window it works for).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_window.h"

namespace qk {

class CHeadlessWindow : public IAppWindow {
public:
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
    void SetWindowTitle(const std::string& title) override;
    void SetMemoryMasked(bool masked) override;
    void SetToolDebuggingItem(bool present) override;
    void SetOperationRunning(bool running) override;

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

protected:
    mutable std::mutex mutex_;

private:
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
};

}  // namespace qk
