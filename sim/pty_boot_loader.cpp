/*
 * Runs a simulated ARM boot loader chip on a background thread behind a pseudo-terminal. Serve
 * polls the master side every kPollMs and feeds what arrives into the chip under the mutex. For
 * each frame the chip calls back into Observe, which applies the fault plan to the answer, and the
 * answers are written to the line after the lock is released. The mutex guards chip_ and faults_,
 * which the serving thread and outside callers share, and stop_ ends the loop.
 */
#include "sim/pty_boot_loader.h"

#include <fcntl.h>

#include <array>

namespace qk {
namespace {

constexpr int kPollMs = 20;

}  // namespace

CSimPtyBootLoader::CSimPtyBootLoader(SimBootLoaderModel model) : chip_(model) {
    // The thread starts only when the pair was made; without it Serve would poll an invalid
    // descriptor.
    if (pty_.Valid()) thread_ = std::thread([this] { Serve(); });
}

CSimPtyBootLoader::~CSimPtyBootLoader() {
    // Serve checks stop_ on each pass, so the join waits at most one poll period plus any send in
    // progress.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void CSimPtyBootLoader::HangUp() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // The master is closed only after the join, so the serving thread never uses the descriptor
    // once it is closed.
    pty_.CloseMaster();
}

void CSimPtyBootLoader::SetFaultPlan(const SimFaultPlan& plan) {
    std::lock_guard lock(mutex_);
    faults_.SetPlan(plan);
}

void CSimPtyBootLoader::SetTrace(std::shared_ptr<CSimTrace> trace) {
    std::lock_guard lock(mutex_);
    faults_.SetTrace(std::move(trace));
}

uint64_t CSimPtyBootLoader::ProcessReports() {
    std::lock_guard lock(mutex_);
    return faults_.Reports();
}

bool CSimPtyBootLoader::Observe(std::span<const uint8_t> frame, CSimArmBootLoader::Frames& answer) {
    // Called from inside Feed, so the mutex is already held by Serve.
    const SimFaultHit hit = faults_.Received(frame);
    if (hit.lost) {
        answer.clear();
        return false;
    }
    // A status fault throws away whatever the chip answered and leaves a single NACK burst.
    if (hit.answer.status) {
        answer.assign(1, {kIspNack});
        chip_.RefuseStep();
    }
    // Skipped when the step has no burst or its last burst is empty.
    if (hit.answer.corrupt && !answer.empty() && !answer.back().empty()) {
        answer.back()[0] = static_cast<uint8_t>(~answer.back()[0]);
    }
    // Bursts are reported only after the faults are applied, so the trace shows what actually goes
    // on the line.
    for (const std::vector<uint8_t>& burst : answer) faults_.Sent(burst);
    return true;
}

void CSimPtyBootLoader::Serve() {
    const int fd = pty_.MasterFd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::array<uint8_t, 512> buffer{};
    bool unplugged = false;
    while (!stop_ && !unplugged) {
        const size_t n = pty_.Receive(buffer, kPollMs);
        if (n == 0) continue;
        bytesIn_ += n;
        // The lock covers only the chip work; writing to a slow client happens outside it, so
        // Chip() users are not held up by the line.
        std::vector<std::vector<uint8_t>> frames;
        {
            std::lock_guard lock(mutex_);
            if (!faults_.Stopped()) {
                frames = chip_.Feed(
                    std::span(buffer.data(), n),
                    [this](std::span<const uint8_t> frame, CSimArmBootLoader::Frames& answer) {
                        return Observe(frame, answer);
                    });
            }
            unplugged = faults_.Unplugged();
        }
        for (const std::vector<uint8_t>& frame : frames) {
            // One dropped burst abandons the rest of this step's bursts.
            if (!pty_.Send(frame, kPollMs)) break;
            bytesOut_ += frame.size();
        }
    }
    // An unplug fault pulls the cable: the client's next read or write fails.
    if (unplugged) pty_.CloseMaster();
}

}  // namespace qk
