// A gang run of three WR programmers with a fault on one of them, moved over its exchange: that
// member ends FAIL with its reason, the others PASS with the code in their chips, and the run's
// count says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/families.h"
#include "app/gang_program.h"
#include "app/recording_app_window.h"
#include "fault_sweep.h"
#include "sim/flash_sim_handler.h"

namespace qk::test {
namespace {

// 0x400 bytes are 64 Intel HEX data records of 16 bytes each.
constexpr size_t kMembers = 3;
constexpr size_t kCodeSize = 0x400;

// The code as Intel HEX from address 0: 16-byte data records and the end record.
std::vector<uint8_t> WriteHex(const std::filesystem::path& path) {
    // Byte i is (i * 13 + 7) mod 256, e.g. 7, 20, 33 for i = 0..2 and 0x0B for i = 20, so a chunk
    // written at the wrong address does not match.
    std::vector<uint8_t> code(kCodeSize);
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 13 + 7);
    std::ofstream out(path, std::ios::binary);
    char field[16];
    for (size_t at = 0; at < code.size(); at += 16) {
        // A record's checksum byte makes all its bytes sum to zero mod 256: count 0x10, the
        // address's high and low bytes (the type 00 adds nothing), then the data. For the record
        // at 0x0100 the sum starts at 16 + 1 + 0 = 17.
        uint8_t sum = static_cast<uint8_t>(16 + (at >> 8) + (at & 0xFF));
        std::snprintf(field, sizeof field, ":10%04X00", static_cast<unsigned>(at));
        out << field;
        for (size_t i = 0; i < 16; ++i) {
            std::snprintf(field, sizeof field, "%02X", code[at + i]);
            out << field;
            sum = static_cast<uint8_t>(sum + code[at + i]);
        }
        // The low byte of -sum is the two's complement, so adding it to the running sum gives 0.
        std::snprintf(field, sizeof field, "%02X\r\n", static_cast<uint8_t>(-sum) & 0xFF);
        out << field;
    }
    // The end-of-file record, whose checksum FF already balances 01.
    out << ":00000001FF\r\n";
    return code;
}

class GangBench {
public:
    // The static flag makes RegisterBuiltInFamilies run once per process, however many benches are
    // built. Only the WR instruments become gang members.
    GangBench() : simulator_(CSimulator::MakeBench(kMembers)) {
        static const bool registered = [] {
            RegisterBuiltInFamilies();
            return true;
        }();
        (void)registered;
        simulator_->AddHandlerInstaller(InstallFamilyHandlers);
        for (CSimInstrument* instrument : simulator_->Instruments()) {
            if (instrument->Kind() == InstrumentKind::WR) members_.push_back(instrument);
        }
        // The process id in the folder name keeps test processes running at the same time out of
        // each other's files.
        folder_ = std::filesystem::temp_directory_path() /
                  ("qk-gang-sweep-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        code_ = WriteHex(folder_ / "fw.hex");

        setup_.options.programFolder = BinDir();
        setup_.options.profileFile = folder_ / "profile.ini";
        setup_.options.langId = 1033;
        setup_.options.wait = [](uint32_t) {};
        // Each call gives a new transport to the same simulator; the lambda captures this, so the
        // bench must outlive the gang run.
        setup_.makeTransport = [this] { return std::make_shared<SimTransport>(simulator_); };
        setup_.deviceIndex = 1;
        setup_.chipModel = "ZF101";
        setup_.files = {(folder_ / "fw.hex").string()};
        for (size_t i = 0; i < members_.size(); ++i) {
            // Labels follow members_ order, WR#1 to WR#3; LoggedReason finds a member's lines by
            // its "[WR#n] " prefix.
            instruments_.push_back({"WR#" + std::to_string(i + 1), members_[i]->Path()});
        }
        std::lock_guard lock(simulator_->Mutex());
        // Each member's state, taken after setup, is what Program restores before every run.
        for (CSimInstrument* member : members_) baseline_.push_back(member->SaveState());
    }
    ~GangBench() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Every member as it was, then one gang run with `plan`.
    struct Run {
        std::vector<bool> passed;
        std::vector<int> finished;  // the times each member's end was told
        std::string log;
        std::vector<uint64_t> reports;
    };
    // The fault plan is cleared before restoring, so replugging and LoadState cannot hit the
    // previous run's fault; a member a fault left unplugged is plugged back first, and the new
    // plan is set only after every member is restored.
    Run Program(const SimFaultPlan& plan) {
        {
            std::lock_guard lock(simulator_->Mutex());
            simulator_->SetFaultPlan({});
            for (size_t i = 0; i < members_.size(); ++i) {
                if (!members_[i]->Plugged()) simulator_->Plug(*members_[i]);
                std::string message;
                EXPECT_TRUE(members_[i]->LoadState(baseline_[i], message)) << message;
            }
            simulator_->SetFaultPlan(plan);
        }
        RecordingAppWindow lead;
        Run run;
        run.finished.assign(members_.size(), 0);
        // The end callback may come from several members at once, so the counts are guarded; at()
        // throws on an index outside the members instead of writing past the vector.
        std::mutex mutex;
        run.passed = GangProgram(setup_, instruments_, lead, [&](size_t index, bool) {
            std::lock_guard lock(mutex);
            ++run.finished.at(index);
        });
        std::lock_guard lock(lead.rec.mutex);
        for (const std::string& line : lead.rec.logCalls) run.log += line + "\n";
        std::lock_guard simLock(simulator_->Mutex());
        // The report count per member in this run; the clean run's count for a member gives the
        // range the sweep spreads its fault points over.
        for (CSimInstrument* member : members_) run.reports.push_back(member->ProcessReports());
        simulator_->SetFaultPlan({});
        return run;
    }

    // Only the first code_.size() bytes of the chip are compared; anything after them is ignored.
    bool ChipHoldsCode(size_t member) {
        std::lock_guard lock(simulator_->Mutex());
        const std::vector<uint8_t>& chip = FlashSimHandler(*members_[member])->Chip().code;
        return chip.size() >= code_.size() && std::equal(code_.begin(), code_.end(), chip.begin());
    }

private:
    std::shared_ptr<CSimulator> simulator_;
    std::vector<CSimInstrument*> members_;
    std::filesystem::path folder_;
    std::vector<uint8_t> code_;
    CGangSetup setup_;
    std::vector<CGangInstrument> instruments_;
    std::vector<std::vector<uint8_t>> baseline_;
};

// The lines the member logged with a reason for its failure.
bool LoggedReason(const std::string& log, const std::string& label) {
    const std::string prefix = "[" + label + "] ";
    // A line counts as a reason when it carries the member's prefix and contains "ail" or "rror",
    // which matches "Failed", "failed", "Error" and "error" alike. For the last line with no
    // newline, find returns npos and substr takes the rest of the log.
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        if (line.find("ail") != std::string::npos || line.find("rror") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(GangFaultSweep, OnlyTheFaultedMemberFails) {
    GangBench bench;
    const GangBench::Run clean = bench.Program({});
    ASSERT_EQ(clean.passed, std::vector<bool>(kMembers, true)) << clean.log;
    for (size_t i = 0; i < kMembers; ++i) EXPECT_TRUE(bench.ChipHoldsCode(i)) << i;

    // The middle member: one run before it in the list, one after.
    constexpr size_t faulted = 1;
    const uint64_t reports = clean.reports[faulted];
    const std::string label = "WR#" + std::to_string(faulted + 1);
    for (SimFaultKind kind : kSweepFaultKinds) {
        for (uint64_t n : SweepPoints(reports, 12)) {
            SCOPED_TRACE(label + ", " + SweepKindName(kind) + " at report " + std::to_string(n) +
                         " of " + std::to_string(reports));
            const GangBench::Run run = bench.Program({{kind, n, faulted + 1}});
            // Every member's end is reported exactly once, the faulted one included.
            EXPECT_EQ(run.finished, std::vector<int>(kMembers, 1));
            int passed = 0;
            for (size_t i = 0; i < kMembers; ++i) {
                passed += run.passed[i] ? 1 : 0;
                if (i == faulted) continue;
                EXPECT_TRUE(run.passed[i]) << i << "\n" << run.log;
                EXPECT_TRUE(bench.ChipHoldsCode(i)) << i;
            }
            // A fault the member gets past may still leave it passing, and then its chip must hold
            // the code; if it fails, the other two must be the only passes.
            if (run.passed[faulted]) {
                EXPECT_TRUE(bench.ChipHoldsCode(faulted)) << "PASS without the code\n" << run.log;
            } else {
                EXPECT_TRUE(LoggedReason(run.log, label)) << run.log;
                EXPECT_EQ(passed, static_cast<int>(kMembers) - 1);
            }
        }
    }
}

}  // namespace
}  // namespace qk::test
