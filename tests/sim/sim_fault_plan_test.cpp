// The fault plan from outside (QK_SIM_FAULT) and the report trace (QK_SIM_TRACE): the plan's
// text, each kind firing at exactly report N of a real exchange through SimTransport, #K, the
// counts a sweep relies on, the trace file's lines and the serial peers.
#include "sim/sim_fault_plan.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sim/pty_boot_loader.h"
#include "sim/rsicv_pty_chip.h"
#include "sim/sim_families.h"
#include "sim/sim_trace.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"

namespace qk::test {
namespace {

using Bytes = std::vector<uint8_t>;

// --- the plan's text ---------------------------------------------------------------------------

TEST(SimFaultPlanText, ReadsEveryKindWithItsReportAndInstrument) {
    // One plan text and the plan it must parse to.
    struct Case {
        const char* text;
        SimFaultPlan plan;
    };
    // Items are kind@N with an optional #K; K is 0 when absent. UINT64_MAX is the largest N and 64
    // the largest K, and items keep their text order.
    const std::vector<Case> cases = {
        {"", {}},
        {"silent@1", {{SimFaultKind::Silent, 1, 0}}},
        {"unplug@40", {{SimFaultKind::Unplug, 40, 0}}},
        {"status@7#2", {{SimFaultKind::Status, 7, 2}}},
        {"corrupt@18446744073709551615#64", {{SimFaultKind::Corrupt, UINT64_MAX, 64}}},
        {"status@3,corrupt@3,unplug@9#1",
         {{SimFaultKind::Status, 3, 0},
          {SimFaultKind::Corrupt, 3, 0},
          {SimFaultKind::Unplug, 9, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Pre-filled, so each case also shows that a parse replaces the plan rather than adding to
        // it; the empty text clears it.
        SimFaultPlan plan = {{SimFaultKind::Silent, 99, 0}};
        std::string message;
        ASSERT_TRUE(ParseSimFaultPlan(c.text, plan, message)) << message;
        EXPECT_EQ(plan, c.plan);
    }
}

TEST(SimFaultPlanText, RefusesABadItemByNameAndKeepsThePlan) {
    struct Case {
        const char* text;
        const char* named;  // the item the message names
    };
    // Messages quote the item and give its 1-based position. Kinds are lower case only, and a
    // space is not trimmed, so " unplug@4" is a bad item.
    const std::vector<Case> cases = {
        {"silent", "\"silent\" (item 1): it has no @N"},
        {"stall@3", "\"stall@3\" (item 1): \"stall\" is not a fault kind"},
        {"Silent@3", "\"Silent@3\" (item 1)"},
        {"status@0", "\"status@0\" (item 1): N must be a whole number from 1"},
        {"status@", "\"status@\" (item 1)"},
        {"status@-3", "\"status@-3\" (item 1)"},
        {"status@+3", "\"status@+3\" (item 1)"},
        {"status@3x", "\"status@3x\" (item 1)"},
        {"status@18446744073709551616", "(item 1): N must be"},
        {"status@3#0", "\"status@3#0\" (item 1): K must be a whole number from 1 to 64"},
        {"status@3#65", "\"status@3#65\" (item 1): K must be"},
        {"status@3#", "\"status@3#\" (item 1): K must be"},
        {"silent@2,,unplug@4", "\"\" (item 2): the item is empty"},
        {"silent@2,", "\"\" (item 2): the item is empty"},
        {"silent@2, unplug@4", "\" unplug@4\" (item 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // On a refused text the plan must come out exactly as it went in.
        const SimFaultPlan before = {{SimFaultKind::Silent, 99, 0}};
        SimFaultPlan plan = before;
        std::string message;
        EXPECT_FALSE(ParseSimFaultPlan(c.text, plan, message));
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        EXPECT_EQ(plan, before);
    }
}

// --- a bench and its exchange --------------------------------------------------------------------

// A request: report id 0, then `bytes` from byte 1; `last` goes in byte 64 (a relay piece's
// count, a link request's sequence number).
HidOutReport Out(const Bytes& bytes, uint8_t last = 0) {
    // Zero-filled, with byte 0 left 0 as the report id.
    HidOutReport report{};
    std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
    report[64] = last;
    return report;
}

// The text goes in without a terminating NUL, followed by the optional argument byte.
HidOutReport Ascii(const std::string& text, std::optional<uint8_t> argument = std::nullopt) {
    Bytes bytes(text.begin(), text.end());
    if (argument) bytes.push_back(*argument);
    return Out(bytes);
}

// The simulated bench of `perKind` WR and EMUL with every family, under a plan.
struct FaultBench {
    // The family handlers are installed before the plan is set. A plan that fails to parse is only
    // recorded, and the bench still runs.
    explicit FaultBench(const std::string& plan = {}, size_t perKind = 1)
        : simulator(CSimulator::MakeBench(perKind)), transport(simulator) {
        simulator->AddHandlerInstaller(InstallFamilyHandlers);
        SimFaultPlan parsed;
        std::string message;
        EXPECT_TRUE(ParseSimFaultPlan(plan, parsed, message)) << message;
        simulator->SetFaultPlan(parsed);
    }

    // number counts from 1 within one kind, in Instruments() order; a missing one records a
    // failure and returns the first instrument so the test can go on.
    CSimInstrument& Instrument(InstrumentKind kind, size_t number) {
        size_t seen = 0;
        for (CSimInstrument* instrument : simulator->Instruments()) {
            if (instrument->Kind() == kind && ++seen == number) return *instrument;
        }
        ADD_FAILURE() << "no instrument " << number;
        return *simulator->Instruments().front();
    }

    // Sends each request to the instrument; the answer to each, none when nothing came.
    std::vector<std::optional<HidReport>> Run(CSimInstrument& instrument,
                                              const std::vector<HidOutReport>& requests) {
        // Opened on every call, since a test may run several exchanges on one bench.
        EXPECT_TRUE(transport.Open(instrument.Path()));
        std::vector<std::optional<HidReport>> answers;
        for (const HidOutReport& request : requests) {
            HidReport reply{};
            // A failed write skips the read; the 100 is the timeout for each call.
            const bool answered = transport.Write(request, 100) && transport.Read(reply, 100);
            answers.push_back(answered ? std::optional(reply) : std::nullopt);
        }
        return answers;
    }

    std::shared_ptr<CSimulator> simulator;
    SimTransport transport;
};

Bytes Prefix(const HidReport& reply, size_t size) {
    return Bytes(reply.begin(), reply.begin() + size);
}

// --- status and corrupt in every reply form ----------------------------------------------------

struct FormCase {
    const char* name;
    // When true, the WR is put into boot-loader mode before the requests.
    bool bootLoader;
    std::vector<HidOutReport> setup;
    HidOutReport request;
    // The leading bytes of the last reply with no plan, under status@N and under corrupt@N.
    Bytes clean;
    Bytes status;
    Bytes corrupt;
};

std::vector<FormCase> FormCases() {
    // Choice 0, 1, 4 and 2 select the families these cases name FLASH, OTP, RISC-V and ARM.
    const HidOutReport chooseFlash = Ascii("Choice", 0);
    // Stores A5 5A at the storage location that the read requests below fetch.
    const HidOutReport storeA55A = Out({0x12, 0x00, 0x01, 0x00, 0x02, 0xA5, 0x5A});
    // Sent with a count of 12 so the whole frame is relayed.
    const Bytes connectFrame = {0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0xD8, 0x03};
    // In every case the corrupted byte is the bitwise complement of the clean one (0x03 to 0xFC,
    // 0xA5 to 0x5A, 0x79 to 0x86). Status changes a status byte, and it leaves answers that are
    // data alone, the storage read and the version text, as they were.
    return {
        {"FLASH status answer",
         false,
         {chooseFlash},
         Out({0x12, 0x00, 0x01, 0x00, 0x01, 0xA5}),
         {0x03},
         {0x05},
         {0xFC}},
        {"FLASH storage read, data alone",
         false,
         {chooseFlash, storeA55A},
         Out({0x13, 0x00, 0x01, 0x00, 0x02}),
         {0xA5, 0x5A},
         {0xA5, 0x5A},
         {0x5A, 0x5A}},
        {"OTP parameter write",
         false,
         {Ascii("Choice", 1)},
         Out({0x14, 0x00, 0x00, 0x01, 0x77}),
         {0x01},
         {0x02},
         {0xFE}},
        {"device link read",
         false,
         {chooseFlash, storeA55A},
         Out({0xD0, 0x08, 0x00, 0x01, 0x00, 0x00, 0x02}, 0x11),
         {0x03, 0x08, 0xA5, 0x5A},
         {0xEE, 0x08, 0xA5, 0x5A},
         {0x03, 0x08, 0x5A, 0x5A}},
        {"RISC-V probe packet", false, {Ascii("Choice", 4)}, Out({0xFE}), {0x03}, {0xEE}, {0xFC}},
        {"RISC-V boot loader answer through the probe",
         false,
         {Ascii("Choice", 4), Out({0x70, 0x01}), Out({0x31, 0x00, 0xC2, 0x01, 0x00})},
         Out(connectFrame, 12),
         connectFrame,
         {0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x02, 0x00, 0x00, 0x00, 0x00, 0xDA, 0x03},
         {0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xD8, 0x03}},
        {"ARM boot loader answer through the probe",
         false,
         {Ascii("Choice", 2), Out({0x00, 0x70, 0x01}), Out({0x00, 0x31, 0x00, 0xC2, 0x01, 0x00})},
         Out({0x7F}, 1),
         {0x79},
         {0x1F},
         {0x86}},
        {"instrument boot loader erase",
         true,
         {},
         Out({0x02, 0x08, 0x00, 0x50, 0x00}),
         {0x00},
         {0x01},
         {0xFF}},
        {"version text",
         false,
         {},
         Ascii("GetVersion"),
         {'W', 'R', ' ', 'V', '2'},
         {'W', 'R', ' ', 'V', '2'},
         {0xA8, 'R', ' ', 'V', '2'}},
    };
}

TEST(SimFaultAnswer, StatusAndCorruptChangeOnlyReportNInItsOwnForm) {
    for (const FormCase& c : FormCases()) {
        SCOPED_TRACE(c.name);
        std::vector<HidOutReport> requests = c.setup;
        requests.push_back(c.request);
        // N is the number of requests, so each fault lands on the request being checked; each plan
        // gets a fresh bench, so counts start at 1.
        const std::string n = std::to_string(requests.size());
        std::vector<std::vector<std::optional<HidReport>>> runs;
        for (const std::string& plan : {std::string(), "status@" + n, "corrupt@" + n}) {
            FaultBench bench(plan);
            CSimInstrument& wr = bench.Instrument(InstrumentKind::WR, 1);
            if (c.bootLoader) wr.SetMode(InstrumentMode::BootLoader);
            runs.push_back(bench.Run(wr, requests));
            ASSERT_EQ(runs.back().size(), requests.size());
            for (const auto& answer : runs.back()) ASSERT_TRUE(answer.has_value()) << plan;
        }
        const HidReport& clean = *runs[0].back();
        const HidReport& status = *runs[1].back();
        const HidReport& corrupt = *runs[2].back();
        EXPECT_EQ(Prefix(clean, c.clean.size()), c.clean);
        EXPECT_EQ(Prefix(status, c.status.size()), c.status);
        EXPECT_EQ(Prefix(corrupt, c.corrupt.size()), c.corrupt);
        // Beyond the bytes named the answers are the clean one (a link reply's sequence number
        // in its last byte too), and the reports before N are not touched.
        for (size_t i = 12; i < clean.size(); ++i) {
            EXPECT_EQ(status[i], clean[i]) << i;
            EXPECT_EQ(corrupt[i], clean[i]) << i;
        }
        // Every request but the last must be answered exactly as in the clean run.
        for (size_t r = 0; r + 1 < requests.size(); ++r) {
            EXPECT_EQ(*runs[1][r], *runs[0][r]) << r;
            EXPECT_EQ(*runs[2][r], *runs[0][r]) << r;
        }
    }
}

// --- silent and unplug ---------------------------------------------------------------------------

// Choice, two storage writes, a read of both bytes.
std::vector<HidOutReport> StoreTwice() {
    // The two writes place A5 at storage 0x100 and 5A at 0x101; the read fetches both.
    return {Ascii("Choice", 0), Out({0x12, 0x00, 0x01, 0x00, 0x01, 0xA5}),
            Out({0x12, 0x01, 0x01, 0x00, 0x01, 0x5A}), Out({0x13, 0x00, 0x01, 0x00, 0x02})};
}

// Report 2 is carried out but not answered; after it nothing is answered or done, yet all four
// reports are still counted.
TEST(SimFaultSilence, ReportNIsActedOnThenNothingIsAnsweredOrDone) {
    FaultBench bench("silent@2");
    CSimInstrument& wr = bench.Instrument(InstrumentKind::WR, 1);
    const auto answers = bench.Run(wr, StoreTwice());
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ((*answers[0])[0], 0x03);
    EXPECT_FALSE(answers[1]);
    EXPECT_FALSE(answers[2]);
    EXPECT_FALSE(answers[3]);
    EXPECT_EQ(wr.Storage()[0x100], 0xA5);
    // The third request's write never happened, so 0x101 stays erased.
    EXPECT_EQ(wr.Storage()[0x101], 0xFF);
    EXPECT_TRUE(wr.Plugged());
    EXPECT_EQ(wr.ProcessReports(), 4u);
}

// Unplug carries out report 2, then the instrument drops off: the transport closes, enumeration
// finds nothing, and later reports never reach it.
TEST(SimFaultSilence, UnplugActsOnReportNAndLeavesTheBus) {
    FaultBench bench("unplug@2");
    CSimInstrument& wr = bench.Instrument(InstrumentKind::WR, 1);
    const auto answers = bench.Run(wr, StoreTwice());
    ASSERT_TRUE(answers[0]);
    EXPECT_FALSE(answers[1]);
    EXPECT_FALSE(answers[2]);
    EXPECT_FALSE(answers[3]);
    EXPECT_EQ(wr.Storage()[0x100], 0xA5);
    EXPECT_EQ(wr.Storage()[0x101], 0xFF);
    EXPECT_FALSE(wr.Plugged());
    EXPECT_FALSE(bench.transport.IsOpen());
    EXPECT_TRUE(bench.transport.Enumerate(kVendorWr, kProductId).empty());
    EXPECT_EQ(wr.ProcessReports(), 2u);
}

// Four requests never reach report 5, so no fault fires and the answers equal the clean run's.
TEST(SimFaultSilence, AFaultAfterTheLastReportChangesNothing) {
    FaultBench clean;
    FaultBench late("silent@5,unplug@5,status@5,corrupt@5");
    const auto expected = clean.Run(clean.Instrument(InstrumentKind::WR, 1), StoreTwice());
    EXPECT_EQ(late.Run(late.Instrument(InstrumentKind::WR, 1), StoreTwice()), expected);
}

// --- #K, the counts ------------------------------------------------------------------------------

TEST(SimFaultInstrument, NumberLimitsTheFaultToThatInstrumentOfEachKind) {
    // Three instruments of each kind; #2 limits the fault to the second WR and the second EMUL.
    FaultBench bench("status@2#2", 3);
    const std::vector<HidOutReport> requests = {Ascii("Choice", 0),
                                                Out({0x12, 0x00, 0x01, 0x00, 0x01, 0xA5})};
    for (InstrumentKind kind : {InstrumentKind::WR, InstrumentKind::EMUL}) {
        for (size_t number : {1u, 2u, 3u}) {
            SCOPED_TRACE(number);
            const auto answers = bench.Run(bench.Instrument(kind, number), requests);
            ASSERT_TRUE(answers[1]);
            // 0x05 is the status-fault reply to this storage write, 0x03 the clean one.
            EXPECT_EQ((*answers[1])[0], number == 2 ? 0x05 : 0x03);
        }
    }
    // ListNumber gives the same 1-based position within a kind that #K uses.
    EXPECT_EQ(bench.simulator->ListNumber(bench.Instrument(InstrumentKind::EMUL, 3)), 3u);
}

// Counts are kept per instrument: the EMUL that got no requests counts 0.
TEST(SimFaultInstrument, CountsAreThisProcessesAndStartAgainWithANewPlan) {
    FaultBench bench;
    CSimInstrument& wr = bench.Instrument(InstrumentKind::WR, 1);
    CSimInstrument& emul = bench.Instrument(InstrumentKind::EMUL, 1);
    bench.Run(wr, StoreTwice());
    EXPECT_EQ(wr.ProcessReports(), 4u);
    EXPECT_EQ(emul.ProcessReports(), 0u);

    // A sweep: the clean run counted 4 reports; with the plan set again report 4 is the read.
    bench.simulator->SetFaultPlan({{SimFaultKind::Corrupt, 4, 0}});
    // Setting a plan restarts ProcessReports at 0, while ReportCount keeps the running total, 4
    // and then 8.
    EXPECT_EQ(wr.ProcessReports(), 0u);
    EXPECT_EQ(wr.ReportCount(), 4u);
    const auto answers = bench.Run(wr, StoreTwice());
    ASSERT_TRUE(answers[3]);
    // Only the first byte of the read is complemented (A5 to 5A); the second is 5A in any case.
    EXPECT_EQ(Prefix(*answers[3], 2), (Bytes{0x5A, 0x5A}));
    EXPECT_EQ(wr.ReportCount(), 8u);
}

TEST(SimFaultInstrument, AStateFileKeepsTheRunningCountButNotTheProcessCount) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qk-fault-" + std::to_string(::getpid()));
    std::string message;
    {
        FaultBench first;
        first.Run(first.Instrument(InstrumentKind::WR, 1), StoreTwice());
        // The block ends the first bench before the second loads its file.
        ASSERT_TRUE(first.simulator->SaveState(file, message)) << message;
    }
    FaultBench second("status@1");
    ASSERT_TRUE(second.simulator->LoadState(file, message)) << message;
    std::filesystem::remove(file);
    CSimInstrument& wr = second.Instrument(InstrumentKind::WR, 1);
    // The running count of 4 comes back from the file; the process count starts again at 0, so
    // status@1 fires on the very next report.
    EXPECT_EQ(wr.ReportCount(), 4u);
    const auto answers = second.Run(wr, {Ascii("Choice", 0)});
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ((*answers[0])[0], 0xEE);
}

// --- the trace -----------------------------------------------------------------------------------

class SimTraceFile : public ::testing::Test {
protected:
    // Runs even when a test fails, so no trace file is left behind.
    void TearDown() override { std::filesystem::remove(path); }

    std::vector<std::string> Lines() const {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The same per-process naming as the state file.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qk-trace-" + std::to_string(::getpid()));
};

// Pads a trace line: requests are traced as 65 bytes including the report id, replies as 64.
std::string Zeros(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += " 00";
    return text;
}

TEST_F(SimTraceFile, OneLinePerReportEachWayAppendedAndNoLineForALostAnswer) {
    std::string message;
    auto trace = CSimTrace::Open(path, message);
    ASSERT_TRUE(trace) << message;
    // An earlier line in the same file shows that the bench's lines are appended after it.
    trace->Line("earlier", '>', Bytes{0x01});
    {
        // Two WRs per kind with the second one traced, so its lines carry #2; silent@3 leaves
        // reports 3 and 4 traced inbound with no reply line.
        FaultBench bench("silent@3", 2);
        bench.simulator->SetTrace(trace);
        bench.Run(bench.Instrument(InstrumentKind::WR, 2), StoreTwice());
    }
    // An ISO date and time to the millisecond, then a space, starts every line.
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} )";
    const std::vector<std::string> expected = {
        "earlier > 01",
        "WR#2 > 00 43 68 6F 69 63 65 00" + Zeros(57),
        "WR#2 < 03" + Zeros(63),
        "WR#2 > 00 12 00 01 00 01 A5" + Zeros(58),
        "WR#2 < 03" + Zeros(63),
        "WR#2 > 00 12 01 01 00 01 5A" + Zeros(58),
        "WR#2 > 00 13 00 01 00 02" + Zeros(59),
    };
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // regex_match must cover the whole line; the expected texts hold no regex special
        // characters.
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(stamp + expected[i]))) << lines[i];
    }
}

TEST_F(SimTraceFile, AFolderThatDoesNotExistIsRefused) {
    std::string message;
    // The file's folder does not exist; the message names it.
    EXPECT_FALSE(CSimTrace::Open(path / "missing" / "trace.txt", message));
    EXPECT_NE(message.find("missing"), std::string::npos) << message;
}

// --- serial peers --------------------------------------------------------------------------------

// The far end of a pseudo-terminal, as a program's serial port.
class SerialLine {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    explicit SerialLine(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~SerialLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Valid() const { return fd_ >= 0; }
    // Writes `bytes` and collects what comes back within `waitMs`; false once the line hung up.
    bool Exchange(const Bytes& bytes, Bytes& answer, size_t expected, int waitMs = 1000) {
        answer.clear();
        if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            return false;
        }
        while (answer.size() < expected) {
            pollfd wait{fd_, POLLIN, 0};
            // A timeout or a poll error both mean nothing more is coming.
            if (::poll(&wait, 1, waitMs) <= 0) return true;
            uint8_t buffer[256];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return false;
            answer.insert(answer.end(), buffer, buffer + n);
        }
        return true;
    }

private:
    int fd_;
};

// Frame 1 is the synchronisation and frame 2 is Get; status turns the whole answer into one NACK,
// corrupt complements only the first byte (0x79 to 0x86), and silent sends nothing.
TEST(SimFaultSerialPeer, ArmBootLoaderNacksCorruptsAndHangsUpAtFrameN) {
    struct Case {
        const char* plan;
        Bytes getAnswer;  // the answer to frame 2, Get
    };
    const std::vector<Case> cases = {
        {"", {0x79, 0x07, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x79}},
        {"status@2", {0x1F}},
        {"corrupt@2", {0x86, 0x07, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x79}},
        {"silent@2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        CSimPtyBootLoader chip;
        ASSERT_TRUE(chip.Valid());
        SimFaultPlan plan;
        std::string message;
        ASSERT_TRUE(ParseSimFaultPlan(c.plan, plan, message));
        chip.SetFaultPlan(plan);
        SerialLine line(chip.SlavePath());
        ASSERT_TRUE(line.Valid());
        Bytes answer;
        ASSERT_TRUE(line.Exchange({0x7F}, answer, 1));
        EXPECT_EQ(answer, Bytes{0x79});
        // Silent waits for one byte for only 300 ms; the timeout still counts as a successful
        // exchange with an empty answer.
        const bool silent = c.getAnswer.empty();
        ASSERT_TRUE(line.Exchange({0x00, 0xFF}, answer, silent ? 1 : c.getAnswer.size(),
                                  silent ? 300 : 1000));
        EXPECT_EQ(answer, c.getAnswer);
        // Both frames are counted, even under silence.
        EXPECT_EQ(chip.ProcessReports(), 2u);
    }
}

TEST(SimFaultSerialPeer, ArmBootLoaderNackLeavesTheChipWaitingForACommand) {
    CSimPtyBootLoader chip;
    ASSERT_TRUE(chip.Valid());
    chip.SetFaultPlan({{SimFaultKind::Status, 2, 0}});
    SerialLine line(chip.SlavePath());
    Bytes answer;
    ASSERT_TRUE(line.Exchange({0x7F}, answer, 1));
    ASSERT_TRUE(line.Exchange({0x01, 0xFE}, answer, 1));
    EXPECT_EQ(answer, Bytes{0x1F});
    // After the injected NACK the chip is back at command level, so the same Get Version is
    // answered in full.
    ASSERT_TRUE(line.Exchange({0x01, 0xFE}, answer, 5));
    EXPECT_EQ(answer, (Bytes{0x79, 0x31, 0x00, 0x00, 0x79}));
}

TEST(SimFaultSerialPeer, ArmBootLoaderUnplugHangsTheLineUp) {
    CSimPtyBootLoader chip;
    ASSERT_TRUE(chip.Valid());
    // The fault falls on frame 1, the synchronisation itself.
    chip.SetFaultPlan({{SimFaultKind::Unplug, 1, 0}});
    SerialLine line(chip.SlavePath());
    Bytes answer;
    // The result is not checked: only the missing answer matters here.
    line.Exchange({0x7F}, answer, 1, 500);
    EXPECT_TRUE(answer.empty());
    // The line has hung up, so the read fails.
    EXPECT_FALSE(line.Exchange({0x7F}, answer, 1, 500));
    EXPECT_EQ(chip.ProcessReports(), 1u);
}

TEST(SimFaultSerialPeer, RsicvChipFailsAndTracesItsFrames) {
    const Bytes connect = {0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD8, 0x03};
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qk-trace-rv-" + std::to_string(::getpid()));
    std::string message;
    auto trace = CSimTrace::Open(path, message);
    ASSERT_TRUE(trace) << message;
    CSimRsicvPtyChip chip;
    // Frame 2 gets the status fault and frame 3 the corruption.
    chip.SetFaultPlan({{SimFaultKind::Status, 2, 0}, {SimFaultKind::Corrupt, 3, 0}});
    chip.SetTrace(trace);
    const Bytes onLine = {'O', 'n', 'L', 'i', 'n', 'e'};
    // Take passes bytes straight to the chip, with no pseudo-terminal, and returns its answer.
    EXPECT_EQ(chip.Take(onLine), Bytes{0x03});
    // Under status, byte 5 becomes 0x02 and byte 10 becomes 0xDA; under corrupt only byte 5
    // becomes 0xFF; frame 4 is answered clean.
    EXPECT_EQ(chip.Take(connect),
              (Bytes{0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x02, 0x00, 0x00, 0x00, 0x00, 0xDA, 0x03}));
    EXPECT_EQ(chip.Take(connect),
              (Bytes{0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xD8, 0x03}));
    EXPECT_EQ(chip.Take(connect), connect);
    // Bytes that start no frame are not counted.
    EXPECT_TRUE(chip.Take(Bytes{0x00, 0x13}).empty());
    EXPECT_EQ(chip.ProcessReports(), 4u);

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(path);
    // Four frames with one line in and one line out each; the bytes that start no frame add no
    // line.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_NE(lines[0].find(" SERIAL-RISCV#1 > 4F 6E 4C 69 6E 65"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" SERIAL-RISCV#1 < 03"), std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find(" SERIAL-RISCV#1 < D4 C3 B2 A1 EE 02 00 00 00 00 DA 03"),
              std::string::npos)
        << lines[3];
}

TEST(SimFaultSerialPeer, RsicvChipSilentDropsEverythingAfterFrameN) {
    CSimRsicvPtyChip chip;
    // Under silent@1 even frame 1 goes unanswered, and the count stays at 1 through the second
    // Take.
    chip.SetFaultPlan({{SimFaultKind::Silent, 1, 0}});
    const Bytes onLine = {'O', 'n', 'L', 'i', 'n', 'e'};
    EXPECT_TRUE(chip.Take(onLine).empty());
    EXPECT_TRUE(chip.Take(onLine).empty());
    EXPECT_EQ(chip.ProcessReports(), 1u);
    // An empty plan makes the chip answer again.
    chip.SetFaultPlan({});
    EXPECT_EQ(chip.Take(onLine), Bytes{0x03});
}

}  // namespace
}  // namespace qk::test
