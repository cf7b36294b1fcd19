#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "burner/hid_transport.h"
#include "burner/wait_bound.h"

namespace qk {

// Wire format of the high-level target and storage calls (docs/device-link-protocol.md): report
// byte 1 is kLinkCommand, byte 2 the operation below, the fields follow from byte 3, and the last
// byte carries the request's sequence number. The reply echoes the operation in byte 1 and the
// sequence number in its last byte; byte 0 is kLinkOk on success.
// The instruments of one kind the list can hold: a gang of a production line's control hub
// (24 channels) and more.
inline constexpr size_t kMaxPortPaths = 64;
using PortPaths = std::array<std::string, kMaxPortPaths>;

inline constexpr uint8_t kLinkCommand = 0xD0;
inline constexpr uint8_t kLinkOk = 0x03;

enum class LinkOp : uint8_t {
    ConfigureVdd = 0x01,
    ConfigureAlgorithm = 0x02,
    InitMCU = 0x03,
    UnInitMCU = 0x04,
    EraseMcu = 0x05,
    EraseFlash = 0x06,
    WriteFlash = 0x07,
    ReadFlash = 0x08,
    WriteCode = 0x09,
    ReadCode = 0x0A,
    WriteOption = 0x0B,
    ReadOption = 0x0C,
    OtherCmd = 0x0D,
    CheckVersion = 0x0E,
};

// Field offsets inside a link request (report bytes) and a link reply.
inline constexpr size_t kLinkReqOp = 2;
inline constexpr size_t kLinkReqFields = 3;
inline constexpr size_t kLinkReqSequence = 64;
inline constexpr size_t kLinkReplyStatus = 0;
inline constexpr size_t kLinkReplyOp = 1;
inline constexpr size_t kLinkReplyData = 2;
inline constexpr size_t kLinkReplySequence = 63;
// Requests are numbered 1, 2, ... 255, 1, ...; a request or reply numbered 0 is never one of the
// host's.
inline constexpr uint8_t kLinkLastSequence = 255;
// Largest piece of data in one write request (address 4 + length 1 in front) and one read reply.
inline constexpr uint32_t kLinkWriteChunk = 56;
inline constexpr uint32_t kLinkReadChunk = 61;
// Largest block handed to ConfigureVdd / each ConfigureAlgorithm parameter.
inline constexpr size_t kLinkMaxParam = 16;
// Bytes of an OtherCmd buffer that travel (report bytes 4..63).
inline constexpr size_t kLinkOtherBytes = 60;

// The connection to one instrument: opening and listing instruments, raw reports, and the
// high-level target and storage calls. Every call returns true on success; there are no error
// texts, the callers choose their messages. Calls are serialised, so the instrument list may be
// refreshed from another thread while an operation runs.
class CDeviceLink {
public:
    explicit CDeviceLink(std::shared_ptr<IHidTransport> transport);

    // path may be empty: the first instrument with these ids is opened. A non-empty path must be
    // one of the instruments with these ids.
    bool Open(uint16_t vendorId, uint16_t productId, const std::string& path, uint32_t timeoutMs);
    void Close();
    bool IsOpen() const;
    // Fills `paths` in enumeration order; an empty string ends the list.
    void GetPortInfo(uint16_t vendorId, uint16_t productId, PortPaths& paths);

    // Raw reports pass through unchanged. HidWrite takes exactly 65 bytes; HidRead copies the
    // first `length` (at most 64) bytes of the next report into `buffer`.
    bool HidWrite(const uint8_t* report, uint32_t length, uint32_t timeoutMs);
    bool HidRead(uint8_t* buffer, uint32_t length, uint32_t timeoutMs);

    bool ConfigureVdd(std::span<const uint8_t> supply);
    bool ConfigureAlgorithm(std::span<const uint8_t> algorithm, uint8_t mode,
                            std::span<const uint8_t> param1, std::span<const uint8_t> param2);
    bool InitMCU();
    bool UnInitMCU();
    bool EraseMcu(uint32_t parameter, uint8_t mode);
    bool EraseFlash(uint32_t word, uint8_t byte);
    bool WriteFlash(uint32_t address, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs);
    bool ReadFlash(uint32_t address, uint8_t* buffer, uint32_t length, uint32_t timeoutMs);
    bool WriteCode(uint32_t address, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs);
    bool ReadCode(uint32_t addressLow, uint32_t addressHigh, uint8_t* buffer, uint32_t length,
                  uint32_t timeoutMs);
    bool WriteOption(uint32_t address, const uint8_t* buffer, uint32_t length, uint32_t timeoutMs);
    bool ReadOption(uint32_t address, uint8_t* buffer, uint32_t length, uint32_t timeoutMs);
    bool OtherCmd(uint8_t command, const HidReport& buffer);
    bool CheckVersion(uint32_t value);

    IHidTransport& Transport() { return *transport_; }
    // What the link has waited on its instrument: every write and read that ran out counts its
    // whole time-out, cut to what is left of a whole wait under way; once that is used up no
    // transfer starts (wait_bound.h).
    CWaitMeter& Waits() { return waits_; }

private:
    // One report each way through the wait meter.
    bool Write(const HidOutReport& report, uint32_t timeoutMs);
    bool Read(HidReport& report, uint32_t timeoutMs);
    // Sends one request under the next sequence number (never 0) and waits for its reply;
    // replies that carry another number (late answers to requests that gave up, or a reply that
    // carries no number) are dropped.
    bool Exchange(HidOutReport request, HidReport& reply, uint32_t timeoutMs);
    bool Simple(LinkOp op, uint32_t timeoutMs);
    bool WriteChunks(LinkOp op, uint32_t address, const uint8_t* buffer, uint32_t length,
                     uint32_t timeoutMs);
    bool ReadChunks(LinkOp op, uint64_t address, uint8_t* buffer, uint32_t length,
                    uint32_t timeoutMs);

    std::shared_ptr<IHidTransport> transport_;
    CWaitMeter waits_;
    mutable std::recursive_mutex mutex_;
    uint8_t sequence_ = 0;
};

}  // namespace qk
