/*
 * Clears the 8-byte erase/blank sector map in programInfo, then sets one bit per 1 KiB sector
 * below romSize.
 */
#include "flash/program_info.h"

namespace qk {

void BuildSectorMap(CProgramInfo& info) {
    uint8_t* map = &info.bytes[pinfo::kEbSectorMap];
    for (size_t i = 0; i < pinfo::kSectorMapSize; ++i) map[i] = 0;
    const uint64_t rom = info.romSize();
    for (unsigned n = 0; n < 64; ++n) {
        // A sector is mapped when its start lies below romSize; romSize 1500 sets bits 0 and 1,
        // since 0 and 1024 are below 1500.
        if (static_cast<uint64_t>(n) * 1024 < rom)
            map[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
    }
}

}  // namespace qk
