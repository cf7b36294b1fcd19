// An ARM download cut part-way: the instrument then holds the old project untouched or none it
// would program from, never one made of parts of two; the next download stores the new project
// whole and the instrument programs a chip with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "arm_fixture.h"
#include "report_cut.h"

namespace qk {
namespace {

using test::ArmBench;
using test::Cut;

// The chip record's first report of storage data: model name, algorithm code, project checksum.
constexpr size_t kRecordHead = 56;
constexpr uint32_t kCode = 0x2000;
constexpr uint8_t kSeedA = 1;
constexpr uint8_t kSeedB = 0x80;

// A chip of the model after the instrument programmed project `seed`: the code, then erased.
std::vector<uint8_t> ProgrammedChip(uint8_t seed, size_t flashSize) {
    std::vector<uint8_t> flash(flashSize, 0xFF);
    for (uint32_t i = 0; i < kCode; ++i) flash[i] = static_cast<uint8_t>(i * 13 + seed);
    return flash;
}

// A WR holding project A, with project B loaded in the burner.
std::unique_ptr<ArmBench> HoldingA() {
    auto bench = std::make_unique<ArmBench>(InstrumentKind::WR);
    EXPECT_TRUE(bench->Attach());
    bench->burner->configured = true;
    bench->LoadPattern(kCode, kSeedA);
    EXPECT_TRUE(bench->burner->Download()) << bench->window.LogTextNow();
    bench->LoadPattern(kCode, kSeedB);
    return bench;
}

bool RecordHeadErased(CSimInstrument& instrument) {
    const auto& s = instrument.Storage();
    return std::all_of(s.begin(), s.begin() + kRecordHead, [](uint8_t v) { return v == 0xFF; });
}

TEST(ArmInterruptedDownload, LeavesTheOldProjectOrNoneAndTheNextDownloadStoresItWhole) {
    // What a whole download of B over A sends and leaves behind.
    auto reference = HoldingA();
    const std::vector<uint8_t> heldA = reference->instrument->Storage();
    const uint64_t before = reference->instrument->ReportCount();
    ASSERT_TRUE(reference->burner->Download()) << reference->window.LogTextNow();
    const uint64_t reports = reference->instrument->ReportCount() - before;
    const std::vector<uint8_t> heldB = reference->instrument->Storage();
    ASSERT_FALSE(heldA == heldB);
    const std::vector<uint8_t> chipB = ProgrammedChip(kSeedB, reference->Chip().flash.size());

    // Cuts at the first and last reports of the exchange and spread over it.
    const std::vector<uint64_t> cuts = test::CutPoints(reports, 6, 16);
    for (size_t i = 0; i < cuts.size(); ++i) {
        const Cut cut = i % 2 == 0 ? Cut::Unplug : Cut::Silent;
        SCOPED_TRACE("cut at report " + std::to_string(cuts[i]) + " of " + std::to_string(reports) +
                     ", " + test::CutName(cut));
        auto bench = HoldingA();
        CArmBurner& b = *bench->burner;
        test::CutAt(*bench->instrument, cut, bench->instrument->ReportCount() + cuts[i]);
        const bool passed = b.Download();

        // Straight from the instrument: A as it was, B whole, or nothing to program from.
        const std::vector<uint8_t> held = bench->instrument->Storage();
        const bool untouchedA = held == heldA;
        const bool wholeB = held == heldB;
        EXPECT_TRUE(!passed || wholeB) << "a PASS without the project whole in storage";
        if (!untouchedA && !wholeB) {
            EXPECT_TRUE(RecordHeadErased(*bench->instrument)) << "a project made of parts of two";
            EXPECT_FALSE(bench->Handler().ProgramOffline(*bench->instrument));
            EXPECT_TRUE(std::all_of(bench->Chip().flash.begin(), bench->Chip().flash.end(),
                                    [](uint8_t v) { return v == 0xFF; }));
        }

        // The next download stores B whole; the instrument then programs B.
        bench->instrument->Faults() = {};
        bench->simulator->Plug(*bench->instrument);
        ASSERT_TRUE(bench->Attach());
        ASSERT_TRUE(b.Download()) << bench->window.LogTextNow();
        EXPECT_TRUE(bench->instrument->Storage() == heldB);
        ASSERT_TRUE(bench->Handler().ProgramOffline(*bench->instrument));
        EXPECT_TRUE(bench->Chip().flash == chipB);
    }
}

}  // namespace
}  // namespace qk
