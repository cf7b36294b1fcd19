#pragma once

#include "formats/code_file.h"

namespace qk {

// A raw binary image: the file's bytes are the buffer's bytes from offset 0.
class CBinFile : public CPFile {
public:
    // Returns the file's length when the whole file was read, else 0. A file longer than
    // `capacity` is refused without touching the buffer.
    uint32_t Read(uint8_t* buffer, const std::string& path, bool extended, uint32_t base) override;
    bool Write(const uint8_t* buffer, const uint32_t* count, const std::string& path,
               bool extended) override;
};

}  // namespace qk
