#pragma once

// The OTP and MTP packet objects: every report of the family's small binary command set. A
// request goes out once; only status reads repeat (up to their number of tries). A status reply
// carries 0x01 in byte 0 on success. Transfers longer than 32 bytes go in 32-byte pieces at
// ascending addresses and a final piece of the rest. No command shows a message.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "burner/usb_package.h"

namespace qk {

namespace ocmd {
inline constexpr uint8_t kFeature = 0x01;
inline constexpr uint8_t kStatus = 0x04;
inline constexpr uint8_t kWriteStorage = 0x12;
inline constexpr uint8_t kReadStorage = 0x13;
inline constexpr uint8_t kWriteParam = 0x14;
inline constexpr uint8_t kReadParam = 0x15;
inline constexpr uint8_t kReadCode = 0x16;
inline constexpr uint8_t kPowerOn = 0x20;
inline constexpr uint8_t kPowerOff = 0x21;
inline constexpr uint8_t kReadData = 0x26;
inline constexpr uint8_t kRunAfterProgram = 0x70;

inline constexpr uint8_t CMD_GET_VERSION = 0x17;
inline constexpr uint8_t CMD_GET_OPER_NUM = 0x18;
inline constexpr uint8_t kOperNumSelector = 0x02;
inline constexpr uint8_t CMD_SoftReset = 0x35;
inline constexpr uint8_t CMD_PROGRAM = 0x42;
inline constexpr uint8_t CMD_GET_CHIPID = 0xEE;

inline constexpr uint8_t kStatusOk = 0x01;
inline constexpr uint32_t kChunk = 32;
inline constexpr uint32_t kWriteFlashMax = 65;
inline constexpr uint32_t kRawMax = 64;
inline constexpr int kStatusTries = 4;
}  // namespace ocmd

class COtpUsbPack : public CUsbPackage {
public:
    explicit COtpUsbPack(CDeviceLink& link);

    bool WriteFlash(uint32_t address, const uint8_t* source, uint32_t length,
                    uint32_t timeoutMs) override;  // 10
    bool WriteBlock(uint16_t offset, std::span<const uint8_t, kWriteBlockBytes> source,
                    uint32_t length, uint32_t timeoutMs) override;  // 11
    bool ReadFlash(uint32_t address, uint8_t* destination, uint32_t length,
                   uint32_t timeoutMs) override;  // 14
    bool ReadCode(uint32_t addressLow, uint32_t addressHigh, uint8_t* destination,
                  uint32_t length, uint32_t timeoutMs) override;  // 15
    bool ReadData(uint32_t address, uint8_t* destination, uint32_t length,
                  uint32_t timeoutMs) override;  // 17
    bool ReadBlock(uint16_t offset, HidReport& reply) override;  // 18
    bool OtherCmd(uint8_t command, const HidReport& buffer) override;  // 28

    // Family slots. ReadStatus reads up to `tries` times within one whole wait (wait_bound.h).
    bool ReadStatus(uint8_t* destination, uint32_t length, int tries);  // 36
    uint8_t GetStatus();                                                 // 37
    bool PowerOn(std::span<const uint8_t, 5> parameters);                // 40
    bool PowerOff();                                                     // 41
    bool SendCommand(uint8_t command);                                   // 43
    bool SendRaw(const uint8_t* bytes, uint32_t length);                 // 44
    bool SendFeature(std::span<const uint8_t, 32> feature);              // 45

    // The parameter area in pieces (WriteBlock/ReadBlock of any length).
    bool WriteParam(uint16_t address, const uint8_t* source, uint32_t length);
    bool ReadParam(uint16_t address, uint8_t* destination, uint32_t length);

protected:
    static HidOutReport Request(uint8_t command);
    bool Write(const HidOutReport& report);
    // A status read of n bytes: ReadStatus with 4 tries, byte 0 must be 0x01.
    bool StatusOk(uint32_t length);
};

class COtpMtpUsbPack : public COtpUsbPack {
public:
    explicit COtpMtpUsbPack(CDeviceLink& link);

    bool ReadData(uint32_t address, uint8_t* destination, uint32_t length,
                  uint32_t timeoutMs) override;  // 17
    bool PowerOnEx(std::span<const uint8_t, 5> parameters, uint8_t chipId,
                   uint8_t model);  // 39
};

}  // namespace qk
