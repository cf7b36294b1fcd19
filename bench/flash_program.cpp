// Program + verify of a 64 KiB image on the simulated instruments with a 1 ms per-report latency.
// The counters compare the time per run with (report round trips x 1 ms): "overhead" is the
// share of the run that is not instrument latency (goal: below 5 %).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "burner/device_link.h"
#include "flash/flash_burner.h"
#include "formats/description_cipher.h"
#include "formats/program_folder.h"
#include "sim/flash_sim_handler.h"
#include "sim/recording_main_window.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"

namespace {

using namespace qk;

// Each simulated report is delayed by this much. Report also multiplies the round trips by it to
// get the latency-only time, so changing it moves both the cost and the baseline.
constexpr auto kLatency = std::chrono::milliseconds(1);

// Connects one flash burner through the simulator to the last instrument of the requested kind
// that the simulator lists. It then gives the burner a 64 KiB image marked for program and verify.
struct Bench {
    explicit Bench(InstrumentKind kind) {
        SetProgramFolder(qk::test::BinDir());
        std::string error;
        // The description key is loaded from the DEV file before the burner exists, so the chip
        // below can be described.
        LoadDescriptionKey(std::string(qk::test::BinDir()) + "/DEV", "", error);
        simulator = CSimulator::MakeDefault();
        InstallFlashSimHandler(*simulator);
        for (CSimInstrument* i : simulator->Instruments()) {
            if (i->Kind() == kind) instrument = i;
        }
        BurnerContext context;
        context.link = std::make_shared<CDeviceLink>(std::make_shared<SimTransport>(simulator));
        context.window = &window;
        context.langId = 1033;
        // A WR instrument is addressed as device 1 and an EMUL instrument as device 0.
        context.deviceIndex = kind == InstrumentKind::WR ? 1 : 0;
        // The wait callback returns at once, so the burner's own pauses add no time; only the
        // simulated latency is measured.
        context.wait = [](uint32_t) {};
        burner = std::make_unique<CFlashBurner>(context);
        burner->chipName = "ZT203";  // 64 KiB of CODE
        burner->ResetConfig(true);
        burner->SetDevicePath(instrument->Path());
        burner->Connect();
        burner->SelectFamily(kFamilyFlash);
        for (uint32_t i = 0; i < 0x10000; ++i) {
            // OR-ing in 1 makes every byte odd, so none is zero. For example, i = 0 gives 7 and i
            // = 1 gives 13 + 7 = 20, which becomes 21.
            burner->codeImage[i] = static_cast<uint8_t>((i * 13 + 7) | 1);
        }
        // The program map is rebuilt after the image is filled and before the display is
        // refreshed, so both reflect the new code.
        burner->RebuildProgramMap();
        burner->RefreshDisplay();
        burner->programInfo.SetU8(pinfo::kModeFlags, pinfo::kStepProgram | pinfo::kStepVerify);
    }

    std::shared_ptr<CSimulator> simulator;
    CSimInstrument* instrument = nullptr;
    RecordingMainWindow window;
    std::unique_ptr<CFlashBurner> burner;
};

// Averages the round trips per run and turns them into seconds of pure latency. Overhead is the
// mean run time above that, as a share of it. For example, 3000 trips give 3 s, and a 3.09 s mean
// run gives 3 %.
void Report(benchmark::State& state, uint64_t reports, double seconds) {
    const double runs = static_cast<double>(state.iterations());
    const double trips = static_cast<double>(reports) / runs;
    const double latencyOnly = trips * std::chrono::duration<double>(kLatency).count();
    state.counters["round_trips"] = trips;
    state.counters["latency_s"] = latencyOnly;
    state.counters["overhead_pct"] = 100.0 * (seconds / runs - latencyOnly) / latencyOnly;
}

template <typename Run>
void Measure(benchmark::State& state, Bench& bench, Run run) {
    bench.instrument->SetLatency(kLatency);
    uint64_t reports = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Reports are counted by difference around the run, so reports made during setup are
        // excluded.
        const uint64_t before = bench.instrument->ReportCount();
        const auto start = std::chrono::steady_clock::now();
        // On failure the burner's error text names the benchmark's skip reason.
        if (!run()) state.SkipWithError(bench.burner->errorText.c_str());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reports += bench.instrument->ReportCount() - before;
    }
    Report(state, reports, seconds);
}

void BM_EmulProgramVerify64K(benchmark::State& state) {
    Bench bench(InstrumentKind::EMUL);
    Measure(state, bench, [&] { return bench.burner->AutoProgram(); });
}
BENCHMARK(BM_EmulProgramVerify64K)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_WrDownload64K(benchmark::State& state) {
    Bench bench(InstrumentKind::WR);
    Measure(state, bench, [&] { return bench.burner->Download(); });
}
BENCHMARK(BM_WrDownload64K)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_WrProgramVerify64K(benchmark::State& state) {
    Bench bench(InstrumentKind::WR);
    // Run once before timing, so its reports and time stay outside the measured runs.
    bench.burner->CheckStoredProject();
    Measure(state, bench, [&] { return bench.burner->AutoProgram(); });
}
BENCHMARK(BM_WrProgramVerify64K)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
