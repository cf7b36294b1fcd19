#include "formats/random_bytes.h"

#include <sodium.h>

#include <cstdlib>

namespace qk {

void RandomBytes(std::span<uint8_t> out) {
    // sodium_init is safe to call from several threads and more than once; it fails only when
    // the system has no random source at all, and then nothing here may pretend otherwise.
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();
    randombytes_buf(out.data(), out.size());
}

}  // namespace qk
