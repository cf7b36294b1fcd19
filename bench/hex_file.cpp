/*
 * Times reading and writing a 2 MiB image as an extended Intel HEX file. One Sample per process
 * creates a private temporary folder, fills a random image and writes it as HEX there. The read
 * benchmark parses that file into a buffer and checks it against the image. The write benchmark
 * writes the same image to a second file in the folder. Both report throughput in HEX file bytes,
 * not image bytes.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/hex_file.h"

namespace {

constexpr uint32_t kImageSize = 2u << 20;

// A 2 MiB random image and its HEX file at the ARM flash base, made once in a private folder.
struct Sample {
    Sample() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-bench-hex-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the buffer itself, so on success pattern holds
        // the name of the folder it created.
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        image.resize(kImageSize);
        // A fixed seed makes every run of the benchmark parse and write the same bytes, so timings
        // stay comparable.
        std::mt19937 rng(1);
        for (auto& b : image) b = static_cast<uint8_t>(rng());
        hexPath = folder + "/image.hex";
        qk::CHexFile hex;
        hex.WriteExtended(image.data(), kImageSize, hexPath);
        // The text file is larger than the 2 MiB image. The throughput and the hex_bytes counter
        // use this size.
        fileSize = std::filesystem::file_size(hexPath);
    }
    ~Sample() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    std::string hexPath;
    std::vector<uint8_t> image;
    uintmax_t fileSize = 0;
};

Sample& TheSample() {
    // Built on first use and destroyed at exit, so both benchmarks share one folder, which is
    // removed once.
    static Sample sample;
    return sample;
}

void BM_HexRead2MiB(benchmark::State& state) {
    Sample& sample = TheSample();
    std::vector<uint8_t> buffer(kImageSize);
    qk::CHexFile hex;
    for (auto _ : state) {
        // The base 0x08000000 is the address the file was written at, so its records land at
        // buffer offset 0.
        benchmark::DoNotOptimize(hex.ReadExtended(buffer.data(), sample.hexPath, 0x08000000));
    }
    // Only the last read is compared, after timing ends, so the check costs nothing per iteration.
    if (buffer != sample.image) state.SkipWithError("read back differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(sample.fileSize));
    state.counters["hex_bytes"] = static_cast<double>(sample.fileSize);
}
BENCHMARK(BM_HexRead2MiB)->Unit(benchmark::kMillisecond);

// Includes flushing the file to disk, as every save does.
void BM_HexWrite2MiB(benchmark::State& state) {
    Sample& sample = TheSample();
    const std::string out = sample.folder + "/written.hex";
    qk::CHexFile hex;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hex.WriteExtended(sample.image.data(), kImageSize, out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(sample.fileSize));
}
BENCHMARK(BM_HexWrite2MiB)->Unit(benchmark::kMillisecond);

}  // namespace
