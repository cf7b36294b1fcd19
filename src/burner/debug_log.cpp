/*
 * Formats each trace into a string, then, under one mutex, hands it to the installed sink, or
 * writes it to stderr when no sink is installed and QK_DEBUG enables output.
 */
#include "burner/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace qk {
namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

DebugSink& CurrentSink() {
    static DebugSink sink;
    return sink;
}

bool DefaultEnabled() {
    // The environment is read once, on the first trace without a sink; later changes to QK_DEBUG
    // are ignored.
    static const bool enabled = [] {
        const char* value = std::getenv("QK_DEBUG");
        return value != nullptr && *value != 0 && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

}  // namespace

void DebugTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The length is measured on a copy because a va_list is consumed by use and the real pass
    // still needs args.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // size()+1 counts the terminator, which std::string keeps room for past size().
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    std::lock_guard lock(SinkMutex());
    if (CurrentSink()) {
        CurrentSink()(text);
    } else if (DefaultEnabled()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

DebugSink SetDebugSink(DebugSink sink) {
    std::lock_guard lock(SinkMutex());
    // The old sink is returned under the same lock, so a caller can restore it later.
    return std::exchange(CurrentSink(), std::move(sink));
}

}  // namespace qk
