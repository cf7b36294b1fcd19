/*
 * Holds the log window's text with its UTF-8 code point count and turns each log call into a
 * LogEdit for the view. Print and Line build the added text, with a stamp from the clock_
 * function, and pass it to Append, which keeps text_ and length_ in step.
 */
#include "burner/log_buffer.h"

#include <cstdio>
#include <vector>

#include "burner/burner_texts.h"

namespace qk {

namespace {

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// An empty clock falls back to the system local time, so clock_ is always callable.
CLogBuffer::CLogBuffer(Clock clock) : clock_(clock ? std::move(clock) : Clock(LocalNow)) {}

// A byte counts unless it is a continuation byte (10xxxxxx), so "é" (0xC3 0xA9) counts as one.
size_t CLogBuffer::CountChars(std::string_view text) {
    size_t count = 0;
    for (unsigned char byte : text) {
        count += IsContinuation(byte) ? 0 : 1;
    }
    return count;
}

std::string_view CLogBuffer::CutChars(std::string_view text, size_t limit) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[i]))) {
            // Cuts only at the lead byte of character limit+1, so every kept character keeps all
            // its continuation bytes; e.g. "aé" with limit 1 gives "a".
            if (count == limit) {
                return text.substr(0, i);
            }
            ++count;
        }
    }
    return text;
}

std::string CLogBuffer::Format(const char* format, va_list args) {
    if (format == nullptr) {
        return std::string();
    }
    va_list copy;
    va_copy(copy, args);
    // A first pass with no buffer measures the length; it runs on a copy because it consumes the
    // argument list.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) {
        return std::string();
    }
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    // The log takes at most 1023 characters per call; the rest is cut, never written past.
    return std::string(CutChars(std::string_view(buffer.data(), static_cast<size_t>(needed)),
                                kLogFormatLimit - 1));
}

std::string CLogBuffer::FormatArgs(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    return text;
}

std::string CLogBuffer::Stamp(const char* format) const {
    const std::tm now = clock_();
    char buffer[32];
    const size_t n = std::strftime(buffer, sizeof buffer, format, &now);
    return std::string(buffer, n);
}

LogEdit CLogBuffer::Append(std::string text) {
    length_ += CountChars(text);
    text_ += text;
    LogEdit edit;
    edit.appended = std::move(text);
    return edit;
}

LogEdit CLogBuffer::Clear() {
    text_.clear();
    length_ = 0;
    LogEdit edit;
    edit.cleared = true;
    return edit;
}

LogEdit CLogBuffer::Print(bool timeStamp, std::string_view text) {
    if (text == "CLEAR") {
        return Clear();
    }
    bool cleared = false;
    // The limit is checked before adding, so one long call can leave the log above 4095 characters
    // until the next Print.
    if (length_ > kLogClearLimit) {
        Clear();
        cleared = true;
    }
    std::string added;
    if (timeStamp) {
        if (!text_.empty() && !text_.ends_with("\r\n")) {
            added = "\r\n";
        }
        added += Stamp("%H:%M:%S ");
    }
    added += text;
    LogEdit edit = Append(std::move(added));
    edit.cleared = cleared;
    return edit;
}

LogEdit CLogBuffer::Line(std::string_view text) {
    std::string added = Stamp("%H:%M:%S");
    added += Pick(txt::kLineStamp, langId);
    added += text;
    added += "\r\n";
    return Append(std::move(added));
}

}  // namespace qk
