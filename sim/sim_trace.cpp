/*
 * Writes one line per report to a shared trace file: the local time to the millisecond, who, the
 * direction and each byte as two hex digits. Open builds the object only once the file has opened
 * for appending, and the destructor closes that file.
 */
#include "sim/sim_trace.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace qk {

std::shared_ptr<CSimTrace> CSimTrace::Open(const std::filesystem::path& file,
                                           std::string& message) {
    std::FILE* handle = std::fopen(file.c_str(), "ab");
    if (handle == nullptr) {
        message = "cannot append to the trace file " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::shared_ptr<CSimTrace>(new CSimTrace(handle));
}

CSimTrace::~CSimTrace() { std::fclose(file_); }

void CSimTrace::Line(const std::string& who, char direction, std::span<const uint8_t> bytes) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second: a time 12.512 s past a whole second gives 512,
    // printed as ".512".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    // The reentrant form fills `local` without touching a shared static, which matters because
    // Line is called from several threads.
    localtime_r(&seconds, &local);
    char stamp[32];
    const size_t used = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::string line(stamp, used);
    char text[8];
    std::snprintf(text, sizeof text, ".%03d", static_cast<int>(millis));
    line += text;
    line += ' ';
    line += who;
    line += ' ';
    line += direction;
    for (uint8_t byte : bytes) {
        std::snprintf(text, sizeof text, " %02X", byte);
        line += text;
    }
    line += '\n';
    // The line is built without the lock and written whole under it, so lines from threads writing
    // at the same time do not mix; the flush right after keeps each line out of the stdio buffer.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

}  // namespace qk
