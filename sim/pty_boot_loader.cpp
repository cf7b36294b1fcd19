#include "sim/pty_boot_loader.h"

#include <fcntl.h>

#include <array>

namespace qk {
namespace {

constexpr int kPollMs = 20;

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
        const size_t n = pty_.Receive(buffer, kPollMs);
        if (n == 0) continue;
        bytesIn_ += n;
        std::vector<std::vector<uint8_t>> frames;
        {
            std::lock_guard lock(mutex_);
            frames = chip_.Feed(std::span(buffer.data(), n));
        }
        for (const std::vector<uint8_t>& frame : frames) {
            if (!pty_.Send(frame, kPollMs)) break;
            bytesOut_ += frame.size();
        }
    }
}

}  // namespace qk
