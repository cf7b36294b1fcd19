// Feeds arbitrary bytes to both HEX readers through a file, with a buffer exactly as large as the
// reader's capacity so that any write past it is caught by AddressSanitizer.
// Run it with TMPDIR=/dev/shm: the input goes through a file, and a memory file system is ten
// times faster than a disk.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/hex_file.h"

namespace {

// The file that carries each input, removed when the fuzzer ends.
struct InputFile {
    InputFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-fuzz-hex-XXXXXX").string();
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
    qk::CHexFile hex;
    hex.capacity = kCapacity;
    hex.SetMessageSink([](const std::string&) {});
    hex.ReadPlain(buffer.data(), path);
    hex.ReadExtended(buffer.data(), path, 0);
    hex.ReadExtended(buffer.data(), path, 0x08000000);
    return 0;
}
