/*
 * A pseudo-terminal stands in for the chip's serial line. A background thread polls the master
 * side, passes what arrives to Take and writes back what Take returns. Take, under the mutex,
 * gathers bytes in pending_ and splits them into probe packets and boot loader frames. Frames the
 * chip hears go to CSimRsicvChip, and each packet or frame, with its answer, passes through the
 * fault plan. Hears gates frames on the reset hold and on the line rate, which connect and query
 * frames set through chipRate_. After an unplug fault the loop ends and the master is closed.
 */
#include "sim/rsicv_pty_chip.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "sim/sim_instrument.h"

namespace qk {
namespace {

// The timeout given to each Receive and Send; the serving loop checks stop_ between them.
constexpr int kPollMs = 20;
// The size of every probe packet except "OnLine".
constexpr size_t kPacket = 64;
constexpr std::string_view kOnLine = "OnLine";
constexpr std::string_view kOffLine = "OffLine";
constexpr std::string_view kStop = "2STOP";
constexpr uint8_t kConnectCommand = 0;
constexpr uint8_t kQueryCommand = 6;
constexpr uint32_t kFastRate = 256000;

// Only the overlap is compared, so a partial arrival counts as a match: "On" matches "OnLine", and
// Take then waits for the rest.
bool StartsWith(std::span<const uint8_t> bytes, std::string_view text) {
    const size_t n = std::min(bytes.size(), text.size());
    return std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), text.begin());
}

}  // namespace

CSimRsicvPtyChip::CSimRsicvPtyChip(SimRsicvModel model) : chip_(model) {
    // Without a valid pty no thread runs, but Take can still be driven directly.
    if (pty_.Valid()) thread_ = std::thread([this] { Serve(); });
}

CSimRsicvPtyChip::~CSimRsicvPtyChip() {
    // Serve sees stop_ after its current poll, and the join finishes before the members go away.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void CSimRsicvPtyChip::SetFaultPlan(const SimFaultPlan& plan) {
    std::lock_guard lock(mutex_);
    faults_.SetPlan(plan);
}

void CSimRsicvPtyChip::SetTrace(std::shared_ptr<CSimTrace> trace) {
    std::lock_guard lock(mutex_);
    faults_.SetTrace(std::move(trace));
}

uint64_t CSimRsicvPtyChip::ProcessReports() {
    std::lock_guard lock(mutex_);
    return faults_.Reports();
}

bool CSimRsicvPtyChip::Fault(std::span<const uint8_t> unit, std::vector<uint8_t>& answer) {
    // A lost unit returns false, and Take then stops with the unit already used, so later bytes
    // wait in pending_ for the next call.
    const SimFaultHit hit = faults_.Received(unit);
    if (hit.lost) return false;
    const bool frame = unit[0] == 0xD4 || unit[0] == 0x55;
    if (hit.answer.status && !answer.empty()) {
        // Of the packets, only "OnLine" has an answer, so a status fault replaces it with the
        // single fail status. Packets without answers stay silent.
        answer = frame ? chip_.FailedAnswer(answer) : std::vector<uint8_t>{kSimFailStatus};
    }
    if (hit.answer.corrupt && !answer.empty()) {
        if (frame) {
            CSimRsicvChip::CorruptAnswer(answer);
        } else {
            answer[0] = static_cast<uint8_t>(~answer[0]);
        }
    }
    // Only answers actually sent are reported to the plan.
    if (!answer.empty()) faults_.Sent(answer);
    return true;
}

std::vector<uint8_t> CSimRsicvPtyChip::Take(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> out;
    // After a stop fault, incoming bytes are never even buffered.
    if (faults_.Stopped()) return out;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    size_t at = 0;
    while (at < pending_.size() && !faults_.Stopped()) {
        const auto rest = std::span<const uint8_t>(pending_).subspan(at);
        const uint8_t first = rest[0];
        std::vector<uint8_t> answer;
        size_t used = 0;
        if (first == 'O') {
            // "OnLine" stands alone; "OffLine" is a whole packet.
            const bool on = StartsWith(rest, kOnLine);
            const bool off = StartsWith(rest, kOffLine);
            // An 'O' that begins neither word is dropped one byte at a time, so scanning resumes
            // at the next byte.
            if (!on && !off) {
                ++at;
                ++dropped_;
                continue;
            }
            // A partial "OnLine" waits for more bytes.
            if (on && rest.size() < kOnLine.size()) break;
            if (on && std::equal(kOnLine.begin(), kOnLine.end(), rest.begin())) {
                answer.push_back(3);
                used = kOnLine.size();
            } else {
                // Here the bytes can only be "OffLine", which waits for its whole 64-byte packet.
                if (rest.size() < kPacket) break;
                used = kPacket;
            }
        } else if (first == 0x70 || first == 0x31 || first == 0x32 ||
                   (first == '2' && StartsWith(rest, kStop))) {
            // Nothing happens until all 64 bytes are in.
            if (rest.size() < kPacket) break;
            if (first == 0x70) {
                // A reset forgets the chip's rate, so the host must send a connect again before
                // any frame is heard.
                held_ = rest[1] == 0;
                chipRate_ = 0;
                chip_.Reset();
            }
            used = kPacket;
        } else if (first != 0xD4 && first != 0x55) {
            ++at;
            ++dropped_;
            continue;
        } else {
            const size_t size = CSimRsicvChip::FrameSize(rest);
            // An incomplete frame waits for more bytes.
            if (size == 0) break;
            // A start byte that begins no frame is passed over.
            if (size == 1) {
                ++at;
                continue;
            }
            // An unheard frame is consumed whole and never reaches Fault, so the fault plan does
            // not count it.
            if (!Hears(rest.first(size))) {
                at += size;
                ++unheard_;
                continue;
            }
            CSimRsicvChip::Answers answers;
            used = chip_.TakeFrame(rest, answers);
            if (!answers.empty()) answer = std::move(answers.front());
            // If a connect at 115200 set chipRate_ and a query is then answered with status 0,
            // chipRate_ becomes 256000. The next frame is heard only if the host has set that rate
            // on the line.
            if (first == 0xD4 && rest[5] == kQueryCommand && answer.size() > 5 && answer[5] == 0) {
                chipRate_ = kFastRate;
            }
        }
        const auto unit = rest.first(used);
        at += used;
        if (!Fault(unit, answer)) break;
        out.insert(out.end(), answer.begin(), answer.end());
    }
    // A stop discards everything buffered; otherwise only the consumed prefix goes, and a partial
    // unit stays for the next call.
    if (faults_.Stopped()) {
        pending_.clear();
    } else {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return out;
}

uint32_t CSimRsicvPtyChip::LineRate() const {
    termios2 line{};
    // If the rate cannot be read, the result is 0. A connect then sets chipRate_ to 0, and Hears
    // stays false.
    if (::ioctl(pty_.MasterFd(), TCGETS2, &line) != 0) return 0;
    return line.c_ospeed;
}

bool CSimRsicvPtyChip::Hears(std::span<const uint8_t> frame) {
    if (held_) return false;
    const uint32_t rate = LineRate();
    // A connect adopts whatever rate the line has, so the host may connect at any rate.
    if (frame[0] == 0xD4 && frame[5] == kConnectCommand) chipRate_ = rate;
    return chipRate_ != 0 && rate == chipRate_;
}

void CSimRsicvPtyChip::Serve() {
    const int fd = pty_.MasterFd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::array<uint8_t, 512> buffer{};
    bool unplugged = false;
    while (!stop_ && !unplugged) {
        const size_t n = pty_.Receive(buffer, kPollMs);
        // When silent, the bytes are read and discarded without reaching Take.
        if (n == 0 || silent_) continue;
        const std::vector<uint8_t> out = Take(std::span(buffer.data(), n));
        if (!out.empty()) pty_.Send(out, kPollMs);
        std::lock_guard lock(mutex_);
        // The unplug fault is checked under the mutex after every received burst.
        unplugged = faults_.Unplugged();
    }
    // An unplug fault pulls the cable: the client's next read or write fails.
    if (unplugged) pty_.CloseMaster();
}

}  // namespace qk
