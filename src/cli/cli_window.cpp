#include "cli/cli_window.h"

#include <algorithm>
#include <cctype>

#include "app/strings.h"
#include "cli/cli_texts.h"

namespace qk {

CCliWindow::CCliWindow(CCliOutput& output, CCliAnswers answers, uint16_t langId)
    : output_(output), answers_(std::move(answers)), langId_(langId) {}

void CCliWindow::SetLogShown(bool shown) {
    std::lock_guard lock(mutex_);
    logShown_ = shown;
}

void CCliWindow::Emit(const LogEdit& edit) {
    {
        std::lock_guard lock(mutex_);
        if (!logShown_) return;
    }
    // A terminal cannot take back what it printed: "CLEAR" only empties the log's own buffer,
    // and the next text starts on a fresh line.
    if (edit.cleared) output_.EndLine();
    output_.Log(edit.appended);
}

void CCliWindow::LogLine(const std::string& text) {
    LogEdit edit;
    {
        std::lock_guard lock(mutex_);
        edit = log_.Line(text);
    }
    Emit(edit);
}

void CCliWindow::LogText(bool timeStamp, const std::string& text) {
    LogEdit edit;
    {
        std::lock_guard lock(mutex_);
        edit = log_.Print(timeStamp, text);
    }
    Emit(edit);
}

void CCliWindow::SetProgressRange(int total) { output_.ProgressRange(total); }
void CCliWindow::SetProgressPos(int position) { output_.ProgressPos(position); }
void CCliWindow::ResetProgress() { output_.ProgressRange(0); }

void CCliWindow::SetResult(ResultKind kind) {
    std::lock_guard lock(mutex_);
    results_.push_back(kind);
}

void CCliWindow::SetReadyState(bool ready) {
    std::lock_guard lock(mutex_);
    if (!ready) connected_ = true;
}

void CCliWindow::SetStatusPane(int pane, const std::string& text) {
    std::lock_guard lock(mutex_);
    panes_[pane] = text;
}

void CCliWindow::EnableControl(int id, bool enable) {
    std::lock_guard lock(mutex_);
    enabled_[id] = enable;
}

bool CCliWindow::IsControlEnabled(int id) const {
    std::lock_guard lock(mutex_);
    const auto it = enabled_.find(id);
    return it == enabled_.end() || it->second;
}

void CCliWindow::ShowControl(int, bool) {}

void CCliWindow::SetControlText(int id, const std::string& text) {
    std::lock_guard lock(mutex_);
    texts_[id] = text;
}

std::string CCliWindow::GetControlText(int id) const {
    std::lock_guard lock(mutex_);
    const auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
}

void CCliWindow::SetComboItems(int id, const std::vector<std::string>& items) {
    std::lock_guard lock(mutex_);
    comboItems_[id] = items;
    comboSelection_[id] = items.empty() ? -1 : 0;
}

void CCliWindow::SelectComboItem(int id, int index) {
    std::lock_guard lock(mutex_);
    comboSelection_[id] = index;
}

int CCliWindow::GetComboSelection(int id) const {
    std::lock_guard lock(mutex_);
    const auto it = comboSelection_.find(id);
    return it == comboSelection_.end() ? -1 : it->second;
}

void CCliWindow::SetMemoryText(const std::string& text) {
    std::lock_guard lock(mutex_);
    memoryText_ = text;
}

void CCliWindow::SetMemoryHeader(const std::string&) {}

void CCliWindow::ClearInfoList() {
    std::lock_guard lock(mutex_);
    infoRows_.clear();
}

void CCliWindow::AddInfoRow(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    infoRows_.emplace_back(name, value);
}

void CCliWindow::ShowReadBackView(std::span<const uint8_t>) {}

void CCliWindow::Refuse(const std::string& question, const char* flag) {
    if (flag != nullptr) {
        output_.Error(FormatText(Pick(clitext::kPromptNeedsFlag, langId_), question.c_str(), flag));
    } else {
        output_.Error(FormatText(Pick(clitext::kPromptRefused, langId_), question.c_str()));
    }
}

MsgAnswer CCliWindow::MessageBox(const std::string& text, const std::string&, MsgButtons buttons,
                                 MsgIcon) {
    const bool yesNo = buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel;
    if (buttons == MsgButtons::Ok) {
        LogText(true, text);
        return MsgAnswer::Ok;
    }
    if (answers_.confirm || (!answers_.confirmedText.empty() && text == answers_.confirmedText)) {
        return yesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
    Refuse(text, "--yes");
    return yesNo ? MsgAnswer::No : MsgAnswer::Cancel;
}

bool CCliWindow::AskPassword(const PasswordPrompt& prompt, std::string& text) {
    if (!answers_.password) {
        Refuse(prompt.caption, "--password");
        return false;
    }
    std::string answer = *answers_.password;
    if (prompt.hexOnly) {
        const bool hex = std::all_of(answer.begin(), answer.end(),
                                     [](unsigned char c) { return std::isxdigit(c) != 0; });
        if (!hex) {
            Refuse(prompt.caption, "--password (hexadecimal digits)");
            return false;
        }
        std::transform(answer.begin(), answer.end(), answer.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    // The prompt's edit takes no more characters; a longer answer is refused, not cut short.
    if (answer.size() > prompt.maxChars) {
        Refuse(prompt.caption,
               ("--password (at most " + std::to_string(prompt.maxChars) + " characters)").c_str());
        return false;
    }
    text = answer;
    return true;
}

bool CCliWindow::ChooseRegions(RegionPrompt&) {
    // The chooser offers every region that holds code already checked: a code file on the
    // command line is loaded whole, as OK on the unchanged chooser does.
    return true;
}

int CCliWindow::ChooseDataType() {
    {
        std::lock_guard lock(mutex_);
        if (!answers_.dataTypes.empty()) {
            const int answer = answers_.dataTypes.front();
            answers_.dataTypes.pop_front();
            return answer;
        }
    }
    Refuse("CODE/EEPROM", "--data-type");
    return -1;
}

bool CCliWindow::EditData(std::vector<uint8_t>&, int) {
    Refuse("Edit", nullptr);
    return false;
}

bool CCliWindow::ShowSettingsSheet(ISettingsSheet&) {
    Refuse("Settings", nullptr);
    return false;
}

void CCliWindow::SetWindowTitle(const std::string&) {}
void CCliWindow::SetMemoryMasked(bool masked) {
    std::lock_guard lock(mutex_);
    memoryMasked_ = masked;
}

bool CCliWindow::MemoryMasked() const {
    std::lock_guard lock(mutex_);
    return memoryMasked_;
}
void CCliWindow::SetToolDebuggingItem(bool) {}

std::vector<ResultKind> CCliWindow::Results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

std::vector<std::pair<std::string, std::string>> CCliWindow::InfoRows() const {
    std::lock_guard lock(mutex_);
    return infoRows_;
}

std::map<int, std::string> CCliWindow::StatusPanes() const {
    std::lock_guard lock(mutex_);
    return panes_;
}

std::string CCliWindow::MemoryText() const {
    std::lock_guard lock(mutex_);
    return memoryText_;
}

void CCliWindow::ResetRecord() {
    std::lock_guard lock(mutex_);
    results_.clear();
    memoryText_.clear();
    connected_ = false;
}

bool CCliWindow::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

}  // namespace qk
