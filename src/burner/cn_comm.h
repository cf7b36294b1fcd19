// A serial port of the PC: opened by port number or by device path, 8 data bits and one stop
// bit, blocking reads and writes that the line's time-outs end. Used from one thread at a time
// (the worker that runs the burner operation). No failure is ever shown to the user: calls
// return 0 or false, a failed read or write closes the port, and the details go to the debug
// channel.
//
//   CnComm port;
//   if (port.Open("/dev/ttyUSB0", 115200)) {
//       port.Write(command, 2);          // drops whatever the peer sent before
//       uint32_t got = port.Read(reply, 1);
//   }
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qk {

class CnComm {
public:
    enum class Parity : uint8_t { None, Even };

    // Port numbers 1..1024 name the system's numbered ports.
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 1024;
    // Read time-outs: the gap allowed between two bytes, and the whole read's limit of
    // kReadPerByteMs for each requested byte plus kReadExtraMs.
    static constexpr uint32_t kReadIntervalMs = 20;
    static constexpr uint32_t kReadPerByteMs = 5;
    static constexpr uint32_t kReadExtraMs = 20;
    // A write ends after this long whatever its length.
    static constexpr uint32_t kWriteTotalMs = 300;

    CnComm() = default;
    ~CnComm();
    CnComm(const CnComm&) = delete;
    CnComm& operator=(const CnComm&) = delete;

    // The device of a port number: COM1 is the first serial port of the system (/dev/ttyS0).
    static std::string DeviceNameOf(int port);

    // Opens port number `port` (refused outside 1..1024 without touching the system).
    bool Open(int port, uint32_t baud);
    // Opens a terminal device for exclusive use (a port open before is closed first), sets the
    // line (baud, 8 data bits, one stop bit, the parity asked for, no flow control) and empties
    // both queues. A device that cannot take the parity (a pseudo-terminal) runs without it; the
    // debug channel says so. Any failure leaves the port closed.
    bool Open(const std::string& device, uint32_t baud, Parity parity = Parity::None);
    // Reads up to `count` bytes: what arrives before the read's time-outs end it. 0 when closed.
    uint32_t Read(uint8_t* buffer, uint32_t count);
    // Lets out what was written before (0 when that does not go out within the write time-out),
    // discards pending input (a late reply to an earlier command is lost), then writes. Returns
    // the number of bytes written; 0 when closed.
    uint32_t Write(const uint8_t* data, uint32_t count);
    // Discards both queues and closes the device.
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    // The port number of the last Open by number (0 after an open by path).
    int Port() const { return port_; }
    const std::string& DeviceName() const { return device_; }
    // The parity the line runs with since the last successful open.
    Parity LineParity() const { return parity_; }
    uint64_t BytesSent() const { return sent_; }
    uint64_t BytesReceived() const { return received_; }

private:
    bool ApplyLine(uint32_t baud, Parity parity);
    bool ApplyCustomBaud(uint32_t baud);
    bool LineErrorsSinceLastLook();
    // Waits until what was written before has gone out; false when it has not by `deadline`.
    bool Drained(std::chrono::steady_clock::time_point deadline) const;
    // Traces "<call> failed with last err:<error>" and closes the port.
    void Fail(const char* call, int error);

    int fd_ = -1;
    int port_ = 0;
    std::string device_;
    Parity parity_ = Parity::None;
    uint64_t sent_ = 0;
    uint64_t received_ = 0;
    uint64_t lineErrors_ = 0;
};

}  // namespace qk
