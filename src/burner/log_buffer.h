#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace qk {

// Longest formatted log text (characters); a longer one is cut.
inline constexpr size_t kLogFormatLimit = 1024;
// A log holding more than this many characters is emptied before the next stamped line.
inline constexpr size_t kLogClearLimit = 4095;

// What a log view must do after one log call: empty itself first when `cleared`, then append
// `appended`. The view never needs any other rule.
struct LogEdit {
    bool cleared = false;
    std::string appended;
};

// The text of the log window and its rules, shared by the desktop window, the terminal and the
// test fakes. Characters are counted as code points of the UTF-8 text.
class CLogBuffer {
public:
    using Clock = std::function<std::tm()>;

    // The clock gives the local time used for stamps; by default the system's.
    explicit CLogBuffer(Clock clock = {});

    // LogPrintf: "CLEAR" empties the log; a log above 4095 characters is emptied first; a stamp
    // "%H:%M:%S " goes on a new line when asked for.
    LogEdit Print(bool timeStamp, std::string_view text);
    // LogLine: "%H:%M:%S" + full-width colon (": " in English) + text + "\r\n", without the
    // clearing rule.
    LogEdit Line(std::string_view text);
    LogEdit Clear();

    const std::string& Text() const { return text_; }

    // The language of the stamp separator of Line (2052 Chinese, any other English).
    uint16_t langId = 2052;
    size_t Length() const { return length_; }

    // printf into at most kLogFormatLimit - 1 characters, cut on a character boundary.
    static std::string Format(const char* format, va_list args);
    static std::string FormatArgs(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Number of code points in UTF-8 text.
    static size_t CountChars(std::string_view text);
    // The first `limit` code points of UTF-8 text.
    static std::string_view CutChars(std::string_view text, size_t limit);

private:
    std::string Stamp(const char* format) const;
    LogEdit Append(std::string text);

    Clock clock_;
    std::string text_;
    size_t length_ = 0;
};

}  // namespace qk
