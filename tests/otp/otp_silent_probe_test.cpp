// The OTP read waits for the target to get ready with up to 50 status questions of up to four
// 2 s reads each: against a probe that takes the question and never answers, that poll ends
// after one whole wait and the read fails with its message and the line that says why.
#include <gtest/gtest.h>

#include "burner/wait_bound.h"
#include "otp/otp_fixture.h"

namespace qk {
namespace {

using test::OtpBench;

TEST(OtpSilentProbe, TheReadinessPollEndsAfterOneWholeWait) {
    // The same read with every report answered: its own pauses.
    OtpBench healthy(InstrumentKind::EMUL);
    ASSERT_TRUE(healthy.Attach());
    ASSERT_TRUE(healthy.burner->ReadChip()) << healthy.window.LogTextNow();
    const uint64_t pauses = healthy.CountedWaitMs();

    OtpBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    bench.instrument->Faults().silent = true;
    bench.instrument->Faults().appliesTo = [](const HidOutReport& r) {
        return r[1] == ocmd::kStatus;
    };
    EXPECT_FALSE(bench.burner->ReadChip());
    EXPECT_TRUE(bench.window.LogContains("Failed to GetStatus!"));
    EXPECT_TRUE(bench.window.LogContains("The device did not answer within 60 seconds"));
    EXPECT_GE(bench.CountedWaitMs(), kWholeWaitMs) << "the silence cost one whole wait";
    EXPECT_LE(bench.CountedWaitMs(), kWholeWaitMs + pauses);
    EXPECT_TRUE(bench.transport->Of(ocmd::kReadCode).empty()) << "nothing read from the chip";
}

}  // namespace
}  // namespace qk
