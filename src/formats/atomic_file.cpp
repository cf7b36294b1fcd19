/*
 * File helpers over POSIX calls: a whole-file read with a size limit, and a replacement that
 * writes a randomly named hidden sibling, syncs it and renames it over the target. `FileCloser`
 * owns a descriptor so every early return closes it, while `Release` hands it over for an explicit
 * close whose result is checked. Reads and writes retry on EINTR, and every failure is reported as
 * text in the caller's `error` string.
 */
#include "formats/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "formats/random_bytes.h"

namespace qk {
namespace {

// Reads `errno` at the moment of the call, so it must come before any other call that could change
// it.
std::string ErrnoText() { return std::strerror(errno); }

class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    // After `Release` the destructor sees -1 and closes nothing, so the descriptor is never closed
    // twice.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Ten random bytes, each reduced mod 36 to a digit or lowercase letter.
std::string RandomSuffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint8_t random[10];
    RandomBytes(random);
    std::string suffix(sizeof random, '0');
    for (size_t i = 0; i < sizeof random; ++i) suffix[i] = kDigits[random[i] % 36];
    return suffix;
}

template <typename Bytes>
bool ReadInto(const std::filesystem::path& path, Bytes& bytes, std::string& error,
              uintmax_t maxSize) {
    // Cleared first, so any failure leaves `bytes` empty.
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path.string() + ": " + ErrnoText();
        return false;
    }
    FileCloser closer(fd);
    // The size is found by seeking to the end and back, which fails on descriptors that cannot
    // seek.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || ::lseek(fd, 0, SEEK_SET) < 0) {
        error = "cannot read " + path.string() + ": " + ErrnoText();
        return false;
    }
    if (static_cast<uintmax_t>(end) > maxSize) {
        error = path.string() + " is too large";
        return false;
    }
    bytes.resize(static_cast<size_t>(end));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::read(fd, reinterpret_cast<char*>(bytes.data()) + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // A return of 0 before the expected size is reached means the file shrank after it was
        // measured.
        if (got <= 0) {
            error = "cannot read " + path.string() + ": " +
                    (got < 0 ? ErrnoText() : std::string("the file became shorter"));
            bytes.clear();
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, std::string& error,
                   uintmax_t maxSize) {
    return ReadInto(path, bytes, error, maxSize);
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                   std::string& error, uintmax_t maxSize) {
    return ReadInto(path, bytes, error, maxSize);
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         std::string& error, unsigned newFileMode) {
    // A link stays a link: the file it points to is the one replaced.
    std::error_code linkError;
    // `symlink_status` does not follow the link; its error is cleared, so a missing target simply
    // counts as not a link.
    const bool isLink = std::filesystem::symlink_status(target, linkError).type() ==
                        std::filesystem::file_type::symlink;
    linkError.clear();
    // `weakly_canonical` resolves the link even when the file it names does not exist yet.
    const std::filesystem::path path =
        isLink ? std::filesystem::weakly_canonical(target, linkError) : target;
    if (linkError) {
        error = "cannot follow " + target.string() + ": " + linkError.message();
        return false;
    }
    // The temporary file sits in the target's folder so that the rename stays within one file
    // system.
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::filesystem::path temp;
    int fd = -1;
    // Up to 16 names are tried; `O_EXCL` fails with EEXIST on a name clash, which alone leads to
    // another try, and any other error ends the loop.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        std::string name(".");
        // For "settings.ini" this gives ".settings.ini.tmp-" followed by the 10-character suffix.
        name.append(path.filename().string()).append(".tmp-").append(RandomSuffix());
        temp = folder / name;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    static_cast<mode_t>(newFileMode));
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot create " + path.string() + ": " + ErrnoText();
        return false;
    }
    FileCloser closer(fd);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = "cannot write " + path.string() + ": " + ErrnoText();
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(put);
    }
    struct stat old {};
    // An existing target's permission bits are copied; for a new target the creation mode reduced
    // by the umask stays.
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    // The data is synced before the rename, so the name never points at unflushed bytes; `Release`
    // lets this close be checked.
    if (::fsync(fd) != 0 || ::close(closer.Release()) != 0) {
        error = "cannot write " + path.string() + ": " + ErrnoText();
        ::unlink(temp.c_str());
        return false;
    }
    // `rename` swaps the name in one step, so readers see either the old file or the new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path.string() + ": " + ErrnoText();
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace qk
