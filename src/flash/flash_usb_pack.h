#pragma once

// The FLASH packet object: the shared CUsbPackage slots unchanged, plus every raw FLASH report.
// A request is written once; its reply is read up to the command's number of attempts, within
// one whole wait (wait_bound.h), and the first successful read decides. Status replies carry 0x03
// in byte 0 on success. No command shows a message; the operations choose their texts.

#include <array>
#include <cstdint>
#include <span>

#include "burner/usb_package.h"
#include "flash/program_info.h"

namespace qk {

namespace fcmd {
inline constexpr uint8_t kFinishDownloadWr = 0x01;
inline constexpr uint8_t kStorageWrite = 0x12;
inline constexpr uint8_t kStorageRead = 0x13;
inline constexpr uint8_t kEepromWrite = 0x14;
inline constexpr uint8_t kEepromRead = 0x15;
inline constexpr uint8_t kLeaveOnlineWr = 0x20;
inline constexpr uint8_t kSetOnlineMode = 0x21;
inline constexpr uint8_t kSetParameterForOnLine = 0x22;
inline constexpr uint8_t kConnectChipWr = 0x24;
inline constexpr uint8_t kEraseArea = 0x25;
inline constexpr uint8_t kBlankCheckArea = 0x26;
inline constexpr uint8_t kProgramArea = 0x27;
inline constexpr uint8_t kVerifyArea = 0x28;
inline constexpr uint8_t kProgramSnId = 0x2D;
inline constexpr uint8_t kEndOperationWr = 0x2F;
inline constexpr uint8_t kSetCommTypeEmul = 0x30;
inline constexpr uint8_t kFinishDownloadEmul = 0x35;
inline constexpr uint8_t kRunAfterProgramEmul = 0x5A;
inline constexpr uint8_t kTargetControl = 0x70;
inline constexpr uint8_t kPowerCheck = 0x71;
inline constexpr uint8_t kMemoryWriteData = 0x81;
inline constexpr uint8_t kReadChipInfoEmul = 0x84;
inline constexpr uint8_t kIndirectRead = 0x86;
inline constexpr uint8_t kIndirectWrite = 0x87;
inline constexpr uint8_t kFlashOpEmul = 0x88;
inline constexpr uint8_t kFlashReadModeSet = 0x89;
inline constexpr uint8_t kReadBlock32 = 0x8A;
inline constexpr uint8_t kWriteBlock32 = 0x8B;
inline constexpr uint8_t kProgramPageEmul = 0x8C;
inline constexpr uint8_t kConnectChipEmul = 0x90;
inline constexpr uint8_t kRunInstruct = 0x98;

// Area codes of EraseArea/BlankCheckArea and of ProgramArea/VerifyArea.
inline constexpr uint8_t kEraseCode = 0x0C;
inline constexpr uint8_t kEraseData = 0x0D;
inline constexpr uint8_t kEraseOption = 0x20;
inline constexpr uint8_t kAreaCode = 1;
inline constexpr uint8_t kAreaData = 2;
inline constexpr uint8_t kAreaOption = 8;

// Controller register values (0x94, 0x95) of an indirect access that open the option window.
inline constexpr uint8_t kOptionReg94 = 0x0E;
inline constexpr uint8_t kOptionReg95 = 0xA5;
// FlashReadModeSet modes: write, read, chip identification.
inline constexpr uint8_t kModeWrite = 2;
inline constexpr uint8_t kModeRead = 4;
inline constexpr uint8_t kModeChipId = 5;

// Largest pieces: storage/EEPROM transfers, indirect reads, indirect writes.
inline constexpr uint32_t kChunk = 32;
inline constexpr uint8_t kIndirectReadMax = 32;
inline constexpr uint8_t kIndirectWriteMax = 56;
}  // namespace fcmd

// One 8051 instruction as written (opcode, first operand, second operand); it travels reversed.
struct Instruction {
    uint8_t opcode = 0;
    uint8_t operand1 = 0;
    uint8_t operand2 = 0;
};

// The fields of an EraseArea or BlankCheckArea request.
struct AreaRequest {
    std::array<uint8_t, 8> map{};
    uint16_t addressWord = 0;
    uint16_t dataWord = 0;
    uint16_t sectorSize = 0;
    uint8_t sectorCount = 0;
    uint8_t timeOrBlank = 0;  // erase time, or the blank value of a blank check
    uint8_t area = 0;
};

class CFlashUsbPack : public CUsbPackage {
public:
    explicit CFlashUsbPack(CDeviceLink& link);

    // Instrument storage and EEPROM in 32-byte pieces.
    bool StorageWrite(uint32_t address, const uint8_t* data, uint32_t length);
    bool StorageRead(uint32_t address, uint8_t* data, uint32_t length);
    bool EepromWrite(uint16_t address, const uint8_t* data, uint32_t length);
    bool EepromRead(uint16_t address, uint8_t* data, uint32_t length);
    // The reply is read but not judged.
    void FinishDownloadWr();
    void FinishDownloadEmul();

    // WR high-level commands.
    bool LeaveOnlineWr();
    bool SetOnlineMode();
    bool SetParameterForOnLine(const CProgramInfo& info);
    // False when the request could not be sent or no reply came; `status` and `detail` hold
    // reply bytes 0 and 2 otherwise.
    bool ConnectChipWr(const CProgramInfo& info, uint8_t& status, uint8_t& detail);
    // True on status 0x03; `result` is reply byte 1 (bit 0 = done).
    bool EraseArea(const AreaRequest& request, uint8_t& result);
    bool BlankCheckArea(const AreaRequest& request, uint8_t& result);
    bool ProgramArea(std::span<const uint8_t, 8> map, const CProgramInfo& info, uint8_t area,
                     uint8_t& result);
    bool VerifyArea(std::span<const uint8_t, 8> map, const CProgramInfo& info, uint8_t area,
                    uint8_t& result);
    bool ProgramSnId(uint8_t selector, std::span<const uint8_t, 8> sn, uint16_t snStep,
                     std::span<const uint8_t, 8> id, uint16_t idStep, uint8_t& result);
    bool EndOperationWr();

    // EMUL and shared target commands.
    bool SetCommTypeEmul(uint8_t commType);
    void RunAfterProgramEmul();
    bool TargetControl(uint8_t control);
    bool PowerCheck(uint16_t tckWord, uint16_t porTime, uint16_t dackMaxCount,
                    const std::array<uint8_t, 4>& control);
    bool MemoryWriteData(uint16_t address, uint8_t value);
    bool ReadChipInfoEmul();
    bool IndirectRead(uint8_t reg94, uint8_t reg95, uint16_t address, uint8_t* data,
                      uint8_t length);
    // Refuses more than 56 bytes without sending anything.
    bool IndirectWrite(uint8_t reg94, uint8_t reg95, uint16_t address, const uint8_t* data,
                       uint8_t length);
    bool FlashOpEmul(uint8_t reg94, uint8_t reg95, uint16_t address);
    bool FlashReadModeSet(uint16_t address, uint8_t mode, uint8_t& value);
    // Reply bytes 2-33 go to `data` (at most `length` of them, up to 32).
    bool ReadBlock32(uint8_t length, uint8_t* data, uint8_t& value);
    bool WriteBlock32(std::span<const uint8_t, 32> data, uint8_t& value);
    bool ProgramPageEmul(uint16_t address, std::span<const uint8_t, 32> data);
    bool ConnectChipEmul(const CProgramInfo& info);
    // Four instructions: status only. Two instructions: status and the resulting value.
    bool RunInstruct(std::span<const Instruction> instructions, uint8_t* value = nullptr);
    // The two-instruction form: register indSfrAddr1-high := indSfrAddr1-low, then register
    // indSfrData1-high := value. `result` receives the target's result value.
    bool RunInstructPair(const CProgramInfo& info, uint8_t value, uint8_t* result = nullptr);

    // Supply byte of ConnectChipEmul for powerSelect 1-13 (0 otherwise).
    static uint8_t SupplyByte(uint8_t powerSelect);

private:
    static HidOutReport Request(uint8_t command);
    // Writes once, then reads up to `attempts` times within one whole wait; the first successful
    // read fills `reply`.
    bool Exchange(const HidOutReport& request, uint32_t writeTimeoutMs, uint8_t* reply,
                  uint32_t replyLength, int attempts, uint32_t readTimeoutMs = 2000);
    bool StatusExchange(const HidOutReport& request, int attempts, uint32_t writeTimeoutMs = 1000);
    bool ResultExchange(const HidOutReport& request, int attempts, uint8_t& result);
    bool ChunkedWrite(uint8_t command, bool wideAddress, uint32_t address, const uint8_t* data,
                      uint32_t length);
    bool ChunkedRead(uint8_t command, bool wideAddress, uint32_t address, uint8_t* data,
                     uint32_t length);
};

}  // namespace qk
