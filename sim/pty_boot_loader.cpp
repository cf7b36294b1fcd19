#include "sim/pty_boot_loader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace qk {
namespace {

constexpr int kPollMs = 20;

// A client that stops reading must not stall the chip: an answer that finds the line full for
// a while is dropped, as a UART drops what nobody takes.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        pollfd wait{fd, POLLOUT, 0};
        if (::poll(&wait, 1, kPollMs * 10) == 0) return false;
    }
    return true;
}

}  // namespace

CSimPtyBootLoader::CSimPtyBootLoader(SimBootLoaderModel model) : chip_(model) {
    if (pty_.Valid()) thread_ = std::thread([this] { Serve(); });
}

CSimPtyBootLoader::~CSimPtyBootLoader() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void CSimPtyBootLoader::HangUp() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    pty_.CloseMaster();
}

void CSimPtyBootLoader::Serve() {
    const int fd = pty_.MasterFd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::array<uint8_t, 512> buffer{};
    while (!stop_) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, kPollMs) <= 0) continue;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            ::usleep(kPollMs * 1000);  // nothing to read although the line woke us: hung up
            continue;
        }
        bytesIn_ += static_cast<uint64_t>(n);
        std::vector<std::vector<uint8_t>> frames;
        {
            std::lock_guard lock(mutex_);
            frames = chip_.Feed(std::span(buffer.data(), static_cast<size_t>(n)));
        }
        for (const std::vector<uint8_t>& frame : frames) {
            if (!WriteAll(fd, frame)) break;
            bytesOut_ += frame.size();
        }
    }
}

}  // namespace qk
