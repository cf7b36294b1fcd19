/*
 * Tests the simulated instrument as the client code sees it through the simulated transport:
 * enumeration, the commands the instrument answers itself, the boot loader, family handlers,
 * injected faults, latency, concurrent hot plug and the state file. Each fixture test drives a
 * SimBench through a CUsbPackage or the bench's link, then reads the instrument's own accessors
 * (Mode, SelectedFamily, Storage, Faults) to check what the commands did. EchoHandler is a family
 * handler that shows which reports reach the family layer and what state it keeps. The state-file
 * tests use a temporary path per process and test, removed before and after each one.
 */
#include "sim/sim_instrument.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "burner/test_burner.h"
#include "burner/usb_package.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"

namespace qk::test {
namespace {

// A family handler that answers report byte 1 = 0x42 with the target byte it keeps, and 0x43 by
// storing report byte 2 as that byte; it also takes the link's target calls.
class EchoHandler : public ISimFamilyHandler {
public:
    // Returns true only when it queued a reply; false leaves the report unanswered. Byte 1 of
    // every report is recorded in seen before any check, so the test can list exactly which
    // reports reached the family.
    bool HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                      std::deque<HidReport>& replies) override {
        seen.push_back(request[1]);
        HidReport reply{};
        if (request[1] == 0x42) {
            reply[0] = kStatusOk;
            reply[1] = target;
            // Reads the storage of the instrument passed in, which shows the handler works on that
            // instrument's memory.
            reply[2] = instrument.Storage()[0];
            replies.push_back(reply);
            return true;
        }
        if (request[1] == 0x43) {
            target = request[2];
            // An all-zero reply is still pushed so the caller's read completes.
            replies.push_back(reply);
            return true;
        }
        // Only InitMCU among the link's target operations is taken; UnInitMCU falls through to
        // false, and the link then reports it as refused.
        if (request[1] == kLinkCommand && request[kLinkReqOp] == uint8_t(LinkOp::InitMCU)) {
            reply[kLinkReplyStatus] = kLinkOk;
            reply[kLinkReplyOp] = request[kLinkReqOp];
            replies.push_back(reply);
            return true;
        }
        return false;
    }
    // The saved state is the one target byte; LoadState refuses any other size and leaves target
    // unchanged.
    std::vector<uint8_t> SaveState() const override { return {target}; }
    bool CheckState(std::span<const uint8_t> state) const override { return state.size() == 1; }
    bool LoadState(std::span<const uint8_t> state) override {
        if (state.size() != 1) return false;
        target = state[0];
        return true;
    }

    uint8_t target = 0;
    std::vector<uint8_t> seen;
};

// Puts the command at byte 1 and the argument at byte 2, leaving byte 0 and the rest zero.
HidOutReport Raw(uint8_t command, uint8_t argument = 0) {
    HidOutReport report{};
    report[1] = command;
    report[2] = argument;
    return report;
}

class SimInstrumentTest : public ::testing::Test {
protected:
    SimBench bench;
    // Members are built in declaration order, and pack binds to *bench.link, so bench must be
    // declared first.
    CUsbPackage pack{*bench.link};
};

TEST_F(SimInstrumentTest, EnumeratesByKindWithLongPathsAndShortOnesInTheBootLoader) {
    SimTransport& transport = *bench.transport;
    EXPECT_EQ(transport.Enumerate(kVendorWr, kProductId),
              std::vector<std::string>{bench.wr.Path()});
    EXPECT_EQ(transport.Enumerate(kVendorEmul, kProductId),
              std::vector<std::string>{bench.emul.Path()});
    EXPECT_TRUE(transport.Enumerate(kVendorWr, 0x0205).empty());
    // In application mode the path is at least 32 characters; the boot loader's is shorter, and
    // enumeration follows the change.
    EXPECT_GE(bench.wr.Path().size(), 32u);

    bench.wr.SetMode(InstrumentMode::BootLoader);
    EXPECT_LT(bench.wr.Path().size(), 32u);
    EXPECT_EQ(transport.Enumerate(kVendorWr, kProductId),
              std::vector<std::string>{bench.wr.Path()});

    // An unplugged instrument drops out of enumeration; plugging it back lists it exactly once.
    bench.simulator->Unplug(bench.wr);
    EXPECT_TRUE(transport.Enumerate(kVendorWr, kProductId).empty());
    bench.simulator->Plug(bench.wr);
    EXPECT_EQ(transport.Enumerate(kVendorWr, kProductId).size(), 1u);
}

TEST_F(SimInstrumentTest, AnswersTheSharedCommands) {
    ASSERT_TRUE(pack.Open(kVendorEmul, kProductId, "", 1000));
    EXPECT_EQ(pack.GetVersion(), "EMUL V2.1.0");
    EXPECT_EQ(pack.GetIapVersion(), "EMUL_IAP V2.0");
    std::string uid;
    EXPECT_TRUE(pack.GetUid(uid));
    EXPECT_EQ(uid, "U_ID: A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC");
    EXPECT_TRUE(pack.Choice(3));
    EXPECT_EQ(bench.emul.SelectedFamily(), 3);
    // A refused Choice leaves the selected family as it was.
    EXPECT_FALSE(pack.Choice(7)) << "no algorithm 7";
    EXPECT_EQ(bench.emul.SelectedFamily(), 3);
    EXPECT_TRUE(pack.OnLine());
    EXPECT_TRUE(bench.emul.Online());
    EXPECT_TRUE(pack.OffLine());
    EXPECT_EQ(pack.GetBootVersion(), "") << "the application does not answer boot commands";

    std::array<uint8_t, 32> block;
    block.fill(0x3C);
    // Configuration blocks come in order from offset 0.
    EXPECT_FALSE(pack.WriteBlock(0x40, block, 32, 1000)) << "a configuration starts at 0";
    for (uint16_t offset : {0x00, 0x20, 0x40})
        EXPECT_TRUE(pack.WriteBlock(offset, block, 32, 1000));
    HidReport reply;
    ASSERT_TRUE(pack.ReadBlock(0x40, reply));
    EXPECT_EQ(reply[0], 0x3C);
    EXPECT_EQ(reply[31], 0x3C);
    // Byte 32 lies past the 32 bytes written and still reads blank 0xFF.
    EXPECT_EQ(reply[32], 0xFF);
    EXPECT_FALSE(pack.WriteBlock(0xFFF0, block, 32, 1000)) << "past the block area";
}

TEST_F(SimInstrumentTest, UpdateRestartsIntoTheBootLoaderAndBootRunBack) {
    ASSERT_TRUE(pack.Open(kVendorWr, kProductId, "", 1000));
    HidReport command{};
    // "Update" is sent as raw text; after the OK reply the instrument restarts into the boot
    // loader, so the old handle no longer answers and the device must be opened again.
    std::memcpy(command.data(), "Update", 6);
    ASSERT_TRUE(pack.SendReport(command, 1000));
    ASSERT_TRUE(pack.ReceiveReport(command, 1000));
    EXPECT_EQ(command[0], kStatusOk);
    EXPECT_EQ(bench.wr.Mode(), InstrumentMode::BootLoader);
    EXPECT_EQ(pack.GetBootVersion(), "") << "the old handle is gone with the restart";

    ASSERT_TRUE(pack.Open(kVendorWr, kProductId, "", 1000));
    EXPECT_EQ(pack.GetBootVersion(), "WR_IAP V2.0");
    EXPECT_EQ(pack.GetVersion(), "");
    EXPECT_TRUE(pack.BootCmd0());
    EXPECT_TRUE(pack.BootErase(0x08005000));
    // Erases below 0x08005000, the start of the application area, are refused.
    EXPECT_FALSE(pack.BootErase(0x08000000)) << "below the application area";
    const uint8_t data[32] = {1, 2, 3};
    EXPECT_TRUE(pack.BootWrite(0x08005020, data, 32, 2000));
    HidReport reply;
    ASSERT_TRUE(pack.BootRead(0x08005020, reply, 32, 1000));
    EXPECT_EQ(reply[0], 1);
    EXPECT_EQ(reply[2], 3);
    EXPECT_EQ(reply[32], 0xFF);
    EXPECT_TRUE(pack.BootRun());
    EXPECT_EQ(bench.wr.Mode(), InstrumentMode::Application);
}

// BootRun looks at offset 0x100 of the application area: "QKFW:" followed by printable text of 1
// to kSimVersionMax characters ending in NUL becomes the version. For example "QKFW:WR V2.1.1"
// gives "WR V2.1.1", while kSimVersionMax + 1 characters, no marker, empty or unprintable text
// keep "WR V2.1.0".
TEST_F(SimInstrumentTest, BootRunStartsTheVersionTheImageNames) {
    struct Case {
        const char* what;
        std::string image;  // written at 0x100 of the application area
        const char* version;
    };
    const std::string longest(kSimVersionMax, 'V');
    const Case cases[] = {
        {"named version", std::string("QKFW:WR V2.1.1") + '\0', "WR V2.1.1"},
        {"longest text", "QKFW:" + longest + '\0', longest.c_str()},
        {"no marker", std::string("WR V9.9.9") + '\0', "WR V2.1.0"},
        {"text too long", "QKFW:" + longest + "V" + '\0', "WR V2.1.0"},
        {"empty text", std::string("QKFW:") + '\0', "WR V2.1.0"},
        {"not printable", std::string("QKFW:WR\x01") + '\0', "WR V2.1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the firmware text, mode and boot flash (all 0xFF) so no case leaks into
        // the next.
        bench.wr.SetFirmwareText("WR V2.1.0");
        bench.wr.SetMode(InstrumentMode::BootLoader);
        std::vector<uint8_t>& flash = bench.wr.BootFlash();
        std::fill(flash.begin(), flash.end(), 0xFF);
        std::copy(c.image.begin(), c.image.end(), flash.begin() + 0x100);
        ASSERT_TRUE(pack.Open(kVendorWr, kProductId, "", 1000));
        EXPECT_TRUE(pack.BootRun());
        ASSERT_EQ(bench.wr.Mode(), InstrumentMode::Application);
        // BootRun restarts the instrument, so it is opened again before asking its version.
        ASSERT_TRUE(pack.Open(kVendorWr, kProductId, "", 1000));
        EXPECT_EQ(pack.GetVersion(), c.version);
    }
}

TEST_F(SimInstrumentTest, FamilyHandlerGetsWhatTheSharedLayerLeaves) {
    auto handler = std::make_shared<EchoHandler>();
    // The handler gets reports only while Choice has selected its family.
    bench.wr.SetFamilyHandler(kFamilyArm, handler);
    ASSERT_TRUE(pack.Open(kVendorWr, kProductId, "", 1000));
    ASSERT_TRUE(pack.Choice(kFamilyArm));
    bench.wr.Storage()[0] = 0x5E;
    ASSERT_TRUE(bench.link->HidWrite(Raw(0x43, 0x77).data(), 65, 1000));
    uint8_t ignored[1];
    // Reading one byte takes the 0x43 reply off the queue before the 0x42 request.
    ASSERT_TRUE(bench.link->HidRead(ignored, 1, 1000));
    ASSERT_TRUE(bench.link->HidWrite(Raw(0x42).data(), 65, 1000));
    uint8_t reply[3];
    ASSERT_TRUE(bench.link->HidRead(reply, 3, 1000));
    EXPECT_EQ(reply[1], 0x77);
    EXPECT_EQ(reply[2], 0x5E) << "the handler sees the instrument's storage";
    EXPECT_TRUE(bench.link->InitMCU()) << "target calls reach the family";
    EXPECT_FALSE(bench.link->UnInitMCU()) << "one the family does not take is refused";
    // The two kLinkCommand entries are InitMCU and UnInitMCU; Choice and Open are answered by the
    // shared layer and are absent.
    EXPECT_EQ(handler->seen, (std::vector<uint8_t>{0x43, 0x42, kLinkCommand, kLinkCommand}))
        << "shared commands never reach the family";

    ASSERT_TRUE(pack.Choice(kFamilyFlash));
    ASSERT_TRUE(bench.link->HidWrite(Raw(0x42).data(), 65, 1000));
    // With kFamilyFlash selected, EchoHandler no longer receives the report and 0x42 gets no
    // reply, so the read fails.
    EXPECT_FALSE(bench.link->HidRead(reply, 3, 1000)) << "another family's report goes unanswered";
}

TEST_F(SimInstrumentTest, FaultsAreInjectedAsAsked) {
    ASSERT_TRUE(pack.Open(kVendorWr, kProductId, "", 1000));
    // silent drops the reply, wrongStatus answers with a status OnLine does not accept, and
    // corruptReads alters the data read back: 0x21 was written, 0xDE arrives.
    bench.wr.Faults().silent = true;
    EXPECT_FALSE(pack.OnLine());
    bench.wr.Faults().silent = false;

    bench.wr.Faults().wrongStatus = true;
    EXPECT_FALSE(pack.OnLine());
    bench.wr.Faults().wrongStatus = false;

    std::vector<uint8_t> data(64, 0x21);
    ASSERT_TRUE(bench.link->WriteFlash(0, data.data(), 64, 1000));
    bench.wr.Faults().corruptReads = true;
    std::vector<uint8_t> back(64);
    ASSERT_TRUE(bench.link->ReadFlash(0, back.data(), 64, 1000));
    EXPECT_EQ(back[0], 0xDE);
    bench.wr.Faults().corruptReads = false;

    // The limit is two reports past the current count, so OnLine and OffLine are answered, then
    // the instrument unplugs itself and the next OnLine fails.
    bench.wr.Faults().unplugAfterReports = static_cast<int>(bench.wr.ReportCount()) + 2;
    EXPECT_TRUE(pack.OnLine());
    EXPECT_TRUE(pack.OffLine());
    EXPECT_FALSE(pack.OnLine());
    EXPECT_FALSE(bench.wr.Plugged());
    EXPECT_TRUE(bench.transport->Enumerate(kVendorWr, kProductId).empty());
}

TEST_F(SimInstrumentTest, LatencyIsWaitedOutUpToTheTimeOut) {
    bench.wr.SetLatency(std::chrono::milliseconds(50));
    ASSERT_TRUE(pack.Open(kVendorWr, kProductId, "", 1000));
    HidReport reply;
    ASSERT_TRUE(pack.SendReport(HidReport{}, 1000));
    // With a 50 ms latency a 1 ms time-out misses the reply, while OnLine's own time-out waits it
    // out.
    EXPECT_FALSE(pack.ReceiveReport(reply, 1)) << "a reply later than the time-out is missed";
    EXPECT_TRUE(pack.OnLine()) << "one within the time-out arrives";
}

TEST_F(SimInstrumentTest, HotPlugOfAnotherInstrumentDoesNotDisturbAnOperation) {
    ASSERT_TRUE(pack.Open(kVendorWr, kProductId, "", 1000));
    std::atomic<bool> stop{false};
    // A second link on the same transport keeps unplugging, plugging and listing EMUL and listing
    // WR while the main thread queries WR; all 2000 queries must still be answered.
    std::thread plugging([&] {
        CDeviceLink listing(bench.transport);
        PortPaths paths;
        while (!stop) {
            bench.simulator->Unplug(bench.emul);
            listing.GetPortInfo(kVendorEmul, kProductId, paths);
            bench.simulator->Plug(bench.emul);
            listing.GetPortInfo(kVendorWr, kProductId, paths);
        }
    });
    int answered = 0;
    for (int i = 0; i < 2000; ++i) {
        answered += pack.OnLine() ? 1 : 0;
    }
    // stop is set before join so the loop can end.
    stop = true;
    plugging.join();
    EXPECT_EQ(answered, 2000);
}

class SimStateFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs and tests off each other's files;
        // removing first drops any stale file.
        file = std::filesystem::temp_directory_path() /
               ("qk-sim-state-" + std::to_string(::getpid()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove(file);
    }
    void TearDown() override { std::filesystem::remove(file); }

    std::filesystem::path file;
};

TEST_F(SimStateFile, StorageCountersAndTargetSurviveARestart) {
    std::string message;
    auto handler = std::make_shared<EchoHandler>();
    handler->target = 0x99;
    {
        auto simulator = CSimulator::MakeDefault();
        CSimInstrument* wr = simulator->Instruments()[0];
        wr->SetFamilyHandler(kFamilyFlash, handler);
        wr->Storage()[0x20000] = 0x12;
        wr->Eeprom()[5] = 0x34;
        wr->BootFlash()[7] = 0x56;
        // One report received, so ReportCount must come back as 1.
        wr->Receive(Raw(0x00));
        ASSERT_TRUE(simulator->SaveState(file, message)) << message;
    }
    auto restored = std::make_shared<EchoHandler>();
    auto simulator =
        MakeSimulatorFromOption(file.string(), {[restored](CSimInstrument& instrument) {
                                    instrument.SetFamilyHandler(kFamilyFlash, restored);
                                }},
                                message);
    ASSERT_NE(simulator, nullptr) << message;
    ASSERT_EQ(simulator->Instruments().size(), 2u);
    CSimInstrument* wr = simulator->Instruments()[0];
    EXPECT_EQ(wr->Storage()[0x20000], 0x12);
    EXPECT_EQ(wr->Eeprom()[5], 0x34);
    EXPECT_EQ(wr->BootFlash()[7], 0x56);
    EXPECT_EQ(wr->ReportCount(), 1u);
    EXPECT_EQ(restored->target, 0x99);
}

TEST_F(SimStateFile, BrokenFileChangesNothing) {
    std::string message;
    auto simulator = CSimulator::MakeDefault();
    CSimInstrument* wr = simulator->Instruments()[0];
    wr->Storage()[0] = 0x01;
    ASSERT_TRUE(simulator->SaveState(file, message));
    const auto size = std::filesystem::file_size(file);
    // Cutting 100 bytes makes the load fail with "truncated"; the 0x02 written after saving must
    // survive, showing a refused file changes nothing.
    std::filesystem::resize_file(file, size - 100);
    wr->Storage()[0] = 0x02;
    EXPECT_FALSE(simulator->LoadState(file, message));
    EXPECT_NE(message.find("truncated"), std::string::npos) << message;
    EXPECT_EQ(wr->Storage()[0], 0x02);

    // A file that is not a state file is refused by LoadState and by MakeSimulatorFromOption,
    // while an option of "1" is not read as this file and still yields a simulator.
    std::ofstream(file, std::ios::binary) << "not a state file";
    EXPECT_FALSE(simulator->LoadState(file, message));
    EXPECT_EQ(MakeSimulatorFromOption(file.string(), {}, message), nullptr);
    EXPECT_NE(MakeSimulatorFromOption("1", {}, message), nullptr);
}

}  // namespace
}  // namespace qk::test
