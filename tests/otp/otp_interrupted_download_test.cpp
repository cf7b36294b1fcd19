// An OTP or MTP download cut part-way: the instrument then holds the old project untouched or
// none it would program from, never a project made of parts of two; the next automatic program
// downloads the new project again and the chip ends up holding it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "otp/otp_fixture.h"
#include "report_cut.h"

namespace qk {
namespace {

using test::Cut;
using test::OtpBench;

constexpr uint16_t kAlgorithmBlock = 0x0060;
constexpr uint16_t kSeedA = 1;
constexpr uint16_t kSeedB = 0x155;
constexpr uint8_t kErrLoad = 9;

// The code of project `seed` as the test builds it, in the chip's cell width.
std::vector<uint16_t> Pattern(size_t words, uint16_t seed, uint16_t mask) {
    std::vector<uint16_t> code(words);
    for (size_t n = 0; n < words; ++n) code[n] = static_cast<uint16_t>((n * 37 + seed) & mask);
    return code;
}

// What the instrument holds: its storage and its parameter area.
struct Held {
    std::vector<uint8_t> storage;
    std::vector<uint8_t> param;
    bool operator==(const Held&) const = default;
};

Held HeldBy(OtpBench& b) {
    const auto& param = b.Handler().ParamArea();
    return {b.instrument->Storage(), {param.begin(), param.end()}};
}

// CMD_PROGRAM straight to the instrument, as its own start key does: the result code of the
// report that follows the start status (0 when it programmed the chip).
int ProgramOnItsOwn(OtpBench& b) {
    HidOutReport request{};
    request[1] = 0x42;
    if (!b.instrument->Receive(request)) return -1;
    HidReport started{}, result{};
    if (!b.instrument->TakeReply(started) || !b.instrument->TakeReply(result)) return -1;
    return result[0] == 0 ? 0 : result[1];
}

// A bench holding project A, with project B loaded in the burner.
std::unique_ptr<OtpBench> HoldingA(InstrumentKind kind, const std::string& chip) {
    auto bench = std::make_unique<OtpBench>(kind, chip);
    EXPECT_TRUE(bench->Attach());
    bench->LoadPattern(bench->burner->CodeWords(), kSeedA);
    EXPECT_TRUE(bench->burner->Download()) << bench->window.LogTextNow();
    bench->LoadPattern(bench->burner->CodeWords(), kSeedB);
    bench->window.log.Clear();
    return bench;
}

TEST(OtpInterruptedDownload, LeavesTheOldProjectOrNoneAndTheNextProgramDownloadsAgain) {
    struct Case {
        InstrumentKind kind;
        const char* chip;
    };
    const Case cases[] = {
        {InstrumentKind::EMUL, "ZO101"},
        {InstrumentKind::WR, "ZO101"},
        {InstrumentKind::EMUL, "ZA102"},
        {InstrumentKind::WR, "ZA101"},
    };
    for (const Case& c : cases) {
        const bool wr = c.kind == InstrumentKind::WR;
        SCOPED_TRACE(std::string(c.chip) + (wr ? " on the WR" : " on the EMUL"));
        // What a whole download of B over A sends and leaves behind.
        auto reference = HoldingA(c.kind, c.chip);
        const Held heldA = HeldBy(*reference);
        const uint64_t before = reference->instrument->ReportCount();
        ASSERT_TRUE(reference->burner->Download()) << reference->window.LogTextNow();
        const uint64_t reports = reference->instrument->ReportCount() - before;
        const Held heldB = HeldBy(*reference);
        ASSERT_FALSE(heldA == heldB);
        const size_t words = reference->burner->CodeWords();
        const std::vector<uint16_t> codeB =
            Pattern(words, kSeedB, reference->burner->ProgramBlank());

        // Cuts at the first and last reports of the exchange and spread over it.
        const std::vector<uint64_t> cuts = test::CutPoints(reports, 6, 12);
        for (size_t i = 0; i < cuts.size(); ++i) {
            const Cut cut = i % 2 == 0 ? Cut::Unplug : Cut::Silent;
            SCOPED_TRACE("cut at report " + std::to_string(cuts[i]) + " of " +
                         std::to_string(reports) + ", " + test::CutName(cut));
            auto bench = HoldingA(c.kind, c.chip);
            COtpBurner& b = *bench->burner;
            test::CutAt(*bench->instrument, cut, bench->instrument->ReportCount() + cuts[i]);
            const bool passed = b.Download();

            // Straight from the instrument: A as it was, B whole, or nothing to program from.
            const Held held = HeldBy(*bench);
            const bool untouchedA = held == heldA;
            const bool wholeB = held == heldB;
            EXPECT_TRUE(!passed || wholeB) << "a PASS without the project whole in storage";
            bench->instrument->Faults() = {};
            bench->simulator->Plug(*bench->instrument);
            if (!untouchedA && !wholeB) {
                EXPECT_EQ(held.param[kAlgorithmBlock], 0) << "a project made of parts of two";
                EXPECT_EQ(ProgramOnItsOwn(*bench), kErrLoad);
                EXPECT_EQ(bench->Handler().Chip().programs, 0u);
            }

            // The next automatic program downloads B again; the chip then holds B.
            bench->Handler().NewChip();
            ASSERT_TRUE(bench->Attach());
            ASSERT_TRUE(b.AutoProgram()) << bench->window.LogTextNow();
            EXPECT_TRUE(HeldBy(*bench).storage == heldB.storage);
            if (wr) {
                ASSERT_EQ(ProgramOnItsOwn(*bench), 0);
            }
            const auto& chipCode = bench->Handler().Chip().code;
            EXPECT_EQ(std::vector<uint16_t>(chipCode.begin(),
                                            chipCode.begin() + static_cast<std::ptrdiff_t>(words)),
                      codeB);
        }
    }
}

}  // namespace
}  // namespace qk
