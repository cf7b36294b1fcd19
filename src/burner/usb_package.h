#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "burner/device_link.h"

namespace qk {

// Reply byte 0 of an accepted ASCII or 0xF2 command.
inline constexpr uint8_t kStatusOk = 0x03;
// Reply byte 0 of an accepted WriteBlock.
inline constexpr uint8_t kWriteBlockOk = 0x24;
// Boot-loader command numbers (report byte 1) and where the big-endian address goes.
inline constexpr uint8_t kBootCmd0 = 0x00;
inline constexpr uint8_t kBootCmd1 = 0x01;
inline constexpr uint8_t kBootErase = 0x02;
inline constexpr uint8_t kBootWrite = 0x03;
inline constexpr uint8_t kBootRead = 0x04;
inline constexpr uint8_t kBootVersion = 0x05;
inline constexpr uint8_t kBootRun = 0x06;
inline constexpr size_t kBootAddress = 2;
inline constexpr size_t kBootData = 6;
inline constexpr uint32_t kBootMaxData = kHidOutSize - kBootData;
// Block commands: F2 <kind> FF, then a 16-bit offset high byte first.
inline constexpr uint8_t kBlockPrefix = 0xF2;
inline constexpr uint8_t kBlockRead = 0xE3;
inline constexpr uint8_t kBlockWrite = 0xE4;
inline constexpr uint8_t kBlockFinish = 0xE7;
inline constexpr uint8_t kBlockFill = 0xFF;
inline constexpr uint32_t kWriteBlockBytes = 32;

// The packet object through which a burner talks to its instrument. It keeps no connection
// state (the device link does); family packs derive from it, override slots and add their own
// commands with the protected report helpers. No slot retries or shows a message.
class CUsbPackage {
public:
    explicit CUsbPackage(CDeviceLink& link);
    virtual ~CUsbPackage();
    CUsbPackage(const CUsbPackage&) = delete;
    CUsbPackage& operator=(const CUsbPackage&) = delete;

    virtual bool Open(uint16_t vendorId, uint16_t productId, const std::string& path,
                      uint32_t timeoutMs);  // 0
    virtual void Close();                   // 1
    virtual void GetPortInfo(uint16_t vendorId, uint16_t productId, PortPaths& paths);  // 2
    virtual bool ConfigureVdd(std::span<const uint8_t> supply);                          // 3
    virtual bool ConfigureAlgorithm(std::span<const uint8_t> algorithm, uint8_t mode,
                                    std::span<const uint8_t> param1,
                                    std::span<const uint8_t> param2);  // 4
    virtual bool InitMCU();                                            // 5
    virtual bool UnInitMCU();                                          // 6
    virtual bool CheckVersion(uint32_t value);                         // 7
    virtual bool EraseMcu(uint32_t parameter, uint8_t mode);           // 8
    virtual bool EraseFlash(uint32_t word, uint8_t byte);              // 9
    virtual bool WriteFlash(uint32_t address, const uint8_t* source, uint32_t length,
                            uint32_t timeoutMs);  // 10
    virtual bool WriteBlock(uint16_t offset, std::span<const uint8_t, kWriteBlockBytes> source,
                            uint32_t length, uint32_t timeoutMs);  // 11
    virtual bool WriteCode(uint32_t address, const uint8_t* source, uint32_t length,
                           uint32_t timeoutMs);  // 12
    virtual bool WriteOption(uint32_t address, const uint8_t* source, uint32_t length,
                             uint32_t timeoutMs);  // 13
    virtual bool ReadFlash(uint32_t address, uint8_t* destination, uint32_t length,
                           uint32_t timeoutMs);  // 14
    virtual bool ReadCode(uint32_t addressLow, uint32_t addressHigh, uint8_t* destination,
                          uint32_t length, uint32_t timeoutMs);  // 15
    virtual bool ReadOption(uint32_t address, uint8_t* destination, uint32_t length,
                            uint32_t timeoutMs);  // 16
    virtual bool ReadData(uint32_t address, uint8_t* destination, uint32_t length,
                          uint32_t timeoutMs);                  // 17
    virtual bool ReadBlock(uint16_t offset, HidReport& reply);  // 18
    virtual std::string GetBootVersion();                       // 19
    virtual bool BootCmd0();                                    // 20
    virtual bool BootCmd1();                                    // 21
    virtual bool BootErase(uint32_t address);                   // 22
    virtual bool BootWrite(uint32_t address, const uint8_t* source, uint32_t length,
                           uint32_t writeTimeoutMs);  // 23
    virtual bool BootRead(uint32_t address, HidReport& reply, uint32_t length,
                          uint32_t writeTimeoutMs);                         // 24
    virtual bool BootRun();                                                 // 25
    virtual bool SendReport(const HidReport& payload, uint32_t timeoutMs);  // 26
    virtual bool ReceiveReport(HidReport& buffer, uint32_t timeoutMs);      // 27
    virtual bool OtherCmd(uint8_t command, const HidReport& buffer);        // 28
    virtual bool Choice(uint8_t familyCode);                                // 29
    virtual bool OnLine();                                                  // 30
    virtual bool OffLine();                                                 // 31
    virtual bool GetUidBytes(std::string& text, HidReport& reply);          // 32
    virtual bool GetUid(std::string& text);                                 // 33
    virtual std::string GetVersion();                                       // 34
    virtual bool FinishProgram(uint8_t value);                              // 35

    // The application firmware names the boot loader it carries ("WR_IAP V2.0").
    std::string GetIapVersion();

    // The device link, for families that send their own raw reports.
    CDeviceLink& Link() { return link_; }

    // "U_ID:" followed by " %02X" for each of the first twelve bytes.
    static std::string FormatUid(const HidReport& reply);
    // Reply bytes up to the first NUL, as text.
    static std::string ReplyText(const HidReport& reply);

protected:
    // An ASCII command: the text from payload byte 1 on, the argument byte right behind it.
    static HidReport AsciiPayload(std::string_view command);
    static HidReport AsciiPayload(std::string_view command, uint8_t argument);
    // Report id 0 in front of 64 payload bytes.
    static HidOutReport WithReportId(const HidReport& payload);
    // A boot-loader report: command in byte 1, big-endian address in bytes 2-5.
    static HidOutReport BootReport(uint8_t command, uint32_t address);
    // A 0xF2 block report: F2 <kind> FF, offset high byte first.
    static HidOutReport BlockReport(uint8_t kind, uint16_t offset);

    // Raw helpers with explicit time-outs: write a whole 65-byte report, read a whole reply.
    bool WriteReport(const HidOutReport& report, uint32_t timeoutMs);
    bool ReadReport(HidReport& reply, uint32_t timeoutMs);
    // SendReport then ReceiveReport; true when a reply arrived and its byte 0 is kStatusOk.
    bool CommandOk(const HidReport& payload, uint32_t replyTimeoutMs);
    // SendReport then ReceiveReport; the zero-filled reply as text whatever the exchange gave.
    std::string CommandText(std::string_view command, uint32_t replyTimeoutMs);

    CDeviceLink& link_;
};

}  // namespace qk
