// The ISP channels against the simulated chip boot loader: through the simulated instrument's
// UART relay and straight on a pseudo-terminal. Report bytes are written from the relay's
// framing (bytes 1..63 boot-loader bytes, byte 64 their count) and the two preparation packets.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "arm/arm_isp_channel.h"
#include "arm/arm_isp_hid_pack.h"
#include "arm/arm_isp_usb_pack.h"
#include "arm/isp_bench.h"

namespace qk {
namespace {

using test::Bytes;
using test::IspBench;
using test::Pattern;
using test::Relayed;

// Returns the first n bytes of a report, so each check below compares only the prefix it spells
// out and ignores the rest of the report.
Bytes Head(const HidOutReport& report, size_t n) { return Bytes(report.begin(), report.begin() + n); }

// MakeArmIspChannel chooses by device path: the pseudo-terminal's slave path gives the serial-port
// pack, while the WR's path and an empty path both give the instrument-relay pack.
TEST_F(IspBench, TheSelectedEntryChoosesTheChannel) {
    ASSERT_TRUE(onPty.Valid());
    EXPECT_NE(dynamic_cast<CArmIspUsbPack*>(MakeArmIspChannel(onPty.SlavePath()).get()), nullptr);
    EXPECT_NE(dynamic_cast<CArmIspHidPack*>(MakeArmIspChannel(bench.wr.Path()).get()), nullptr);
    EXPECT_NE(dynamic_cast<CArmIspHidPack*>(MakeArmIspChannel("").get()), nullptr);
}

// Opening without a burner fails. The handshake then sends four reports: two 0x70 preparation
// packets (01 after the 00), the 0x31 baud packet, and the relayed sync byte 0x7F with its count 1
// in byte 64.
TEST_F(IspBench, HandshakeThroughTheInstrumentSendsThePreparationPacketsThenTheSync) {
    CArmIspHidPack channel;
    EXPECT_FALSE(channel.Open(nullptr));
    ASSERT_TRUE(channel.Open(burner.get()));
    // The recorded writes and the wait counter are reset after Open, so only the handshake's
    // reports and waits are counted.
    recorder->writes.clear();
    bench.waitedMs = 0;
    ASSERT_TRUE(channel.Handshake());
    ASSERT_EQ(recorder->writes.size(), 4u);
    EXPECT_EQ(Head(recorder->writes[0], 5), (Bytes{0x00, 0x00, 0x70, 0x00, 0x00}));
    EXPECT_EQ(Head(recorder->writes[1], 5), (Bytes{0x00, 0x00, 0x70, 0x01, 0x00}));
    // 115200 = 0x0001C200, little-endian behind 00 31.
    EXPECT_EQ(Head(recorder->writes[2], 8), (Bytes{0x00, 0x00, 0x31, 0x00, 0xC2, 0x01, 0x00, 0x00}));
    EXPECT_EQ(Head(recorder->writes[3], 3), (Bytes{0x00, 0x7F, 0x00}));
    EXPECT_EQ(recorder->writes[3][64], 1);
    EXPECT_EQ(bench.waitedMs, 100u) << "the chip gets 100 ms to start its boot loader";

    std::string version;
    ASSERT_TRUE(channel.GetVersion(version));
    EXPECT_EQ(version, "Get Bootloader version 31, Option byte 1 :00 ,Option byte 2 :00");
    // GetVersion relays command 0x01 followed by its complement 0xFE, and that pair is the last
    // report sent.
    EXPECT_EQ(Relayed(recorder->writes.back()), (Bytes{0x01, 0xFE}));
    EXPECT_TRUE(channel.Close());
}

// With a silent chip the three setup reports go out, then ten sync attempts, for 13 in all. The
// second half refuses only the baud packet, so the handshake stops after three reports.
TEST_F(IspBench, ASilentChipOrAnUnansweredPacketFailsTheHandshake) {
    relay->Chip().SetSilent(true);
    CArmIspHidPack channel;
    ASSERT_TRUE(channel.Open(burner.get()));
    recorder->writes.clear();
    EXPECT_FALSE(channel.Handshake());
    EXPECT_EQ(recorder->writes.size(), 3u + 10u) << "ten synchronisation attempts, no more";

    bench.wr.Faults().wrongStatus = true;
    // Byte 2 selects the packet: 0x31 is the baud packet, while the preparation packets carry 0x70
    // there and still get through.
    bench.wr.Faults().appliesTo = [](const HidOutReport& r) { return r[2] == 0x31; };
    relay->Chip().SetSilent(false);
    recorder->writes.clear();
    EXPECT_FALSE(channel.Handshake());
    EXPECT_EQ(recorder->writes.size(), 3u) << "stops at the refused baud packet";
}

TEST_F(IspBench, OpenFailsWhenTheInstrumentIsNotThere) {
    bench.simulator->Unplug(bench.wr);
    CArmIspHidPack channel;
    EXPECT_FALSE(channel.Open(burner.get()));
}

// The 476 bytes go out as a 256-byte and a 220-byte write. Each piece is 31 CE, then the address
// with its XOR (08^00^04^00 = 0x0C, and 0x0D for 0x08000500), then N-1, the data and a XOR byte.
TEST_F(IspBench, A476ByteWriteIsOne256ByteAndOne220ByteBootLoaderWrite) {
    auto channel = OpenChannel(false);
    recorder->writes.clear();
    const Bytes data = Pattern(476);
    EXPECT_EQ(channel->WriteMemory(0x08000400, data.data(), 476), 476u);
    // Per piece: 31 CE; address and XOR; N-1, data, XOR cut into 63-byte reports.
    std::vector<Bytes> sent;
    for (const HidOutReport& report : recorder->writes) sent.push_back(Relayed(report));
    // The first piece's data sequence is 1 + 256 + 1 = 258 bytes, which is four 63-byte reports
    // and one of 6, so 2 + 5. The second is 222 bytes, three full reports and one of 33, so 2 + 4.
    ASSERT_EQ(sent.size(), (2 + 5) + (2 + 4));
    EXPECT_EQ(sent[0], (Bytes{0x31, 0xCE}));
    EXPECT_EQ(sent[1], (Bytes{0x08, 0x00, 0x04, 0x00, 0x0C}));
    EXPECT_EQ(sent[2].size(), 63u);
    EXPECT_EQ(sent[2][0], 0xFF) << "N-1 of 256";
    EXPECT_EQ(sent[6].size(), 258u - 4 * 63);
    EXPECT_EQ(sent[7], (Bytes{0x31, 0xCE}));
    EXPECT_EQ(sent[8], (Bytes{0x08, 0x00, 0x05, 0x00, 0x0D}));
    EXPECT_EQ(sent[9][0], 219) << "N-1 of 220";
    EXPECT_TRUE(std::equal(data.begin(), data.end(), Chip(false).Flash().begin() + 0x400));
}

// The parameter picks the channel: true is the serial port on the pseudo-terminal, false is the
// instrument relay.
class IspChannels : public IspBench, public testing::WithParamInterface<bool> {};

// A full 16 KiB round trip: erase, write, read back, verify, then one jump. The chip is inspected
// under onPty's mutex in either case.
TEST_P(IspChannels, Program16KiBAndReadItBackEqual) {
    const bool serial = GetParam();
    ASSERT_TRUE(onPty.Valid());
    auto channel = OpenChannel(serial);
    const Bytes code = Pattern(16 * 1024);
    std::string version;
    EXPECT_TRUE(channel->GetVersion(version));
    EXPECT_TRUE(channel->EraseAll());
    EXPECT_EQ(channel->WriteMemory(kIspFlashBase, code.data(), 16 * 1024), 16u * 1024);
    Bytes back(16 * 1024);
    EXPECT_EQ(channel->ReadMemory(kIspFlashBase, back.data(), 16 * 1024, 2000), 16u * 1024);
    EXPECT_EQ(back, code);
    EXPECT_TRUE(channel->VerifyMemory(code.data(), 16 * 1024));
    EXPECT_TRUE(channel->Go(kIspFlashBase));
    EXPECT_TRUE(channel->Close());
    std::lock_guard lock(onPty.Mutex());
    EXPECT_EQ(Chip(serial).GoCount(), 1u);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), Chip(serial).Flash().begin()));
}

// Each case refuses one command at one stage and expects its operation to fail. GetVersion must
// also empty the text, here "old".
TEST_P(IspChannels, EveryRefusedStageFailsItsOperation) {
    const bool serial = GetParam();
    ASSERT_TRUE(onPty.Valid());
    const Bytes code = Pattern(600);
    Bytes back(600);
    struct Case {
        uint8_t command;
        IspStage stage;
        std::function<bool(IArmIspChannel&)> fails;
    };
    const Case cases[] = {
        {0x01, IspStage::Command,
         [](IArmIspChannel& c) {
             std::string text = "old";
             return !c.GetVersion(text) && text.empty();
         }},
        {0x43, IspStage::Command, [](IArmIspChannel& c) { return !c.EraseAll(); }},
        {0x43, IspStage::Address, [](IArmIspChannel& c) { return !c.EraseAll(); }},
        {0x31, IspStage::Command,
         [&](IArmIspChannel& c) { return c.WriteMemory(kIspFlashBase, code.data(), 600) == 0; }},
        {0x31, IspStage::Address,
         [&](IArmIspChannel& c) { return c.WriteMemory(kIspFlashBase, code.data(), 600) == 0; }},
        {0x31, IspStage::Data,
         [&](IArmIspChannel& c) { return c.WriteMemory(kIspFlashBase, code.data(), 600) == 0; }},
        {0x11, IspStage::Command,
         [&](IArmIspChannel& c) {
             // A refused read command makes the read return 0, and VerifyMemory, which reads back,
             // fails as well.
             return c.ReadMemory(kIspFlashBase, back.data(), 600, 200) == 0 &&
                    !c.VerifyMemory(code.data(), 600);
         }},
        {0x11, IspStage::Address,
         [&](IArmIspChannel& c) { return c.ReadMemory(kIspFlashBase, back.data(), 600, 200) == 0; }},
        {0x11, IspStage::Data,
         [&](IArmIspChannel& c) { return c.ReadMemory(kIspFlashBase, back.data(), 600, 200) == 0; }},
        {0x21, IspStage::Command, [](IArmIspChannel& c) { return !c.Go(kIspFlashBase); }},
        {0x21, IspStage::Address, [](IArmIspChannel& c) { return !c.Go(kIspFlashBase); }},
    };
    // One channel serves every case. ClearFaults after each refusal must leave that same channel
    // usable for the next case.
    auto channel = OpenChannel(serial);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << int(c.command) << " stage "
                                        << int(c.stage));
        {
            std::lock_guard lock(onPty.Mutex());
            Chip(serial).Refuse(c.command, c.stage);
        }
        EXPECT_TRUE(c.fails(*channel));
        std::lock_guard lock(onPty.Mutex());
        Chip(serial).ClearFaults();
    }
    // Corrupted read-back data fails the verification, not the read.
    ASSERT_EQ(channel->WriteMemory(kIspFlashBase, code.data(), 600), 600u);
    EXPECT_TRUE(channel->VerifyMemory(code.data(), 600));
    {
        std::lock_guard lock(onPty.Mutex());
        // With corrupt reads the read still returns all 600 bytes; only the comparison in
        // VerifyMemory catches the difference.
        Chip(serial).SetCorruptReads(true);
    }
    EXPECT_EQ(channel->ReadMemory(kIspFlashBase, back.data(), 600, 200), 600u);
    EXPECT_FALSE(channel->VerifyMemory(code.data(), 600));
}

INSTANTIATE_TEST_SUITE_P(RelayAndSerial, IspChannels, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Gives each instantiation a readable name in place of the bare true
                             // or false.
                             return info.param ? "SerialPort" : "InstrumentRelay";
                         });

// The serial pack needs no instrument. Handshake fails before Open, OpenPort on an already-open
// channel returns true without switching paths, Close closes the port, and a path that does not
// exist fails Open.
TEST_F(IspBench, TheSerialChannelOwnsItsPort) {
    ASSERT_TRUE(onPty.Valid());
    CArmIspUsbPack channel(onPty.SlavePath(), kIspBaud);
    EXPECT_FALSE(channel.Handshake()) << "not open yet";
    EXPECT_TRUE(channel.Open(nullptr)) << "no instrument needed";
    EXPECT_TRUE(channel.OpenPort("/nonexistent", kIspBaud)) << "already open";
    EXPECT_TRUE(channel.Handshake());
    EXPECT_TRUE(channel.Close());
    EXPECT_FALSE(channel.Port().IsOpen());
    CArmIspUsbPack nowhere("/nonexistent/ttyUSB7", kIspBaud);
    EXPECT_FALSE(nowhere.Open(nullptr));
}

}  // namespace
}  // namespace qk
