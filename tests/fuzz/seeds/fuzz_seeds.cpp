// Writes the seeds the fuzz targets start from where no file of the kind is shipped: HEX files in
// both forms from the HEX writer, and FLASH project files, plain and scrambled, from the project
// writer. scripts/fuzz adds the shipped INI and description files.
// Usage: fuzz_seeds OUTPUT_FOLDER (the folders hex_reader/ and flash_project_reader/ are made).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flash/flash_project.h"
#include "formats/hex_file.h"

namespace {

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

bool HexSeeds(const std::filesystem::path& folder) {
    qk::CHexFile hex;
    const std::vector<uint8_t> small = Pattern(0x123, 1);
    const std::vector<uint8_t> full = Pattern(0x2000, 9);
    return hex.WritePlain(small.data(), static_cast<uint32_t>(small.size()),
                          (folder / "plain.hex").string()) &&
           hex.WritePlain(full.data(), static_cast<uint32_t>(full.size()),
                          (folder / "full.hex").string()) &&
           hex.WriteExtended(small.data(), static_cast<uint32_t>(small.size()),
                             (folder / "extended.hex").string());
}

bool ProjectSeeds(const std::filesystem::path& folder) {
    struct Seed {
        const char* name;
        uint32_t romSize;
        bool scrambled;
    };
    const Seed seeds[] = {
        {"empty.qkf", 0, false}, {"small.qkf", 0x400, false}, {"scrambled.qkf", 0x1000, true}};
    for (const Seed& seed : seeds) {
        qk::FlashImages images;
        images.programInfo.SetU32(qk::pinfo::kRomSize, seed.romSize);
        const std::vector<uint8_t> code = Pattern(seed.romSize, 3);
        std::copy(code.begin(), code.end(), images.codeImage.begin());
        std::vector<uint8_t> payload;
        std::string error;
        if (!qk::BuildFlashProjectPayload(images, payload, error)) {
            std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
            return false;
        }
        const std::vector<uint8_t> file =
            seed.scrambled ? qk::ScrambleFlashProject(payload, qk::NewFlashProjectKey(), {})
                           : payload;
        if (!WriteBytes(folder / seed.name, file)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code error;
    std::filesystem::create_directories(out / "hex_reader", error);
    std::filesystem::create_directories(out / "flash_project_reader", error);
    if (error) {
        std::fprintf(stderr, "fuzz_seeds: cannot make %s\n", out.string().c_str());
        return 1;
    }
    if (!HexSeeds(out / "hex_reader") || !ProjectSeeds(out / "flash_project_reader")) {
        std::fprintf(stderr, "fuzz_seeds: writing a seed failed\n");
        return 1;
    }
    return 0;
}
