// Fault sweeps: the application core with the real burners on the simulated bench, and a fault of
// the simulator's plan moved over every report of an exchange. Each family's sweep test says what
// it runs and what the chip must hold; this header gives the bench, the points of a sweep and
// the count of the time the instruments would have kept the worker waiting.
//
//   SweepBench bench(InstrumentKind::EMUL, "ZF101");
//   ASSERT_TRUE(bench.Open(file));
//   bench.Baseline();                               // the state every point starts from
//   const uint64_t reports = bench.CountReports(op::kAutoProgram);
//   for (SimFaultKind kind : kSweepFaultKinds)
//       for (uint64_t n : SweepPoints(reports)) {
//           const SweepRun run = bench.RunWithFault(op::kAutoProgram, {kind, n, 0});
//           ... run.result is FAIL with a reason in run.log, or PASS and the chip holds the file
//       }
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/families.h"
#include "app/programmer_core.h"
#include "app/recording_app_window.h"
#include "burner/wait_bound.h"
#include "sim/sim_families.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"

namespace qk::test {

inline constexpr SimFaultKind kSweepFaultKinds[] = {SimFaultKind::Silent, SimFaultKind::Unplug,
                                                    SimFaultKind::Status, SimFaultKind::Corrupt};

inline const char* SweepKindName(SimFaultKind kind) {
    switch (kind) {
        case SimFaultKind::Silent:
            return "silent";
        case SimFaultKind::Unplug:
            return "unplug";
        case SimFaultKind::Status:
            return "status";
        case SimFaultKind::Corrupt:
            return "corrupt";
    }
    return "?";
}

// The reports a sweep faults: every one of a short exchange, else `most` points spread evenly
// over it, always with the first and the last.
inline std::vector<uint64_t> SweepPoints(uint64_t reports, uint64_t most = 50) {
    std::vector<uint64_t> points;
    if (reports <= most) {
        for (uint64_t n = 1; n <= reports; ++n) points.push_back(n);
        return points;
    }
    for (uint64_t i = 0; i < most; ++i) points.push_back(1 + i * (reports - 1) / (most - 1));
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// A real instrument keeps a read waiting until its time-out when no answer comes, and a write
// until its time-out when the instrument takes nothing. The simulator fails both at once; this
// transport adds up what they would have cost.
class WaitCountingTransport : public IHidTransport {
public:
    explicit WaitCountingTransport(std::shared_ptr<IHidTransport> inner)
        : inner_(std::move(inner)) {}
    std::vector<std::string> Enumerate(uint16_t vendorId, uint16_t productId) override {
        return inner_->Enumerate(vendorId, productId);
    }
    bool Open(const std::string& path) override { return inner_->Open(path); }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool Write(const HidOutReport& report, uint32_t timeoutMs) override {
        const bool ok = inner_->Write(report, timeoutMs);
        if (!ok) waitedMs += timeoutMs;
        return ok;
    }
    bool Read(HidReport& report, uint32_t timeoutMs) override {
        const bool ok = inner_->Read(report, timeoutMs);
        if (!ok) waitedMs += timeoutMs;
        return ok;
    }

    std::atomic<uint64_t> waitedMs{0};

private:
    std::shared_ptr<IHidTransport> inner_;
};

// What one operation ended with.
struct SweepRun {
    ResultKind result = ResultKind::Wait;
    std::string log;
    uint64_t waitedMs = 0;  // the burner's waits and the transport's time-outs
    uint64_t reports = 0;   // reports the instrument received
};

// The core of the desktop program over the shipped program folder (descriptions, settings) and
// a simulated WR and EMUL with every family, in English, the waits counted instead of slept.
class SweepBench {
public:
    SweepBench(InstrumentKind kind, const std::string& chip) {
        static const bool registered = [] {
            RegisterBuiltInFamilies();
            return true;
        }();
        (void)registered;
        simulator_ = CSimulator::MakeDefault();
        simulator_->AddHandlerInstaller(InstallFamilyHandlers);
        for (CSimInstrument* instrument : simulator_->Instruments()) {
            if (instrument->Kind() == kind) instrument_ = instrument;
        }
        folder_ = std::filesystem::temp_directory_path() /
                  ("qk-sweep-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial()));
        std::filesystem::create_directories(folder_);
        transport_ =
            std::make_shared<WaitCountingTransport>(std::make_shared<SimTransport>(simulator_));
        CCoreOptions options;
        options.programFolder = BinDir();
        options.transport = transport_;
        options.profileFile = folder_ / "profile.ini";
        options.langId = 1033;
        options.wait = [this](uint32_t ms) { waitedMs_ += ms; };
        core_ = std::make_unique<CProgrammerCore>(std::move(options), window_);
        core_->Start();
        core_->SelectDeviceKind(kind == InstrumentKind::WR ? 1 : 0);
        ok_ = core_->SelectChip(chip) || core_->chipModel() == chip;
    }
    ~SweepBench() {
        core_->WaitForOperation();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    SweepBench(const SweepBench&) = delete;
    SweepBench& operator=(const SweepBench&) = delete;

    // The chip was selected (its description is shipped).
    bool Ready() const { return ok_ && core_->burner() != nullptr; }
    CProgrammerCore& Core() { return *core_; }
    CSimulator& Simulator() { return *simulator_; }
    CSimInstrument& Instrument() { return *instrument_; }
    RecordingAppWindow& Window() { return window_; }
    const std::filesystem::path& Folder() const { return folder_; }

    // Opens a code file or a project as the Open button does.
    bool Open(const std::filesystem::path& file) { return core_->OpenFile(file.string()); }

    // Keeps the instrument's whole state (storage, counters, the chip in its socket) as every
    // point of a sweep starts from it.
    void Baseline() {
        std::lock_guard lock(simulator_->Mutex());
        baseline_ = instrument_->SaveState();
    }
    // Back to the baseline: plugged in again, the stored state and the chip as they were.
    void Restore() {
        std::lock_guard lock(simulator_->Mutex());
        simulator_->SetFaultPlan({});
        if (!instrument_->Plugged()) simulator_->Plug(*instrument_);
        std::string message;
        ASSERT_TRUE(instrument_->LoadState(baseline_, message)) << message;
    }

    // Runs one operation (the Program button is op::kAutoProgram, Download op::kDownload) to its
    // end.
    SweepRun Run(uint8_t code) { return Run(Starter(code)); }

    // Runs what `start` starts on the core (StartFirmwareUpdate, ...) to its end.
    SweepRun Run(const std::function<bool(CProgrammerCore&)>& start) {
        size_t logged = 0;
        size_t shown = 0;
        {
            std::lock_guard lock(window_.rec.mutex);
            logged = window_.rec.logCalls.size();
            shown = window_.rec.results.size();
        }
        waitedMs_ = 0;
        transport_->waitedMs = 0;
        uint64_t before = 0;
        {
            std::lock_guard lock(simulator_->Mutex());
            before = instrument_->ReportCount();
        }
        const bool started = start(*core_);
        core_->WaitForOperation();
        SweepRun run;
        {
            std::lock_guard lock(window_.rec.mutex);
            const auto& results = window_.rec.results;
            if (started && results.size() > shown) run.result = results.back();
            for (size_t i = logged; i < window_.rec.logCalls.size(); ++i)
                run.log += window_.rec.logCalls[i] + "\n";
        }
        run.waitedMs = waitedMs_ + transport_->waitedMs;
        std::lock_guard lock(simulator_->Mutex());
        run.reports = instrument_->ReportCount() - before;
        return run;
    }

    // The reports one clean run of the operation takes, from the baseline; the state is restored
    // afterwards.
    uint64_t CountReports(uint8_t code) { return CountReports(Starter(code)); }
    uint64_t CountReports(const std::function<bool(CProgrammerCore&)>& start) {
        Restore();
        const SweepRun run = Run(start);
        EXPECT_EQ(run.result, ResultKind::Pass) << run.log;
        Restore();
        return run.reports;
    }

    // One run from the baseline with one fault of the plan.
    SweepRun RunWithFault(uint8_t code, const SimFault& fault) {
        return RunWithFault(Starter(code), fault);
    }
    SweepRun RunWithFault(const std::function<bool(CProgrammerCore&)>& start,
                          const SimFault& fault) {
        Restore();
        simulator_->SetFaultPlan({fault});
        SweepRun run = Run(start);
        simulator_->SetFaultPlan({});
        return run;
    }

private:
    static std::function<bool(CProgrammerCore&)> Starter(uint8_t code) {
        return [code](CProgrammerCore& core) {
            return code == op::kDownload ? core.StartDownload() : core.StartOperation(code);
        };
    }

    static int& Serial() {
        static int serial = 0;
        return serial;
    }

    std::shared_ptr<CSimulator> simulator_;
    CSimInstrument* instrument_ = nullptr;
    std::shared_ptr<WaitCountingTransport> transport_;
    RecordingAppWindow window_;
    std::unique_ptr<CProgrammerCore> core_;
    std::filesystem::path folder_;
    std::vector<uint8_t> baseline_;
    std::atomic<uint64_t> waitedMs_{0};
    bool ok_ = false;
};

// The longest time, counted through the burner's waits and the transports' time-outs, that an
// operation may keep the worker when the instrument stops answering: a few whole waits (one
// command's attempts, a poll, the write-back of a kept option page), each bounded on its own.
inline constexpr uint64_t kSweepWaitBoundMs = 5 * uint64_t{kWholeWaitMs};

// The sweep's verdict on one faulted run: FAIL with a reason in the log, within the wait bound.
// A PASS is judged by the caller against the chip.
inline void ExpectFailedWithReason(const SweepRun& run, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(run.result, ResultKind::Fail) << run.log;
    EXPECT_LE(run.waitedMs, kSweepWaitBoundMs);
    const bool reason =
        run.log.find("ail") != std::string::npos || run.log.find("rror") != std::string::npos;
    EXPECT_TRUE(reason) << run.log;
}

}  // namespace qk::test
