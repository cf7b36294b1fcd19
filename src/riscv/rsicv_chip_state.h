#pragma once

// The RISC-V chip record's own fields (the record, option image and layout block are the ARM
// blocks; RISC-V uses these offsets in them), its memory regions and the support images.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qk {

namespace rrec {
inline constexpr size_t kRegion = 23;          // 0 RAM, 1 FLASH, 2 OTP
inline constexpr size_t kEncrypt = 31;         // nonzero: FLASH code is sent encrypted
inline constexpr size_t kStartUp = 38;         // 3: start the program after programming
inline constexpr size_t kRecordCrc = 39;       // RVX CRC, 16 bit
inline constexpr size_t kRollFlags = 53;       // bit 2: rolling code on, bit 3: step down
inline constexpr size_t kRollValue = 61;       // 64 bit
inline constexpr size_t kRollStep = 69;        // 16 bit
inline constexpr size_t kSteps = 71;
inline constexpr size_t kEraseAddress = 77;
inline constexpr size_t kEraseCount = 81;      // 16 bit
inline constexpr size_t kProgramAddress = 83;
inline constexpr size_t kCodeSize1k = 87;      // code size rounded up to 1024
inline constexpr size_t kEncryptWord = 91;
inline constexpr size_t kStartAddress = 95;
inline constexpr size_t kCpId = 112;
inline constexpr size_t kCpIdAddress = 116;
inline constexpr size_t kBootChoice = 120;     // 0 none, 1 FLASH, 2 OTP
inline constexpr size_t kBootSize = 121;
inline constexpr size_t kBootAddress = 125;
inline constexpr size_t kBootCrc = 129;        // 16 bit
inline constexpr size_t kCodeSize32 = 131;     // code size rounded up to 32
inline constexpr size_t kCodeCrc = 135;        // 16 bit
inline constexpr size_t kReconnect = 137;      // 1: connect again after the boot loader
inline constexpr size_t kTestASize = 144;
inline constexpr size_t kTestACrcs = 148;      // one 16-bit CRC per KB of test buffer A
inline constexpr size_t kTestBSize = 186;
inline constexpr size_t kTestCSize = 190;

inline constexpr uint8_t kStepErase = 0x01;
inline constexpr uint8_t kStepProgram = 0x04;
inline constexpr uint8_t kStepVerify = 0x08;
inline constexpr uint8_t kStepOption = 0x20;
inline constexpr uint8_t kStepTemp = 0x40;
inline constexpr uint8_t kStep24g = 0x80;
inline constexpr uint8_t kRollOn = 0x04;
inline constexpr uint8_t kRollDown = 0x08;
inline constexpr uint8_t kStartUpOn = 3;

inline constexpr uint8_t kRegionRam = 0;
inline constexpr uint8_t kRegionFlash = 1;
inline constexpr uint8_t kRegionOtp = 2;
inline constexpr uint8_t kNoDefaultRegion = 99;
inline constexpr uint8_t kBootNone = 0;
inline constexpr uint8_t kBootFlash = 1;
inline constexpr uint8_t kBootOtp = 2;
}  // namespace rrec

inline constexpr uint32_t kRsicvCodeSize = 0x100000;
inline constexpr uint32_t kRsicvTestImageSize = 0x4000;
inline constexpr size_t kRsicvBootLoaderSize = 512;
inline constexpr size_t kRsicvLayoutSize = 3584;  // the part of the layout block RISC-V uses
inline constexpr uint32_t kRsicvRamBase = 0x20000000;
inline constexpr uint32_t kRsicvFlashBase = 0x10000000;
inline constexpr uint32_t kRsicvOtpBase = 0x1F800000;
inline constexpr uint32_t kRsicvDefaultCpIdAddress = 0x1F803F24;
inline constexpr uint32_t kRsicvRollAddress = 0x1F803F10;
inline constexpr uint32_t kRsicvViewLimit = 0x40000;

// One memory region of the chip as its description gives it.
struct RsicvRegion {
    uint32_t base = 0;
    uint32_t size = 0;
    bool valid = true;
};

// One entry of the burn-file list: the file and its start address as hexadecimal text.
struct RsicvBurnFile {
    std::string path;
    std::string start;
};

}  // namespace qk
