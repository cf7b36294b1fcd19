/*
 * Checks CUsbPackage's commands against a FakeTransport that records every written report with its
 * timeout and returns queued replies. The fixture builds the transport, a CDeviceLink over it and
 * the package over the link. Tests queue replies with Reply or ReplyText, call one command, and
 * compare the written bytes, the timeouts and the result. ASCII commands write their name from
 * byte 1, behind report id 0; boot loader commands put a command byte in byte 1 and a big-endian
 * address in bytes 2 to 5.
 */
#include "burner/usb_package.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fake_transport.h"

namespace qk::test {
namespace {

class UsbPackageTest : public ::testing::Test {
protected:
    // Members are initialised top to bottom, so the transport exists before link and link before
    // pack.
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    CDeviceLink link{transport};
    CUsbPackage pack{link};
};

// Report bytes 0..n of the shared slots that build their own reports.
struct ReportCase {
    const char* name;
    std::function<void(CUsbPackage&)> call;
    // Expected leading bytes of the single written report, byte 0 being the report id.
    std::vector<uint8_t> head;
    // Timeout the write must be sent with.
    uint32_t writeTimeout;
};

TEST_F(UsbPackageTest, SharedSlotsBuildTheirReportsByteForByte) {
    // Bytes 0xA0 to 0xBF, so the data WriteBlock copies can be recognised in the report.
    const std::array<uint8_t, 32> block = [] {
        std::array<uint8_t, 32> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
        return bytes;
    }();
    const std::vector<ReportCase> cases = {
        {"Choice",
         [](CUsbPackage& p) { p.Choice(4); },
         {0, 'C', 'h', 'o', 'i', 'c', 'e', 4, 0},
         1000},
        {"Choice FLASH",
         [](CUsbPackage& p) { p.Choice(0); },
         {0, 'C', 'h', 'o', 'i', 'c', 'e', 0, 0},
         1000},
        {"OnLine", [](CUsbPackage& p) { p.OnLine(); }, {0, 'O', 'n', 'L', 'i', 'n', 'e', 0}, 1000},
        {"OffLine",
         [](CUsbPackage& p) { p.OffLine(); },
         {0, 'O', 'f', 'f', 'L', 'i', 'n', 'e', 0},
         1000},
        {"GetUid",
         [](CUsbPackage& p) {
             std::string s;
             p.GetUid(s);
         },
         {0, 'G', 'e', 't', 'U', 'i', 'd', 0},
         1000},
        {"GetVersion",
         [](CUsbPackage& p) { p.GetVersion(); },
         {0, 'G', 'e', 't', 'V', 'e', 'r', 's', 'i', 'o', 'n', 0},
         1000},
        {"GetIapVersion",
         [](CUsbPackage& p) { p.GetIapVersion(); },
         {0, 'G', 'e', 't', 'I', 'a', 'p', 'V', 'e', 'r', 's', 'i', 'o', 'n', 0},
         1000},
        {"GetBootVersion",
         [](CUsbPackage& p) { p.GetBootVersion(); },
         {0, 0x05, 0, 0, 0, 0, 0},
         1000},
        {"BootCmd0", [](CUsbPackage& p) { p.BootCmd0(); }, {0, 0x00, 0, 0, 0, 0, 0}, 1000},
        {"BootCmd1", [](CUsbPackage& p) { p.BootCmd1(); }, {0, 0x01, 0, 0, 0, 0, 0}, 1000},
        {"BootErase",
         [](CUsbPackage& p) { p.BootErase(0x08005400); },
         {0, 0x02, 0x08, 0x00, 0x54, 0x00, 0},
         1000},
        {"BootWrite",
         [](CUsbPackage& p) {
             // Address 0x0801A020 goes out as 08 01 A0 20, the three data bytes follow from byte
             // 6, and the 2000 ms passed here becomes the write timeout.
             const uint8_t data[3] = {0x11, 0x22, 0x33};
             p.BootWrite(0x0801A020, data, 3, 2000);
         },
         {0, 0x03, 0x08, 0x01, 0xA0, 0x20, 0x11, 0x22, 0x33, 0},
         2000},
        {"BootRead",
         [](CUsbPackage& p) {
             HidReport r;
             p.BootRead(0x12345678, r, 32, 1500);
         },
         {0, 0x04, 0x12, 0x34, 0x56, 0x78, 0},
         1500},
        {"BootRun", [](CUsbPackage& p) { p.BootRun(); }, {0, 0x06, 0, 0, 0, 0, 0}, 1000},
        {"ReadBlock",
         [](CUsbPackage& p) {
             // ReadBlock sends F2 E3 FF followed by a two-byte big-endian address, so 0x0120
             // becomes 01 20.
             HidReport r;
             p.ReadBlock(0x0120, r);
         },
         {0, 0xF2, 0xE3, 0xFF, 0x01, 0x20, 0},
         1000},
        {"WriteBlock",
         [&block](CUsbPackage& p) { p.WriteBlock(0xABCD, block, 5, 9999); },
         {0, 0xF2, 0xE4, 0xFF, 0xAB, 0xCD, 0xA0, 0xA1},
         1000},
        {"SendReport",
         [](CUsbPackage& p) {
             // The payload is shifted by one so byte 0 stays the report id, and its 0x55 lands in
             // byte 1.
             HidReport payload{};
             payload[0] = 0x55;
             payload[63] = 0x77;
             p.SendReport(payload, 5);
         },
         {0, 0x55, 0},
         1000},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        transport->writes.clear();
        transport->writeTimeouts.clear();
        c.call(pack);
        // No reply is queued, so commands that read a reply fail here, but only the single write
        // is checked.
        ASSERT_EQ(transport->writes.size(), 1u);
        EXPECT_EQ(Head(transport->writes[0], c.head.size()), c.head);
        EXPECT_EQ(transport->writeTimeouts[0], c.writeTimeout);
    }
}

TEST_F(UsbPackageTest, AsciiCommandsAreZeroFilledBehindTheText) {
    pack.Choice(2);
    const HidOutReport& report = transport->writes.at(0);
    for (size_t i = 8; i < report.size(); ++i) {
        EXPECT_EQ(report[i], 0) << "byte " << i;
    }
}

TEST_F(UsbPackageTest, WriteBlockAlwaysSendsThirtyTwoBytesWhateverTheLength) {
    std::array<uint8_t, 32> block;
    block.fill(0x5A);
    transport->Reply({0x24});
    EXPECT_TRUE(pack.WriteBlock(0, block, 1, 1));
    const HidOutReport& report = transport->writes.at(0);
    // All 32 block bytes go out in bytes 6 to 37 although the length is 1, and the rest of the
    // report stays zero.
    for (size_t i = 6; i < 38; ++i) EXPECT_EQ(report[i], 0x5A) << "byte " << i;
    for (size_t i = 38; i < report.size(); ++i) EXPECT_EQ(report[i], 0) << "byte " << i;
    // The reply is read with 1000 ms, not with the last argument of 1.
    EXPECT_EQ(transport->readTimeouts.at(0), 1000u);

    transport->Reply({0x03});
    // Status 0x24 ('$') accepts a block, while 0x03, which accepts the ASCII commands, is refused
    // here.
    EXPECT_FALSE(pack.WriteBlock(0, block, 32, 1000)) << "only '$' accepts a block";
}

TEST_F(UsbPackageTest, StatusOtherThanThreeFailsChoiceOnLineOffLine) {
    struct Case {
        const char* name;
        std::function<bool(CUsbPackage&)> call;
        uint32_t replyTimeout;
    };
    const std::vector<Case> cases = {
        {"Choice", [](CUsbPackage& p) { return p.Choice(1); }, 10000},
        {"OnLine", [](CUsbPackage& p) { return p.OnLine(); }, 4000},
        {"OffLine", [](CUsbPackage& p) { return p.OffLine(); }, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only status 0x03 passes; 0x24, which WriteBlock accepts, fails here too.
        for (uint8_t status : {0x00, 0x02, 0x04, 0x24, 0xFF}) {
            transport->Reply({status});
            EXPECT_FALSE(c.call(pack)) << "status " << int(status);
        }
        transport->readTimeouts.clear();
        transport->Reply({0x03});
        EXPECT_TRUE(c.call(pack));
        EXPECT_EQ(transport->readTimeouts.at(0), c.replyTimeout);
        // Nothing is queued after the success, so the read gets no reply and the call fails.
        EXPECT_FALSE(c.call(pack)) << "no reply";
    }
}

TEST_F(UsbPackageTest, GetUidAlwaysGivesTwelveGroups) {
    // Only the first twelve reply bytes are shown; the thirteenth, 0x99, is dropped.
    transport->Reply(
        {0x01, 0xAB, 0x00, 0x7F, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0xFE, 0x99});
    std::string uid;
    EXPECT_TRUE(pack.GetUid(uid));
    EXPECT_EQ(uid, "U_ID: 01 AB 00 7F 10 20 30 40 50 60 70 FE");

    // A reply carrying one byte still yields twelve groups, and the remaining ones read 00.
    transport->Reply({0x05});
    EXPECT_TRUE(pack.GetUid(uid));
    EXPECT_EQ(uid, "U_ID: 05 00 00 00 00 00 00 00 00 00 00 00");

    HidReport reply;
    reply.fill(0xEE);
    // GetUidBytes also hands back the raw reply; on a failed read, both the text and the buffer
    // are zeroed.
    EXPECT_FALSE(pack.GetUidBytes(uid, reply)) << "no reply is a failed read";
    EXPECT_EQ(uid, "U_ID: 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(reply[0], 0) << "the caller's buffer does not keep stale bytes";
}

TEST_F(UsbPackageTest, ReplyTextsStopAtTheFirstNulAndFailQuietly) {
    transport->ReplyText("WR V2.1.0");
    EXPECT_EQ(pack.GetVersion(), "WR V2.1.0");
    EXPECT_EQ(pack.GetVersion(), "") << "no reply gives the empty text";

    HidReport full;
    full.fill('A');
    transport->replies.push_back(full);
    // With no NUL among the 64 bytes, the whole report becomes the text.
    EXPECT_EQ(pack.GetIapVersion(), std::string(64, 'A')) << "a full reply has no terminator";

    transport->ReplyText("WR_IAP V2.0");
    EXPECT_EQ(pack.GetBootVersion(), "WR_IAP V2.0");
    // A failed write yields the empty text even though a reply is queued.
    transport->writeOk = false;
    transport->ReplyText("WR_IAP V2.0");
    EXPECT_EQ(pack.GetBootVersion(), "") << "a failed write gives the empty text";
}

TEST_F(UsbPackageTest, BootRepliesAndLimits) {
    // Boot loader replies use 0x00 for success, while 0x01 fails the erase.
    transport->Reply({0x00});
    EXPECT_TRUE(pack.BootErase(0x08005000));
    transport->Reply({0x01});
    EXPECT_FALSE(pack.BootErase(0x08005000));
    transport->Reply({0x00});
    const std::vector<uint8_t> data(60, 0x42);
    // 59 data bytes behind the six header bytes is the most BootWrite takes; 60 is refused before
    // anything is written.
    EXPECT_TRUE(pack.BootWrite(0x08005000, data.data(), 59, 2000));
    transport->writes.clear();
    EXPECT_FALSE(pack.BootWrite(0x08005000, data.data(), 60, 2000))
        << "more data than the report holds is refused";
    EXPECT_TRUE(transport->writes.empty());
    EXPECT_TRUE(pack.BootRun()) << "BootRun reads no reply";
    EXPECT_FALSE(pack.BootCmd0()) << "a boot command needs a reply";
}

TEST_F(UsbPackageTest, SlotsThatSendNothing) {
    uint8_t buffer[4] = {};
    // ReadData succeeds and FinishProgram fails, and neither writes a report.
    EXPECT_TRUE(pack.ReadData(0, buffer, 4, 100));
    EXPECT_FALSE(pack.FinishProgram(1));
    EXPECT_TRUE(transport->writes.empty());
}

}  // namespace
}  // namespace qk::test
