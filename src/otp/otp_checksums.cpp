/*
 * Computes the 16-bit check values of OTP and MTP images with one running CRC-16/XMODEM. Each step
 * passes the previous result in as the next init. The identity functions hash either the option
 * words or the table words that the per-row bitmaps select, then the code. OtpIdentity always
 * writes the result into the option words as the chip signature; MtpIdentity writes it only when
 * SignatureCode is 1. The checksum functions then chain the header half, the code, that identity,
 * the calibration data, the open/short bytes and the rolling or serial block, so the identity must
 * be computed first.
 */
#include "otp/otp_checksums.h"

#include <algorithm>

#include "formats/crc16.h"

namespace qk {
namespace {

// Each step below goes through this one wrapper; init carries the running CRC from the previous
// call.
uint16_t Crc(const uint8_t* data, size_t size, uint16_t init) {
    return Crc16Xmodem(data, size, init);
}

// Single-byte step, so a caller can replace chosen bytes before they are hashed.
uint16_t CrcByte(uint8_t byte, uint16_t init) { return Crc16Xmodem(&byte, 1, init); }

// Stores the signature into the low bytes of option words 0x2008 and 0x2009.
void StoreSignature(OtpImages& images, uint16_t identity) {
    // Little-endian split: identity 0x1234 stores 0x34 at option offset 16 and 0x12 at offset 18.
    images.HEAD[head::kOption + 16] = static_cast<uint8_t>(identity);
    images.HEAD[head::kOption + 18] = static_cast<uint8_t>(identity >> 8);
}

// CRC over the configuration-table words whose row-bitmap bits are set, row by row.
uint16_t TableCrc(const OtpImages& images, uint16_t init) {
    uint16_t crc = init;
    for (size_t r = 0; r < kMtpTableRows; ++r) {
        for (size_t k = 0; k < kMtpTableWords; ++k) {
            // Bit k of row r's bitmap selects word k of that row; words whose bit is clear do not
            // affect the CRC.
            if ((images.rowBitmaps[r] & (1u << k)) == 0) continue;
            // Word (r, k) starts at byte 2*(r*kMtpTableWords+k), and its two bytes are hashed in
            // stored order.
            crc = Crc(&images.configTable[2 * (r * kMtpTableWords + k)], 2, crc);
        }
    }
    return crc;
}

uint16_t MtpCodeCrc(const OtpImages& images, const OtpChipParams& params, uint16_t init) {
    // Without the rolling flag the code is hashed exactly as stored; with it, the serial words
    // count as zero, so their contents never change the result.
    if ((images.Flags() & head::kFlagRolling) == 0) {
        return Crc(images.CODE.data(), images.CodeBytes(), init);
    }
    // Widths of 14 bits or fewer zero only the low byte of each serial word.
    return SerialAwareCrc(images.CODE.data(), images.CodeBytes(), images.SerialStart(),
                          params.BitWidth <= 14, init);
}

}  // namespace

// Only the low three bits of byte 0 count: byte 0 = 0x0A gives 4*2+6 = 14 bytes, and the range is
// 6 to 34.
size_t OtpRollingSize(const OtpImages& images) { return 4u * (images.RolCode[0] & 7u) + 6u; }

size_t MtpSerialFileSize(const OtpImages& images) {
    // Byte 0 = 4 gives 7, which is raised to 11; byte 0 = 40 gives 43, which is cut to
    // kRolCodeSize.
    return std::clamp<size_t>(images.RolCode[0] + 3u, 11u, kRolCodeSize);
}

size_t MtpSerialDownloadSize(const OtpImages& images) {
    // Unlike the file size, this size has no lower bound: byte 0 = 2 gives 8.
    return std::min<size_t>(images.RolCode[0] + 6u, kRolCodeSize);
}

size_t MtpEepromBytes(const OtpImages& images, const OtpChipParams& params) {
    // The iszc101 model reads the size little-endian from the parameter block and ignores
    // eepromSize.
    if (params.iszc101) return otple::Get16(&images.mtpParam[mparam::kEepromSize]);
    return params.eepromSize;
}

uint16_t SerialAwareCrc(const uint8_t* code, size_t bytes, uint16_t serialStart,
                        bool fourteenBit, uint16_t init) {
    // serialStart is a word address, so bytes [2*serialStart, +8) are four words. For serialStart
    // 0x10 that is bytes 0x20-0x27; with fourteenBit only 0x20, 0x22, 0x24 and 0x26 are zeroed.
    const size_t first = 2u * serialStart;
    const size_t last = first + 8;
    uint16_t crc = init;
    for (size_t i = 0; i < bytes; ++i) {
        const bool serialByte = i >= first && i < last && (!fourteenBit || (i - first) % 2 == 0);
        crc = CrcByte(serialByte ? 0 : code[i], crc);
    }
    return crc;
}

uint16_t OtpCodeCrc(const OtpImages& images) {
    return Crc(images.CODE.data(), images.CodeBytes(), 0);
}

uint16_t OtpIdentity(OtpImages& images) {
    uint16_t crc = Crc(&images.HEAD[head::kOption], 16, 0);
    crc = Crc(images.CODE.data(), images.CodeBytes(), crc);
    StoreSignature(images, crc);
    // Bits 4-5 of option byte 26 select the mode, the same field ComputeProgramRange reads.
    const unsigned m = (images.HEAD[head::kOption + 26] >> 4) & 3u;
    // Modes 1 and 3 OR in bits 0-1 of the high used byte, which mark option words 8 and 9 where
    // the signature sits. Modes 0 and 2 overwrite that byte so that only bit 5, option word 13,
    // stays marked.
    if (m != 0 && m != 2) {
        images.HEAD[head::kOptionUsed + 1] |= 0x03;
    } else {
        images.HEAD[head::kOptionUsed + 1] = 0x20;
    }
    return crc;
}

uint16_t OtpCheckSum(const OtpImages& images, uint16_t identity) {
    uint16_t crc = Crc(images.HEAD.data(), head::kHalf, 0);
    crc = Crc(images.CODE.data(), images.CodeBytes(), crc);
    // The identity enters the CRC low byte first.
    const uint8_t id[2] = {static_cast<uint8_t>(identity), static_cast<uint8_t>(identity >> 8)};
    crc = Crc(id, 2, crc);
    crc = Crc(images.CaliBrate.data(), calib::kSize, crc);
    // The count is capped at kMaxItems so CalibrateInfo is never read past its last item.
    const size_t items = std::min(images.CalibCount(), calib::kMaxItems);
    for (size_t i = 0; i < items; ++i) {
        crc = Crc(images.CalibrateInfo[i].bytes.data(), calib::kItemSize, crc);
    }
    crc = Crc(images.OpenShort.data(), kOpenShortSize, crc);
    if ((images.Flags() & head::kFlagRolling) != 0) {
        crc = Crc(images.RolCode.data(), OtpRollingSize(images), crc);
    }
    return crc;
}

uint16_t MtpIdentity(OtpImages& images, const OtpChipParams& params) {
    const bool table = images.HasConfigTable();
    uint16_t crc = table ? TableCrc(images, 0) : Crc(&images.HEAD[head::kOption], 16, 0);
    crc = MtpCodeCrc(images, params, crc);
    if (table && (images.Flags() & head::kFlagBlank) != 0) {
        const size_t eeprom = std::min(MtpEepromBytes(images, params), kMtpEepromImage);
        crc = Crc(images.eeprom.data(), eeprom, crc);
    }
    if (params.SignatureCode == 1) StoreSignature(images, crc);
    return crc;
}

uint16_t MtpCheckSum(const OtpImages& images, uint16_t identity) {
    uint16_t crc = Crc(images.HEAD.data(), head::kHalf, 0);
    crc = Crc(images.CODE.data(), images.CodeBytes(), crc);
    const uint8_t id[2] = {static_cast<uint8_t>(identity), static_cast<uint8_t>(identity >> 8)};
    crc = Crc(id, 2, crc);
    crc = Crc(images.CaliBrate.data(), calib::kSize, crc);
    const size_t items = std::min(images.CalibCount(), calib::kMaxItems);
    for (size_t i = 0; i < items; ++i) {
        crc = Crc(images.CalibrateInfo[i].bytes.data(), calib::kItemSize, crc);
    }
    crc = Crc(images.OpenShort.data(), kOpenShortSize, crc);
    if ((images.Flags() & head::kFlagRolling) != 0) {
        crc = Crc(images.RolCode.data(), MtpSerialFileSize(images), crc);
    }
    // A copy, so zeroing the CRC address below leaves the stored parameters unchanged.
    std::array<uint8_t, mparam::kSize> param = images.mtpParam;
    const bool table = images.HasConfigTable();
    if (!table) {
        param[mparam::kCrcAddress] = 0;
        param[mparam::kCrcAddress + 1] = 0;
    }
    crc = Crc(param.data(), param.size(), crc);
    // The whole EEPROM array is hashed here, while MtpIdentity hashes only the model's EEPROM
    // size.
    crc = Crc(images.eeprom.data(), images.eeprom.size(), crc);
    if (table) crc = Crc(images.configTable.data(), images.configTable.size(), crc);
    return crc;
}

}  // namespace qk
