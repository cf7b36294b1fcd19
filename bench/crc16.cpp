#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "formats/crc16.h"

namespace {

// The checksum of a full 2 MiB code image, as every family computes it before a download.
void BM_Crc16Xmodem2MiB(benchmark::State& state) {
    std::vector<uint8_t> image(2u << 20);
    std::mt19937 rng(1);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    for (auto _ : state) {
        benchmark::DoNotOptimize(qk::Crc16Xmodem(image.data(), image.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_Crc16Xmodem2MiB);

}  // namespace
