#pragma once

// The RISC-V boot loader's frames as they go over the wire (all fields little-endian):
//   header  D4 C3 B2 A1 EE <command> <option 6> <option 7> <length:2> <header sum:2>
//           length = payload bytes + 4, or 0 without payload; header sum = byte sum of 0..9
//   then, with a payload: <payload sum:4> <payload>, payload sum = byte sum of the payload.
// An answer starts with a header of the same form: it is good when byte 0 is D4 and byte 5 (the
// status) is 0.
// The checksum request is a frame of its own: 55 AA 0B 23 10 <selector> <address:4>
// <length:4> <XOR of bytes 2..13>; its 22-byte answer 55 AA 12 A3 10 <status> ... <crc:2 at 19>
// <XOR of bytes 2..20>.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qk::rvframe {

inline constexpr uint32_t kMagic = 0xA1B2C3D4;
inline constexpr uint8_t kMarker = 0xEE;
inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kMarkerAt = 4;
inline constexpr size_t kCommand = 5;  // in an answer: the status
inline constexpr size_t kOption6 = 6;
inline constexpr size_t kOption7 = 7;
inline constexpr size_t kLength = 8;
inline constexpr size_t kHeaderSum = 10;
inline constexpr size_t kPayloadSumSize = 4;
// The connect answer's byte that must read 3 for a connect attempt to count.
inline constexpr size_t kConnectReady = 11;
inline constexpr uint8_t kConnectReadyValue = 3;

// Commands.
inline constexpr uint8_t kConnect = 0;
inline constexpr uint8_t kWrite = 1;
inline constexpr uint8_t kErase = 3;
inline constexpr uint8_t kRun = 4;
inline constexpr uint8_t kRead = 5;
inline constexpr uint8_t kQuery = 6;
// Option 7 of a write: region code, plus this on the block that carries the address.
inline constexpr uint8_t kFirstBlock = 4;
// Option bytes of a read.
inline constexpr uint8_t kReadOption6 = 0x10;
inline constexpr uint8_t kReadOption7 = 0x00;
// Region codes.
inline constexpr uint8_t kRegionRam = 0;
inline constexpr uint8_t kRegionFlash = 1;
inline constexpr uint8_t kRegionOtp = 2;

// The checksum request and its answer.
inline constexpr size_t kCrcFrameSize = 15;
inline constexpr size_t kCrcAnswerSize = 22;
inline constexpr uint8_t kCrcSync0 = 0x55;
inline constexpr uint8_t kCrcSync1 = 0xAA;
inline constexpr uint8_t kCrcRequestLength = 0x0B;
inline constexpr uint8_t kCrcRequestCode = 0x23;
inline constexpr uint8_t kCrcAnswerLength = 0x12;
inline constexpr uint8_t kCrcAnswerCode = 0xA3;
inline constexpr uint8_t kCrcKind = 0x10;
inline constexpr size_t kCrcSelector = 5;
inline constexpr size_t kCrcAddress = 6;
inline constexpr size_t kCrcRange = 10;
inline constexpr size_t kCrcRequestXor = 14;
inline constexpr size_t kCrcStatus = 5;
inline constexpr size_t kCrcValue = 19;
inline constexpr size_t kCrcAnswerXor = 21;
inline constexpr uint8_t kSelectorOtp = 3;
inline constexpr uint8_t kSelectorOther = 2;

// The query's payload.
inline constexpr std::array<uint8_t, 10> kQueryPayload = {0x11, 0x11, 0x00, 0x41, 0x05,
                                                          0x00, 0x0D, 0xFF, 0x00, 0x00};

using Header = std::array<uint8_t, kHeaderSize>;

// Byte sum of a range.
uint32_t ByteSum(std::span<const uint8_t> bytes);
// XOR of a range.
uint8_t ByteXor(std::span<const uint8_t> bytes);
// Writes the magic and the marker into bytes 0..4.
void PutMagic(Header& header);
// Sets the length for `payload` bytes (0 without payload) and renews the header sum.
void Seal(Header& header, size_t payload);
// True for a header whose magic, marker and sum are right.
bool HeaderIntact(std::span<const uint8_t> header);
// An answer header is good: byte 0 is D4 and the status byte is 0.
bool AnswerGood(std::span<const uint8_t> answer);
// The 15-byte checksum request.
std::array<uint8_t, kCrcFrameSize> CrcRequest(uint8_t selector, uint32_t address,
                                              uint32_t length);
// Checks a 22-byte answer and takes its CRC; false for a wrong fixed byte, a length byte other
// than 0x12, a non-zero status or a wrong XOR.
bool CrcAnswer(std::span<const uint8_t> answer, uint16_t& crc);

void PutLe16(uint8_t* at, uint16_t value);
void PutLe32(uint8_t* at, uint32_t value);
uint16_t GetLe16(const uint8_t* at);
uint32_t GetLe32(const uint8_t* at);

}  // namespace qk::rvframe
