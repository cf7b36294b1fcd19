// A RISC-V download cut part-way: the probe then holds the old project untouched or none at
// all, never one made of parts of two; the next download stores the new project whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "report_cut.h"
#include "rsicv_fixture.h"

namespace qk::test {
namespace {

// The chip record's first storage piece: model name and algorithm code.
constexpr size_t kRecordHead = 32;
constexpr uint32_t kStoredCode = 0x30000;
constexpr uint32_t kCode = 3000;
constexpr uint8_t kSeedA = 1;
constexpr uint8_t kSeedB = 0x80;

// The stored code of project `seed` as the test builds it.
std::vector<uint8_t> Pattern(uint8_t seed) {
    std::vector<uint8_t> code(kCode);
    for (uint32_t i = 0; i < kCode; ++i) code[i] = static_cast<uint8_t>(i * 13 + seed);
    return code;
}

// A probe holding project A, with project B loaded in the burner.
std::unique_ptr<RsicvBench> HoldingA() {
    auto bench = std::make_unique<RsicvBench>("QKV105");
    EXPECT_TRUE(bench->Attach());
    bench->LoadPattern(kCode, kSeedA);
    EXPECT_TRUE(bench->burner->Download()) << bench->window.LogTextNow();
    bench->LoadPattern(kCode, kSeedB);
    return bench;
}

TEST(RsicvInterruptedDownload, LeavesTheOldProjectOrNoneAndTheNextDownloadStoresItWhole) {
    // What a whole download of B over A sends and leaves behind.
    auto reference = HoldingA();
    const std::vector<uint8_t> heldA = reference->instrument->Storage();
    const uint64_t before = reference->instrument->ReportCount();
    ASSERT_TRUE(reference->burner->Download()) << reference->window.LogTextNow();
    const uint64_t reports = reference->instrument->ReportCount() - before;
    const std::vector<uint8_t> heldB = reference->instrument->Storage();
    ASSERT_FALSE(heldA == heldB);
    const std::vector<uint8_t> codeB = Pattern(kSeedB);

    // Cuts at the first and last reports of the exchange and spread over it.
    const std::vector<uint64_t> cuts = CutPoints(reports, 6, 16);
    for (size_t i = 0; i < cuts.size(); ++i) {
        const Cut cut = i % 2 == 0 ? Cut::Unplug : Cut::Silent;
        SCOPED_TRACE("cut at report " + std::to_string(cuts[i]) + " of " + std::to_string(reports) +
                     ", " + CutName(cut));
        auto bench = HoldingA();
        CutAt(*bench->instrument, cut, bench->instrument->ReportCount() + cuts[i]);
        const bool passed = bench->burner->Download();

        // Straight from the probe: A as it was, B whole, or no project.
        const std::vector<uint8_t>& storage = bench->instrument->Storage();
        const bool untouchedA = storage == heldA;
        const bool wholeB = storage == heldB;
        EXPECT_TRUE(!passed || wholeB) << "a PASS without the project whole in storage";
        if (!untouchedA && !wholeB) {
            EXPECT_TRUE(std::all_of(storage.begin(), storage.begin() + kRecordHead, [](uint8_t v) {
                return v == 0xFF;
            })) << "a project made of parts of two";
        }

        // The next download stores B whole.
        bench->instrument->Faults() = {};
        bench->simulator->Plug(*bench->instrument);
        ASSERT_TRUE(bench->Attach());
        ASSERT_TRUE(bench->burner->Download()) << bench->window.LogTextNow();
        EXPECT_TRUE(storage == heldB);
        EXPECT_TRUE(std::equal(codeB.begin(), codeB.end(), storage.begin() + kStoredCode));
    }
}

}  // namespace
}  // namespace qk::test
