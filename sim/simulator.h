#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_instrument.h"

namespace qk {

// A bench of simulated instruments on one simulated USB bus. Instruments are owned here and stay
// at the same address for the simulator's life; unplugging only takes them off the bus.
class CSimulator {
public:
    using HandlerInstaller = std::function<void(CSimInstrument&)>;

    CSimulator() = default;
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    // A new instrument on the bus with firmware "WR V2.1.0" / "EMUL V2.1.0" and boot loader
    // "WR_IAP V2.0" / "EMUL_IAP V2.0"; the installers registered so far give it its families.
    CSimInstrument& AddInstrument(InstrumentKind kind, const std::array<uint8_t, 12>& uid);
    // The default demo set: one WR and one EMUL.
    static std::shared_ptr<CSimulator> MakeDefault();
    // A bench of `perKind` WR and `perKind` EMUL instruments (at least one of each, at most
    // kMaxSimInstrumentsPerKind). The first of each kind is the default one; the others differ
    // in UID byte 10 (their number), so each has its own path, storage and socket chip.
    static std::shared_ptr<CSimulator> MakeBench(size_t perKind);

    // Family handlers for every instrument, present and future (a family calls this once).
    void AddHandlerInstaller(HandlerInstaller installer);

    std::vector<CSimInstrument*> Instruments();
    CSimInstrument* FindByPath(const std::string& path);
    void Unplug(CSimInstrument& instrument);
    void Plug(CSimInstrument& instrument);

    // Lock held around every access from transports and tests that run beside a worker.
    std::recursive_mutex& Mutex() { return mutex_; }

    // The whole bench in one file, written atomically.
    bool SaveState(const std::filesystem::path& file, std::string& message);
    // Restores a bench saved before; instruments are added or updated by UID. The file is
    // untrusted: one that does not fit the bench is refused with a message and changes nothing.
    bool LoadState(const std::filesystem::path& file, std::string& message);
    // The same for the bytes of a state file.
    bool LoadState(std::span<const uint8_t> state, std::string& message);

private:
    // A new instrument with the families of the installers registered so far.
    std::unique_ptr<CSimInstrument> MakeInstrument(InstrumentKind kind,
                                                   const std::array<uint8_t, 12>& uid) const;
    CSimInstrument* Find(uint8_t kind, const std::array<uint8_t, 12>& uid);
    // LoadState without the "simulator state:" lead of its message.
    bool LoadRecords(std::span<const uint8_t> state, std::string& message);

    std::recursive_mutex mutex_;
    std::vector<std::unique_ptr<CSimInstrument>> instruments_;
    std::vector<HandlerInstaller> installers_;
};

inline constexpr size_t kMaxSimInstrumentsPerKind = 64;

// How many instruments "--simulate" attaches and how fast they answer.
struct CSimBenchOptions {
    size_t perKind = 1;                   // WR and EMUL instruments each
    std::chrono::nanoseconds latency{0};  // per report, for every instrument
};

// The simulator behind "--simulate[=FILE]" / QK_SIMULATE: the bench of `bench.perKind`
// instruments of each kind with the given family handlers, restored from FILE when it exists
// (instruments it holds beyond the bench are added; save it back with SaveState when the program
// ends), every instrument answering after `bench.latency`. "1" or an empty value means no state
// file. Null with a message when FILE exists but cannot be read.
std::shared_ptr<CSimulator> MakeSimulatorFromOption(
    const std::string& value, const std::vector<CSimulator::HandlerInstaller>& installers,
    std::string& message, const CSimBenchOptions& bench = {});

}  // namespace qk
