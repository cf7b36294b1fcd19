// Host cost of one report round trip (request out, reply in) through the packet layer, the
// device link and the simulated transport: with an instrument that answers at once, and with a
// 1 ms per-report latency model whose floor is the latency itself.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <chrono>

#include "burner/device_link.h"
#include "burner/usb_package.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"

namespace {

void RoundTrip(benchmark::State& state) {
    // The default 50 us timer slack would be measured as host cost on every simulated reply.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    auto simulator = std::make_shared<qk::CSimulator>();
    qk::CSimInstrument& wr = simulator->AddInstrument(qk::InstrumentKind::WR, {1, 2, 3});
    wr.SetLatency(std::chrono::microseconds(state.range(0)));
    qk::CDeviceLink link(std::make_shared<qk::SimTransport>(simulator));
    qk::CUsbPackage pack(link);
    if (!pack.Open(qk::kVendorWr, qk::kProductId, "", 1000)) {
        state.SkipWithError("the simulated instrument did not open");
        return;
    }
    for (auto _ : state) {
        if (!pack.OnLine()) {
            state.SkipWithError("OnLine failed");
            break;
        }
    }
    state.counters["floor_us"] = static_cast<double>(state.range(0));
}

// Storage reads: 62 bytes per round trip through the link format.
void StorageRead(benchmark::State& state) {
    auto simulator = std::make_shared<qk::CSimulator>();
    simulator->AddInstrument(qk::InstrumentKind::WR, {1, 2, 3});
    qk::CDeviceLink link(std::make_shared<qk::SimTransport>(simulator));
    if (!link.Open(qk::kVendorWr, qk::kProductId, "", 1000)) {
        state.SkipWithError("the simulated instrument did not open");
        return;
    }
    std::vector<uint8_t> buffer(4096);
    for (auto _ : state) {
        if (!link.ReadFlash(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 1000)) {
            state.SkipWithError("ReadFlash failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

}  // namespace

BENCHMARK(RoundTrip)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundTrip)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(StorageRead)->Unit(benchmark::kMicrosecond);
