#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qk {

// Reports on the wire: 65 bytes out (report id 0 and 64 payload bytes), 64 bytes in.
inline constexpr size_t kHidOutSize = 65;
inline constexpr size_t kHidInSize = 64;
using HidOutReport = std::array<uint8_t, kHidOutSize>;
using HidReport = std::array<uint8_t, kHidInSize>;

// USB vendor and product ids of the two instrument kinds.
inline constexpr uint16_t kVendorWr = 0x0D28;
inline constexpr uint16_t kVendorEmul = 0x0D29;
inline constexpr uint16_t kProductId = 0x0204;

// The raw HID path to one instrument. One device is open at a time; Enumerate may be called from
// another thread while a device is open. Implementations never block longer than the time-out
// they are given.
class IHidTransport {
public:
    virtual ~IHidTransport() = default;

    // Device paths of every attached device with these ids, in a stable order.
    virtual std::vector<std::string> Enumerate(uint16_t vendorId, uint16_t productId) = 0;
    // Opens one path returned by Enumerate; an open device is closed first.
    virtual bool Open(const std::string& path) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Writes one 65-byte report (byte 0 is the report id). False when not sent in time.
    virtual bool Write(const HidOutReport& report, uint32_t timeoutMs) = 0;
    // Reads one 64-byte report. False when none arrived within the time-out.
    virtual bool Read(HidReport& report, uint32_t timeoutMs) = 0;
};

// Real instruments through hidapi (hidraw on Linux). Its paths are built from each device's
// whole record (hid_device_record.h): an application's path carries the USB ids and the serial
// number in front of the system's device path, so it names one instrument steadily; a boot
// loader gets a short path, so the instrument list shows it as "Bootloader Update".
class HidapiTransport : public IHidTransport {
public:
    HidapiTransport();
    ~HidapiTransport() override;
    HidapiTransport(const HidapiTransport&) = delete;
    HidapiTransport& operator=(const HidapiTransport&) = delete;

    std::vector<std::string> Enumerate(uint16_t vendorId, uint16_t productId) override;
    bool Open(const std::string& path) override;
    void Close() override;
    bool IsOpen() const override;
    bool Write(const HidOutReport& report, uint32_t timeoutMs) override;
    bool Read(HidReport& report, uint32_t timeoutMs) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qk
