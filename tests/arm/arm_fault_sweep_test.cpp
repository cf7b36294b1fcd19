// Fault sweeps of the ARM operations on the EMUL probe and the WR programmer: the desktop
// program's core with the real ARM burner drives a simulated QK32F030, and each fault kind is
// moved over every report of each operation. A run ends FAIL with a reason, or PASS with the chip
// (or the instrument's storage) holding exactly what the operation was asked for, read straight
// from the simulator and compared with what the test computes from the code file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/command_rules.h"
#include "arm/arm_burner.h"
#include "arm/arm_extern_dialog.h"
#include "arm/arm_settings.h"
#include "fault_sweep.h"
#include "sim/arm_sim_handler.h"

namespace qk {
namespace {

using test::SweepBench;
using test::SweepRun;

// QK32F030: 64 KB of flash at 0x08000000, algorithm code 0, 16 option bytes.
constexpr const char* kChip = "QK32F030";
constexpr uint8_t kAlgorithm = 0;
constexpr size_t kFlashSize = 0x10000;
// A code file of a few KiB that ends inside a 1 KiB page.
constexpr uint32_t kFileBytes = 3000;
// The Read button reads this much from the start of the flash.
constexpr uint32_t kReadSize = 0x1000;
// The option bytes the chip's defaults program: value/complement pairs of read protection 0xA5,
// the user byte 0xFF, data 0 and 1 (0xFF each) and the four write-protect bytes (0xFF each).
constexpr std::array<uint8_t, 16> kDefaultOptions = {
    0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};

// Project storage of the instrument.
constexpr size_t kRecordHead = 56;  // model, algorithm code, project checksum: what marks a project
constexpr size_t kCodeArea = 0x20000;
constexpr size_t kCountTable = 0x1CC00;
constexpr size_t kCountTableSize = 0x400;
constexpr size_t kIdTable = 0x1D000;
constexpr size_t kIdTableSize = 0x1000;
// Project A, stored before every download point, and project B, the one downloaded.
constexpr uint8_t kLimitA = 5;
constexpr uint32_t kIdentityA = 0x11223344;
constexpr uint8_t kLimitB = 3;
constexpr uint32_t kIdentityB = 0x55667788;
// What stands for a project stored before an online operation: its first bytes and its code.
constexpr uint32_t kStoredBytes = 0x2000;

std::vector<uint8_t> Pattern(uint32_t bytes, uint8_t seed) {
    std::vector<uint8_t> data(bytes);
    for (uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + seed);
    return data;
}

std::filesystem::path WriteBin(const std::filesystem::path& folder, const std::string& name,
                               const std::vector<uint8_t>& bytes) {
    const std::filesystem::path file = folder / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return file;
}

// The flash of a chip programmed from a code file: the file from the flash's first byte, the
// rest erased.
std::vector<uint8_t> ProgrammedFlash(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> flash(kFlashSize, 0xFF);
    std::copy(file.begin(), file.end(), flash.begin());
    return flash;
}

// The option registers the chip shows at 0x4002201C for its option bytes: bit 1 read protection
// (any value but 0xA5), bits 2-4 the user byte's three low bits, bits 10-17 and 18-25 the two
// data bytes; then the four write-protect bytes.
std::array<uint8_t, 64> OptionRegisters(const std::vector<uint8_t>& option) {
    uint32_t word = option[0] != 0xA5 ? 0x02u : 0u;
    word |= uint32_t{static_cast<uint8_t>(option[2] & 0x07)} << 2;
    word |= uint32_t{option[4]} << 10;
    word |= uint32_t{option[6]} << 18;
    std::array<uint8_t, 64> registers{};
    for (size_t i = 0; i < 4; ++i) {
        registers[i] = static_cast<uint8_t>(word >> (8 * i));
        registers[4 + i] = option[8 + 2 * i];
    }
    return registers;
}

// The download tables as the instrument holds them: the counter byte of each identity slot and
// the identity table (word 0 the byte offset of the newest slot).
struct Counters {
    std::vector<uint8_t> counts = std::vector<uint8_t>(kCountTableSize, 0xFF);
    std::vector<uint8_t> identities = std::vector<uint8_t>(kIdTableSize, 0xFF);
    void Slot(size_t word, uint32_t identity, uint8_t left) {
        counts[word] = left;
        for (size_t i = 0; i < 4; ++i) {
            identities[4 * word + i] = static_cast<uint8_t>(identity >> (8 * i));
            identities[i] = static_cast<uint8_t>((4 * word) >> (8 * i));
        }
    }
    static Counters Of(const std::vector<uint8_t>& storage) {
        Counters c;
        c.counts.assign(storage.begin() + kCountTable,
                        storage.begin() + kCountTable + kCountTableSize);
        c.identities.assign(storage.begin() + kIdTable, storage.begin() + kIdTable + kIdTableSize);
        return c;
    }
    bool operator==(const Counters&) const = default;
};

// A bench with the ARM chip selected, its options confirmed and every region of a code file
// taken.
class ArmSweep {
public:
    explicit ArmSweep(InstrumentKind kind) : bench(kind, kChip) {}

    bool Ready() { return bench.Ready() && Arm() != nullptr; }
    CArmBurner* Arm() { return dynamic_cast<CArmBurner*>(bench.Core().burner()); }
    CSimArmHandler& Handler() { return *ArmSimHandler(bench.Instrument()); }
    SimArmChip& Chip() { return *Handler().Chip(kAlgorithm); }
    std::vector<uint8_t> Storage() {
        std::lock_guard lock(bench.Simulator().Mutex());
        return bench.Instrument().Storage();
    }

    bool Open(const std::vector<uint8_t>& bytes, const std::string& name) {
        Arm()->configured = true;
        {
            std::lock_guard lock(bench.Window().rec.mutex);
            bench.Window().rec.regionAnswers.push_back([](RegionPrompt&) { return true; });
        }
        return bench.Open(WriteBin(bench.Folder(), name, bytes));
    }

    // The project's download limit and identity, as a project file made with a limit carries
    // them.
    void Limit(uint8_t limit, uint32_t identity) {
        CArmBurner& arm = *Arm();
        arm.chipRecord[arec::kDownloadLimit] = limit;
        arm.limitStamp[0] = limit;
        PutLe32(arm.limitStamp, 1, identity);
    }

    // One run without a fault from the baseline; the baseline is back afterwards.
    template <typename Look>
    SweepRun CleanRun(uint8_t code, Look look) {
        bench.Restore();
        const SweepRun run = bench.Run(code);
        look();
        bench.Restore();
        return run;
    }

    // A project stored in the instrument before (its storage written straight); the online
    // operations leave it as it is.
    void StoreProject() {
        std::lock_guard lock(bench.Simulator().Mutex());
        std::vector<uint8_t>& storage = bench.Instrument().Storage();
        const std::vector<uint8_t> code = Pattern(kStoredBytes, 0x21);
        std::copy(code.begin(), code.end(), storage.begin());
        std::copy(code.begin(), code.end(), storage.begin() + kCodeArea);
    }
    bool ProjectKept() {
        std::lock_guard lock(bench.Simulator().Mutex());
        const std::vector<uint8_t>& storage = bench.Instrument().Storage();
        const std::vector<uint8_t> code = Pattern(kStoredBytes, 0x21);
        return std::equal(code.begin(), code.end(), storage.begin()) &&
               std::equal(code.begin(), code.end(), storage.begin() + kCodeArea);
    }

    // The instrument back on the bus with every fault gone and its state as the last run left it.
    SweepRun Replugged(uint8_t code) {
        {
            std::lock_guard lock(bench.Simulator().Mutex());
            bench.Simulator().SetFaultPlan({});
            if (!bench.Instrument().Plugged()) bench.Simulator().Plug(bench.Instrument());
        }
        return bench.Run(code);
    }

    SweepBench bench;
};

std::string Where(const char* operation, SimFaultKind kind, uint64_t n, uint64_t reports) {
    return std::string(operation) + ", " + test::SweepKindName(kind) + " at report " +
           std::to_string(n) + " of " + std::to_string(reports);
}

// What one point of a sweep must show: FAIL with a reason, or PASS that the caller judges.
void ExpectFailOrPass(const SweepRun& run, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_LE(run.waitedMs, test::kSweepWaitBoundMs) << run.log;
    if (run.result != ResultKind::Pass) test::ExpectFailedWithReason(run, where);
}

// One operation of the table: how its bench is made ready and what a PASS must leave.
struct Operation {
    const char* name;
    uint8_t code;
    // Erases or writes the chip; the others leave it as it was, whatever their end.
    bool writesChip;
    // Readies the bench and the chip; the baseline is taken afterwards.
    std::function<void(ArmSweep&)> prepare;
    // After a PASS: the chip (or what was read) holds what was asked.
    std::function<void(ArmSweep&)> passed;
};

const std::vector<uint8_t> kFile = Pattern(kFileBytes, 3);

// A chip that holds other code and other option bytes than the file and the defaults.
void OtherChip(ArmSweep& s) {
    s.Chip().flash = Pattern(static_cast<uint32_t>(kFlashSize), 0x5C);
    s.Chip().option.assign(16, 0x00);
}

const Operation kOperations[] = {
    {"program", op::kAutoProgram, true,
     [](ArmSweep& s) {
         ASSERT_TRUE(s.Open(kFile, "code.bin"));
         OtherChip(s);
     },
     [](ArmSweep& s) {
         EXPECT_TRUE(s.Chip().flash == ProgrammedFlash(kFile))
             << "PASS without the file on the chip";
         EXPECT_TRUE(std::equal(kDefaultOptions.begin(), kDefaultOptions.end(),
                                s.Chip().option.begin(), s.Chip().option.end()))
             << "PASS without the option bytes on the chip";
     }},
    {"erase", op::kErase, true,
     [](ArmSweep& s) {
         ASSERT_TRUE(s.Open(kFile, "code.bin"));
         OtherChip(s);
     },
     [](ArmSweep& s) {
         const auto erased = [](const std::vector<uint8_t>& v) {
             return std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0xFF; });
         };
         EXPECT_TRUE(erased(s.Chip().flash)) << "PASS with the flash not erased";
         EXPECT_TRUE(erased(s.Chip().option)) << "PASS with the option bytes not erased";
     }},
    {"verify", op::kVerify, false,
     [](ArmSweep& s) {
         ASSERT_TRUE(s.Open(kFile, "code.bin"));
         s.Chip().flash = ProgrammedFlash(kFile);
     },
     [](ArmSweep& s) { EXPECT_TRUE(s.Chip().flash == ProgrammedFlash(kFile)); }},
    {"blank", op::kBlank, false,
     [](ArmSweep& s) { std::fill(s.Chip().flash.begin(), s.Chip().flash.end(), 0xFF); },
     [](ArmSweep& s) {
         EXPECT_TRUE(std::all_of(s.Chip().flash.begin(), s.Chip().flash.end(), [](uint8_t b) {
             return b == 0xFF;
         })) << "PASS on a chip that is not blank";
     }},
    {"read", op::kRead, false,
     [](ArmSweep& s) {
         OtherChip(s);
         char size[16];
         std::snprintf(size, sizeof size, "0x%x", kReadSize);
         s.bench.Window().SetControlText(ctl::kDisplaySize, size);
     },
     [](ArmSweep& s) {
         CArmBurner& arm = *s.Arm();
         ASSERT_EQ(arm.lastReadSize, kReadSize);
         EXPECT_TRUE(std::equal(arm.readBackImage.begin(), arm.readBackImage.begin() + kReadSize,
                                s.Chip().flash.begin()))
             << "PASS with a read-back that is not the chip's";
     }},
};

class ArmFaultSweep : public ::testing::TestWithParam<SimFaultKind> {};

TEST_P(ArmFaultSweep, OnlineOperationsFailWithAReasonOrTheChipHoldsWhatWasAsked) {
    const SimFaultKind kind = GetParam();
    for (InstrumentKind instrument : {InstrumentKind::EMUL, InstrumentKind::WR}) {
        for (const Operation& operation : kOperations) {
            SCOPED_TRACE(std::string(instrument == InstrumentKind::WR ? "WR " : "EMUL ") +
                         operation.name);
            ArmSweep s(instrument);
            ASSERT_TRUE(s.Ready());
            operation.prepare(s);
            s.StoreProject();
            const SimArmChip chip = s.Chip();
            s.bench.Baseline();
            const uint64_t reports = s.bench.CountReports(operation.code);
            ASSERT_GT(reports, 0u);
            for (uint64_t n : test::SweepPoints(reports)) {
                const std::string where = Where(operation.name, kind, n, reports);
                const SweepRun run = s.bench.RunWithFault(operation.code, {kind, n, 0});
                ExpectFailOrPass(run, where);
                SCOPED_TRACE(where);
                if (run.result == ResultKind::Pass) operation.passed(s);
                EXPECT_TRUE(s.ProjectKept()) << "the project stored in the instrument changed";
                if (!operation.writesChip) {
                    EXPECT_TRUE(s.Chip().flash == chip.flash && s.Chip().option == chip.option)
                        << "the chip changed";
                }
            }
            // Every point started from the same instrument: a clean run from it still passes.
            const SweepRun clean = s.CleanRun(operation.code, [] {});
            EXPECT_EQ(clean.result, ResultKind::Pass) << clean.log;
        }
    }
}

// The option-byte read: the registers the option-byte dialog opens on are the chip's.
TEST_P(ArmFaultSweep, OptionByteReadFailsWithAReasonOrShowsTheChipsRegisters) {
    const SimFaultKind kind = GetParam();
    for (InstrumentKind instrument : {InstrumentKind::EMUL, InstrumentKind::WR}) {
        SCOPED_TRACE(instrument == InstrumentKind::WR ? "WR" : "EMUL");
        ArmSweep s(instrument);
        ASSERT_TRUE(s.Ready());
        s.Chip().option = {0x3C, 0xC3, 0xFE, 0x01, 0x12, 0xED, 0x34, 0xCB,
                           0x0F, 0xF0, 0xF0, 0x0F, 0x55, 0xAA, 0xAA, 0x55};
        const std::array<uint8_t, 64> expected = OptionRegisters(s.Chip().option);
        s.bench.Baseline();
        // The dialog is closed with Cancel: the read is the operation; what it showed is kept.
        std::vector<std::array<uint8_t, 64>> shown;
        const auto answerDialog = [&s, &shown] {
            std::lock_guard lock(s.bench.Window().rec.mutex);
            s.bench.Window().rec.settingsAnswers.push_back([&shown](ISettingsSheet& sheet) {
                if (auto* dialog = dynamic_cast<CArmOptionByteSheet*>(&sheet)) {
                    shown.push_back(dialog->registers);
                }
                return false;
            });
        };
        answerDialog();
        const uint64_t reports = s.bench.CountReports(op::kOptionBytes);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front(), expected);
        for (uint64_t n : test::SweepPoints(reports)) {
            const std::string where = Where("option bytes", kind, n, reports);
            shown.clear();
            {
                std::lock_guard lock(s.bench.Window().rec.mutex);
                s.bench.Window().rec.settingsAnswers.clear();
            }
            answerDialog();
            const SweepRun run = s.bench.RunWithFault(op::kOptionBytes, {kind, n, 0});
            ExpectFailOrPass(run, where);
            SCOPED_TRACE(where);
            if (run.result == ResultKind::Pass) {
                ASSERT_EQ(shown.size(), 1u) << run.log;
                EXPECT_EQ(shown.front(), expected) << "PASS with registers that are not the chip's";
            }
            EXPECT_TRUE(s.Chip().option ==
                        std::vector<uint8_t>({0x3C, 0xC3, 0xFE, 0x01, 0x12, 0xED, 0x34, 0xCB, 0x0F,
                                              0xF0, 0xF0, 0x0F, 0x55, 0xAA, 0xAA, 0x55}));
        }
    }
}

// Download of project B over project A: the storage holds A untouched, B whole, or no project;
// the download counters are never lost nor counted for a download that failed; the next
// download after a failed one stores B whole with the counters of one download of B.
TEST_P(ArmFaultSweep, DownloadLeavesTheOldProjectTheNewOneOrNoneAndKeepsTheCounters) {
    const SimFaultKind kind = GetParam();
    const std::vector<uint8_t> fileA = Pattern(2048, 0x41);
    const std::vector<uint8_t> fileB = kFile;
    Counters countersA;
    countersA.Slot(1, kIdentityA, kLimitA - 1);
    Counters countersB = countersA;
    countersB.Slot(2, kIdentityB, kLimitB - 1);
    Counters countersB2 = countersB;
    countersB2.Slot(2, kIdentityB, kLimitB - 2);
    for (InstrumentKind instrument : {InstrumentKind::EMUL, InstrumentKind::WR}) {
        SCOPED_TRACE(instrument == InstrumentKind::WR ? "WR" : "EMUL");
        ArmSweep s(instrument);
        ASSERT_TRUE(s.Ready());
        ASSERT_TRUE(s.Open(fileA, "a.bin"));
        s.Limit(kLimitA, kIdentityA);
        const SweepRun storedA = s.bench.Run(op::kDownload);
        ASSERT_EQ(storedA.result, ResultKind::Pass) << storedA.log;
        ASSERT_TRUE(s.Open(fileB, "b.bin"));
        s.Limit(kLimitB, kIdentityB);
        s.bench.Baseline();
        const std::vector<uint8_t> heldA = s.Storage();
        ASSERT_TRUE(Counters::Of(heldA) == countersA);
        ASSERT_TRUE(std::equal(fileA.begin(), fileA.end(), heldA.begin() + kCodeArea));

        std::vector<uint8_t> heldB;
        const SweepRun clean = s.CleanRun(op::kDownload, [&] { heldB = s.Storage(); });
        ASSERT_EQ(clean.result, ResultKind::Pass) << clean.log;
        ASSERT_TRUE(Counters::Of(heldB) == countersB);
        ASSERT_TRUE(std::equal(fileB.begin(), fileB.end(), heldB.begin() + kCodeArea));
        ASSERT_TRUE(std::all_of(heldB.begin() + kCodeArea + fileB.size(),
                                heldB.begin() + kCodeArea + 3 * 1024,
                                [](uint8_t b) { return b == 0xFF; }));

        for (uint64_t n : test::SweepPoints(clean.reports)) {
            const std::string where = Where("download", kind, n, clean.reports);
            const SweepRun run = s.bench.RunWithFault(op::kDownload, {kind, n, 0});
            ExpectFailOrPass(run, where);
            SCOPED_TRACE(where);
            const std::vector<uint8_t> held = s.Storage();
            const bool untouchedA = held == heldA;
            const bool wholeB = held == heldB;
            if (run.result == ResultKind::Pass) {
                EXPECT_TRUE(wholeB) << "PASS without project B whole in storage";
                continue;
            }
            if (!untouchedA && !wholeB) {
                EXPECT_TRUE(std::all_of(held.begin(), held.begin() + kRecordHead, [](uint8_t b) {
                    return b == 0xFF;
                })) << "storage that holds a project made of parts of two";
                std::lock_guard lock(s.bench.Simulator().Mutex());
                EXPECT_FALSE(s.Handler().ProgramOffline(s.bench.Instrument()));
            }
            // The user plugs the instrument in again and downloads B once more: B is stored
            // whole, counted once, or twice when the instrument had stored it whole before the
            // fault.
            const SweepRun again = s.Replugged(op::kDownload);
            EXPECT_EQ(again.result, ResultKind::Pass) << again.log;
            const std::vector<uint8_t> after = s.Storage();
            EXPECT_TRUE(Counters::Of(after) == (wholeB ? countersB2 : countersB))
                << "download counters lost, or counted for a download that stored nothing";
            const size_t tablesEnd = kIdTable + kIdTableSize;
            EXPECT_TRUE(
                after.size() == heldB.size() &&
                std::equal(after.begin(), after.begin() + kCountTable, heldB.begin()) &&
                std::equal(after.begin() + tablesEnd, after.end(), heldB.begin() + tablesEnd))
                << "the next download did not store B whole";
        }
    }
}

// "Program extern flash" on the EMUL probe with QK32H750 (an 8 MB external flash, algorithm code
// 2): a file written over other data ends FAIL, or PASS with the file in the external flash and
// the rest of the 128 KB block it covers erased.
TEST_P(ArmFaultSweep, ExternFlashWriteFailsWithAReasonOrTheFlashHoldsTheFile) {
    const SimFaultKind kind = GetParam();
    SweepBench bench(InstrumentKind::EMUL, "QK32H750");
    ASSERT_TRUE(bench.Ready());
    const std::vector<uint8_t> file = Pattern(kFileBytes, 0x19);
    const std::string path = WriteBin(bench.Folder(), "ext.bin", file).string();
    const auto chip = [&bench]() -> SimArmChip& {
        return *ArmSimHandler(bench.Instrument())->Chip(2);
    };
    chip().externFlash = Pattern(0x20000 + 0x400, 0x77);
    bench.Baseline();
    // The user chooses the file and presses Start, once per run; the worker writes it.
    const auto choose = [&bench, &path] {
        std::lock_guard lock(bench.Window().rec.mutex);
        bench.Window().rec.settingsAnswers.push_back([path](ISettingsSheet& sheet) {
            auto* dialog = dynamic_cast<CArmExternFlashSheet*>(&sheet);
            if (dialog == nullptr) return false;
            dialog->Dialog().LoadFile(path);
            return dialog->Dialog().StartEnabled();
        });
    };
    std::vector<uint8_t> expected = Pattern(0x20000 + 0x400, 0x77);
    std::fill(expected.begin(), expected.begin() + 0x20000, 0xFF);
    std::copy(file.begin(), file.end(), expected.begin());
    choose();
    const uint64_t reports = bench.CountReports(op::kExternFlash);
    ASSERT_GT(reports, 0u);
    for (uint64_t n : test::SweepPoints(reports)) {
        const std::string where = Where("extern-flash write", kind, n, reports);
        choose();
        const SweepRun run = bench.RunWithFault(op::kExternFlash, {kind, n, 0});
        ExpectFailOrPass(run, where);
        SCOPED_TRACE(where);
        std::lock_guard lock(bench.Simulator().Mutex());
        if (run.result == ResultKind::Pass) {
            const std::vector<uint8_t>& flash = chip().externFlash;
            EXPECT_TRUE(flash.size() >= expected.size() &&
                        std::equal(expected.begin(), expected.end(), flash.begin()))
                << "PASS without the file alone in its block of the external flash";
        }
    }
    {
        std::lock_guard lock(bench.Window().rec.mutex);
        bench.Window().rec.settingsAnswers.clear();
    }
    bench.Restore();
    choose();
    const SweepRun clean = bench.Run(op::kExternFlash);
    EXPECT_EQ(clean.result, ResultKind::Pass) << clean.log;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArmFaultSweep, ::testing::ValuesIn(test::kSweepFaultKinds),
                         [](const ::testing::TestParamInfo<SimFaultKind>& info) {
                             return std::string(test::SweepKindName(info.param));
                         });

}  // namespace
}  // namespace qk
