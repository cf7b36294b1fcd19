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

#include "sim/sim_fault_plan.h"
#include "sim/sim_instrument.h"
#include "sim/sim_trace.h"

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

    // A fault plan for every instrument, present and future (sim_fault_plan.h); the report
    // counts start again. An empty plan ends the faults.
    void SetFaultPlan(const SimFaultPlan& plan);
    // Every instrument, present and future, writes its reports to `trace` (null: none).
    void SetTrace(std::shared_ptr<CSimTrace> trace);
    // The instrument's number in the list of its kind (from 1), as the fault plan and the trace
    // name it; 0 for an instrument of another bench.
    size_t ListNumber(const CSimInstrument& instrument);

    // Lock held around every access from transports and tests that run beside a worker.
    std::recursive_mutex& Mutex() { return mutex_; }

    // The whole bench in one file, written atomically: each instrument's record without its
    // blank pages, packed with zstd where that makes the file smaller.
    bool SaveState(const std::filesystem::path& file, std::string& message);
    // The bytes of that file; `pack` false leaves the records unpacked.
    std::vector<uint8_t> SaveStateBytes(bool pack = true);
    // Restores a bench saved before (also a file of the earlier layout, every area whole);
    // instruments are added or updated by UID. The file is untrusted: one that does not fit the
    // bench is refused with a message and changes nothing.
    bool LoadState(const std::filesystem::path& file, std::string& message);
    // The same for the bytes of a state file.
    bool LoadState(std::span<const uint8_t> state, std::string& message);

private:
    // Gives a new instrument its part of the plan and the trace.
    void Attach(CSimInstrument& instrument);
    void AttachTrace(CSimInstrument& instrument);
    // A new instrument with the families of the installers registered so far.
    std::unique_ptr<CSimInstrument> MakeInstrument(InstrumentKind kind,
                                                   const std::array<uint8_t, 12>& uid) const;
    CSimInstrument* Find(uint8_t kind, const std::array<uint8_t, 12>& uid);
    // LoadState without the "simulator state:" lead of its message.
    bool LoadRecords(std::span<const uint8_t> state, std::string& message);
    // The count and the instrument records of a file in the layout `format`, unpacked.
    bool TakeRecords(std::span<const uint8_t> records, StateFormat format, std::string& message);

    std::recursive_mutex mutex_;
    std::vector<std::unique_ptr<CSimInstrument>> instruments_;
    std::vector<HandlerInstaller> installers_;
    SimFaultPlan faultPlan_;
    std::shared_ptr<CSimTrace> trace_;
};

inline constexpr size_t kMaxSimInstrumentsPerKind = 64;

// How many instruments "--simulate" attaches, how fast they answer and the faults from outside.
struct CSimBenchOptions {
    size_t perKind = 1;                   // WR and EMUL instruments each
    std::chrono::nanoseconds latency{0};  // per report, for every instrument
    SimFaultPlan faults;                  // QK_SIM_FAULT
    std::shared_ptr<CSimTrace> trace;     // QK_SIM_TRACE
};

// QK_SIM_FAULT and QK_SIM_TRACE, as both programs take them, into `bench`. False with a message
// that names the variable and the bad value.
bool SimFaultsFromEnvironment(CSimBenchOptions& bench, std::string& message);

// The simulator behind "--simulate[=FILE]" / QK_SIMULATE: the bench of `bench.perKind`
// instruments of each kind with the given family handlers, restored from FILE when it exists
// (instruments it holds beyond the bench are added; save it back with SaveState when the program
// ends), every instrument answering after `bench.latency`. "1" or an empty value means no state
// file; the bench's fault plan and trace are set on every instrument. Null with a message when
// FILE exists but cannot be read.
std::shared_ptr<CSimulator> MakeSimulatorFromOption(
    const std::string& value, const std::vector<CSimulator::HandlerInstaller>& installers,
    std::string& message, const CSimBenchOptions& bench = {});

}  // namespace qk
