// The exchange of the simulated instruments as text (QK_SIM_TRACE=FILE): one line per report in
// each direction,
//   2026-01-05T14:03:27.512 WR#1 > 00 01 42 00 ...
//   2026-01-05T14:03:27.512 WR#1 < 03 00 00 ...
// the local time to the millisecond, the instrument as the fault plan numbers it (WR#1, EMUL#2,
// SERIAL-ARM#1, ...), ">" for what the instrument receives and "<" for what it sends, then the
// bytes in hexadecimal: a whole HID report (the report id first in a request), or one frame of
// a serial peer. Lines are appended and each one is flushed, so the file holds the exchange up
// to the last report even when the program dies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace qk {

class CSimTrace {
public:
    // Null with a message when FILE cannot be opened for appending.
    static std::shared_ptr<CSimTrace> Open(const std::filesystem::path& file, std::string& message);
    ~CSimTrace();
    CSimTrace(const CSimTrace&) = delete;
    CSimTrace& operator=(const CSimTrace&) = delete;

    // One report of `who`; `direction` is '>' (received) or '<' (sent). Safe from any thread.
    void Line(const std::string& who, char direction, std::span<const uint8_t> bytes);

private:
    explicit CSimTrace(std::FILE* file) : file_(file) {}

    std::mutex mutex_;
    std::FILE* file_;
};

}  // namespace qk
