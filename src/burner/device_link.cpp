/*
 * Drives an HID instrument through an IHidTransport. Each operation builds a zeroed out-report
 * with the command byte at [1], the op code at kLinkReqOp and its fields from kLinkReqFields.
 * Exchange stamps a sequence number, writes the report and reads replies until one with that
 * number arrives. Bulk transfers are split into chunks with one exchange each. mutex_ serialises
 * Open, Close, IsOpen, HidWrite, HidRead and Exchange; the private Write and Read run under it and
 * take their wait from the shared waits_ budget.
 */
#include "burner/device_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qk {

namespace {

// Reply time-outs of the calls that have none of their own: attaching the target and erasing
// may take the instrument a while, the others answer at once.
constexpr uint32_t kQuickMs = 1000;
// Attaching the target gets kTargetMs (5 s) for its reply, and the erases get kStorageEraseMs (30
// s).
constexpr uint32_t kTargetMs = 5000;
constexpr uint32_t kStorageEraseMs = 30000;

// The request fields are a 4-byte address at kLinkReqFields, a length byte at +4 and data from +5.
// ReadCode's 8-byte address moves its length byte to +8.
constexpr size_t kAddressField = kLinkReqFields;  // 32-bit address, little-endian
constexpr size_t kLengthField = kLinkReqFields + 4;
constexpr size_t kDataField = kLinkReqFields + 5;
constexpr size_t kLongLengthField = kLinkReqFields + 8;  // behind a 64-bit address

// Least significant byte first, so 0x12345678 is stored as 78 56 34 12.
void PutLe32(HidOutReport& report, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        report[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Byte 0 and every field stay zero until the caller fills them.
HidOutReport Request(LinkOp op) {
    HidOutReport report{};
    report[1] = kLinkCommand;
    report[kLinkReqOp] = static_cast<uint8_t>(op);
    return report;
}

}  // namespace

CDeviceLink::CDeviceLink(std::shared_ptr<IHidTransport> transport)
    : transport_(std::move(transport)) {}

// timeoutMs is unused. Any open transport is closed first, even when the new open then fails. A
// non-empty path must be one of the enumerated instruments.
bool CDeviceLink::Open(uint16_t vendorId, uint16_t productId, const std::string& path,
                       uint32_t /*timeoutMs*/) {
    std::lock_guard lock(mutex_);
    transport_->Close();
    const std::vector<std::string> paths = transport_->Enumerate(vendorId, productId);
    if (paths.empty()) {
        return false;
    }
    // Only an instrument of the asked-for kind is opened, whatever path the caller hands in.
    if (path.empty()) {
        // With no path, the first enumerated instrument is opened.
        return transport_->Open(paths.front());
    }
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        return false;
    }
    return transport_->Open(path);
}

void CDeviceLink::Close() {
    std::lock_guard lock(mutex_);
    transport_->Close();
}

bool CDeviceLink::IsOpen() const {
    std::lock_guard lock(mutex_);
    return transport_->IsOpen();
}

// Runs without mutex_. Every slot is written: slots beyond the instruments found are cleared, and
// instruments beyond the slots are dropped.
void CDeviceLink::GetPortInfo(uint16_t vendorId, uint16_t productId, PortPaths& paths) {
    std::vector<std::string> found = transport_->Enumerate(vendorId, productId);
    for (size_t i = 0; i < paths.size(); ++i) {
        paths[i] = i < found.size() ? found[i] : std::string();
    }
}

// Called with mutex_ held. The wait is capped by waits_. When waits_ allows nothing for a non-zero
// request, the call fails before reaching the transport, and a failed write is counted against
// waits_ with the time it was allowed.
bool CDeviceLink::Write(const HidOutReport& report, uint32_t timeoutMs) {
    const uint32_t allowed = waits_.Allowed(timeoutMs);
    if (allowed == 0 && timeoutMs != 0) {
        return false;
    }
    if (transport_->Write(report, allowed)) {
        return true;
    }
    waits_.Count(allowed);
    return false;
}

// Mirrors Write: same budget check, and a failed read is counted with its allowed time.
bool CDeviceLink::Read(HidReport& report, uint32_t timeoutMs) {
    const uint32_t allowed = waits_.Allowed(timeoutMs);
    if (allowed == 0 && timeoutMs != 0) {
        return false;
    }
    if (transport_->Read(report, allowed)) {
        return true;
    }
    waits_.Count(allowed);
    return false;
}

// Only a full kHidOutSize report is accepted, whereas HidRead takes any length up to kHidInSize.
bool CDeviceLink::HidWrite(const uint8_t* report, uint32_t length, uint32_t timeoutMs) {
    if (report == nullptr || length != kHidOutSize) {
        return false;
    }
    HidOutReport out;
    std::memcpy(out.data(), report, out.size());
    std::lock_guard lock(mutex_);
    return Write(out, timeoutMs);
}

bool CDeviceLink::HidRead(uint8_t* buffer, uint32_t length, uint32_t timeoutMs) {
    if (buffer == nullptr || length > kHidInSize) {
        return false;
    }
    HidReport in{};
    std::lock_guard lock(mutex_);
    if (!Read(in, timeoutMs)) {
        return false;
    }
    // Only the first `length` bytes of the received report reach the caller.
    std::memcpy(buffer, in.data(), length);
    return true;
}

// The request is taken by value, so stamping the sequence leaves the caller's copy untouched. The
// write always gets kQuickMs, and timeoutMs bounds only the reply wait, counted from after the
// write. Success needs the matching sequence, status kLinkOk and the echoed op code.
bool CDeviceLink::Exchange(HidOutReport request, HidReport& reply, uint32_t timeoutMs) {
    std::lock_guard lock(mutex_);
    // 0 is never used: it is what a reply that carries no number holds in its last byte.
    sequence_ = sequence_ == kLinkLastSequence ? 1 : static_cast<uint8_t>(sequence_ + 1);
    const uint8_t sequence = sequence_;
    request[kLinkReqSequence] = sequence;
    if (!Write(request, kQuickMs)) {
        return false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint32_t wait = timeoutMs;
    for (;;) {
        reply.fill(0);
        if (!Read(reply, wait)) {
            return false;
        }
        // A matching reply ends the exchange even when its status or op code is wrong, and then
        // the result is false.
        if (reply[kLinkReplySequence] == sequence) {
            return reply[kLinkReplyStatus] == kLinkOk &&
                   reply[kLinkReplyOp] == request[kLinkReqOp];
        }
        // A late reply to an earlier request: dropped, and the wait goes on within the time-out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Each stale reply shrinks the next wait to the time left before the deadline.
        if (left.count() <= 0) {
            return false;
        }
        wait = static_cast<uint32_t>(left.count());
    }
}

bool CDeviceLink::Simple(LinkOp op, uint32_t timeoutMs) {
    HidReport reply;
    return Exchange(Request(op), reply, timeoutMs);
}

// The supply is sent as one length byte followed by its bytes; more than kLinkMaxParam bytes is
// refused.
bool CDeviceLink::ConfigureVdd(std::span<const uint8_t> supply) {
    if (supply.size() > kLinkMaxParam) {
        return false;
    }
    HidOutReport request = Request(LinkOp::ConfigureVdd);
    request[kLinkReqFields] = static_cast<uint8_t>(supply.size());
    std::copy(supply.begin(), supply.end(), request.begin() + kLinkReqFields + 1);
    HidReport reply;
    return Exchange(request, reply, kTargetMs);
}

// The layout is len, algorithm bytes, mode, len, param1 bytes, len, param2 bytes. For sizes 3, 2
// and 0 that is F, F+1..F+3, mode at F+4, F+5, F+6..F+7, and 0 at F+8, where F is kLinkReqFields.
bool CDeviceLink::ConfigureAlgorithm(std::span<const uint8_t> algorithm, uint8_t mode,
                                     std::span<const uint8_t> param1,
                                     std::span<const uint8_t> param2) {
    if (algorithm.size() > kLinkMaxParam || param1.size() > kLinkMaxParam ||
        param2.size() > kLinkMaxParam) {
        return false;
    }
    HidOutReport request = Request(LinkOp::ConfigureAlgorithm);
    size_t at = kLinkReqFields;
    auto put = [&](std::span<const uint8_t> block) {
        request[at++] = static_cast<uint8_t>(block.size());
        std::copy(block.begin(), block.end(), request.begin() + at);
        at += block.size();
    };
    put(algorithm);
    request[at++] = mode;
    put(param1);
    put(param2);
    HidReport reply;
    return Exchange(request, reply, kQuickMs);
}

bool CDeviceLink::InitMCU() { return Simple(LinkOp::InitMCU, kTargetMs); }

bool CDeviceLink::UnInitMCU() { return Simple(LinkOp::UnInitMCU, kQuickMs); }

// The parameter goes in the address field and the mode in the length byte; both erases wait up to
// 30 s.
bool CDeviceLink::EraseMcu(uint32_t parameter, uint8_t mode) {
    HidOutReport request = Request(LinkOp::EraseMcu);
    PutLe32(request, kAddressField, parameter);
    request[kLengthField] = mode;
    HidReport reply;
    return Exchange(request, reply, kStorageEraseMs);
}

bool CDeviceLink::EraseFlash(uint32_t word, uint8_t byte) {
    HidOutReport request = Request(LinkOp::EraseFlash);
    PutLe32(request, kAddressField, word);
    request[kLengthField] = byte;
    HidReport reply;
    return Exchange(request, reply, kStorageEraseMs);
}

// Sends pieces of at most kLinkWriteChunk bytes, each at address+done in its own exchange, so
// 2·kLinkWriteChunk+1 bytes take three exchanges. Length 0 sends nothing and returns true. A
// failure stops the loop with the earlier pieces already written.
bool CDeviceLink::WriteChunks(LinkOp op, uint32_t address, const uint8_t* buffer, uint32_t length,
                              uint32_t timeoutMs) {
    if (buffer == nullptr && length != 0) {
        return false;
    }
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = std::min(kLinkWriteChunk, length - done);
        HidOutReport request = Request(op);
        PutLe32(request, kAddressField, address + done);
        request[kLengthField] = static_cast<uint8_t>(piece);
        std::memcpy(request.data() + kDataField, buffer + done, piece);
        HidReport reply;
        if (!Exchange(request, reply, timeoutMs)) {
            return false;
        }
        done += piece;
    }
    return true;
}

// Only ReadCode sends a 64-bit address, with its length byte moved to kLongLengthField; the other
// reads send the low 32 bits. Each piece is copied from the reply at kLinkReplyData, so a failure
// leaves the buffer filled only up to the last good piece.
bool CDeviceLink::ReadChunks(LinkOp op, uint64_t address, uint8_t* buffer, uint32_t length,
                             uint32_t timeoutMs) {
    if (buffer == nullptr && length != 0) {
        return false;
    }
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = std::min(kLinkReadChunk, length - done);
        HidOutReport request = Request(op);
        const uint64_t at = address + done;
        size_t lengthField = kLengthField;
        PutLe32(request, kAddressField, static_cast<uint32_t>(at));
        if (op == LinkOp::ReadCode) {
            PutLe32(request, kAddressField + 4, static_cast<uint32_t>(at >> 32));
            lengthField = kLongLengthField;
        }
        request[lengthField] = static_cast<uint8_t>(piece);
        HidReport reply;
        if (!Exchange(request, reply, timeoutMs)) {
            return false;
        }
        std::memcpy(buffer + done, reply.data() + kLinkReplyData, piece);
        done += piece;
    }
    return true;
}

bool CDeviceLink::WriteFlash(uint32_t address, const uint8_t* buffer, uint32_t length,
                             uint32_t timeoutMs) {
    return WriteChunks(LinkOp::WriteFlash, address, buffer, length, timeoutMs);
}

bool CDeviceLink::ReadFlash(uint32_t address, uint8_t* buffer, uint32_t length,
                            uint32_t timeoutMs) {
    return ReadChunks(LinkOp::ReadFlash, address, buffer, length, timeoutMs);
}

bool CDeviceLink::WriteCode(uint32_t address, const uint8_t* buffer, uint32_t length,
                            uint32_t timeoutMs) {
    return WriteChunks(LinkOp::WriteCode, address, buffer, length, timeoutMs);
}

bool CDeviceLink::ReadCode(uint32_t addressLow, uint32_t addressHigh, uint8_t* buffer,
                           uint32_t length, uint32_t timeoutMs) {
    // Joins the halves: high 0x1, low 0x2000 gives 0x0000000100002000.
    const uint64_t address = (static_cast<uint64_t>(addressHigh) << 32) | addressLow;
    return ReadChunks(LinkOp::ReadCode, address, buffer, length, timeoutMs);
}

bool CDeviceLink::WriteOption(uint32_t address, const uint8_t* buffer, uint32_t length,
                              uint32_t timeoutMs) {
    return WriteChunks(LinkOp::WriteOption, address, buffer, length, timeoutMs);
}

bool CDeviceLink::ReadOption(uint32_t address, uint8_t* buffer, uint32_t length,
                             uint32_t timeoutMs) {
    return ReadChunks(LinkOp::ReadOption, address, buffer, length, timeoutMs);
}

// Copies kLinkOtherBytes from the start of the buffer after the command byte; the rest of the
// buffer is not sent.
bool CDeviceLink::OtherCmd(uint8_t command, const HidReport& buffer) {
    HidOutReport request = Request(LinkOp::OtherCmd);
    request[kLinkReqFields] = command;
    std::memcpy(request.data() + kLinkReqFields + 1, buffer.data(), kLinkOtherBytes);
    HidReport reply;
    return Exchange(request, reply, kQuickMs);
}

// The value is sent little-endian in the address field; success means the instrument answered with
// kLinkOk.
bool CDeviceLink::CheckVersion(uint32_t value) {
    HidOutReport request = Request(LinkOp::CheckVersion);
    PutLe32(request, kAddressField, value);
    HidReport reply;
    return Exchange(request, reply, kQuickMs);
}

}  // namespace qk
