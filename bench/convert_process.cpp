// `qkprog convert` of a 2 MiB image to BIN as a whole process, from Intel HEX and from
// S-record, next to objcopy doing the same conversion on the same files. The goal: qkprog takes
// at most half objcopy's time. Run from the optimised build.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/hex_file.h"
#include "formats/srec_file.h"
#include "spawn_quiet.h"
#include "test_paths.h"

namespace {

constexpr uint32_t kImageSize = 2u << 20;

// A 2 MiB random image as a plain HEX and an S-record file, made once in a private folder.
struct Sample {
    Sample() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-bench-convert-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        std::vector<uint8_t> image(kImageSize);
        std::mt19937 rng(3);
        for (auto& b : image) b = static_cast<uint8_t>(rng());
        qk::CHexFile hex;
        hex.WritePlain(image.data(), kImageSize, folder + "/image.hex");
        qk::CSRecFile srec;
        srec.WritePlain(image.data(), kImageSize, folder + "/image.srec");
    }
    ~Sample() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};

Sample& TheSample() {
    static Sample sample;
    return sample;
}

void Convert(benchmark::State& state, const char* format, bool objcopy) {
    const Sample& sample = TheSample();
    const std::string in = sample.folder + "/image." + format;
    const std::string out = sample.folder + "/out.bin";
    const std::vector<std::string> command =
        objcopy ? std::vector<std::string>{"objcopy",
                                           "-I",
                                           format == std::string("hex") ? "ihex" : "srec",
                                           "-O",
                                           "binary",
                                           in,
                                           out}
                : std::vector<std::string>{
                      std::string(qk::test::BinDir()) + "/qkprog", "--lang", "en", "convert", in, out};
    for (auto _ : state) {
        if (!qk::bench::SpawnQuiet(command)) {
            state.SkipWithError("the conversion failed");
            break;
        }
    }
}

void BM_QkprogConvertHexToBin(benchmark::State& state) { Convert(state, "hex", false); }
void BM_ObjcopyConvertHexToBin(benchmark::State& state) { Convert(state, "hex", true); }
void BM_QkprogConvertSRecToBin(benchmark::State& state) { Convert(state, "srec", false); }
void BM_ObjcopyConvertSRecToBin(benchmark::State& state) { Convert(state, "srec", true); }
BENCHMARK(BM_QkprogConvertHexToBin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjcopyConvertHexToBin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QkprogConvertSRecToBin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjcopyConvertSRecToBin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
