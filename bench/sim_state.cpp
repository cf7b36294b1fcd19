// Saving and loading the simulator's state: a bench of 16 instruments of each kind after a gang
// run that wrote 64 KiB to each (the code in the instrument's project storage and in its FLASH
// chip). Goal: loading and saving together take a few milliseconds. The counter "file_bytes" is
// the size of the state file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/flash_sim_handler.h"
#include "sim/sim_families.h"
#include "sim/simulator.h"

namespace {

constexpr size_t kPerKind = 16;
constexpr size_t kWritten = 0x10000;

std::shared_ptr<qk::CSimulator> MakeBench() {
    auto simulator = qk::CSimulator::MakeBench(kPerKind);
    simulator->AddHandlerInstaller(qk::InstallFamilyHandlers);
    return simulator;
}

// Every instrument as a gang run of 64 KiB leaves it.
std::shared_ptr<qk::CSimulator> MakeProgrammedBench() {
    auto simulator = MakeBench();
    for (qk::CSimInstrument* instrument : simulator->Instruments()) {
        std::vector<uint8_t>& storage = instrument->Storage();
        std::vector<uint8_t>& code = qk::FlashSimHandler(*instrument)->Chip().code;
        for (size_t i = 0; i < kWritten; ++i) {
            const auto byte = static_cast<uint8_t>(i * 7 + 1 + i / 251);
            storage[0x1000 + i] = byte;
            code[i] = byte;
        }
    }
    return simulator;
}

struct Folder {
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-bench-state-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

void BM_SaveAndLoadState(benchmark::State& state) {
    const Folder folder;
    const std::string file = folder.path + "/bench.state";
    auto saved = MakeProgrammedBench();
    auto loaded = MakeBench();
    std::string message;
    for (auto _ : state) {
        if (!saved->SaveState(file, message) || !loaded->LoadState(file, message)) {
            state.SkipWithError(message.c_str());
            break;
        }
    }
    std::error_code error;
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file, error));
}
BENCHMARK(BM_SaveAndLoadState)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
