// Serial ISP write + verify of 64 KiB against the simulated chip boot loader on a
// pseudo-terminal. Counters: the bytes on the line (both ways) per payload byte, and the
// boot-loader commands per 256-byte piece. The protocol's least is one command per piece and,
// per piece, 268 bytes on the line for 256 payload bytes (about 1.047): a write is 31 CE, y,
// address + XOR, y, N-1 + data + XOR, y; a read is 11 EE, y, address + XOR, y, N-1 + complement,
// y, data.

#include <benchmark/benchmark.h>

#include <vector>

#include "arm/arm_isp_usb_pack.h"
#include "sim/pty_boot_loader.h"

namespace {

using namespace qk;

constexpr uint32_t kSize = 64 * 1024;

void SerialIspWriteVerify64KiB(benchmark::State& state) {
    CSimPtyBootLoader chip(SimBootLoaderModel{.flashSize = 0x20000});
    if (!chip.Valid()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::vector<uint8_t> code(kSize);
    for (uint32_t i = 0; i < kSize; ++i) code[i] = static_cast<uint8_t>(i * 13 + 7);
    CArmIspUsbPack channel(chip.SlavePath(), kIspBaud);
    if (!channel.Open(nullptr) || !channel.Handshake() || !channel.EraseAll()) {
        state.SkipWithError("the boot loader did not answer");
        return;
    }
    const uint64_t sentBefore = channel.Port().BytesSent();
    const uint64_t receivedBefore = channel.Port().BytesReceived();
    const uint32_t commandsBefore = chip.Chip().CommandCount();
    for (auto _ : state) {
        if (channel.WriteMemory(kIspFlashBase, code.data(), kSize) != kSize ||
            !channel.VerifyMemory(code.data(), kSize)) {
            state.SkipWithError("write or verify failed");
            return;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    const double wire = static_cast<double>(channel.Port().BytesSent() - sentBefore +
                                            channel.Port().BytesReceived() - receivedBefore);
    std::lock_guard lock(chip.Mutex());
    const double pieces = runs * 2 * kSize / kIspPiece;
    state.counters["wire_bytes_per_payload_byte"] = wire / (runs * 2 * kSize);
    state.counters["commands_per_piece"] = (chip.Chip().CommandCount() - commandsBefore) / pieces;
    state.counters["payload_bytes"] = benchmark::Counter(runs * 2 * kSize,
                                                         benchmark::Counter::kIsRate);
}
BENCHMARK(SerialIspWriteVerify64KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
