/*
 * Makes a pseudo-terminal pair with the POSIX calls, puts the slave side in raw mode, and serves
 * the master side through polling Receive and Send. Any failure in the constructor leaves master_
 * at -1, so Valid() is false. The slave stays open for the object's whole lifetime, while
 * CloseMaster may run early and again in the destructor.
 */
#include "sim/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qk {

CPtyPair::CPtyPair() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return;
    const char* name = nullptr;
    // The slave cannot be opened until grantpt and unlockpt succeed; the name is copied at once
    // because ptsname may hand back a shared buffer.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || (name = ::ptsname(master)) == nullptr) {
        ::close(master);
        return;
    }
    const std::string slaveName = name;
    // The simulator holds the slave open too, so the line stays up while no client has it
    // open and a client that closes and opens again finds the same line.
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int fallback = -1;
#ifdef TIOCGPTPEER
    // Where opening by path fails, the slave is opened straight from the master.
    if (slave < 0) fallback = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
#endif
    slave_ = slave >= 0 ? slave : fallback;
    if (slave_ < 0) {
        ::close(master);
        return;
    }
    // Raw mode passes bytes through without echo or line editing; if the attributes cannot be read
    // the line keeps its defaults.
    termios line{};
    if (::tcgetattr(slave_, &line) == 0) {
        ::cfmakeraw(&line);
        ::tcsetattr(slave_, TCSANOW, &line);
    }
    // master_ is set only here, so every earlier return leaves Valid() false.
    master_ = master;
    struct stat info {};
    // The /dev/pts path is used only when the slave was opened by it and the node is visible;
    // otherwise, for example, descriptor 7 in process 1234 gives "/proc/1234/fd/7".
    slavePath_ = slave >= 0 && ::stat(slaveName.c_str(), &info) == 0
                     ? slaveName
                     : "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(slave_);
}

CPtyPair::~CPtyPair() {
    CloseMaster();
    if (slave_ >= 0) ::close(slave_);
}

void CPtyPair::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    // Resetting to -1 makes a second call, as after HangUp and then the destructor, do nothing.
    master_ = -1;
}

size_t CPtyPair::Receive(std::span<uint8_t> buffer, int waitMs) const {
    pollfd wait{master_, POLLIN, 0};
    // Both a timeout and a poll error count as no bytes.
    if (::poll(&wait, 1, waitMs) <= 0) return 0;
    const ssize_t n = ::read(master_, buffer.data(), buffer.size());
    if (n <= 0) {
        ::usleep(static_cast<useconds_t>(waitMs) * 1000);  // woken with nothing to read: hung up
        return 0;
    }
    return static_cast<size_t>(n);
}

bool CPtyPair::Send(std::span<const uint8_t> bytes, int waitMs) const {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // Only EINTR and EAGAIN wait for room; any other write error drops the answer.
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        pollfd wait{master_, POLLOUT, 0};
        // With waitMs 20 the wait is 200 ms; a poll error rather than a timeout goes round and
        // retries the write.
        if (::poll(&wait, 1, waitMs * 10) == 0) return false;
    }
    return true;
}

}  // namespace qk
