// The developer's debug channel: traces of the serial layer and other low-level detail that
// never belong in the user's log. By default the traces go to standard error when the
// environment variable QK_DEBUG is set to a non-empty value other than "0", and nowhere
// otherwise; a test or a front end may route them elsewhere.
#pragma once

#include <functional>
#include <string_view>

namespace qk {

using DebugSink = std::function<void(std::string_view text)>;

// Writes one trace (printf format) to the current sink.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the sink and returns the one in use before; an empty sink restores the default.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace qk
