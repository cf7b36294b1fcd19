// Unpredictable bytes from the system's generator (libsodium), for project keys and file names.
#pragma once

#include <cstdint>
#include <span>

namespace qk {

void RandomBytes(std::span<uint8_t> out);

}  // namespace qk
