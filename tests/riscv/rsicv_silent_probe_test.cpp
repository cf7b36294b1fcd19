// The RISC-V connects try up to 20 rounds of several exchanges (up to eleven seconds a round):
// against a probe that stops answering, a connect ends after one whole wait and the operation
// fails with its message and the line that says the device did not answer.
#include <gtest/gtest.h>

#include <functional>

#include "burner/wait_bound.h"
#include "riscv/rsicv_fixture.h"

namespace qk {
namespace {

using test::RsicvBench;

TEST(RsicvSilentProbe, AConnectEndsAfterOneWholeWait) {
    struct Case {
        const char* connect;
        std::function<bool(CRsicvBurner&)> operation;
    };
    const Case cases[] = {
        {"the first connect of the automatic program",
         [](CRsicvBurner& b) { return b.AutoProgram(); }},
        {"the connect of the erase", [](CRsicvBurner& b) { return b.Erase(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        // The same operation with every report answered: its own pauses.
        RsicvBench healthy("QKV105");
        healthy.LoadPattern(64);
        ASSERT_TRUE(healthy.Attach());
        ASSERT_TRUE(c.operation(*healthy.burner)) << healthy.window.LogTextNow();
        const uint64_t pauses = healthy.CountedWaitMs();

        RsicvBench bench("QKV105");
        bench.LoadPattern(64);
        ASSERT_TRUE(bench.Attach());
        bench.instrument->Faults().silent = true;
        EXPECT_FALSE(c.operation(*bench.burner));
        EXPECT_TRUE(bench.window.LogContains("Failed to connect the chip's boot loader"));
        EXPECT_TRUE(bench.window.LogContains("The device did not answer within 60 seconds"));
        EXPECT_GE(bench.CountedWaitMs(), kWholeWaitMs) << "the silence cost one whole wait";
        EXPECT_LE(bench.CountedWaitMs(), kWholeWaitMs + pauses);
    }
}

}  // namespace
}  // namespace qk
