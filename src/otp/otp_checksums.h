#pragma once

// The check values of OTP and MTP images: the chip signature `Identity`, the file checksum
// `CheckSum` and the serial-aware code CRC. All are CRC-16/XMODEM over bytes in file order.

#include <cstddef>
#include <cstdint>

#include "otp/otp_images.h"

namespace qk {

// Bytes of the OTP rolling-code block: 4 x (byte 0 AND 7) + 6.
size_t OtpRollingSize(const OtpImages& images);
// Bytes of the MTP serial-number block in a project file: byte 0 + 3, at least 11 (the long-
// standing block of byte 0 = 8) and at most the 34 bytes the burner holds.
size_t MtpSerialFileSize(const OtpImages& images);
// Bytes of the MTP serial-number block in the instrument: byte 0 + 6, at most 34.
size_t MtpSerialDownloadSize(const OtpImages& images);
// EEPROM bytes the project carries: the special model takes them from the parameter block.
size_t MtpEepromBytes(const OtpImages& images, const OtpChipParams& params);

// CRC over `bytes` code bytes in which the four words from word address `serialStart` count as
// zero (on a 14-bit chip only their low bytes).
uint16_t SerialAwareCrc(const uint8_t* code, size_t bytes, uint16_t serialStart,
                        bool fourteenBit, uint16_t init = 0);

// OTP: CRC of the option words 0x2000-0x2007 and the code. Stores the signature in the low bytes
// of option words 0x2008/0x2009 and adjusts which of 0x2008-0x200F get programmed.
uint16_t OtpIdentity(OtpImages& images);
uint16_t OtpCheckSum(const OtpImages& images, uint16_t identity);

// MTP: the signature over the option words or the configuration-table rows, the code (serial
// words as zero) and, with a table and the blank-check flag, the EEPROM data. Stored into the
// option words only when the description asks for it (`SignatureCode` 1).
uint16_t MtpIdentity(OtpImages& images, const OtpChipParams& params);
uint16_t MtpCheckSum(const OtpImages& images, uint16_t identity);

// The plain CRC of the 2 x codeWords code bytes.
uint16_t OtpCodeCrc(const OtpImages& images);

}  // namespace qk
