// The serial port on a POSIX system, straight over termios: libserialport (which lists the
// ports, see serial_ports.cpp) refuses to open a device it cannot find in sysfs, and a
// pseudo-terminal is such a device, so the port itself is driven here.
#include "burner/cn_comm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "burner/custom_baud.h"
#include "burner/debug_log.h"
#include "burner/terminal_device.h"

namespace qk {
namespace {

using Clock = std::chrono::steady_clock;

bool SpeedOf(uint32_t baud, speed_t& speed) {
    struct Rate {
        uint32_t baud;
        speed_t speed;
    };
    static constexpr Rate kRates[] = {
        {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
        {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
        {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
        {921600, B921600},   {1000000, B1000000}, {1500000, B1500000}, {2000000, B2000000},
        {3000000, B3000000}, {4000000, B4000000},
    };
    for (const Rate& rate : kRates) {
        if (rate.baud == baud) {
            speed = rate.speed;
            return true;
        }
    }
    return false;
}

bool IsExtraRate(uint32_t baud) {
    return baud == 14400 || baud == 56000 || baud == 128000 || baud == 256000;
}

// True when another open of the tty has made it exclusive.
bool HeldExclusively(int fd) {
#ifdef TIOCGEXCL
    int held = 0;
    return ::ioctl(fd, TIOCGEXCL, &held) == 0 && held != 0;
#else
    (void)fd;
    return false;
#endif
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

CnComm::~CnComm() { Close(); }

std::string CnComm::DeviceNameOf(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

bool CnComm::Open(int port, uint32_t baud) {
    if (port < kFirstPort || port > kLastPort) return false;
    if (!Open(DeviceNameOf(port), baud)) return false;
    port_ = port;
    return true;
}

bool CnComm::Open(const std::string& device, uint32_t baud, Parity parity) {
    Close();
    port_ = 0;
    device_ = device;
    // Opening a character device may already act on it: only a terminal is opened.
    if (!IsTerminalDevice(device)) {
        DebugTrace("\n%s is not a serial device\n", device.c_str());
        return false;
    }
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        DebugTrace("\nOpen %s failed with last err:%d\n", device.c_str(), errno);
        return false;
    }
    // Until the port is ours, a failure closes this descriptor and nothing else: the queues and
    // the exclusive flag belong to whoever holds the port. Exclusive use: a second program of
    // ours finds the lock taken, and the kernel refuses further opens of the tty (a program
    // with the rights to ignore that finds the flag set).
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || HeldExclusively(fd) ||
        ::ioctl(fd, TIOCEXCL) != 0) {
        DebugTrace("\n%s is in use or no serial device, last err:%d\n", device.c_str(), errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    if (!ApplyLine(baud, parity)) return false;
    ::tcflush(fd_, TCIOFLUSH);
    LineErrorsSinceLastLook();
    return true;
}

bool CnComm::ApplyLine(uint32_t baud, Parity parity) {
    // The serial rates of the other systems that this table lacks (256000 is the RISC-V boot
    // loaders' fast rate) are set through the arbitrary-rate interface once the rest of the line
    // is in place; any other rate is refused.
    speed_t speed = B38400;
    const bool standard = SpeedOf(baud, speed);
    if (!standard && !IsExtraRate(baud)) {
        DebugTrace("\nBaud rate %u not available on %s\n", baud, device_.c_str());
        Close();
        return false;
    }
    termios line{};
    if (::tcgetattr(fd_, &line) != 0) {
        DebugTrace("\nGetCommState on %s failed with last err:%d\n", device_.c_str(), errno);
        Close();
        return false;
    }
    ::cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    if (parity == Parity::Even) {
        termios even = line;
        even.c_cflag |= PARENB;
        even.c_iflag |= INPCK;
        termios applied{};
        if (::tcsetattr(fd_, TCSANOW, &even) == 0 && ::tcgetattr(fd_, &applied) == 0 &&
            (applied.c_cflag & PARENB) != 0) {
            parity_ = Parity::Even;
            return standard || ApplyCustomBaud(baud);
        }
        DebugTrace("\n%s takes no parity: the line runs 8N1\n", device_.c_str());
    }
    if (::tcsetattr(fd_, TCSANOW, &line) != 0) {
        DebugTrace("\nSetCommState on %s failed with last err:%d\n", device_.c_str(), errno);
        Close();
        return false;
    }
    parity_ = Parity::None;
    return standard || ApplyCustomBaud(baud);
}

bool CnComm::ApplyCustomBaud(uint32_t baud) {
    if (SetCustomBaud(fd_, baud)) return true;
    DebugTrace("\nBaud rate %u not available on %s\n", baud, device_.c_str());
    Close();
    return false;
}

uint32_t CnComm::Read(uint8_t* buffer, uint32_t count) {
    if (!IsOpen() || count == 0 || buffer == nullptr) return 0;
    if (LineErrorsSinceLastLook()) DebugTrace("12222222222222\n");
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(kReadPerByteMs * uint64_t{count} + kReadExtraMs);
    uint32_t got = 0;
    while (got < count) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0) break;
        pollfd wait{fd_, POLLIN, 0};
        const int ready =
            ::poll(&wait, 1, got == 0 ? left : std::min<int>(left, kReadIntervalMs));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            Fail("ReadFile", errno);
            return 0;
        }
        if (ready == 0) break;
        const ssize_t n = ::read(fd_, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<uint32_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // End of file or a failure: the device has gone (an adapter pulled, the other end
            // of a pseudo-terminal closed).
            Fail("ReadFile", n == 0 ? EIO : errno);
            return 0;
        }
    }
    received_ += got;
    return got;
}

uint32_t CnComm::Write(const uint8_t* data, uint32_t count) {
    if (!IsOpen() || count == 0 || data == nullptr) return 0;
    // Whatever the peer said before this command (a late answer to the previous one) is dropped
    // here, so the next read sees only the answer to what is written now. What this side wrote
    // before is let out first, never discarded: a command sent in several writes (a boot-loader
    // frame and its data pieces) must reach the peer whole.
    if (!Drained(Clock::now() + std::chrono::milliseconds(kWriteTotalMs))) {
        DebugTrace("\n%s takes no more data\n", device_.c_str());
        return 0;
    }
    ::tcflush(fd_, TCIFLUSH);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWriteTotalMs);
    uint32_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(fd_, data + written, count - written);
        if (n > 0) {
            written += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            Fail("WriteFile", errno);
            return 0;
        }
        const int left = MillisecondsLeft(deadline);
        if (left == 0) break;
        pollfd wait{fd_, POLLOUT, 0};
        if (::poll(&wait, 1, left) < 0 && errno != EINTR) {
            Fail("WriteFile", errno);
            return 0;
        }
    }
    sent_ += written;
    return written;
}

bool CnComm::Drained(Clock::time_point deadline) const {
    // A port that stops taking data (a USB adapter whose far end stalls) must not hold the
    // worker: the drain waits no longer than a write may.
    constexpr int kDrainPollMs = 2;
    int pending = 0;
    while (::ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0) {
        if (MillisecondsLeft(deadline) == 0) return false;
        ::poll(nullptr, 0, kDrainPollMs);
    }
    return true;
}

void CnComm::Close() {
    if (fd_ < 0) return;
    ::tcflush(fd_, TCIOFLUSH);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

bool CnComm::LineErrorsSinceLastLook() {
#ifdef __linux__
    serial_icounter_struct counters{};
    if (::ioctl(fd_, TIOCGICOUNT, &counters) != 0) return false;  // not a UART (a pty)
    const uint64_t errors = uint64_t(counters.frame) + uint64_t(counters.overrun) +
                            uint64_t(counters.parity) + uint64_t(counters.brk) +
                            uint64_t(counters.buf_overrun);
    const bool more = errors != lineErrors_;
    lineErrors_ = errors;
    return more;
#else
    return false;
#endif
}

void CnComm::Fail(const char* call, int error) {
    DebugTrace("\n%s failed with last err:%d\n", call, error);
    Close();
}

}  // namespace qk
