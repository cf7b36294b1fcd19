// Feeds arbitrary bytes to the S-record reader in both forms through a file, with a buffer
// exactly as large as the reader's capacity so that any write past it is caught by
// AddressSanitizer; what the plain read stored is written with the S-record writer and must read
// back the same. Run it with TMPDIR=/dev/shm, like the HEX reader's target.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/srec_file.h"

namespace {

// A file for the inputs or the written image, removed when the fuzzer ends.
struct InputFile {
    explicit InputFile(const char* name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) ::close(fd);
        path = pattern;
    }
    ~InputFile() { std::remove(path.c_str()); }
    std::string path;
};

const std::string& InputPath() {
    static const InputFile file("qk-fuzz-srec");
    return file.path;
}

const std::string& OutputPath() {
    static const InputFile file("qk-fuzz-srec-out");
    return file.path;
}

constexpr uint32_t kCapacity = 0x2000;

void RoundTrip(const std::vector<uint8_t>& image) {
    qk::CSRecFile writer;
    if (!writer.WritePlain(image.data(), kCapacity, OutputPath())) std::abort();
    std::vector<uint8_t> back(kCapacity, 0x5A);
    qk::CSRecFile reader;
    reader.capacity = kCapacity;
    reader.ReadPlain(back.data(), OutputPath());
    if (!reader.LastError().empty() || reader.imageEnd != kCapacity || back != image) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::vector<uint8_t> buffer(kCapacity);
    qk::CSRecFile srec;
    srec.capacity = kCapacity;
    srec.SetMessageSink([](const std::string&) {});
    srec.ReadPlain(buffer.data(), path);
    if (srec.imageEnd > kCapacity) std::abort();
    // Writing is slow next to reading; only inputs that stored something are written back.
    if (srec.imageEnd > 0 && srec.LastError().empty()) RoundTrip(buffer);
    srec.ReadExtended(buffer.data(), path, 0);
    srec.ReadExtended(buffer.data(), path, 0x08000000);
    return 0;
}
