#pragma once

#include "formats/hex_file.h"

namespace qk {

// ELF executables as code files, read through libelf. The bytes of every loadable segment
// (PT_LOAD, its file part; the zero-filled rest is not code) go to the segment's physical
// address, in the same two forms as a HEX file: the plain form puts the address straight into
// the buffer, the extended form counts it from a base address, with the same messages. A file
// without program headers (objcopy makes such files from a binary) gives its allocated sections
// with contents at their addresses instead. ELF files are only read: writing one fails.
class CElfFile : public CHexFile {
public:
    uint32_t ReadExtended(uint8_t* buffer, const std::string& path, uint32_t base) override;
    uint32_t ReadPlain(uint8_t* buffer, const std::string& path) override;
    bool WriteExtended(const uint8_t* buffer, uint32_t count, const std::string& path) override;
    bool WritePlain(const uint8_t* buffer, uint32_t count, const std::string& path) override;
};

}  // namespace qk
