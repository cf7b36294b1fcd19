/*
 * Builds and checks the boot loader's wire frames, using little-endian put and get helpers and the
 * byte sum and XOR checksums. A header is made in three steps: PutMagic writes the fixed bytes,
 * the caller fills the command and options, and Seal writes the length and then the header sum.
 * Seal must come last because the sum covers bytes 0..9, length included. HeaderIntact and
 * AnswerGood check incoming headers. CrcRequest and CrcAnswer frame the separate checksum
 * exchange, whose XOR starts after the two sync bytes.
 */
#include "riscv/rsicv_frame.h"

#include <numeric>

namespace qk::rvframe {

uint32_t ByteSum(std::span<const uint8_t> bytes) {
    // The uint32_t start value makes the accumulator 32-bit, so the bytes add without wrapping at
    // 255.
    return std::accumulate(bytes.begin(), bytes.end(), uint32_t{0});
}

uint8_t ByteXor(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetLe16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t GetLe32(const uint8_t* at) {
    return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) |
           (uint32_t{at[3]} << 24);
}

void PutMagic(Header& header) {
    PutLe32(header.data(), kMagic);
    header[kMarkerAt] = kMarker;
}

void Seal(Header& header, size_t payload) {
    // A payload of 10 bytes gives a length of 14, which counts the 4-byte payload sum; no payload
    // gives 0.
    PutLe16(header.data() + kLength,
            payload == 0 ? uint16_t{0} : static_cast<uint16_t>(payload + kPayloadSumSize));
    // Written after the length because the sum covers bytes 0..9; the total keeps only its low 16
    // bits.
    PutLe16(header.data() + kHeaderSum,
            static_cast<uint16_t>(ByteSum(std::span(header.data(), kHeaderSum))));
}

bool HeaderIntact(std::span<const uint8_t> header) {
    // The size test comes first, so the reads that follow stay inside the span.
    return header.size() >= kHeaderSize && GetLe32(header.data()) == kMagic &&
           header[kMarkerAt] == kMarker &&
           GetLe16(header.data() + kHeaderSum) ==
               static_cast<uint16_t>(ByteSum(header.subspan(0, kHeaderSum)));
}

bool AnswerGood(std::span<const uint8_t> answer) {
    // The size test guarantees byte 5, the status, exists before it is read.
    return answer.size() > kCommand && answer[0] == 0xD4 && answer[kCommand] == 0;
}

std::array<uint8_t, kCrcFrameSize> CrcRequest(uint8_t selector, uint32_t address,
                                              uint32_t length) {
    // The brace list fills bytes 0..5; the remaining bytes start at zero until the address, range
    // and XOR are written.
    std::array<uint8_t, kCrcFrameSize> frame{kCrcSync0, kCrcSync1, kCrcRequestLength,
                                             kCrcRequestCode, kCrcKind, selector};
    PutLe32(frame.data() + kCrcAddress, address);
    PutLe32(frame.data() + kCrcRange, length);
    // The XOR covers bytes 2..13, twelve bytes, leaving out both sync bytes.
    frame[kCrcRequestXor] = ByteXor(std::span(frame.data() + 2, kCrcRequestXor - 2));
    return frame;
}

bool CrcAnswer(std::span<const uint8_t> answer, uint16_t& crc) {
    // Every check runs before `crc` is written, so a rejected answer leaves the caller's value
    // unchanged.
    if (answer.size() < kCrcAnswerSize || answer[0] != kCrcSync0 || answer[1] != kCrcSync1 ||
        answer[2] != kCrcAnswerLength || answer[3] != kCrcAnswerCode || answer[4] != kCrcKind ||
        answer[kCrcStatus] != 0 ||
        answer[kCrcAnswerXor] != ByteXor(answer.subspan(2, kCrcAnswerXor - 2))) {
        return false;
    }
    crc = GetLe16(answer.data() + kCrcValue);
    return true;
}

}  // namespace qk::rvframe
