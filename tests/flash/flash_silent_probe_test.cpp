// FLASH operations against an instrument that takes a command and never answers it: each wait
// that the command's count of reads would stretch to minutes or hours (10 000 reads of 2 s for
// the probe's indirect transfers and page programming, 500 for its connect, 100 for the WR's
// area commands, 300 supply checks of 20 reads each) ends after one whole wait, and the
// operation fails with its own message and the line that says the device did not answer.
#include <gtest/gtest.h>

#include <functional>

#include "burner/wait_bound.h"
#include "flash_fixture.h"

namespace qk {
namespace {

using test::FlashBench;

struct Case {
    const char* wait;
    InstrumentKind kind;
    const char* chip;
    uint8_t command;  // the report the instrument leaves unanswered
    std::function<void(FlashBench&)> setUp;
    std::function<bool(CFlashBurner&)> operation;
    const char* error;
    uint16_t langId = 1033;
};

void LoadCode(FlashBench& bench) { bench.LoadPattern(0x400); }
void ExternalSupply(FlashBench& bench) { bench.burner->programInfo.SetU8(pinfo::kPowerSelect, 3); }

const Case kCases[] = {
    {"indirect read of the blank check, 10 000 x 2 s", InstrumentKind::EMUL, "ZF101",
     fcmd::kIndirectRead, nullptr, [](CFlashBurner& b) { return b.BlankCheck(); },
     "Failed to read CODE!"},
    {"indirect write of the program, 10 000 x 2 s", InstrumentKind::EMUL, "ZF101",
     fcmd::kIndirectWrite, LoadCode, [](CFlashBurner& b) { return b.Program(); },
     "Failed to write CODE!"},
    {"page program of the fast path, 10 000 x 2 s", InstrumentKind::EMUL, "ZF104",
     fcmd::kProgramPageEmul, LoadCode, [](CFlashBurner& b) { return b.Program(); },
     "Failed to write CODE!"},
    {"chip connect of the probe, 500 x 2 s", InstrumentKind::EMUL, "ZF101", fcmd::kConnectChipEmul,
     nullptr, [](CFlashBurner& b) { return b.Erase(); },
     "Failed to connect the chip! Please check the password,external reset and chip model."},
    {"area erase of the programmer, 100 x 2 s, in Chinese", InstrumentKind::WR, "ZF101",
     fcmd::kEraseArea, nullptr, [](CFlashBurner& b) { return b.Erase(); }, "Erase CODE Fail!",
     2052},
    {"supply wait, 300 checks of 20 x 2 s", InstrumentKind::EMUL, "ZF101", fcmd::kPowerCheck,
     ExternalSupply, [](CFlashBurner& b) { return b.Erase(); }, "Power on failed."},
};

TEST(FlashSilentProbe, EachLongWaitEndsAfterOneWholeWait) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.wait);
        // The same operation with every report answered: its own pauses.
        FlashBench healthy(c.kind, c.chip);
        ASSERT_TRUE(healthy.Attach());
        if (c.setUp) c.setUp(healthy);
        ASSERT_TRUE(c.operation(*healthy.burner)) << healthy.window.LogTextNow();
        const uint64_t pauses = healthy.CountedWaitMs();

        FlashBench bench(c.kind, c.chip);
        ASSERT_TRUE(bench.Attach());
        if (c.setUp) c.setUp(bench);
        bench.burner->langId = c.langId;
        bench.instrument->Faults().silent = true;
        bench.instrument->Faults().appliesTo = [&c](const HidOutReport& r) {
            return r[1] == c.command;
        };
        EXPECT_FALSE(c.operation(*bench.burner));
        EXPECT_EQ(bench.burner->errorText, c.error);
        EXPECT_TRUE(bench.window.LogContains(c.error));
        EXPECT_TRUE(bench.window.LogContains(c.langId == 2052
                                                 ? "设备在60秒内无应答"
                                                 : "The device did not answer within 60 seconds"));
        EXPECT_GE(bench.CountedWaitMs(), kWholeWaitMs) << "the silence cost one whole wait";
        EXPECT_LE(bench.CountedWaitMs(), kWholeWaitMs + pauses);
    }
}

}  // namespace
}  // namespace qk
