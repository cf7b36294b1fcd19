// A WR download cut part-way: the instrument then holds the old project untouched or no project
// at all, never a checksum mark over parts of two projects; the next WR operation downloads the
// new project again and the chip ends up holding it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "formats/crc16.h"
#include "report_cut.h"

namespace qk {
namespace {

using test::Cut;
using test::FlashBench;

// Where the WR keeps the stored parameter block, and its checksum field.
constexpr uint32_t kStoredInfo = 0x18000;
constexpr uint32_t kChecksumField = 0x1B2;
constexpr uint32_t kRom = 0x4000;  // ZF101
constexpr uint8_t kSeedA = 1;
constexpr uint8_t kSeedB = 0x40;

// The code of project `seed` as the test builds it.
std::vector<uint8_t> Pattern(uint8_t seed) {
    std::vector<uint8_t> code(kRom);
    for (uint32_t i = 0; i < kRom; ++i) code[i] = static_cast<uint8_t>((i * 7 + seed) | 1);
    return code;
}

// What the instrument holds: its storage and its EEPROM.
struct Held {
    std::vector<uint8_t> storage;
    std::vector<uint8_t> eeprom;
    bool operator==(const Held&) const = default;
};

Held HeldBy(CSimInstrument& instrument) { return {instrument.Storage(), instrument.Eeprom()}; }

// The stored parameter block carries its own checksum: the mark of a whole project.
bool Marked(CSimInstrument& instrument) {
    const uint8_t* info = &instrument.Storage()[kStoredInfo];
    const uint16_t field =
        static_cast<uint16_t>(info[kChecksumField] | (info[kChecksumField + 1] << 8));
    return Crc16Xmodem(info, kChecksumField) == field;
}

// A WR bench holding project A, with project B loaded in the burner (programmed by the
// automatic sequence: erase, blank check, program, verify).
std::unique_ptr<FlashBench> HoldingA() {
    auto bench = std::make_unique<FlashBench>(InstrumentKind::WR);
    EXPECT_TRUE(bench->Attach());
    CFlashBurner& b = *bench->burner;
    b.programInfo.SetU8(pinfo::kModeFlags, 0x0F);
    bench->LoadPattern(kRom, kSeedA);
    EXPECT_TRUE(b.Download()) << b.errorText;
    bench->LoadPattern(kRom, kSeedB);
    return bench;
}

TEST(FlashInterruptedDownload, LeavesTheOldProjectOrNoneAndTheNextProgramDownloadsAgain) {
    // What a whole download of B over A sends and leaves behind.
    auto reference = HoldingA();
    const Held heldA = HeldBy(*reference->instrument);
    ASSERT_TRUE(Marked(*reference->instrument));
    const uint64_t before = reference->instrument->ReportCount();
    ASSERT_TRUE(reference->burner->CheckStoredProject()) << reference->burner->errorText;
    const uint64_t reports = reference->instrument->ReportCount() - before;
    const Held heldB = HeldBy(*reference->instrument);
    ASSERT_FALSE(heldA == heldB);

    const std::vector<uint8_t> codeB = Pattern(kSeedB);
    // Cuts at the first and last reports of the exchange and spread over it.
    const std::vector<uint64_t> cuts = test::CutPoints(reports, 8, 24);
    for (size_t i = 0; i < cuts.size(); ++i) {
        const Cut cut = i % 2 == 0 ? Cut::Unplug : Cut::Silent;
        SCOPED_TRACE("cut at report " + std::to_string(cuts[i]) + " of " + std::to_string(reports) +
                     ", " + test::CutName(cut));
        auto bench = HoldingA();
        CFlashBurner& b = *bench->burner;
        test::CutAt(*bench->instrument, cut, bench->instrument->ReportCount() + cuts[i]);
        const bool passed = b.CheckStoredProject();

        // Straight from the instrument: A as it was, B whole, or no project.
        const Held held = HeldBy(*bench->instrument);
        const bool untouchedA = held == heldA;
        const bool wholeB = held == heldB;
        EXPECT_TRUE(!passed || wholeB) << "a PASS without the project whole in storage";
        if (!untouchedA && !wholeB) {
            EXPECT_FALSE(Marked(*bench->instrument)) << "a mark over parts of two projects";
        }

        bench->instrument->Faults() = {};
        bench->simulator->Plug(*bench->instrument);
        ASSERT_TRUE(bench->Attach());
        if (!untouchedA && !wholeB) {
            // The WR refuses to program from what it holds.
            EXPECT_FALSE(b.AutoProgram());
            EXPECT_TRUE(std::all_of(bench->Chip().code.begin(), bench->Chip().code.begin() + kRom,
                                    [](uint8_t v) { return v == 0; }));
        }
        // The next operation downloads B again (unless it is whole) and programs it.
        const size_t writes = bench->transport->Of(fcmd::kStorageWrite).size();
        ASSERT_TRUE(b.CheckStoredProject()) << b.errorText;
        EXPECT_EQ(bench->transport->Of(fcmd::kStorageWrite).size() > writes, !wholeB);
        EXPECT_TRUE(HeldBy(*bench->instrument) == heldB);
        ASSERT_TRUE(b.AutoProgram()) << bench->window.LogTextNow();
        EXPECT_TRUE(std::equal(codeB.begin(), codeB.end(), bench->Chip().code.begin()));
    }
}

}  // namespace
}  // namespace qk
