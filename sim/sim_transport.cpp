/*
 * Connects the HID transport interface to a CSimulator. Enumeration lists the paths of plugged
 * instruments, Open binds to one by path and remembers its generation, and Write hands the report
 * to the instrument and notes when its reply is due. Read waits until that moment unless it lies
 * past the time-out, then takes a queued reply. Every call checks under the simulator's mutex that
 * the instrument is still plugged and of the same generation, so a handle opened before an unplug
 * or restart stops working.
 */
#include "sim/sim_transport.h"

#include <thread>

namespace qk {

namespace {

// Sleeps most of the way and spins the last stretch, so a 1 ms latency model costs 1 ms and not
// 1 ms plus the scheduler's wake-up slack. The spin yields: the instruments of a gang wait side
// by side, more of them than there are processors.
void WaitUntil(std::chrono::steady_clock::time_point due) {
    constexpr auto kSpin = std::chrono::microseconds(100);
    const auto now = std::chrono::steady_clock::now();
    // Sleeps only when more than 100 µs remain: a reply due in 1 ms sleeps 900 µs and spins
    // through the last 100 µs.
    if (due - now > kSpin) {
        std::this_thread::sleep_for(due - now - kSpin);
    }
    while (std::chrono::steady_clock::now() < due) {
        std::this_thread::yield();
    }
}

}  // namespace

SimTransport::SimTransport(std::shared_ptr<CSimulator> simulator)
    : simulator_(std::move(simulator)) {}

std::vector<std::string> SimTransport::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<std::string> paths;
    if (productId != kProductId) {
        return paths;
    }
    std::lock_guard lock(simulator_->Mutex());
    for (CSimInstrument* instrument : simulator_->Instruments()) {
        if (instrument->Plugged() && instrument->VendorId() == vendorId) {
            paths.push_back(instrument->Path());
        }
    }
    return paths;
}

bool SimTransport::Open(const std::string& path) {
    std::lock_guard lock(simulator_->Mutex());
    instrument_ = simulator_->FindByPath(path);
    if (instrument_ == nullptr) {
        return false;
    }
    // A later generation bump (leaving the bus or restarting) makes Current false, so this handle
    // goes stale and does not talk to the new session.
    generation_ = instrument_->Generation();
    // Replies still queued from an earlier handle are thrown away so they are not read as answers
    // to this handle's requests.
    instrument_->DropReplies();
    return true;
}

void SimTransport::Close() {
    std::lock_guard lock(simulator_->Mutex());
    instrument_ = nullptr;
}

bool SimTransport::Current() const {
    return instrument_ != nullptr && instrument_->Plugged() &&
           instrument_->Generation() == generation_;
}

bool SimTransport::IsOpen() const {
    std::lock_guard lock(simulator_->Mutex());
    return Current();
}

bool SimTransport::Write(const HidOutReport& report, uint32_t /*timeoutMs*/) {
    std::lock_guard lock(simulator_->Mutex());
    if (!Current() || !instrument_->Receive(report)) {
        return false;
    }
    replyDue_ = std::chrono::steady_clock::now() + instrument_->Latency();
    return true;
}

bool SimTransport::Read(HidReport& report, uint32_t timeoutMs) {
    std::chrono::steady_clock::time_point due;
    {
        std::lock_guard lock(simulator_->Mutex());
        if (!Current()) {
            return false;
        }
        due = replyDue_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A reply due after the time-out: the read waits out the whole time-out and then fails, as a
    // slow device would.
    if (due > deadline) {
        WaitUntil(deadline);
        return false;
    }
    WaitUntil(due);
    // The lock was released during the wait, so the instrument is checked again; an empty reply
    // queue makes the read fail at once.
    std::lock_guard lock(simulator_->Mutex());
    return Current() && instrument_->TakeReply(report);
}

}  // namespace qk
