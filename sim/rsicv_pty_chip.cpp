#include "sim/rsicv_pty_chip.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace qk {
namespace {

constexpr int kPollMs = 20;
constexpr size_t kPacket = 64;
constexpr std::string_view kOnLine = "OnLine";
constexpr std::string_view kOffLine = "OffLine";
constexpr std::string_view kStop = "2STOP";

bool StartsWith(std::span<const uint8_t> bytes, std::string_view text) {
    const size_t n = std::min(bytes.size(), text.size());
    return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), text.begin());
}

}  // namespace

CSimRsicvPtyChip::CSimRsicvPtyChip(SimRsicvModel model) : chip_(model) {
    if (pty_.Valid()) thread_ = std::thread([this] { Serve(); });
}

CSimRsicvPtyChip::~CSimRsicvPtyChip() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<uint8_t> CSimRsicvPtyChip::Take(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at < pending_.size()) {
        const auto rest = std::span<const uint8_t>(pending_).subspan(at);
        const uint8_t first = rest[0];
        if (first == 'O') {
            // "OnLine" stands alone; "OffLine" is a whole packet.
            const bool on = StartsWith(rest, kOnLine);
            const bool off = StartsWith(rest, kOffLine);
            if (!on && !off) {
                ++at;
                ++dropped_;
                continue;
            }
            if (on && rest.size() < kOnLine.size()) break;
            if (on && std::equal(kOnLine.begin(), kOnLine.end(), rest.begin())) {
                out.push_back(3);
                at += kOnLine.size();
                continue;
            }
            if (rest.size() < kPacket) break;
            at += kPacket;
            continue;
        }
        if (first == 0x70 || first == 0x31 || first == 0x32 || (first == '2' && StartsWith(rest, kStop))) {
            if (rest.size() < kPacket) break;
            if (first == 0x70) {
                held_ = rest[1] == 0;
                chip_.Reset();
            }
            at += kPacket;
            continue;
        }
        if (first != 0xD4 && first != 0x55) {
            ++at;
            ++dropped_;
            continue;
        }
        CSimRsicvChip::Answers answers;
        const size_t used = chip_.TakeFrame(rest, answers);
        if (used == 0) break;
        at += used;
        if (held_) continue;
        for (const auto& answer : answers) out.insert(out.end(), answer.begin(), answer.end());
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

void CSimRsicvPtyChip::Serve() {
    const int fd = pty_.MasterFd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::array<uint8_t, 512> buffer{};
    while (!stop_) {
        const size_t n = pty_.Receive(buffer, kPollMs);
        if (n == 0 || silent_) continue;
        const std::vector<uint8_t> out = Take(std::span(buffer.data(), n));
        if (!out.empty()) pty_.Send(out, kPollMs);
    }
}

}  // namespace qk
