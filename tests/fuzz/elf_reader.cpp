// Feeds arbitrary bytes to the ELF reader (libelf plus our own bounds checks) through a file,
// with a buffer exactly as large as the reader's capacity. Run it with TMPDIR=/dev/shm.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/elf_file.h"

namespace {

struct InputFile {
    InputFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-fuzz-elf-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) ::close(fd);
        path = pattern;
    }
    ~InputFile() { std::remove(path.c_str()); }
    std::string path;
};

const std::string& InputPath() {
    static const InputFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    constexpr uint32_t kCapacity = 0x2000;
    std::vector<uint8_t> buffer(kCapacity);
    qk::CElfFile elf;
    elf.capacity = kCapacity;
    elf.SetMessageSink([](const std::string&) {});
    elf.ReadPlain(buffer.data(), path);
    elf.ReadExtended(buffer.data(), path, 0x08000000);
    return 0;
}
