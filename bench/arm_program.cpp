// ARM on the simulated EMUL with a 1 ms per-report latency: program 256 KiB (erase, code,
// options), then read it back. The counters compare the time per run with (report round trips x
// 1 ms): "overhead_pct" is the share that is not instrument latency (goal: below 5 %). A second
// group saves and loads a 2 MB project, with and without the window's memory display, and copies
// the same file, plainly and flushed to the disk as the save is, for the "within 3x of cp" goal.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "arm/arm_burner.h"
#include "burner/device_link.h"
#include "sim/arm_sim_handler.h"
#include "sim/recording_main_window.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"

namespace {

using namespace qk;

constexpr auto kLatency = std::chrono::milliseconds(1);
constexpr uint32_t kCode = 0x40000;

struct Bench {
    // Without a window the burner builds no display text: what is left is the project file work.
    explicit Bench(bool withWindow = true) {
        simulator = CSimulator::MakeDefault();
        InstallArmSimHandler(*simulator);
        for (CSimInstrument* i : simulator->Instruments()) {
            if (i->Kind() == InstrumentKind::EMUL) instrument = i;
        }
        BurnerContext context;
        context.link = std::make_shared<CDeviceLink>(std::make_shared<SimTransport>(simulator));
        context.window = withWindow ? &window : nullptr;
        context.langId = 1033;
        context.deviceIndex = 0;
        context.wait = [](uint32_t) {};
        burner = std::make_unique<CArmBurner>(context);
        burner->chipName = "QK32F103";  // 256 KiB of flash
        burner->LoadDevice(std::string(qk::test::BinDir()) + "/DEV", true);
        burner->SetDevicePath(instrument->Path());
        burner->Connect();
        burner->SelectFamily(kFamilyArm);
        burner->GoOnline();
        burner->ConfigureSupply();
        for (uint32_t i = 0; i < kCode; ++i) burner->codeImage[i] = static_cast<uint8_t>(i * 13 + 7);
        burner->SetCodeSize(kCode);
        window.SetControlText(ctl::kDisplayAddress, "0x08000000");
        window.SetControlText(ctl::kDisplaySize, "0x40000");
    }

    std::shared_ptr<CSimulator> simulator;
    CSimInstrument* instrument = nullptr;
    RecordingMainWindow window;
    std::unique_ptr<CArmBurner> burner;
};

void BM_EmulProgramThenRead256K(benchmark::State& state) {
    Bench bench;
    bench.instrument->SetLatency(kLatency);
    uint64_t reports = 0;
    double seconds = 0;
    for (auto _ : state) {
        const uint64_t before = bench.instrument->ReportCount();
        const auto start = std::chrono::steady_clock::now();
        if (!bench.burner->AutoProgram() || !bench.burner->Read(0, {}, 0)) {
            state.SkipWithError("program or read failed");
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reports += bench.instrument->ReportCount() - before;
    }
    const double runs = static_cast<double>(state.iterations());
    const double trips = static_cast<double>(reports) / runs;
    const double latencyOnly = trips * std::chrono::duration<double>(kLatency).count();
    state.counters["round_trips"] = trips;
    state.counters["latency_s"] = latencyOnly;
    state.counters["overhead_pct"] = 100.0 * (seconds / runs - latencyOnly) / latencyOnly;
}
BENCHMARK(BM_EmulProgramThenRead256K)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

std::filesystem::path ProjectPath(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

// As the desktop program does it: the load also rebuilds the memory display (256 KiB shown).
void BM_ArmProjectSaveLoad2M(benchmark::State& state) {
    Bench bench;
    bench.burner->configured = true;
    const std::string path = ProjectPath("qk-bench-arm.arx").string();
    for (auto _ : state) {
        if (!bench.burner->SaveProject(path) || !bench.burner->LoadProject(path)) {
            state.SkipWithError("save or load failed");
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ArmProjectSaveLoad2M)->Unit(benchmark::kMillisecond)->UseRealTime();

// The project file alone: checksums, scramble, durable write, read, checks and unscramble, and
// the description read again for the loaded chip, with no window to show anything in.
void BM_ArmProjectSaveLoad2MFileOnly(benchmark::State& state) {
    Bench bench(false);
    bench.burner->configured = true;
    const std::string path = ProjectPath("qk-bench-arm-file.arx").string();
    for (auto _ : state) {
        if (!bench.burner->SaveProject(path) || !bench.burner->LoadProject(path)) {
            state.SkipWithError("save or load failed");
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ArmProjectSaveLoad2MFileOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain copy of a project-sized file that the save/load is compared with.
void BM_CopyProjectSizedFile(benchmark::State& state) {
    Bench bench;
    const std::string path = ProjectPath("qk-bench-arm-src.arx").string();
    const std::string copy = ProjectPath("qk-bench-arm-copy.arx").string();
    bench.burner->SaveProject(path);
    for (auto _ : state) {
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(copy);
}
BENCHMARK(BM_CopyProjectSizedFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy made durable, as a project save is: the copy is flushed to the disk before the
// next one starts (cp followed by sync on the file).
void BM_CopyProjectSizedFileDurable(benchmark::State& state) {
    Bench bench;
    const std::string path = ProjectPath("qk-bench-arm-src.arx").string();
    const std::string copy = ProjectPath("qk-bench-arm-copy.arx").string();
    bench.burner->SaveProject(path);
    for (auto _ : state) {
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("the copy could not be flushed");
        if (fd >= 0) ::close(fd);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(copy);
}
BENCHMARK(BM_CopyProjectSizedFileDurable)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
