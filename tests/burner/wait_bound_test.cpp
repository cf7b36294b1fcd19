// The whole wait for a silent instrument: counted on the link through the transport's time-outs
// and the burner's pauses, never measured, and bounded however many attempts a command allows.
#include "burner/wait_bound.h"

#include <gtest/gtest.h>

#include <numeric>

#include "burner/device_link.h"
#include "burner/test_burner.h"
#include "fake_transport.h"

namespace qk::test {
namespace {

uint64_t Sum(const std::vector<uint32_t>& values) {
    return std::accumulate(values.begin(), values.end(), uint64_t{0});
}

// A link to an instrument that takes every report and never answers.
struct SilentLink {
    SilentLink() : transport(std::make_shared<FakeTransport>()), link(transport) {
        link.Waits().SetNotice(this, [this] { ++notices; });
    }
    // One probe command as the FLASH pack reads it: up to `attempts` reads of `readMs`.
    bool Command(int attempts, uint32_t readMs) {
        uint8_t reply[1];
        return RetryWithin(link.Waits(), attempts, [&] { return link.HidRead(reply, 1, readMs); });
    }
    // Every read runs out; writes are taken.
    uint64_t TimedOutMs() const { return Sum(transport->readTimeouts); }

    std::shared_ptr<FakeTransport> transport;
    CDeviceLink link;
    int notices = 0;
};

TEST(WaitBound, ASilentInstrumentCostsOneWholeWaitNotTheCommandsCount) {
    struct Case {
        const char* command;
        int attempts;
        uint32_t readMs;
        uint64_t waitedMs;  // what the transport waited in all
        size_t reads;
        int notices;
    };
    const Case cases[] = {
        {"indirect read, 10 000 x 2 s", 10000, 2000, kWholeWaitMs, 30, 1},
        {"connect, 500 x 2 s", 500, 2000, kWholeWaitMs, 30, 1},
        {"a 7 s attempt is cut to what is left", 100, 7000, kWholeWaitMs, 9, 1},
        {"a count that ends first is kept, 4 x 2 s", 4, 2000, 8000, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SilentLink silent;
        EXPECT_FALSE(silent.Command(c.attempts, c.readMs));
        EXPECT_EQ(silent.TimedOutMs(), c.waitedMs);
        EXPECT_EQ(silent.link.Waits().WaitedMs(), c.waitedMs);
        EXPECT_EQ(silent.transport->readTimeouts.size(), c.reads);
        EXPECT_EQ(silent.transport->readTimeouts.front(), c.readMs)
            << "each attempt keeps its time";
        EXPECT_EQ(silent.notices, c.notices);
    }
}

TEST(WaitBound, AWaitInsideAnotherEndsWithIt) {
    // A supply wait of 300 checks, each a command of 20 reads of 2 s: 3.3 hours unbounded.
    SilentLink silent;
    int checks = 0;
    EXPECT_FALSE(RetryWithin(silent.link.Waits(), 300, [&] {
        ++checks;
        return silent.Command(20, 2000);
    }));
    EXPECT_EQ(silent.TimedOutMs(), kWholeWaitMs);
    EXPECT_EQ(checks, 2) << "the first check's 20 reads are 40 s, the second ends at 60 s";
    EXPECT_EQ(silent.notices, 1) << "one line for one stall";

    // The next wait starts afresh.
    EXPECT_FALSE(silent.Command(10000, 2000));
    EXPECT_EQ(silent.TimedOutMs(), 2 * kWholeWaitMs);
    EXPECT_EQ(silent.notices, 2);
}

TEST(WaitBound, PausesCountAndAnAnswerEndsTheWait) {
    SimBench bench;
    TestBurner burner(bench.Context(1, 1033));
    CWaitMeter& meter = bench.link->Waits();
    int polls = 0;
    EXPECT_FALSE(RetryWithin(meter, 1000000, [&] {
        ++polls;
        burner.Wait(500);
        return false;
    }));
    EXPECT_EQ(polls, 120);
    EXPECT_EQ(bench.waitedMs, kWholeWaitMs);
    ASSERT_FALSE(bench.window.logCalls.empty());
    EXPECT_EQ(bench.window.logCalls.back(), "The device did not answer within 60 seconds");

    polls = 0;
    EXPECT_TRUE(RetryWithin(meter, 10, [&] { return ++polls == 3; }));
    EXPECT_EQ(polls, 3);
}

TEST(WaitBound, TransfersOutsideAWholeWaitKeepTheirTimeOuts) {
    SilentLink silent;
    EXPECT_FALSE(silent.link.EraseFlash(0, 0));
    EXPECT_EQ(silent.transport->readTimeouts, std::vector<uint32_t>{30000});

    HidOutReport report{};
    {
        CWaitBound bound(silent.link.Waits());
        EXPECT_FALSE(silent.Command(10000, 2000));
        EXPECT_FALSE(silent.link.HidWrite(report.data(), 65, 1000))
            << "nothing more is sent once the whole wait is used up";
        EXPECT_EQ(silent.transport->writes.size(), 1u) << "only the erase request";
    }
    EXPECT_TRUE(silent.link.HidWrite(report.data(), 65, 1000));
    EXPECT_EQ(silent.transport->writeTimeouts.back(), 1000u);
}

}  // namespace
}  // namespace qk::test
