// Writes the seeds the fuzz targets start from where no file of the kind is shipped: HEX files in
// both forms from the HEX writer, FLASH project files, plain and scrambled, from the project
// writer, and simulator state files of the state reader's bench. scripts/fuzz adds the shipped
// INI and description files.
// Usage: fuzz_seeds OUTPUT_FOLDER (the folders hex_reader/, flash_project_reader/ and
// sim_state_reader/ are made).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "flash/flash_project.h"
#include "formats/crc16.h"
#include "formats/hex_file.h"
#include "tests/fuzz/sim_state_bench.h"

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

void PutLe16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    PutLe16(bytes, at, static_cast<uint16_t>(value));
    PutLe16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// "Choice" of a family, then the algorithm byte of the OTP/MTP parameter area (0x0060).
void ChooseOtpAlgorithm(qk::CSimInstrument& emul, uint8_t family, uint8_t algorithm) {
    qk::HidOutReport choice{0, 'C', 'h', 'o', 'i', 'c', 'e', family};
    qk::HidOutReport param{0, 0x14, 0x60, 0x00, 1, algorithm};
    qk::HidReport reply{};
    for (const qk::HidOutReport& request : {choice, param}) {
        emul.Receive(request);
        while (emul.TakeReply(reply)) {
        }
    }
}

// Storage as a download leaves it: 16 program words and, for the MTP, 16 EEPROM bytes; the OTP
// project closes with its file checksum.
void StoreOtpProject(qk::CSimInstrument& emul, bool mtp) {
    std::vector<uint8_t>& s = emul.Storage();
    constexpr uint16_t kWords = 16;
    std::fill_n(s.begin(), 32, 0x00);
    PutLe16(s, 2, kWords);
    PutLe16(s, 0x4FDE + 16, 0x0001);  // option word 0 is programmed
    const size_t code = mtp ? 0x10000 : 0x20;
    const std::vector<uint8_t> words = Pattern(2 * kWords, 5);
    std::copy(words.begin(), words.end(), s.begin() + static_cast<std::ptrdiff_t>(code));
    if (mtp) {
        PutLe16(s, 0x5800, 16);
        const std::vector<uint8_t> eeprom = Pattern(16, 11);
        std::copy(eeprom.begin(), eeprom.end(), s.begin() + 0x5810);
        return;
    }
    // The chip signature, no option items, then the checksum over HEAD and the sections.
    size_t at = code + 2 * kWords + 2;
    s[at] = 0;
    at += 4 + 10;
    uint16_t crc = qk::Crc16Xmodem(s.data(), 32);
    crc = qk::Crc16Xmodem(s.data() + code, at - code, crc);
    PutLe16(s, at, crc);
}

// An ARM project for the offline program: chip model 0, program and option steps, 1 KB of code.
void StoreArmProject(qk::CSimInstrument& emul) {
    std::vector<uint8_t>& s = emul.Storage();
    s[24] = 0;
    s[71] = 0x24;
    PutLe32(s, 4096 + 3584, 0x08000000);
    PutLe32(s, 4096 + 3598, 0x400);
    const std::vector<uint8_t> code = Pattern(0x400, 7);
    std::copy(code.begin(), code.end(), s.begin() + 0x20000);
}

bool SimStateSeeds(const std::filesystem::path& folder) {
    const std::pair<const char*, std::function<void(qk::CSimInstrument&)>> seeds[] = {
        {"fresh.state", [](qk::CSimInstrument&) {}},
        {"otp.state",
         [](qk::CSimInstrument& emul) {
             ChooseOtpAlgorithm(emul, 1, 1);
             StoreOtpProject(emul, false);
         }},
        {"mtp.state",
         [](qk::CSimInstrument& emul) {
             ChooseOtpAlgorithm(emul, 3, 3);
             StoreOtpProject(emul, true);
         }},
        {"arm.state", StoreArmProject},
    };
    // Each state as the simulator saves it (packed where that pays) and with its records plain,
    // where the fuzzer reaches every field.
    for (const auto& [name, prepare] : seeds) {
        auto simulator = qk::fuzz::MakeStateBench();
        prepare(*simulator->Instruments()[0]);
        if (!WriteBytes(folder / name, simulator->SaveStateBytes()) ||
            !WriteBytes(folder / ("plain-" + std::string(name)),
                        simulator->SaveStateBytes(false))) {
            return false;
        }
    }
    // A bench of no instruments, in the layout of earlier versions and in the paged one.
    return WriteBytes(folder / "empty.state",
                      {'Q', 'K', 'S', 'I', 'M', '0', '0', '1', 0, 0, 0, 0}) &&
           WriteBytes(
               folder / "empty-paged.state",
               {'Q', 'K', 'S', 'I', 'M', '0', '0', '2', 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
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
    std::filesystem::create_directories(out / "sim_state_reader", error);
    if (error) {
        std::fprintf(stderr, "fuzz_seeds: cannot make %s\n", out.string().c_str());
        return 1;
    }
    if (!HexSeeds(out / "hex_reader") || !ProjectSeeds(out / "flash_project_reader") ||
        !SimStateSeeds(out / "sim_state_reader")) {
        std::fprintf(stderr, "fuzz_seeds: writing a seed failed\n");
        return 1;
    }
    return 0;
}
