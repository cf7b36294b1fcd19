#pragma once

// The RISC-V packet object. Over HID it has its own forms of the instrument's storage packets
// and UART-relay packets, and it speaks the chip boot loader's frames (rsicv_frame.h) through
// the instrument's UART relay: each frame goes out in pieces, one report per piece with the
// piece's byte count in payload byte 63, and each answer comes back in 64-byte reports. In
// serial mode the same bytes go straight to a serial port (the probe's virtual serial port or
// an adapter on the chip's UART) and answers are read as fixed byte counts.
//
// The frame header and the two bytes a read repeats from the last query are this pack's own
// state: the connect commands set the magic and the marker, every command sets its code and
// length (writes and reads also the option bytes) and the others send the option bytes the
// last write or read left.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "arm/arm_usb_pack.h"
#include "burner/cn_comm.h"
#include "riscv/rsicv_frame.h"

namespace qk {

// Instrument packets (payload byte 0, or the ASCII text).
namespace rvpkt {
inline constexpr uint8_t kStorageErase = 0xFE;
inline constexpr uint8_t kStorageWrite = 0xF6;
inline constexpr uint8_t kConfigWrite = 0xE4;
inline constexpr uint8_t kStorageRead = 0xF4;
inline constexpr uint8_t kIspControl = 0x70;
inline constexpr uint8_t kBaudWithFlag = 0x31;
inline constexpr uint8_t kBaudPlain = 0x32;
inline constexpr const char* kStop = "2STOP";
// Storage packets: address high byte first in bytes 1..4, count in byte 5, data from byte 6.
inline constexpr size_t kAddress = 1;
inline constexpr size_t kCount = 5;
inline constexpr size_t kData = 6;
inline constexpr uint32_t kWriteBytes = 32;
inline constexpr uint32_t kReadBytes = 64;
// The relay's piece count.
inline constexpr size_t kPieceCount = 63;
inline constexpr size_t kPieceMax = 63;
}  // namespace rvpkt

class CRsicvUsbPack : public CArmUsbPack {
public:
    static constexpr uint32_t kDefaultBaud = 115200;
    static constexpr uint32_t kFastBaud = 256000;
    static constexpr uint32_t kStatusMs = 1000;
    static constexpr uint32_t kStorageMs = 4000;
    static constexpr uint32_t kConnectMs = 500;
    static constexpr uint32_t kWriteMs = 3000;
    static constexpr uint32_t kWritePauseMs = 10;
    static constexpr uint32_t kEraseMs = 3000;
    static constexpr uint32_t kRunMs = 1000;
    static constexpr uint32_t kReadMs = 1000;
    static constexpr uint32_t kQueryMs = 2000;
    static constexpr uint32_t kCrcMs = 5000;
    static constexpr uint32_t kDataPiece = 32;
    static constexpr uint32_t kReadFirstData = 48;  // data bytes in the first read answer
    static constexpr uint32_t kMaxReadBytes = 0x3FFFC;  // the word count is 16 bits

    explicit CRsicvUsbPack(CDeviceLink& link);

    // How the pack waits between attempts (the burner's wait, so tests cost no time).
    void SetWait(std::function<void(uint32_t)> wait) { wait_ = std::move(wait); }

    // Serial mode: every packet and frame goes to the serial port `device`.
    void SetSerialMode(bool on) { serial_ = on; }
    bool SerialMode() const { return serial_; }
    void SetComDevice(const std::string& device) { comDevice_ = device; }
    const std::string& ComDevice() const { return comDevice_; }
    // Opens the port at `baud`, closing it first when it is open.
    bool OpenCom(uint32_t baud);
    void CloseCom() { com_.Close(); }
    CnComm& Com() { return com_; }
    uint32_t SerialBaud() const { return baud_; }
    // The flag of the last accepted SetUartBaud; an accepted StopCmd clears it.
    uint8_t UartMode() const { return uartMode_; }

    // Instrument packets. The storage packets exist over HID only.
    bool EraseFlash(uint32_t word, uint8_t byte) override;                          // 9
    bool WriteFlash(uint32_t address, const uint8_t* source, uint32_t length,
                    uint32_t timeoutMs) override;                                   // 10
    bool WriteBlock(uint16_t offset, std::span<const uint8_t, kWriteBlockBytes> source,
                    uint32_t length, uint32_t timeoutMs) override;                  // 11
    // Copies the answer's first `length` (at most 64) bytes; false when no answer came or two
    // reads of the same bytes disagree.
    bool ReadFlash(uint32_t address, uint8_t* destination, uint32_t length,
                   uint32_t timeoutMs) override;                                    // 14
    // The configuration block write at a 32-bit offset (packet 0xE4).
    bool WriteConfig(uint32_t offset, const uint8_t* source, uint32_t length);
    bool OnLine() override;                                                         // 30
    bool OffLine() override;                                                        // 31
    bool IspControl(uint8_t n);                                                     // 36
    bool SetUartBaud(uint32_t baud, uint8_t flag);                                  // 37
    bool ReadStatus();                                                              // 38
    bool StopCmd();

    // Boot-loader commands; each true on a good answer.
    bool ChipConnect();
    bool ChipConnectAt(uint32_t baud, bool onLineFirst);
    bool ChipConnectFast();
    bool ChipQuery();
    // `first`: the block carries the address; later blocks continue where the last ended.
    bool ChipWrite(uint32_t address, const uint8_t* data, uint32_t count, bool first,
                   uint8_t region);
    bool ChipErase(uint32_t address, uint32_t count);
    bool ChipRun(uint32_t address);
    bool ChipRead(uint32_t address, uint8_t* destination, uint32_t bytes);
    bool ChipCrc(uint8_t selector, uint32_t address, uint32_t length, uint16_t& crc);

    const rvframe::Header& Header() const { return header_; }

private:
    void Pause(uint32_t ms) const;
    // The port open, opening it at the pack's baud rate when closed.
    bool EnsureCom();
    bool SendPiece(std::span<const uint8_t> bytes);
    // Reads `count` bytes from the port in up to `attempts` reads.
    bool SerialRead(uint8_t* out, size_t count, int attempts);
    // One answer: a report over HID, `serialCount` bytes in serial mode.
    bool ReadAnswer(HidReport& answer, size_t serialCount, uint32_t hidMs);
    // Header (+ payload sum + `lead`) as the first piece, then `data` in 32-byte pieces.
    bool SendFrame(uint8_t command, std::span<const uint8_t> lead, std::span<const uint8_t> data);
    bool StoragePacket(uint8_t code, uint32_t address, const uint8_t* source, uint32_t length);
    // One storage read packet and its answer.
    bool StorageRead(uint32_t address, uint32_t length, HidReport& reply);
    bool ConnectAttempt(bool& ready);
    bool SerialPacket(const HidReport& payload);

    rvframe::Header header_{};
    std::array<uint8_t, 2> queryTail_{};
    bool serial_ = false;
    std::string comDevice_;
    uint32_t baud_ = kDefaultBaud;
    uint8_t uartMode_ = 0;
    CnComm com_;
    std::function<void(uint32_t)> wait_;
};

}  // namespace qk
