// qkprog with faults from outside: QK_SIM_FAULT makes a simulated instrument fail part-way,
// QK_SIM_TRACE records the exchange, and a malformed plan is refused before anything runs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qkprog_runner.h"

namespace qk::test {
namespace {

// Runs qkprog's program command on a simulated EMUL instrument with chip ZF101 and the sandbox's
// fw.bin, giving the fault plan and the trace path as environment entries. Each test sets a plan,
// then checks the exit code, the last output line, standard error or the trace file.
RunResult Program(const CliSandbox& box, const std::vector<std::string>& env) {
    return box.Run({"--lang", "en", "--simulate", "--kind", "EMUL", "--chip", "ZF101", "program",
                    "--file", (box / "fw.bin").string()},
                   env);
}

class CliSimFault : public ::testing::Test {
protected:
    // Runs before every test: Program reads this 0x300-byte file of 0x5A bytes from the sandbox.
    void SetUp() override { CliSandbox::Write(box / "fw.bin", std::string(0x300, '\x5A')); }
    CliSandbox box;
};

TEST_F(CliSimFault, AnInstrumentThatLeavesPartWayFails) {
    // With an empty plan the run must pass, so each failure below comes from the fault at report
    // 40.
    const RunResult clean = Program(box, {"QK_SIM_FAULT="});
    ASSERT_EQ(clean.exitCode, 0) << clean.out << clean.err;
    for (const char* fault : {"unplug@40", "silent@40", "status@40"}) {
        SCOPED_TRACE(fault);
        const RunResult run = Program(box, {std::string("QK_SIM_FAULT=") + fault});
        EXPECT_NE(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(LastLine(run.out), "FAIL") << run.out;
    }
}

TEST_F(CliSimFault, TheTraceShowsEveryReportOfTheExchange) {
    const std::string trace = (box / "trace.txt").string();
    const RunResult run = Program(box, {"QK_SIM_TRACE=" + trace, "QK_SIM_FAULT=unplug@3"});
    EXPECT_NE(run.exitCode, 0);
    const std::string text = CliSandbox::Slurp(trace);
    // Three requests reach the probe, the first two are answered; the third is its last.
    size_t requests = 0;
    size_t answers = 0;
    // A trace line names the probe as the 8-character " EMUL#1 ", so text[at + 8] is the sign
    // after it: '>' for a request the probe received, anything else for its answer.
    for (size_t at = 0; (at = text.find(" EMUL#1 ", at)) != std::string::npos; ++at) {
        (text[at + 8] == '>' ? requests : answers) += 1;
    }
    // With unplug@3 the third request is the last one, and it gets no answer.
    EXPECT_EQ(requests, 3u) << text;
    EXPECT_EQ(answers, 2u) << text;
}

TEST_F(CliSimFault, InAGangRunTheNumberPicksOneInstrument) {
    const std::string trace = (box / "trace.txt").string();
    // The "#2" in the plan faults only the second of three instruments, so the gang run ends with
    // exit code 1 and two passes.
    const RunResult run =
        box.Run({"--lang", "en", "--simulate", "--sim-instruments", "3", "--kind", "EMUL", "--chip",
                 "ZF101", "--port", "all", "program", "--file", (box / "fw.bin").string()},
                {"QK_SIM_FAULT=unplug@40#2", "QK_SIM_TRACE=" + trace});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("\n2 passed, 1 failed\n"), std::string::npos) << run.out;
    const std::string text = CliSandbox::Slurp(trace);
    auto received = [&text](const std::string& who) {
        size_t count = 0;
        for (size_t at = 0; (at = text.find(" " + who + " > ", at)) != std::string::npos; ++at) {
            ++count;
        }
        return count;
    };
    // The second instrument stops at its 40th report; the other two go on past it.
    EXPECT_EQ(received("EMUL#2"), 40u);
    EXPECT_GT(received("EMUL#1"), 40u);
    EXPECT_GT(received("EMUL#3"), 40u);
}

TEST_F(CliSimFault, AMalformedPlanIsRefusedByName) {
    // Each plan is paired with the text the refusal must quote; for "silent@4," the empty second
    // item is named as "" (item 2).
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"unplug", "\"unplug\""},           {"stall@3", "\"stall@3\""},
        {"status@0", "\"status@0\""},       {"silent@4,", "\"\" (item 2)"},
        {"corrupt@2#0", "\"corrupt@2#0\""},
    };
    for (const auto& [plan, named] : cases) {
        SCOPED_TRACE(plan);
        const RunResult run = Program(box, {"QK_SIM_FAULT=" + plan});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("QK_SIM_FAULT"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    }
}

TEST_F(CliSimFault, ATraceFileThatCannotBeWrittenIsRefused) {
    // The folder "no" is never created, so the trace file cannot be opened.
    const RunResult run = Program(box, {"QK_SIM_TRACE=" + (box / "no" / "trace.txt").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("QK_SIM_TRACE"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qk::test
