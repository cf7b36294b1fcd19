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

}  // namespace qk
