// Feeds arbitrary bytes to both HEX readers through a file, with a buffer exactly as large as the
// reader's capacity so that any write past it is caught by AddressSanitizer, then writes what was
// read with the writer of the same form and reads it back: the bytes must survive the trip.
// Run it with TMPDIR=/dev/shm: the input goes through a file, and a memory file system is ten
// times faster than a disk.
#include <unistd.h>

#include <algorithm>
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
    static const InputFile file("qk-fuzz-hex");
    return file.path;
}

// The file the writers write; the writers add ".hex" to a path without it.
const std::string& OutputPath() {
    static const InputFile file("qk-fuzz-hex-out");
    static const std::string path = file.path + ".hex";
    return path;
}

constexpr uint32_t kCapacity = 0x2000;

// Whatever a reader put into the buffer, the writer of that form must write so that the same
// reader gives the same bytes back.
void RoundTrip(const std::vector<uint8_t>& image, bool extended) {
    qk::CHexFile writer;
    const bool written =
        extended ? writer.WriteExtended(image.data(), kCapacity, OutputPath())
                 : writer.WritePlain(image.data(), kCapacity, OutputPath());
    if (!written) std::abort();
    std::vector<uint8_t> back(kCapacity);
    qk::CHexFile reader;
    reader.capacity = kCapacity;
    reader.SetMessageSink([](const std::string&) {});
    if (extended) {
        reader.ReadExtended(back.data(), OutputPath(), 0x08000000);
    } else {
        reader.ReadPlain(back.data(), OutputPath());
    }
    if (back != image) std::abort();
    std::remove(OutputPath().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::vector<uint8_t> buffer(kCapacity);
    qk::CHexFile hex;
    hex.capacity = kCapacity;
    hex.SetMessageSink([](const std::string&) {});
    hex.ReadPlain(buffer.data(), path);
    RoundTrip(buffer, false);
    std::fill(buffer.begin(), buffer.end(), 0);
    hex.ReadExtended(buffer.data(), path, 0);
    std::fill(buffer.begin(), buffer.end(), 0);
    hex.ReadExtended(buffer.data(), path, 0x08000000);
    RoundTrip(buffer, true);
    return 0;
}
