/*
 * Carries the core's window calls to the terminal. Log edits are built by the CLogBuffer under
 * mutex_, then Emit either prints them or, between HoldLog and ReleaseLog, keeps what the log
 * window would show, where a clear drops the text kept so far. Progress calls go straight to the
 * output. Each question is answered from CCliAnswers; an unanswered one goes through Refuse, which
 * names the option that answers it, and then returns its No, Cancel, false or -1 result. Only the
 * CODE/EEPROM answers are used up; the other answers can be read any number of times.
 */
#include "cli/cli_window.h"

#include <algorithm>
#include <cctype>

#include "app/strings.h"
#include "cli/cli_texts.h"

namespace qk {

CCliWindow::CCliWindow(CCliOutput& output, CCliAnswers answers, uint16_t langId)
    : output_(output), answers_(std::move(answers)), langId_(langId) {
    // The log buffer gets the same language id the window uses for its own texts.
    log_.langId = langId;
}

void CCliWindow::SetLogShown(bool shown) {
    std::lock_guard lock(mutex_);
    logShown_ = shown;
}

void CCliWindow::HoldLog() {
    std::lock_guard lock(mutex_);
    held_ = true;
    heldCleared_ = false;
    heldText_.clear();
}

void CCliWindow::ReleaseLog(bool show) {
    LogEdit edit;
    {
        std::lock_guard lock(mutex_);
        // With no HoldLog before it there is nothing kept, so a second ReleaseLog in a row does
        // nothing.
        if (!held_) return;
        held_ = false;
        edit.cleared = heldCleared_;
        // The kept log is moved out under the lock and printed after the block ends.
        edit.appended = std::move(heldText_);
        heldText_.clear();
    }
    // Emit locks mutex_ itself, so it has to run after the block above has released it.
    if (show) Emit(edit);
}

void CCliWindow::Emit(const LogEdit& edit) {
    {
        std::lock_guard lock(mutex_);
        // A hidden log drops the edit even while held, so ReleaseLog later shows nothing from that
        // time.
        if (!logShown_) return;
        if (held_) {
            // Example: "a" is held, then an edit clears and appends "b". heldCleared_ becomes true
            // and heldText_ becomes "b", matching a log window that now shows only "b".
            if (edit.cleared) {
                heldCleared_ = true;
                heldText_.clear();
            }
            heldText_ += edit.appended;
            return;
        }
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
        // log_ is shared by all callers and changes only under mutex_; the edit it returns is
        // printed outside the lock.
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
// A reset is sent as a zero range; the output decides what a zero range looks like.
void CCliWindow::ResetProgress() { output_.ProgressRange(0); }

void CCliWindow::Refuse(const std::string& question, const char* flag) {
    if (flag != nullptr) {
        // flag is the option that answers the question, such as "--yes". A null flag picks
        // kPromptRefused for questions that no option answers.
        output_.Error(FormatText(Pick(clitext::kPromptNeedsFlag, langId_), question.c_str(), flag));
    } else {
        output_.Error(FormatText(Pick(clitext::kPromptRefused, langId_), question.c_str()));
    }
}

MsgAnswer CCliWindow::MessageBox(const std::string& text, const std::string&, MsgButtons buttons,
                                 MsgIcon) {
    const bool yesNo = buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel;
    // An Ok-only box asks nothing: its text is logged with a time stamp and Ok comes back whatever
    // the answers are.
    if (buttons == MsgButtons::Ok) {
        LogText(true, text);
        return MsgAnswer::Ok;
    }
    // --yes accepts every question. Without it, only a box whose text equals confirmedText exactly
    // is accepted, and an empty confirmedText matches nothing.
    if (answers_.confirm || (!answers_.confirmedText.empty() && text == answers_.confirmedText)) {
        return yesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
    Refuse(text, "--yes");
    // A refusal is No for yes/no boxes and Cancel for the rest; for example, OkCancel gives
    // Cancel.
    return yesNo ? MsgAnswer::No : MsgAnswer::Cancel;
}

bool CCliWindow::AskPassword(const PasswordPrompt& prompt, std::string& text) {
    if (!answers_.password) {
        Refuse(prompt.caption, "--password");
        return false;
    }
    std::string answer = *answers_.password;
    if (prompt.hexOnly) {
        // An empty password passes this check. A valid one is then upper-cased, so "a1f" becomes
        // "A1F".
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
            // Answers are taken front first, so the n-th CODE/EEPROM question gets the n-th
            // answer; once the list is empty, every later question is refused with -1.
            const int answer = answers_.dataTypes.front();
            answers_.dataTypes.pop_front();
            return answer;
        }
    }
    Refuse("CODE/EEPROM", "--data-type");
    return -1;
}

bool CCliWindow::EditData(std::vector<uint8_t>&, int) {
    // No option can answer an edit, so it is always refused without naming a flag.
    Refuse("Edit", nullptr);
    return false;
}

bool CCliWindow::ShowSettingsSheet(ISettingsSheet& sheet) {
    if (!answers_.sheetAnswer) {
        Refuse("Settings", nullptr);
        return false;
    }
    // Each summary row is printed as "name: value" before the stored OK or Cancel is returned.
    for (const auto& [name, value] : sheet.Summary()) output_.Print(name + ": " + value);
    return *answers_.sheetAnswer;
}

}  // namespace qk
