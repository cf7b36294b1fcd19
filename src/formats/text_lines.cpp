/*
 * Opens a file by descriptor and serves it as trimmed, numbered lines from a buffer that is
 * refilled on demand. Next looks for a newline among the bytes already read and calls Fill only
 * when none is left. Fill slides the unfinished line to the front, doubles the buffer when that
 * line fills it, and reads more. LineFault formats the messages that readers of code files report.
 */
#include "formats/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "formats/hex_digits.h"

namespace qk {
namespace {

// Large enough that a read costs little next to the parsing of its lines, small enough to stay
// in the processor's cache while they are parsed.
constexpr size_t kPieceSize = size_t{128} << 10;

}  // namespace

std::string LineFault(const std::string& path, size_t line, std::string_view why) {
    return path + ": line " + std::to_string(line) + ": " + std::string(why);
}

CTextLineReader::~CTextLineReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool CTextLineReader::Open(const std::filesystem::path& path, uintmax_t maxSize,
                           std::string& error) {
    path_ = path.string();
    // O_CLOEXEC keeps the descriptor out of programs started with exec.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error = "cannot open " + path_ + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // On this and the next failure fd_ stays open; the destructor closes it.
    if (::fstat(fd_, &info) != 0) {
        error = "cannot read " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Only regular files have a size to check; other kinds are read without the limit.
    if (S_ISREG(info.st_mode) && static_cast<uintmax_t>(info.st_size) > maxSize) {
        error = path_ + " is too large";
        return false;
    }
    capacity_ = kPieceSize;
    buffer_.reset(new char[capacity_]);
    return true;
}

bool CTextLineReader::Fill(std::string& error) {
    // The unfinished line moves to the front; a line that fills the whole piece doubles it.
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // Reached only when a full buffer holds no newline: 128 KiB becomes 256 KiB, and so on.
    if (end_ == capacity_) {
        std::unique_ptr<char[]> larger(new char[capacity_ * 2]);
        std::memcpy(larger.get(), buffer_.get(), end_);
        buffer_ = std::move(larger);
        capacity_ *= 2;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + path_ + ": " + std::strerror(errno);
            return false;
        }
        // No more bytes: Next then hands out whatever is left as the last line.
        if (got == 0) atEnd_ = true;
        end_ += static_cast<size_t>(got);
        return true;
    }
}

CTextLineReader::Step CTextLineReader::Next(std::string_view& line, std::string& error) {
    for (;;) {
        const char* data = buffer_.get();
        const void* lf = std::memchr(data + begin_, '\n', end_ - begin_);
        const char* begin = data + begin_;
        const char* end = nullptr;
        if (lf) {
            end = static_cast<const char*>(lf);
            // The next line starts after the "\n", and this line's view ends before it.
            begin_ = static_cast<size_t>(end - data) + 1;
        } else if (atEnd_) {
            // The last line may lack its "\n".
            if (begin_ == end_) return Step::End;
            end = data + end_;
            begin_ = end_;
        } else {
            if (!Fill(error)) return Step::Failed;
            continue;
        }
        // Counted before trimming, so empty lines still advance the number that LineFault reports.
        ++lineNumber_;
        while (begin < end && IsLineBlank(*begin)) ++begin;
        while (end > begin && IsLineBlank(end[-1])) --end;
        if (begin == end) continue;
        line = std::string_view(begin, static_cast<size_t>(end - begin));
        return Step::Line;
    }
}

}  // namespace qk
