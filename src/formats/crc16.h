#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qk {

// CRC-16/XMODEM: polynomial 0x1021, no reflection, no final XOR. Pass a previous result as
// `init` to continue a checksum over data that arrives in pieces.
uint16_t Crc16Xmodem(const uint8_t* data, size_t size, uint16_t init = 0);

inline uint16_t Crc16Xmodem(std::span<const uint8_t> data, uint16_t init = 0) {
    return Crc16Xmodem(data.data(), data.size(), init);
}

// The checksum of A followed by B, from the checksum of A (with any `init`) and the checksum of B
// alone (init 0), B being `bytesB` long. The checksum is linear: A's register, carried through
// B's length of zero bytes, plus B's own checksum. Joins checksums of pieces without a second
// pass over the data.
uint16_t Crc16XmodemCombine(uint16_t crcA, uint16_t crcB, size_t bytesB);

}  // namespace qk
