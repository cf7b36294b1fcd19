/*
 * Formats the printf arguments through CLogBuffer::Format, then passes the finished text to the
 * subclass's LogText.
 */
#include "burner/main_window.h"

#include "burner/log_buffer.h"

namespace qk {

void IMainWindow::LogPrintf(bool timeStamp, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = CLogBuffer::Format(format, args);
    va_end(args);
    LogText(timeStamp, text);
}

}  // namespace qk
