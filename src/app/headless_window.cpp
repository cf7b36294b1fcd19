/*
 * Keeps the window state a core sets when nothing is on screen. Every member is guarded by the one
 * mutex_, so a worker thread can write while the caller reads. The getters return copies taken
 * under the lock. Calls with no state worth keeping do nothing: control visibility, memory header,
 * read-back view, title, debugging item and running flag.
 */
#include "app/headless_window.h"

namespace qk {

void CHeadlessWindow::SetResult(ResultKind kind) {
    std::lock_guard lock(mutex_);
    results_.push_back(kind);
}

void CHeadlessWindow::SetReadyState(bool ready) {
    std::lock_guard lock(mutex_);
    // The ready state going off marks the connect. Turning it on again does not clear the mark;
    // only ResetRecord does.
    if (!ready) connected_ = true;
}

void CHeadlessWindow::SetStatusPane(int pane, const std::string& text) {
    std::lock_guard lock(mutex_);
    panes_[pane] = text;
}

void CHeadlessWindow::EnableControl(int id, bool enable) {
    std::lock_guard lock(mutex_);
    enabled_[id] = enable;
}

bool CHeadlessWindow::IsControlEnabled(int id) const {
    std::lock_guard lock(mutex_);
    const auto it = enabled_.find(id);
    // A control never touched counts as enabled.
    return it == enabled_.end() || it->second;
}

void CHeadlessWindow::ShowControl(int, bool) {}

void CHeadlessWindow::SetControlText(int id, const std::string& text) {
    std::lock_guard lock(mutex_);
    texts_[id] = text;
}

std::string CHeadlessWindow::GetControlText(int id) const {
    std::lock_guard lock(mutex_);
    const auto it = texts_.find(id);
    // An unknown id gives an empty text.
    return it == texts_.end() ? std::string() : it->second;
}

void CHeadlessWindow::SetComboItems(int id, const std::vector<std::string>& items) {
    std::lock_guard lock(mutex_);
    comboItems_[id] = items;
    // A new item list selects its first item, or −1 when the list is empty.
    comboSelection_[id] = items.empty() ? -1 : 0;
}

void CHeadlessWindow::SelectComboItem(int id, int index) {
    std::lock_guard lock(mutex_);
    comboSelection_[id] = index;
}

int CHeadlessWindow::GetComboSelection(int id) const {
    std::lock_guard lock(mutex_);
    const auto it = comboSelection_.find(id);
    // −1 for a combo that was never filled.
    return it == comboSelection_.end() ? -1 : it->second;
}

void CHeadlessWindow::SetMemoryText(const std::string& text) {
    std::lock_guard lock(mutex_);
    memoryText_ = text;
}

void CHeadlessWindow::SetMemoryHeader(const std::string&) {}

void CHeadlessWindow::ClearInfoList() {
    std::lock_guard lock(mutex_);
    infoRows_.clear();
}

void CHeadlessWindow::AddInfoRow(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    infoRows_.emplace_back(name, value);
}

void CHeadlessWindow::ShowReadBackView(std::span<const uint8_t>) {}

void CHeadlessWindow::SetWindowTitle(const std::string&) {}

void CHeadlessWindow::SetMemoryMasked(bool masked) {
    std::lock_guard lock(mutex_);
    memoryMasked_ = masked;
}

bool CHeadlessWindow::MemoryMasked() const {
    std::lock_guard lock(mutex_);
    return memoryMasked_;
}

void CHeadlessWindow::SetToolDebuggingItem(bool) {}

void CHeadlessWindow::SetOperationRunning(bool) {}

std::vector<ResultKind> CHeadlessWindow::Results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

std::vector<std::pair<std::string, std::string>> CHeadlessWindow::InfoRows() const {
    std::lock_guard lock(mutex_);
    return infoRows_;
}

std::map<int, std::string> CHeadlessWindow::StatusPanes() const {
    std::lock_guard lock(mutex_);
    return panes_;
}

std::string CHeadlessWindow::MemoryText() const {
    std::lock_guard lock(mutex_);
    return memoryText_;
}

void CHeadlessWindow::ResetRecord() {
    // Clears only the results, the memory text and the connect mark; controls, panes and
    // information rows stay.
    std::lock_guard lock(mutex_);
    results_.clear();
    memoryText_.clear();
    connected_ = false;
}

bool CHeadlessWindow::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

}  // namespace qk
