#include "record/record_id.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace qk::record {

std::string NewRecordId() {
    std::random_device source;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<uint32_t>(source()));
        id += part;
    }
    return id;
}

}  // namespace qk::record
