#pragma once

#include <functional>
#include <string>

namespace qk {

// Where a format class sends a text meant for the user (a log line, a message box). The core
// never shows anything itself; the window or the command line decides how to present it.
using MessageSink = std::function<void(const std::string&)>;

}  // namespace qk
