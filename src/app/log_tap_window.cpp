#include "app/log_tap_window.h"

namespace qk {

std::string CLogTapWindow::LastLine() const {
    std::lock_guard lock(mutex_);
    return lastLine_;
}

void CLogTapWindow::ForgetLastLine() {
    std::lock_guard lock(mutex_);
    lastLine_.clear();
}

void CLogTapWindow::LogLine(const std::string& text) {
    Keep(text);
    window_.LogLine(text);
}

void CLogTapWindow::LogText(bool timeStamp, const std::string& text) {
    Keep(text);
    window_.LogText(timeStamp, text);
}

void CLogTapWindow::Keep(const std::string& text) {
    // A text may hold several lines; the last one with something in it counts. "CLEAR" empties
    // the log and says nothing.
    if (text == "CLEAR") return;
    size_t end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return;
    size_t start = text.find_last_of("\r\n", end);
    start = start == std::string::npos ? 0 : start + 1;
    std::lock_guard lock(mutex_);
    lastLine_ = text.substr(start, end + 1 - start);
}

}  // namespace qk
