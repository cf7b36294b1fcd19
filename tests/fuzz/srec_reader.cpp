// Feeds arbitrary bytes to the S-record reader in both forms through a file, with a buffer
// exactly as large as the reader's capacity so that any write past it is caught by
// AddressSanitizer. Run it with TMPDIR=/dev/shm, like the HEX reader's target.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/srec_file.h"

namespace {

// The file that carries each input, removed when the fuzzer ends.
struct InputFile {
    InputFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-fuzz-srec-XXXXXX").string();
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
    qk::CSRecFile srec;
    srec.capacity = kCapacity;
    srec.SetMessageSink([](const std::string&) {});
    srec.ReadPlain(buffer.data(), path);
    if (srec.imageEnd > kCapacity) std::abort();
    srec.ReadExtended(buffer.data(), path, 0);
    srec.ReadExtended(buffer.data(), path, 0x08000000);
    return 0;
}
