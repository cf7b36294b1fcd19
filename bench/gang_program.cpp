// Wall time of `qkprog program` with the benchmark's 16 KiB FLASH firmware on simulated EMUL
// probes that take 1 ms per report (QK_SIM_LATENCY_MS=1): one instrument the usual way, and gang
// runs (--port all) on 1, 4, 16 and 24 instruments, each without and with a state file
// (--simulate=FILE, loaded and saved by every run). The goals, with a state file: 16 at once take
// at most 1.2 times one, 24 at most 1.3 times. Also `qkprog --simulate=FILE --sim-instruments 16
// list` (goal: under 0.3 s) and the size of its state file afterwards (counter "state_bytes";
// goal: under 1 MB). Run from the optimised build.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/hex_file.h"
#include "spawn_quiet.h"
#include "test_paths.h"

namespace {

// A 16 KiB firmware for the ZF101 and a private home, so the profile and the production record
// qkprog writes are ours.
struct Sample {
    Sample() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qk-bench-gang-XXXXXX").string();
        folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
        std::vector<uint8_t> image(0x4000);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
        qk::CHexFile hex;
        hex.WritePlain(image.data(), static_cast<uint32_t>(image.size()), folder + "/fw.hex");
        ::setenv("HOME", folder.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
        ::unsetenv("QK_RECORD");
        ::setenv("QK_SIM_LATENCY_MS", "1", 1);
        ::unsetenv("QK_SIMULATE");
        ::unsetenv("QK_SIM_INSTRUMENTS");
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

// The state file of runs with `count` instruments of each kind, kept between iterations as a
// production line keeps it.
std::string StateFile(const Sample& sample, int64_t count) {
    return sample.folder + "/bench-" + std::to_string(count) + ".state";
}

void Program(benchmark::State& state, bool gang, bool withState) {
    const Sample& sample = TheSample();
    const std::string count = std::to_string(state.range(0));
    const std::string simulate =
        withState ? "--simulate=" + StateFile(sample, state.range(0)) : "--simulate";
    std::vector<std::string> command{std::string(qk::test::BinDir()) + "/qkprog",
                                     "--lang",
                                     "en",
                                     simulate,
                                     "--sim-instruments",
                                     count,
                                     "--kind",
                                     "EMUL",
                                     "--chip",
                                     "ZF101"};
    if (gang) command.insert(command.end(), {"--port", "all"});
    command.insert(command.end(), {"program", "--file", sample.folder + "/fw.hex"});
    for (auto _ : state) {
        if (!qk::bench::SpawnQuiet(command)) {
            state.SkipWithError("programming failed");
            break;
        }
    }
}

void BM_ProgramOneInstrument(benchmark::State& state) { Program(state, false, false); }
void BM_ProgramOneInstrumentWithState(benchmark::State& state) { Program(state, false, true); }
void BM_ProgramGang(benchmark::State& state) { Program(state, true, false); }
void BM_ProgramGangWithState(benchmark::State& state) { Program(state, true, true); }
BENCHMARK(BM_ProgramOneInstrument)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramOneInstrumentWithState)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramGang)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ProgramGangWithState)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The listing of a bench of 16 instruments of each kind, its state file loaded and saved.
void BM_ListWithState(benchmark::State& state) {
    const Sample& sample = TheSample();
    const std::string file = sample.folder + "/list.state";
    const std::vector<std::string> command{std::string(qk::test::BinDir()) + "/qkprog",
                                           "--simulate=" + file, "--sim-instruments",
                                           std::to_string(state.range(0)), "list"};
    for (auto _ : state) {
        if (!qk::bench::SpawnQuiet(command)) {
            state.SkipWithError("listing failed");
            break;
        }
    }
    std::error_code error;
    state.counters["state_bytes"] = static_cast<double>(std::filesystem::file_size(file, error));
}
BENCHMARK(BM_ListWithState)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
