// Fault sweeps over the RISC-V operations: each fault kind at every report (or 50 points spread
// over the exchange) of the Program button, Erase, Verify, Read and Download through the probe,
// and of the download through the programmer; with the chip on a serial line, each kind at the
// first of each unit the chip answers in the Program button and Read, and a download there,
// which has no storage to go to, fails before it sends anything. A faulted run fails with a
// reason, or passes with the chip - read straight from the simulated chip - holding what the
// test computed from the code file (a BIN file goes to the start of FLASH, 0x10000000); the
// project stored in the instrument and the chip's OTP are never lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fault_sweep.h"
#include "sim/rsicv_pty_chip.h"
#include "sim/rsicv_sim_handler.h"
#include "sim/sim_trace.h"

namespace qk::test {
namespace {

// QKV105: code in FLASH at 0x10000000, erased in one block of 64 KB.
constexpr const char* kChip = "QKV105";
constexpr uint32_t kEraseBlock = 0x10000;
// The probe's storage: the chip record's first piece marks a stored project; the code from
// 0x30000.
constexpr size_t kRecordHead = 32;
constexpr size_t kStoredCode = 0x30000;
constexpr size_t kStoredPiece = 32;
// A few KiB of code, so the exchanges are short.
constexpr size_t kCodeBytes = 3000;
constexpr uint8_t kSeedOld = 0x11;
constexpr uint8_t kSeedNew = 0xA7;

std::vector<uint8_t> CodeOf(uint8_t seed) {
    std::vector<uint8_t> code(kCodeBytes);
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 29 + seed);
    return code;
}

std::filesystem::path WriteCodeFile(const std::filesystem::path& folder, uint8_t seed) {
    const std::filesystem::path file = folder / ("code-" + std::to_string(seed) + ".bin");
    const std::vector<uint8_t> code = CodeOf(seed);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(code.data()),
               static_cast<std::streamsize>(code.size()));
    return file;
}

// The chip as it is after `code` was programmed from the start of FLASH (the rest erased).
std::vector<uint8_t> FlashHolding(const std::vector<uint8_t>& code, size_t flashSize) {
    std::vector<uint8_t> flash(flashSize, 0xFF);
    std::copy(code.begin(), code.end(), flash.begin());
    return flash;
}

bool Equal(const std::vector<uint8_t>& a, size_t from, size_t to, const std::vector<uint8_t>& b) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from),
                      a.begin() + static_cast<std::ptrdiff_t>(to),
                      b.begin() + static_cast<std::ptrdiff_t>(from));
}

bool AllErased(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(to),
                       [](uint8_t b) { return b == 0xFF; });
}

// What a run left: the chip's FLASH and OTP, the instrument's storage, the core's read buffer.
struct Left {
    std::vector<uint8_t> flash;
    std::vector<uint8_t> otp;
    std::vector<uint8_t> storage;
    std::vector<uint8_t> read;
};

// The RISC-V side of a sweep bench: the chip behind the probe, straight from the simulator.
struct ProbeSide {
    SweepBench& bench;

    CSimRsicvChip& Chip() { return RsicvSimHandler(bench.Instrument())->Chip(); }
    Left Now() {
        std::lock_guard lock(bench.Simulator().Mutex());
        Left left{Chip().Flash(), Chip().Otp(), bench.Instrument().Storage(), {}};
        left.read.assign(bench.Core().readBuffer().begin(),
                         bench.Core().readBuffer().begin() + kCodeBytes);
        return left;
    }
    // Runs an operation from the baseline to its end (a clean run when it must pass).
    Left CleanRun(uint8_t code) {
        bench.Restore();
        const SweepRun run = bench.Run(code);
        EXPECT_EQ(run.result, ResultKind::Pass) << run.log;
        return Now();
    }
};

// One operation of a sweep: what a PASS must have left on the chip (given the baseline).
struct Operation {
    const char* name;
    uint8_t code;
    std::function<void(const Left& baseline, const Left& after)> passed;
};

// The verdict on one faulted run of `op`.
void Judge(const Operation& op, const SweepRun& run, const Left& baseline, const Left& after,
           const std::string& where) {
    SCOPED_TRACE(where);
    if (run.result == ResultKind::Pass) {
        EXPECT_LE(run.waitedMs, kSweepWaitBoundMs);
        op.passed(baseline, after);
    } else {
        ExpectFailedWithReason(run, where);
    }
    // The chip's OTP (identity, boot loader, rolling code) is not touched by these operations.
    EXPECT_TRUE(after.otp == baseline.otp) << "the chip's OTP changed";
}

std::string Where(const char* op, SimFaultKind kind, uint64_t n, uint64_t reports) {
    return std::string(op) + ", " + SweepKindName(kind) + " at report " + std::to_string(n) +
           " of " + std::to_string(reports);
}

// The Program button: a PASS leaves the file, and nothing else, in the first erase block and the
// rest of FLASH as it was.
Operation ProgramButton(const char* name, std::vector<uint8_t> code) {
    return {name, op::kAutoProgram, [code](const Left& baseline, const Left& after) {
                const std::vector<uint8_t> expected = FlashHolding(code, after.flash.size());
                EXPECT_TRUE(Equal(after.flash, 0, kEraseBlock, expected))
                    << "PASS without the file";
                EXPECT_TRUE(Equal(after.flash, kEraseBlock, after.flash.size(), baseline.flash));
            }};
}

// Read of a chip that holds `code` from the start of FLASH, as many bytes as `code` has: a PASS
// brings back the chip's bytes, which are the code.
Operation ReadOperation(const char* name, std::vector<uint8_t> code) {
    return {name, op::kRead, [code](const Left&, const Left& after) {
                EXPECT_TRUE(Equal(after.read, 0, code.size(), after.flash))
                    << "PASS with bytes the chip does not hold";
                EXPECT_TRUE(std::equal(code.begin(), code.end(), after.read.begin()));
            }};
}

// The probe and its relay to the chip: the chip holds an old program, the storage an old
// project, and the new code file is open.
class RsicvProbeSweep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench_.Ready());
        ASSERT_TRUE(bench_.Open(WriteCodeFile(bench_.Folder(), kSeedOld)));
        ASSERT_EQ(bench_.Run(op::kAutoProgram).result, ResultKind::Pass);
        ASSERT_EQ(bench_.Run(op::kDownload).result, ResultKind::Pass);
        ASSERT_TRUE(bench_.Open(WriteCodeFile(bench_.Folder(), kSeedNew)));
        bench_.Window().SetControlText(ctl::kDisplayAddress, "0x10000000");
        bench_.Window().SetControlText(ctl::kDisplaySize, "0xbb8");  // kCodeBytes
        bench_.Baseline();
    }

    // Every kind at every point of `op`, from the baseline.
    void Sweep(const Operation& op) {
        const Left baseline = side_.Now();
        const uint64_t reports = bench_.CountReports(op.code);
        ASSERT_GT(reports, 0u);
        for (SimFaultKind kind : kSweepFaultKinds) {
            for (uint64_t n : SweepPoints(reports)) {
                const SweepRun run = bench_.RunWithFault(op.code, {kind, n, 0});
                const Left after = side_.Now();
                const std::string where = Where(op.name, kind, n, reports);
                Judge(op, run, baseline, after, where);
                // The project stored before stays whole: no operation but a download writes there.
                EXPECT_TRUE(after.storage == baseline.storage)
                    << "the stored project changed, " << where;
            }
        }
    }

    SweepBench bench_{InstrumentKind::EMUL, kChip};
    ProbeSide side_{bench_};
    const std::vector<uint8_t> code_ = CodeOf(kSeedNew);
};

TEST_F(RsicvProbeSweep, ProgramButtonErasesProgramsAndVerifiesTheFileOrFails) {
    Sweep(ProgramButton("program", code_));
}

TEST_F(RsicvProbeSweep, EraseClearsTheEraseBlockOrFails) {
    Sweep({"erase", op::kErase, [](const Left& baseline, const Left& after) {
               EXPECT_TRUE(AllErased(after.flash, 0, kEraseBlock)) << "PASS without the erase";
               EXPECT_TRUE(Equal(after.flash, kEraseBlock, after.flash.size(), baseline.flash));
           }});
}

TEST_F(RsicvProbeSweep, VerifyAndReadOfAChipHoldingTheFile) {
    side_.CleanRun(op::kAutoProgram);
    bench_.Baseline();
    const Operation verify{"verify", op::kVerify, [this](const Left& baseline, const Left& after) {
                               EXPECT_TRUE(after.flash == baseline.flash);
                               EXPECT_TRUE(Equal(after.flash, 0, kCodeBytes, code_));
                           }};
    Sweep(verify);
    Sweep(ReadOperation("read", code_));
}

TEST_F(RsicvProbeSweep, VerifyOfAChipThatDiffersInItsLastByteNeverPasses) {
    side_.CleanRun(op::kAutoProgram);
    {
        std::lock_guard lock(bench_.Simulator().Mutex());
        side_.Chip().Flash()[kCodeBytes - 1] ^= 0x01;
    }
    bench_.Baseline();
    bench_.Restore();
    const SweepRun clean = bench_.Run(op::kVerify);
    ASSERT_EQ(clean.result, ResultKind::Fail) << clean.log;
    for (SimFaultKind kind : kSweepFaultKinds) {
        for (uint64_t n : SweepPoints(clean.reports)) {
            ExpectFailedWithReason(bench_.RunWithFault(op::kVerify, {kind, n, 0}),
                                   Where("verify of a differing chip", kind, n, clean.reports));
        }
    }
}

// Download of the new project over the old one: afterwards the storage holds the old project
// untouched, the new one whole, or none at all; a PASS only with the new one whole.
void SweepDownload(SweepBench& bench, const std::vector<uint8_t>& code) {
    ProbeSide side{bench};
    const Left held = side.Now();
    const Left whole = side.CleanRun(op::kDownload);
    // The new project's code as the test computes it from the file, padded to whole pieces.
    std::vector<uint8_t> stored(code);
    stored.resize((code.size() + kStoredPiece - 1) / kStoredPiece * kStoredPiece, 0xFF);
    ASSERT_TRUE(std::equal(stored.begin(), stored.end(), whole.storage.begin() + kStoredCode));
    ASSERT_FALSE(held.storage == whole.storage);

    const Operation download{"download", op::kDownload, [&](const Left&, const Left& after) {
                                 EXPECT_TRUE(after.storage == whole.storage)
                                     << "PASS without the project whole in storage";
                             }};
    const uint64_t reports = bench.CountReports(op::kDownload);
    for (SimFaultKind kind : kSweepFaultKinds) {
        for (uint64_t n : SweepPoints(reports)) {
            const SweepRun run = bench.RunWithFault(op::kDownload, {kind, n, 0});
            const Left after = side.Now();
            const std::string where = Where(download.name, kind, n, reports);
            Judge(download, run, held, after, where);
            SCOPED_TRACE(where);
            const bool none = AllErased(after.storage, 0, kRecordHead);
            EXPECT_TRUE(after.storage == held.storage || after.storage == whole.storage || none)
                << "a project made of parts of two";
            EXPECT_TRUE(after.flash == held.flash) << "a download changed the chip";
        }
    }
}

TEST_F(RsicvProbeSweep, DownloadLeavesTheOldProjectTheNewOneOrNone) {
    SweepDownload(bench_, code_);
}

TEST(RsicvProgrammerSweep, DownloadLeavesTheOldProjectTheNewOneOrNone) {
    SweepBench bench(InstrumentKind::WR, kChip);
    ASSERT_TRUE(bench.Ready());
    ASSERT_TRUE(bench.Open(WriteCodeFile(bench.Folder(), kSeedOld)));
    ASSERT_EQ(bench.Run(op::kDownload).result, ResultKind::Pass);
    ASSERT_TRUE(bench.Open(WriteCodeFile(bench.Folder(), kSeedNew)));
    bench.Baseline();
    SweepDownload(bench, CodeOf(kSeedNew));
}

// The reports of a traced exchange (one line per unit the peer received, each answer on the
// line after it) that the peer answered and whose bytes it had not received before. The first of
// a connect attempt's repeats stands for the rest; a packet the chip does not answer is left
// out, as a fault there shows the host nothing a fault at the next unit would not.
std::vector<uint64_t> FirstOfEachAnsweredUnit(const std::filesystem::path& trace) {
    std::vector<uint64_t> points;
    std::set<std::string> seen;
    std::ifstream in(trace);
    uint64_t n = 0;
    std::string received;
    for (std::string line; std::getline(in, line);) {
        if (const size_t at = line.find(" > "); at != std::string::npos) {
            ++n;
            received = line.substr(at);
        } else if (!received.empty() && line.find(" < ") != std::string::npos) {
            if (seen.insert(received).second) points.push_back(n);
            received.clear();
        }
    }
    return points;
}

// The chip on a serial line (the probe's virtual serial port, or an adapter on the chip's UART),
// chosen as the core's port. It starts afresh for every run, from the same FLASH: an unplug
// fault hangs its line up for good.
class SerialChipRuns {
public:
    SerialChipRuns(SweepBench& bench, std::vector<uint8_t> flash)
        : bench_(bench), flash_(std::move(flash)) {}

    // One run of operation `code` with `plan`; `left` receives what the chip and the core hold
    // afterwards, the run's reports are the frames and packets the chip received.
    SweepRun Run(uint8_t code, const SimFaultPlan& plan, Left& left,
                 std::shared_ptr<CSimTrace> trace = nullptr) {
        CSimRsicvPtyChip chip;
        EXPECT_TRUE(chip.Valid());
        {
            std::lock_guard lock(chip.Mutex());
            chip.Chip().Flash() = flash_;
        }
        chip.SetFaultPlan(plan);
        if (trace) chip.SetTrace(std::move(trace));
        CPort& ports = bench_.Core().instruments();
        ports.Refresh();
        ports.Append({{chip.SlavePath(), chip.SlavePath()}});
        bench_.Core().SelectPort(static_cast<int>(ports.Entries().size() - 1));
        SweepRun run = bench_.Run(code);
        run.reports = chip.ProcessReports();
        std::lock_guard lock(chip.Mutex());
        left.flash = chip.Chip().Flash();
        left.otp = chip.Chip().Otp();
        left.read.assign(bench_.Core().readBuffer().begin(),
                         bench_.Core().readBuffer().begin() + kCodeBytes);
        return run;
    }

    // Each kind at the points of a clean run of `op`. The serial line's time-outs pass in real
    // time, and a chip that falls silent costs every attempt of a connect (up to 80 of them): so
    // rather than 50 points spread mostly over repeated connect attempts, the points are the
    // first of each unit the chip answers, which takes in every data frame.
    void Sweep(const Operation& op) {
        const std::filesystem::path tracePath = bench_.Folder() / ("trace-" + std::string(op.name));
        std::string message;
        std::shared_ptr<CSimTrace> trace = CSimTrace::Open(tracePath, message);
        ASSERT_TRUE(trace) << message;
        Left baseline;
        const SweepRun clean = Run(op.code, {}, baseline, std::move(trace));
        ASSERT_EQ(clean.result, ResultKind::Pass) << clean.log;
        baseline.flash = flash_;
        const std::vector<uint64_t> points = FirstOfEachAnsweredUnit(tracePath);
        ASSERT_FALSE(points.empty());
        for (SimFaultKind kind : kSweepFaultKinds) {
            for (uint64_t n : points) {
                Left after;
                const SweepRun run = Run(op.code, {{kind, n, 0}}, after);
                Judge(op, run, baseline, after, Where(op.name, kind, n, clean.reports));
            }
        }
    }

private:
    SweepBench& bench_;
    std::vector<uint8_t> flash_;
};

constexpr size_t kChipFlash = 0x20000;

// The chip on a serial line, with the new code file open.
class RsicvSerialSweep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench_.Ready());
        ASSERT_TRUE(bench_.Open(WriteCodeFile(bench_.Folder(), kSeedNew)));
    }

    SweepBench bench_{InstrumentKind::EMUL, kChip};
    const std::vector<uint8_t> code_ = CodeOf(kSeedNew);
};

TEST_F(RsicvSerialSweep, ProgramButtonErasesProgramsAndVerifiesTheFileOrFails) {
    SerialChipRuns holdingOld(bench_, FlashHolding(CodeOf(kSeedOld), kChipFlash));
    holdingOld.Sweep(ProgramButton("serial program", code_));
}

TEST_F(RsicvSerialSweep, ReadOfAChipHoldingTheFile) {
    // One block: each faulted read waits out its attempts in real time.
    bench_.Window().SetControlText(ctl::kDisplayAddress, "0x10000000");
    bench_.Window().SetControlText(ctl::kDisplaySize, "0x400");
    SerialChipRuns holdingNew(bench_, FlashHolding(code_, kChipFlash));
    holdingNew.Sweep(ReadOperation("serial read", {code_.begin(), code_.begin() + 0x400}));
}

TEST_F(RsicvSerialSweep, ADownloadOverASerialLineFailsAndTouchesNothing) {
    // The offline storage is the probe's: on a serial line there is none to download into, so
    // the download fails with its reason before it sends anything, and faults have no point to
    // hit.
    ASSERT_EQ(bench_.Run(op::kDownload).result, ResultKind::Pass);
    const std::vector<uint8_t> storage = bench_.Instrument().Storage();
    const std::vector<uint8_t> flash = FlashHolding(CodeOf(kSeedOld), kChipFlash);
    SerialChipRuns holdingOld(bench_, flash);
    Left after;
    const SweepRun run = holdingOld.Run(op::kDownload, {}, after);
    ExpectFailedWithReason(run, "serial download");
    EXPECT_EQ(run.reports, 0u);
    EXPECT_TRUE(after.flash == flash) << "a download changed the chip";
    EXPECT_TRUE(bench_.Instrument().Storage() == storage) << "the stored project changed";
}

}  // namespace
}  // namespace qk::test
