/*
 * `CBinFile` reads a raw image straight into a caller's buffer and writes one through
 * `WriteFileAtomically`; each call clears `lastError_` first, so it holds only the latest failure.
 */
#include "formats/bin_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "formats/atomic_file.h"

namespace qk {

// Returns the byte count, or 0 on failure; an empty file also returns 0, but leaves `lastError_`
// empty.
uint32_t CBinFile::Read(uint8_t* buffer, const std::string& path, bool, uint32_t) {
    lastError_.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = "cannot open " + path + ": " + std::strerror(errno);
        return 0;
    }
    struct stat info {};
    uint32_t result = 0;
    // Only regular files are accepted.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        lastError_ = "cannot read " + path;
    } else if (static_cast<uint64_t>(info.st_size) > capacity) {
        lastError_ = path + " is larger than " + std::to_string(capacity) + " bytes";
    } else {
        const size_t size = static_cast<size_t>(info.st_size);
        size_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd, buffer + done, size - done);
            if (got < 0 && errno == EINTR) continue;
            // A short read leaves `done` below `size`, which is then reported as an error.
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        if (done == size) {
            result = static_cast<uint32_t>(size);
        } else {
            lastError_ = "cannot read " + path;
        }
    }
    ::close(fd);
    return result;
}

bool CBinFile::Write(const uint8_t* buffer, const uint32_t* count, const std::string& path, bool) {
    lastError_.clear();
    // A null `count` is refused; a null `buffer` is allowed only with a count of 0, which writes
    // an empty file.
    if (!count || (*count > 0 && !buffer)) {
        lastError_ = "nothing to write";
        return false;
    }
    return WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(buffer), *count), lastError_);
}

}  // namespace qk
