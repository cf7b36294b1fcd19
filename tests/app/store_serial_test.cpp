// Serial numbers from the production record's store: the members of a gang run write numbers
// taken from one sequence, never the same one twice, and a store that gives none stops the
// chips before anything is written to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/families.h"
#include "app/gang_program.h"
#include "app/recording_app_window.h"
#include "app_test_util.h"
#include "record/line_record_store.h"
#include "record/sqlite_record_store.h"
#include "serial_project.h"
#include "sim/flash_sim_handler.h"
#include "sim/sim_families.h"
#include "sim/sim_transport.h"
#include "test_paths.h"

namespace qk::test {
namespace {

// Three WR members in each gang run.
constexpr size_t kMembers = 3;
// First serial number of the project's sequence.
constexpr uint64_t kFirst = 0x1122334455667700;
// Distance between two numbers of the sequence.
constexpr uint16_t kStep = 3;

// Builds a simulated bench and a gang setup that programs ZF101 from a serial project, so each
// test only picks the record store and checks chips and log.
class StoreSerialBench {
public:
    StoreSerialBench() : simulator_(CSimulator::MakeBench(kMembers)) {
        simulator_->AddHandlerInstaller(InstallFamilyHandlers);
        for (CSimInstrument* instrument : simulator_->Instruments()) {
            // Only WR instruments become gang members; other kinds on the bench are skipped.
            if (instrument->Kind() == InstrumentKind::WR) members_.push_back(instrument);
        }
        setup_.options.programFolder = BinDir();
        setup_.options.profileFile = dir_ / "profile.ini";
        setup_.options.langId = 1033;
        // A wait that returns at once, so runs do not sleep.
        setup_.options.wait = [](uint32_t) {};
        // Every transport shares the one simulator, so all members talk to the same bench.
        setup_.makeTransport = [this] { return std::make_shared<SimTransport>(simulator_); };
        setup_.deviceIndex = 1;
        setup_.chipModel = "ZF101";
        // The project in the temp folder numbers chips from kFirst in steps of kStep.
        setup_.files = {MakeSerialProject(dir_.path(), "lamp.qkf", kFirst, kStep, snAddress_)};
        for (size_t i = 0; i < members_.size(); ++i) {
            // Members are named WR#1, WR#2 and so on, each with its instrument's path.
            instruments_.push_back({"WR#" + std::to_string(i + 1), members_[i]->Path()});
        }
    }

    // One gang run recording into `store`, which the settings name as `Store=`.
    std::vector<bool> Program(const std::string& setting,
                              std::shared_ptr<record::IRecordStore> store) {
        // A fresh recorder per run, naming the store and station S1, so the two runs of a test
        // still share the store object.
        record::CRecordSettings settings;
        settings.store = setting;
        settings.station = "S1";
        setup_.options.recorder = std::make_shared<CRecordWriter>(settings, std::move(store));
        return GangProgram(setup_, instruments_, lead_, [](size_t, bool) {});
    }

    // The serial number in a member's chip, read from the simulated chip's option area.
    uint64_t ChipSerial(size_t member) {
        // Holds the simulator's mutex while the chip memory is read.
        std::lock_guard lock(simulator_->Mutex());
        const auto& option = FlashSimHandler(*members_[member])->Chip().option;
        uint64_t value = 0;
        // Little-endian: the byte at snAddress_ is the lowest, so bytes 00 77 66 55 44 33 22 11
        // give kFirst.
        for (size_t i = 0; i < 8; ++i) value |= uint64_t{option[snAddress_ + i]} << (8 * i);
        return value;
    }

    bool Logged(const std::string& text) {
        // Searches the lead window's log under its mutex; a substring anywhere in a line counts.
        std::lock_guard lock(lead_.rec.mutex);
        return std::any_of(
            lead_.rec.logCalls.begin(), lead_.rec.logCalls.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // Public so tests can place their store files in the same temp folder.
    TempFolder dir_;

private:
    std::shared_ptr<CSimulator> simulator_;
    std::vector<CSimInstrument*> members_;
    CGangSetup setup_;
    std::vector<CGangInstrument> instruments_;
    RecordingAppWindow lead_;
    uint16_t snAddress_ = 0;
};

// Two runs share one SQLite store: six chips must hold kFirst plus 0, 3, 6, 9, 12 and 15, each
// once.
TEST(StoreSerial, GangMembersWriteNumbersOfOneSequenceNeverTheSameTwice) {
    StoreSerialBench bench;
    std::string error;
    std::shared_ptr<record::IRecordStore> store =
        record::CSqliteRecordStore::Open(bench.dir_ / "record.sqlite", error);
    ASSERT_TRUE(store) << error;

    std::set<uint64_t> written;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(bench.Program((bench.dir_ / "record.sqlite").string(), store),
                  std::vector<bool>(kMembers, true));
        for (size_t i = 0; i < kMembers; ++i) written.insert(bench.ChipSerial(i));
    }
    std::set<uint64_t> expected;
    for (uint64_t n = 0; n < 2 * kMembers; ++n) expected.insert(kFirst + kStep * n);
    EXPECT_EQ(written, expected);

    std::vector<record::CSerialEntry> serials;
    // Serials are kept under the chip model and the project file name; one entry per chip written.
    ASSERT_TRUE(store->Serials("ZF101/lamp.qkf", serials, error)) << error;
    EXPECT_EQ(serials.size(), 2 * kMembers);
}

TEST(StoreSerial, NoChipIsStartedWhileTheLineGivesNoNumber) {
    StoreSerialBench bench;
    std::string error;
    // The host names a socket folder that does not exist, so the store cannot reach its server.
    const std::string url = "postgresql://qk:pw@/qk?host=/nonexistent-qk-folder";
    std::shared_ptr<record::IRecordStore> away =
        record::CLineRecordStore::Open(url, "S1", bench.dir_ / "station.sqlite", false, error);
    ASSERT_TRUE(away) << error;
    EXPECT_EQ(bench.Program(url, away), std::vector<bool>(kMembers, false));
    // A serial of 0 means nothing was written to that chip.
    for (size_t i = 0; i < kMembers; ++i) EXPECT_EQ(bench.ChipSerial(i), 0u) << i;
    EXPECT_TRUE(bench.Logged("a station never makes one up"));
}

TEST(StoreSerial, ARequiredStoreThatIsAwayStartsNothing) {
    StoreSerialBench bench;
    std::string error;
    const std::string url = "postgresql://qk:pw@/qk?host=/nonexistent-qk-folder";
    std::shared_ptr<record::IRecordStore> line =
        record::CLineRecordStore::Open(url, "S1", bench.dir_ / "station.sqlite", true, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(bench.Program(url, line), std::vector<bool>(kMembers, false));
    for (size_t i = 0; i < kMembers; ++i) EXPECT_EQ(bench.ChipSerial(i), 0u) << i;
    EXPECT_TRUE(bench.Logged("Required=1"));
    // The log names the setting but never the URL's credentials.
    EXPECT_FALSE(bench.Logged(":pw@"));
}

}  // namespace
}  // namespace qk::test
