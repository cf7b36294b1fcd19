// Fault sweeps of the OTP and MTP families: every operation the main window offers them (the
// Program button, Download, Read and the programming statistics), on the programmer and on the
// probe, with one fault of the simulator's plan at each point of the exchange.
//
// The instrument holds an earlier restricted project A (its code, its download-table entry) and
// has programmed one chip from it, which sits in the socket; the burner has project B loaded
// from a HEX file. A faulted run ends FAIL with a reason, or PASS with what it claims true, read
// straight from the simulator: a chip programmed by the instrument holds B's words as the HEX
// file gives them (word n at byte 2n, low byte first), a read shows the words of the chip in the
// socket, the statistics show the instrument's counters. Whatever the ending, the instrument
// holds A untouched, B whole or no project it would program from, never parts of two, and its
// download tables and counters are those it had or those a whole download of B leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault_sweep.h"
#include "otp/mtp_burner.h"
#include "otp/otp_burner.h"
#include "sim/otp_sim_handler.h"

namespace qk {
namespace {

using test::SweepBench;
using test::SweepRun;

// Instrument storage: the download counters and the stamp table; the parameter area: the
// algorithm block, whose byte 0 names what the instrument programs with (0: nothing).
constexpr size_t kCountersAt = 0x1CC00;
constexpr size_t kCountersSize = 1024;
constexpr size_t kStampsAt = 0x1D000;
constexpr size_t kStampsSize = 3072;
constexpr size_t kAlgorithmAt = 0x0060;
// Storage for everything an OTP or MTP download writes (the stamp table ends at 0x1DC00); every
// point of a sweep restores it whole, and a write beyond it is refused.
constexpr size_t kStorageSize = 0x20000;

constexpr uint16_t kSeedA = 1;
constexpr uint16_t kSeedB = 0x155;

struct Target {
    InstrumentKind kind;
    const char* chip;
    size_t words;        // program words of the chip
    uint16_t blank;      // its erased program word
    size_t eepromBytes;  // the chip's EEPROM (MTP)
};

// ZO101: OTP, 14-bit, 1K words. ZA202: MTP, 14-bit, 2K words, a 128-byte EEPROM.
constexpr Target kTargets[] = {
    {InstrumentKind::EMUL, "ZO101", 0x400, 0x3FFF, 0},
    {InstrumentKind::WR, "ZO101", 0x400, 0x3FFF, 0},
    {InstrumentKind::EMUL, "ZA202", 0x800, 0x3FFF, 128},
    {InstrumentKind::WR, "ZA202", 0x800, 0x3FFF, 128},
};

struct Operation {
    const char* name;
    uint8_t code;
    bool writes;     // it may change what the instrument stores
    bool blankChip;  // it starts with a blank chip in the socket
};

const Operation kOperations[] = {
    {"program", op::kAutoProgram, true, true},
    {"download", op::kDownload, true, false},
    {"read", op::kRead, false, false},
    {"statistics", op::kStatistics, false, false},
};

std::vector<uint16_t> FileWords(const Target& target, uint16_t seed) {
    std::vector<uint16_t> words(target.words);
    for (size_t n = 0; n < words.size(); ++n) {
        words[n] = static_cast<uint16_t>((n * 37 + seed) & target.blank);
    }
    return words;
}

// Intel HEX, 16 bytes a record: word n at byte address 2n, low byte first.
void WriteHex(const std::filesystem::path& path, const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    std::ofstream out(path);
    for (size_t at = 0; at < bytes.size(); at += 16) {
        char field[8];
        std::snprintf(field, sizeof field, ":10%04X", static_cast<unsigned>(at));
        std::string line = std::string(field) + "00";
        unsigned sum = 0x10 + (at >> 8) + (at & 0xFF);
        for (size_t i = at; i < at + 16; ++i) {
            std::snprintf(field, sizeof field, "%02X", bytes[i]);
            line += field;
            sum += bytes[i];
        }
        std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        out << line << field << "\n";
    }
    out << ":00000001FF\n";
}

// What the instrument holds, straight from the simulator.
struct Held {
    std::vector<uint8_t> project;  // storage outside the download tables
    std::vector<uint8_t> param;    // the parameter area
    std::vector<uint8_t> counters;
    std::vector<uint8_t> stamps;
    uint32_t total = 0;
    uint32_t passed = 0;
    std::vector<uint16_t> chip;   // the socket chip's program words
    std::vector<uint8_t> eeprom;  // and its EEPROM
};

Held HeldBy(SweepBench& bench, const Target& target) {
    std::lock_guard lock(bench.Simulator().Mutex());
    CSimInstrument& instrument = bench.Instrument();
    CSimOtpHandler& handler = *OtpSimHandler(instrument);
    const std::vector<uint8_t>& storage = instrument.Storage();
    Held held;
    held.project = storage;
    std::fill_n(held.project.begin() + kCountersAt, kCountersSize, 0);
    std::fill_n(held.project.begin() + kStampsAt, kStampsSize, 0);
    held.param.assign(handler.ParamArea().begin(), handler.ParamArea().end());
    held.counters.assign(storage.begin() + kCountersAt,
                         storage.begin() + kCountersAt + kCountersSize);
    held.stamps.assign(storage.begin() + kStampsAt, storage.begin() + kStampsAt + kStampsSize);
    held.total = handler.TotalPrograms();
    held.passed = handler.PassedPrograms();
    const SimOtpChip& chip = handler.Chip();
    held.chip.assign(chip.code.begin(),
                     chip.code.begin() + static_cast<std::ptrdiff_t>(target.words));
    held.eeprom.assign(chip.eeprom.begin(),
                       chip.eeprom.begin() + static_cast<std::ptrdiff_t>(target.eepromBytes));
    return held;
}

// The instrument's start key: CMD_PROGRAM straight to it, with a fresh chip in the socket. The
// chip's words afterwards, empty when the instrument programmed nothing.
std::vector<uint16_t> ProgramsOnItsOwn(SweepBench& bench, const Target& target) {
    std::lock_guard lock(bench.Simulator().Mutex());
    CSimInstrument& instrument = bench.Instrument();
    bench.Simulator().SetFaultPlan({});
    if (!instrument.Plugged()) bench.Simulator().Plug(instrument);
    HidReport stale{};
    while (instrument.TakeReply(stale)) {
    }
    CSimOtpHandler& handler = *OtpSimHandler(instrument);
    handler.NewChip();
    HidOutReport request{};
    request[1] = 0x42;
    HidReport started{}, result{};
    if (!instrument.Receive(request) || !instrument.TakeReply(started) ||
        !instrument.TakeReply(result) || started[0] != 0 || result[0] != 0) {
        return {};
    }
    const auto& code = handler.Chip().code;
    return {code.begin(), code.begin() + static_cast<std::ptrdiff_t>(target.words)};
}

// A bench whose instrument holds project A and a chip programmed from it, with project B loaded.
class Scene {
public:
    explicit Scene(const Target& target)
        : target_(target),
          bench_(target.kind, target.chip),
          fileA_(FileWords(target, kSeedA)),
          fileB_(FileWords(target, kSeedB)) {}

    bool Prepare() {
        if (!bench_.Ready()) return false;
        {
            std::lock_guard lock(bench_.Simulator().Mutex());
            bench_.Instrument().SetStorageSize(kStorageSize);
        }
        const auto pathA = bench_.Folder() / "a.hex";
        const auto pathB = bench_.Folder() / "b.hex";
        WriteHex(pathA, fileA_);
        WriteHex(pathB, fileB_);
        if (!Open(pathA, 0x5A000001, 5)) return false;
        const SweepRun download = bench_.Run(op::kDownload);
        if (download.result != ResultKind::Pass) {
            ADD_FAILURE() << download.log;
            return false;
        }
        if (ProgramsOnItsOwn(bench_, target_) != fileA_) return false;
        if (!Open(pathB, 0x5A000002, 3)) return false;
        std::lock_guard lock(bench_.Simulator().Mutex());
        prepared_ = bench_.Instrument().SaveState();
        return true;
    }

    // The state every point of `operation` starts from: the prepared one, with a blank chip in
    // the socket for the Program button.
    void Baseline(const Operation& operation) {
        {
            std::lock_guard lock(bench_.Simulator().Mutex());
            std::string message;
            ASSERT_TRUE(bench_.Instrument().LoadState(prepared_, message)) << message;
            if (operation.blankChip) OtpSimHandler(bench_.Instrument())->NewChip();
        }
        bench_.Baseline();
        base_ = HeldBy(bench_, target_);
    }

    // One clean run from the baseline: the reports it takes and what it leaves.
    uint64_t Clean(const Operation& operation) {
        bench_.Restore();
        const SweepRun run = bench_.Run(operation.code);
        EXPECT_EQ(run.result, ResultKind::Pass) << run.log;
        clean_ = HeldBy(bench_, target_);
        bench_.Restore();
        return run.reports;
    }

    void Judge(const Operation& operation, const SweepRun& run, const std::string& where) {
        SCOPED_TRACE(where);
        const Held now = HeldBy(bench_, target_);
        const bool passed = run.result == ResultKind::Pass;
        if (passed) {
            EXPECT_LE(run.waitedMs, test::kSweepWaitBoundMs);
        } else {
            test::ExpectFailedWithReason(run, where);
        }
        if (operation.writes) {
            EXPECT_TRUE(now.counters == base_.counters || now.counters == clean_.counters)
                << "download counters neither kept nor counted once";
            EXPECT_TRUE(now.stamps == base_.stamps || now.stamps == clean_.stamps)
                << "stamp table neither kept nor counted once";
            const bool keptA = now.project == base_.project && now.param == base_.param;
            const bool wholeB = now.project == clean_.project && now.param == clean_.param;
            EXPECT_TRUE(keptA || wholeB || now.param[kAlgorithmAt] == 0)
                << "the instrument would program from parts of two projects";
            if (passed) {
                EXPECT_TRUE(wholeB) << "a PASS without project B whole in storage";
            }
        } else {
            EXPECT_TRUE(now.project == base_.project && now.param == base_.param &&
                        now.counters == base_.counters && now.stamps == base_.stamps)
                << "the instrument's storage changed";
        }
        if (operation.code == op::kAutoProgram && target_.kind == InstrumentKind::EMUL) {
            EXPECT_LE(now.total - base_.total, 1u);
            EXPECT_LE(now.passed - base_.passed, 1u);
        } else {
            EXPECT_EQ(now.total, base_.total);
            EXPECT_EQ(now.passed, base_.passed);
        }
        if (passed) {
            ExpectClaimHolds(operation, run, now);
        }
    }

    SweepBench& Bench() { return bench_; }

private:
    bool Open(const std::filesystem::path& path, uint32_t stamp, uint8_t downloads) {
        auto& window = bench_.Window().rec;
        {
            std::lock_guard lock(window.mutex);
            window.dataTypeAnswers.push_back(0);  // code, not EEPROM data
            window.regionAnswers.push_back([](RegionPrompt&) { return true; });
        }
        if (!bench_.Open(path)) return false;
        auto* burner = dynamic_cast<COtpBurner*>(bench_.Core().burner());
        if (burner == nullptr) return false;
        // HEAD bytes 4-7: the chip burn limit, which makes the download count in the tables.
        otple::Put32(&burner->HEAD[4], 100);
        burner->stamp = stamp;
        burner->downloadLimit = downloads;
        return true;
    }

    void ExpectClaimHolds(const Operation& operation, const SweepRun& run, const Held& now) {
        switch (operation.code) {
            case op::kAutoProgram:
                if (target_.kind == InstrumentKind::EMUL) {
                    EXPECT_EQ(now.chip, fileB_) << "a PASS with the chip not holding the file";
                    return;
                }
                [[fallthrough]];
            case op::kDownload:
                EXPECT_EQ(ProgramsOnItsOwn(bench_, target_), fileB_)
                    << "a PASS, and the instrument does not program the file";
                return;
            case op::kRead: {
                auto& burner = dynamic_cast<COtpBurner&>(*bench_.Core().burner());
                const std::vector<uint8_t>& read = burner.readBack;
                bool same = true;
                for (size_t n = 0; n < target_.words; ++n) {
                    same = same && (read[2 * n] | (read[2 * n + 1] << 8)) == now.chip[n];
                }
                EXPECT_TRUE(same) << "a PASS with code read that the chip does not hold";
                EXPECT_EQ(now.chip, fileA_);
                if (auto* mtp = dynamic_cast<CMtpBurner*>(&burner)) {
                    EXPECT_EQ(mtp->readEeprom, now.eeprom)
                        << "a PASS with EEPROM read that the chip does not hold";
                }
                return;
            }
            case op::kStatistics: {
                char counts[96];
                std::snprintf(counts, sizeof counts,
                              "Total number of program: %u, number of successful program: %u,",
                              now.total, now.passed);
                EXPECT_NE(run.log.find(counts), std::string::npos)
                    << "a PASS with counts the instrument does not hold:\n"
                    << run.log;
                return;
            }
            default:
                ADD_FAILURE() << "no claim for operation " << int{operation.code};
        }
    }

    Target target_;
    SweepBench bench_;
    std::vector<uint16_t> fileA_;
    std::vector<uint16_t> fileB_;
    std::vector<uint8_t> prepared_;
    Held base_;
    Held clean_;
};

TEST(OtpFaultSweep, EveryOperationFailsWithAReasonOrHoldsWhatItClaims) {
    for (const Target& target : kTargets) {
        const std::string instrument = target.kind == InstrumentKind::WR ? "WR" : "EMUL";
        SCOPED_TRACE(std::string(target.chip) + " on the " + instrument);
        Scene scene(target);
        ASSERT_TRUE(scene.Prepare());
        for (const Operation& operation : kOperations) {
            scene.Baseline(operation);
            const uint64_t reports = scene.Clean(operation);
            ASSERT_GT(reports, 0u);
            for (SimFaultKind kind : test::kSweepFaultKinds) {
                for (uint64_t n : test::SweepPoints(reports)) {
                    const SweepRun run = scene.Bench().RunWithFault(operation.code, {kind, n, 0});
                    scene.Judge(operation, run,
                                std::string(operation.name) + ", " + test::SweepKindName(kind) +
                                    " at report " + std::to_string(n) + " of " +
                                    std::to_string(reports));
                }
            }
        }
    }
}

}  // namespace
}  // namespace qk
