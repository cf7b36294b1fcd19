// Download + program of a 4K-word OTP project on the simulated probe with a 1 ms per-report
// latency. The counters compare the time per run with (report round trips x 1 ms): "overhead"
// is the share of the run that is not instrument latency (goal: below 5 %).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "burner/device_link.h"
#include "formats/program_folder.h"
#include "otp/otp_burner.h"
#include "sim/otp_sim_handler.h"
#include "sim/recording_main_window.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"

namespace {

using namespace qk;

constexpr auto kLatency = std::chrono::milliseconds(1);

// Connects an OTP burner through the simulator to the last EMUL instrument the simulator lists. It
// loads the DEV description and fills every code word before any run starts.
struct Bench {
    Bench() {
        SetProgramFolder(qk::test::BinDir());
        simulator = CSimulator::MakeDefault();
        InstallOtpSimHandler(*simulator);
        for (CSimInstrument* i : simulator->Instruments()) {
            if (i->Kind() == InstrumentKind::EMUL) instrument = i;
        }
        BurnerContext context;
        context.link = std::make_shared<CDeviceLink>(std::make_shared<SimTransport>(simulator));
        context.window = &window;
        context.langId = 1033;
        context.deviceIndex = 0;
        // The wait callback does nothing, so only the instrument's 1 ms per report adds delay.
        context.wait = [](uint32_t) {};
        burner = std::make_unique<COtpBurner>(context);
        burner->chipName = "ZO201";  // 4K words
        burner->LoadDevice(std::string(qk::test::BinDir()) + "/DEV", true);
        // The configuration is reset after the description is loaded, so it starts from that
        // chip's defaults.
        burner->ResetConfig(true);
        burner->SetDevicePath(instrument->Path());
        burner->Connect();
        // The family code comes from the burner itself rather than a fixed constant.
        burner->SelectFamily(burner->ChoiceCode());
        for (size_t n = 0; n < burner->CodeWords(); ++n) {
            // The value is truncated to 16 bits. For example, n = 5041 gives 65540, which is
            // stored as 4.
            burner->SetWord(n, static_cast<uint16_t>(n * 13 + 7));
        }
    }

    std::shared_ptr<CSimulator> simulator;
    CSimInstrument* instrument = nullptr;
    RecordingMainWindow window;
    std::unique_ptr<COtpBurner> burner;
};

void BM_EmulDownloadProgramOtp4K(benchmark::State& state) {
    Bench bench;
    bench.instrument->SetLatency(kLatency);
    uint64_t reports = 0;
    double seconds = 0;
    for (auto _ : state) {
        // One-time cells: every run programs a fresh chip.
        OtpSimHandler(*bench.instrument)->NewChip();
        const uint64_t before = bench.instrument->ReportCount();
        const auto start = std::chrono::steady_clock::now();
        if (!bench.burner->AutoProgram()) state.SkipWithError("the automatic program failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reports += bench.instrument->ReportCount() - before;
    }
    // The same arithmetic as the flash benchmark: trips per run times 1 ms is the latency floor.
    // Overhead is the mean run time above it, as a percentage of it.
    const double runs = static_cast<double>(state.iterations());
    const double trips = static_cast<double>(reports) / runs;
    const double latencyOnly = trips * std::chrono::duration<double>(kLatency).count();
    state.counters["round_trips"] = trips;
    state.counters["latency_s"] = latencyOnly;
    state.counters["overhead_pct"] = 100.0 * (seconds / runs - latencyOnly) / latencyOnly;
}
// Exactly two runs, each on its own fresh chip.
BENCHMARK(BM_EmulDownloadProgramOtp4K)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
