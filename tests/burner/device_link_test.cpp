/*
 * Drives CDeviceLink against a scripted FakeTransport and against the simulated bench. Link
 * requests are 65-byte reports: 0x00 at byte 0, 0xD0 at byte 1, the operation at byte 2,
 * parameters from byte 3 with addresses little-endian, and the sequence number at byte 64. Replies
 * are 64 bytes: status at byte 0 (0x03 is success), the echoed operation at byte 1, data from byte
 * 2 and the sequence number at byte 63. A call succeeds only on a success reply whose operation
 * and number match the request; unmatched replies are read and dropped. The SimBench tests show
 * the simulated instrument applies the same numbering rule.
 */
#include "burner/device_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

#include "burner/test_burner.h"
#include "fake_transport.h"

namespace qk::test {
namespace {

// An empty path opens the first enumerated path. A given path must be among those enumerated for
// the asked vendor and product, and FakeTransport enumerates only for kVendorWr, so an EMUL
// request finds nothing.
TEST(DeviceLinkOpen, OpensOnlyAnInstrumentOfTheAskedKind) {
    auto transport = std::make_shared<FakeTransport>();
    transport->paths = {"first-path-xxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                        "second-path-xxxxxxxxxxxxxxxxxxx"};
    CDeviceLink link(transport);

    EXPECT_TRUE(link.Open(kVendorWr, kProductId, "", 1000));
    EXPECT_EQ(transport->opened, transport->paths[0]) << "no path opens the first instrument";
    EXPECT_TRUE(link.Open(kVendorWr, kProductId, transport->paths[1], 1000));
    EXPECT_EQ(transport->opened, transport->paths[1]);

    // Cleared so the check below shows that neither refused open reached the transport.
    transport->opened.clear();
    EXPECT_FALSE(link.Open(kVendorWr, kProductId, "/dev/some-other-device", 1000));
    EXPECT_FALSE(link.Open(kVendorEmul, kProductId, transport->paths[0], 1000))
        << "a WR path is not opened as an EMUL";
    EXPECT_TRUE(transport->opened.empty());
}

// GetPortInfo fills the fixed 64-slot list. Enumerated paths come first, and every remaining slot
// is overwritten with "", so "stale" never survives. With 70 paths, all 64 slots hold a path.
TEST(DeviceLinkPorts, ListEndsWithAnEmptyString) {
    auto transport = std::make_shared<FakeTransport>();
    transport->paths = {"a", "b"};
    CDeviceLink link(transport);
    PortPaths paths;
    paths.fill("stale");
    link.GetPortInfo(kVendorWr, kProductId, paths);
    EXPECT_EQ(paths[0], "a");
    EXPECT_EQ(paths[1], "b");
    for (size_t i = 2; i < paths.size(); ++i) EXPECT_EQ(paths[i], "");

    transport->paths.assign(70, "p");
    link.GetPortInfo(kVendorWr, kProductId, paths);
    EXPECT_EQ(paths.size(), 64u) << "a control hub drives up to 24 channels; the list holds 64";
    EXPECT_EQ(paths[63], "p");
}

TEST(DeviceLinkRaw, ReportsPassThroughUnchanged) {
    auto transport = std::make_shared<FakeTransport>();
    CDeviceLink link(transport);
    HidOutReport report;
    // Bytes 0..64 in order make any shift or reordering visible in the recorded report.
    std::iota(report.begin(), report.end(), uint8_t{0});
    EXPECT_TRUE(link.HidWrite(report.data(), 65, 2000));
    EXPECT_EQ(transport->writes.at(0), report);
    EXPECT_EQ(transport->writeTimeouts.at(0), 2000u);
    EXPECT_FALSE(link.HidWrite(report.data(), 64, 2000)) << "a report is 65 bytes";

    transport->Reply({0x03, 0x11, 0x22, 0x33});
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(link.HidRead(buffer, 2, 1000));
    EXPECT_EQ(buffer[0], 0x03);
    EXPECT_EQ(buffer[1], 0x11);
    // HidRead copies only the requested 2 bytes from the 64-byte reply, leaving the rest of the
    // caller's buffer untouched.
    EXPECT_EQ(buffer[2], 0xEE) << "only the asked-for bytes are copied";
    std::vector<uint8_t> big(100);
    transport->Reply({0x03});
    // The buffer is large enough, but 65 exceeds the 64-byte reply, so the call is refused.
    EXPECT_FALSE(link.HidRead(big.data(), 65, 1000)) << "a reply has 64 bytes";
}

// A link reply: status, the echoed operation, data from byte 2 and the sequence number in the
// last byte (63).
void LinkReply(FakeTransport& transport, uint8_t status, uint8_t op, uint8_t sequence,
               std::initializer_list<uint8_t> data = {}) {
    HidReport reply{};
    reply[0] = status;
    reply[1] = op;
    std::copy(data.begin(), data.end(), reply.begin() + 2);
    reply[63] = sequence;
    transport.replies.push_back(reply);
}

TEST(DeviceLinkRequests, HighLevelCallsUseTheLinkCommandFormat) {
    auto transport = std::make_shared<FakeTransport>();
    CDeviceLink link(transport);
    LinkReply(*transport, 0x03, 0x05, 1);
    EXPECT_TRUE(link.EraseMcu(0x08000000, 1));
    // EraseMcu(0x08000000, 1): operation 0x05, then the address little-endian as 00 00 00 08 in
    // bytes 3-6, then the count 1.
    EXPECT_EQ(Head(transport->writes.at(0), 9),
              (std::vector<uint8_t>{0, 0xD0, 0x05, 0x00, 0x00, 0x00, 0x08, 0x01, 0}));
    EXPECT_EQ(transport->writes.at(0)[64], 1) << "the request's sequence number";

    LinkReply(*transport, 0x03, 0x04, 2);
    // InitMCU is operation 0x03, so a success reply echoing 0x04 fails. The next request fails on
    // status 0xEE even with the right operation. Each request takes a new number (2, then 3).
    EXPECT_FALSE(link.InitMCU()) << "a reply for another operation is not success";
    LinkReply(*transport, 0xEE, 0x03, 3);
    EXPECT_FALSE(link.InitMCU());

    transport->writes.clear();
    std::vector<uint8_t> code(100);
    std::iota(code.begin(), code.end(), uint8_t{0});
    LinkReply(*transport, 0x03, 0x09, 4);
    LinkReply(*transport, 0x03, 0x09, 5);
    // 100 bytes go out in pieces of at most 56. The second piece starts at 0x1000 + 56 = 0x1038
    // (bytes 38 10 00 00), carries 44 bytes and begins with code[56] = 56. The caller's timeout is
    // passed to each read.
    EXPECT_TRUE(link.WriteCode(0x1000, code.data(), 100, 10000));
    ASSERT_EQ(transport->writes.size(), 2u);
    EXPECT_EQ(Head(transport->writes[1], 10),
              (std::vector<uint8_t>{0, 0xD0, 0x09, 0x38, 0x10, 0, 0, 44, 56, 57}))
        << "second piece: address + 56, 44 bytes";
    EXPECT_EQ(transport->writes[1][64], 5);
    EXPECT_EQ(transport->readTimeouts.back(), 10000u);

    transport->writes.clear();
    LinkReply(*transport, 0x03, 0x0A, 6, {0xAA, 0xBB});
    uint8_t two[2];
    EXPECT_TRUE(link.ReadCode(0x20000000, 0x1, two, 2, 2000));
    EXPECT_EQ(Head(transport->writes[0], 13),
              (std::vector<uint8_t>{0, 0xD0, 0x0A, 0, 0, 0, 0x20, 1, 0, 0, 0, 2, 0}));
    EXPECT_EQ(two[0], 0xAA);
    EXPECT_EQ(two[1], 0xBB);

    EXPECT_FALSE(link.ConfigureVdd(std::vector<uint8_t>(kLinkMaxParam + 1)))
        << "a block larger than the request holds is refused";
}

// ReadFlash pieces hold up to 61 bytes, so 122 bytes take two. The second piece addresses 0x100 +
// 61 = 0x13D with length 61.
TEST(DeviceLinkRequests, PiecesAndTheOtherCommandLeaveTheSequenceByteFree) {
    auto transport = std::make_shared<FakeTransport>();
    CDeviceLink link(transport);
    // A read of 122 bytes takes two pieces of 61.
    LinkReply(*transport, 0x03, 0x08, 1);
    LinkReply(*transport, 0x03, 0x08, 2);
    std::vector<uint8_t> back(122);
    ASSERT_TRUE(link.ReadFlash(0x100, back.data(), 122, 1000));
    ASSERT_EQ(transport->writes.size(), 2u);
    EXPECT_EQ(Head(transport->writes[1], 8),
              (std::vector<uint8_t>{0, 0xD0, 0x08, 0x3D, 0x01, 0, 0, 61}));

    HidReport buffer;
    buffer.fill(0x5A);
    LinkReply(*transport, 0x03, 0x0D, 3);
    ASSERT_TRUE(link.OtherCmd(0x21, buffer));
    const HidOutReport& other = transport->writes.back();
    EXPECT_EQ(other[3], 0x21);
    EXPECT_EQ(other[4], 0x5A);
    // OtherCmd puts its sub-command at byte 3 and buffer bytes in 4..63. Byte 64 still carries the
    // sequence number 3.
    EXPECT_EQ(other[63], 0x5A) << "60 bytes of the buffer travel";
    EXPECT_EQ(other[64], 3);
}

TEST(DeviceLinkRequests, RepliesOfEarlierRequestsAreDropped) {
    auto transport = std::make_shared<FakeTransport>();
    CDeviceLink link(transport);
    // The first request gets no answer in time.
    uint8_t data[2] = {};
    // With an empty reply queue, the fake fails at once; the request numbered 1 has no answer.
    EXPECT_FALSE(link.ReadFlash(0, data, 2, 10));
    // Its answer comes late, in front of the answer to the second request.
    LinkReply(*transport, 0x03, 0x08, 1, {0x11, 0x11});
    LinkReply(*transport, 0x03, 0x08, 2, {0x22, 0x22});
    // The request numbered 2 reads and drops the late reply numbered 1, then takes its own reply
    // with 0x22 data.
    ASSERT_TRUE(link.ReadFlash(0x40, data, 2, 1000));
    EXPECT_EQ(data[0], 0x22);
    EXPECT_EQ(data[1], 0x22);
    // Only late answers: the request fails instead of taking one of them.
    LinkReply(*transport, 0x03, 0x08, 2, {0x33});
    // The request numbered 3 finds only a reply numbered 2, drops it and fails.
    EXPECT_FALSE(link.ReadFlash(0x80, data, 1, 1000));
}

// Answers every request at once as the instrument does: success, the operation in byte 1 and
// the request's number in byte 63.
class EchoingTransport : public FakeTransport {
public:
    // Records the write like the base class, then queues a success reply that echoes the operation
    // (byte 2) and the request number (byte 64).
    bool Write(const HidOutReport& report, uint32_t timeoutMs) override {
        FakeTransport::Write(report, timeoutMs);
        HidReport reply{};
        reply[0] = 0x03;
        reply[1] = report[2];
        reply[63] = report[64];
        replies.push_back(reply);
        return true;
    }
};

TEST(DeviceLinkSequence, RequestsAreNumbered1To255AndNever0) {
    auto transport = std::make_shared<EchoingTransport>();
    CDeviceLink link(transport);
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(link.UnInitMCU()) << "request " << i + 1;
    }
    ASSERT_EQ(transport->writes.size(), 300u);
    EXPECT_EQ(transport->writes[0][64], 0x01);
    EXPECT_EQ(transport->writes[254][64], 0xFF);
    EXPECT_EQ(transport->writes[255][64], 0x01) << "after 255 the numbers start again at 1";
    for (size_t i = 0; i < transport->writes.size(); ++i) {
        // Numbering follows i % 255 + 1: write 254 carries 255, and write 255 carries 1 again, so
        // 0 is skipped.
        EXPECT_EQ(transport->writes[i][64], i % 255 + 1) << "request " << i + 1;
    }
}

TEST(DeviceLinkSequence, AReplyNumbered0IsNeverTaken) {
    auto transport = std::make_shared<FakeTransport>();
    CDeviceLink link(transport);
    for (int n = 1; n <= 255; ++n) {
        LinkReply(*transport, 0x03, 0x04, static_cast<uint8_t>(n));
        ASSERT_TRUE(link.UnInitMCU()) << "request " << n;
    }
    // The 256th request: a success reply that carries no number (byte 63 is 0) is not its answer.
    LinkReply(*transport, 0x03, 0x04, 0x00);
    // Requests 1..255 used up the numbers. The 256th carries 1 again, reads the reply numbered 0,
    // drops it and fails with no reply left.
    EXPECT_FALSE(link.UnInitMCU());
    EXPECT_EQ(transport->writes.back()[64], 0x01);
    EXPECT_TRUE(transport->replies.empty()) << "the reply was read and dropped";
}

TEST(DeviceLinkSequence, TheSimulatedInstrumentRefusesARequestNumbered0) {
    SimBench bench;
    CDeviceLink& link = *bench.link;
    ASSERT_TRUE(link.Open(kVendorWr, kProductId, "", 1000));
    // WriteFlash of two bytes 0x11 0x22 at storage address 0x000100.
    HidOutReport request{0x00, 0xD0, 0x07, 0x00, 0x01, 0x00, 0x00, 0x02, 0x11, 0x22};
    HidReport reply{};
    ASSERT_TRUE(link.HidWrite(request.data(), 65, 1000));
    ASSERT_TRUE(link.HidRead(reply.data(), 64, 1000));
    EXPECT_EQ(reply[0], 0xEE) << "failure status";
    EXPECT_EQ(reply[1], 0x07);
    EXPECT_EQ(reply[63], 0x00);
    // 0xFF is the untouched storage value; the refused request wrote nothing.
    EXPECT_EQ(bench.wr.Storage()[0x100], 0xFF) << "nothing written";

    request[64] = 0x01;
    ASSERT_TRUE(link.HidWrite(request.data(), 65, 1000));
    ASSERT_TRUE(link.HidRead(reply.data(), 64, 1000));
    EXPECT_EQ(reply[0], 0x03);
    EXPECT_EQ(reply[1], 0x07);
    EXPECT_EQ(reply[63], 0x01);
    EXPECT_EQ(bench.wr.Storage()[0x100], 0x11);
    EXPECT_EQ(bench.wr.Storage()[0x101], 0x22);
}

TEST(DeviceLinkRequests, ADelayedSimulatorReplyIsNotTakenForTheNextRead) {
    SimBench bench;
    CDeviceLink& link = *bench.link;
    ASSERT_TRUE(link.Open(kVendorWr, kProductId, "", 1000));
    std::fill(bench.wr.Storage().begin(), bench.wr.Storage().begin() + 16, 0xAA);
    std::fill(bench.wr.Storage().begin() + 16, bench.wr.Storage().begin() + 32, 0xBB);
    // The instrument answers the first read only after the host stopped waiting for it.
    bench.wr.SetLatency(std::chrono::milliseconds(50));
    std::vector<uint8_t> back(16, 0);
    // A 50 ms latency exceeds the 5 ms timeout, so this read fails and its 0xAA answer arrives
    // later. The next read must skip that answer and return the 0xBB bytes from address 16.
    EXPECT_FALSE(link.ReadFlash(0, back.data(), 16, 5));
    bench.wr.SetLatency(std::chrono::nanoseconds(0));
    ASSERT_TRUE(link.ReadFlash(16, back.data(), 16, 1000));
    EXPECT_EQ(back, std::vector<uint8_t>(16, 0xBB));
}

TEST(DeviceLinkStorage, SimulatedInstrumentKeepsWhatIsWritten) {
    SimBench bench;
    CDeviceLink& link = *bench.link;
    ASSERT_TRUE(link.Open(kVendorWr, kProductId, "", 1000));
    std::vector<uint8_t> data(300);
    std::iota(data.begin(), data.end(), uint8_t{7});
    // 300 bytes span several pieces in both directions; the read-back must match byte for byte, up
    // to the last at 0x1CC00 + 299.
    ASSERT_TRUE(link.WriteFlash(0x1CC00, data.data(), 300, 2000));
    std::vector<uint8_t> back(300);
    ASSERT_TRUE(link.ReadFlash(0x1CC00, back.data(), 300, 2000));
    EXPECT_EQ(back, data);
    EXPECT_EQ(bench.wr.Storage()[0x1CC00 + 299], data[299]);

    ASSERT_TRUE(link.EraseFlash(0, 0));
    ASSERT_TRUE(link.ReadFlash(0x1CC00, back.data(), 300, 2000));
    EXPECT_EQ(back, std::vector<uint8_t>(300, 0xFF));

    const uint32_t end = static_cast<uint32_t>(bench.wr.Storage().size());
    // A write from 10 bytes before the end with 20 bytes would pass the storage end, so it is
    // refused.
    EXPECT_FALSE(link.WriteFlash(end - 10, data.data(), 20, 2000)) << "past the storage";
    EXPECT_FALSE(link.InitMCU()) << "no family handles the target";
}

}  // namespace
}  // namespace qk::test
