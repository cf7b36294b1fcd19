// The RISC-V packet object against a scripted instrument: the bytes of its instrument packets
// and boot-loader frames (written out here from the protocol's tables), how it takes answers
// apart and which answers it refuses.
#include "riscv/rsicv_usb_pack.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "burner/fake_transport.h"
#include "sim/pty_pair.h"

namespace qk::test {
namespace {

// The answer to a read of 8 bytes that are all zero: length 12, header sum
// D4+C3+B2+A1+EE+00+10+00+0C+00 = 0x03F4, payload sum 0.
HidReport EightZeroBytes() {
    return HidReport{0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x00, 0x10, 0x00,
                     0x0C, 0x00, 0xF4, 0x03, 0x00, 0x00, 0x00, 0x00};
}

class RsicvPackTest : public ::testing::Test {
protected:
    RsicvPackTest() { pack.SetWait([](uint32_t) {}); }

    // A good 64-byte answer header with status 0 and the given byte 11.
    void GoodAnswer(uint8_t byte11 = 0x03) {
        transport->Reply({0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, byte11});
    }
    // The payload bytes 0..n of report k (report byte 0 is the report id).
    std::vector<uint8_t> Sent(size_t k, size_t n) const {
        const auto& w = transport->writes.at(k);
        return std::vector<uint8_t>(w.begin() + 1, w.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    }
    uint8_t PieceCount(size_t k) const { return transport->writes.at(k)[64]; }

    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    CDeviceLink link{transport};
    CRsicvUsbPack pack{link};
};

TEST_F(RsicvPackTest, InstrumentPacketsCarryNoLeadingZero) {
    struct Case {
        const char* name;
        std::function<bool(CRsicvUsbPack&)> call;
        std::vector<uint8_t> head;
    };
    const uint8_t data[3] = {0xAA, 0xBB, 0xCC};
    const std::vector<Case> cases = {
        {"IspControl(1)", [](CRsicvUsbPack& p) { return p.IspControl(1); }, {0x70, 0x01, 0x00}},
        {"SetUartBaud(115200, 1)", [](CRsicvUsbPack& p) { return p.SetUartBaud(115200, 1); },
         {0x31, 0x00, 0xC2, 0x01, 0x00, 0x00}},
        {"SetUartBaud(256000, 0)", [](CRsicvUsbPack& p) { return p.SetUartBaud(256000, 0); },
         {0x32, 0x00, 0xE8, 0x03, 0x00, 0x00}},
        {"StopCmd", [](CRsicvUsbPack& p) { return p.StopCmd(); }, {'2', 'S', 'T', 'O', 'P', 0x00}},
        {"storage erase", [](CRsicvUsbPack& p) { return p.EraseFlash(0, 0); }, {0xFE, 0x00}},
        {"storage write",
         [&data](CRsicvUsbPack& p) { return p.WriteFlash(0x0001CC00, data, 3, 0); },
         {0xF6, 0x00, 0x01, 0xCC, 0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x00}},
        {"configuration write",
         [&data](CRsicvUsbPack& p) { return p.WriteConfig(0x20, data, 2); },
         {0xE4, 0x00, 0x00, 0x00, 0x20, 0x02, 0xAA, 0xBB, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport->writes.clear();
        transport->Reply({0x03});
        EXPECT_TRUE(c.call(pack));
        ASSERT_EQ(transport->writes.size(), 1u);
        EXPECT_EQ(transport->writes[0][0], 0x00);  // report id
        EXPECT_EQ(Sent(0, c.head.size()), c.head);
        // A refused packet is a failure.
        transport->Reply({0xEE});
        EXPECT_FALSE(c.call(pack));
    }
}

TEST_F(RsicvPackTest, TheUartModeFollowsTheBaudPacketAndStop) {
    transport->Reply({0x03});
    ASSERT_TRUE(pack.SetUartBaud(115200, 1));
    EXPECT_EQ(pack.UartMode(), 1);
    transport->Reply({0xEE});
    EXPECT_FALSE(pack.StopCmd());
    EXPECT_EQ(pack.UartMode(), 1);
    transport->Reply({0x03});
    ASSERT_TRUE(pack.StopCmd());
    EXPECT_EQ(pack.UartMode(), 0);
}

TEST_F(RsicvPackTest, AFirstWriteBlockOfOneKilobyteIsOnePieceOfTwentyAndThirtyTwoDataPieces) {
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    GoodAnswer();
    ASSERT_TRUE(pack.ChipWrite(0x10000000, data.data(), 1024, true, 1));
    ASSERT_EQ(transport->writes.size(), 33u);
    // Header: magic, EE, command 1, options 00 05 (FLASH + first block), length 1032 = 0x0408,
    // header sum D4+C3+B2+A1+EE+01+00+05+08+04 = 0x03EA; payload sum = 0x10 (the address
    // 00 00 00 10) + 4 * (0+1+...+255) = 0x1FE10.
    EXPECT_EQ(PieceCount(0), 20);
    EXPECT_EQ(Sent(0, 20),
              (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x01, 0x00, 0x05, 0x08, 0x04,
                                    0xEA, 0x03, 0x10, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10}));
    for (size_t k = 1; k <= 32; ++k) {
        EXPECT_EQ(PieceCount(k), 32);
        EXPECT_EQ(Sent(k, 32), std::vector<uint8_t>(data.begin() + (k - 1) * 32,
                                                    data.begin() + k * 32));
    }
    // A later block carries no address: a 16-byte first piece, length 36 for 32 bytes.
    transport->writes.clear();
    GoodAnswer();
    ASSERT_TRUE(pack.ChipWrite(0x10000400, data.data(), 32, false, 1));
    ASSERT_EQ(transport->writes.size(), 2u);
    EXPECT_EQ(PieceCount(0), 16);
    EXPECT_EQ(Sent(0, 10), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x01, 0x00, 0x01,
                                                 0x24, 0x00}));
}

TEST_F(RsicvPackTest, ARead64TakesFortyEightBytesFromTheFirstAnswerAndSixteenFromTheNext) {
    HidReport first{};
    // Length 68 = 0x44; header sum D4+C3+B2+A1+EE+00+10+00+44+00 = 0x042C; payload sum
    // (0+1+...+47) + (0x80+...+0x8F) = 1128 + 2168 = 0x0CE0.
    const std::vector<uint8_t> head = {0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x00, 0x10, 0x00,
                                       0x44, 0x00, 0x2C, 0x04, 0xE0, 0x0C, 0x00, 0x00};
    std::copy(head.begin(), head.end(), first.begin());
    for (size_t i = 16; i < 64; ++i) first[i] = static_cast<uint8_t>(i - 16);
    HidReport second{};
    for (size_t i = 0; i < 64; ++i) second[i] = static_cast<uint8_t>(0x80 + i);
    transport->replies = {first, second};
    std::vector<uint8_t> out(64, 0xEE);
    ASSERT_TRUE(pack.ChipRead(0x1F803F24, out.data(), 64));
    for (size_t i = 0; i < 48; ++i) EXPECT_EQ(out[i], i);
    for (size_t i = 48; i < 64; ++i) EXPECT_EQ(out[i], 0x80 + (i - 48));
    // The 24-byte frame: options 10 00, length 12, address, 16 words and the two bytes a query
    // has not set yet.
    ASSERT_EQ(transport->writes.size(), 1u);
    EXPECT_EQ(PieceCount(0), 24);
    EXPECT_EQ(Sent(0, 24),
              (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x05, 0x10, 0x00, 0x0C, 0x00,
                                    0xF9, 0x03, 0x12, 0x01, 0x00, 0x00, 0x24, 0x3F, 0x80, 0x1F,
                                    0x10, 0x00, 0x00, 0x00}));
}

TEST_F(RsicvPackTest, AfterAQueryReadsRepeatItsBytesAndTheOptionsStayForOtherCommands) {
    GoodAnswer();
    ASSERT_TRUE(pack.ChipQuery());
    EXPECT_EQ(Sent(0, 26),
              (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x06, 0x00, 0x00, 0x0E, 0x00,
                                    0xEC, 0x03, 0x74, 0x01, 0x00, 0x00, 0x11, 0x11, 0x00, 0x41,
                                    0x05, 0x00, 0x0D, 0xFF, 0x00, 0x00}));
    transport->writes.clear();
    transport->replies = {EightZeroBytes()};
    std::array<uint8_t, 8> out{};
    ASSERT_TRUE(pack.ChipRead(0x1F803F10, out.data(), 8));
    EXPECT_EQ(Sent(0, 24)[22], 0x0D);
    EXPECT_EQ(Sent(0, 24)[23], 0xFF);
    // A run sends the options the read left: 10 00.
    transport->writes.clear();
    GoodAnswer();
    ASSERT_TRUE(pack.ChipRun(0x20000000));
    EXPECT_EQ(Sent(0, 8), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x04, 0x10, 0x00}));
}

TEST_F(RsicvPackTest, AReadAnswerWhoseSumsDoNotAddUpIsRefused) {
    struct Case {
        const char* name;
        size_t at;  // the answer byte changed, none past the end
        uint8_t value;
        bool taken;
    };
    for (const Case& c : {Case{"intact", 64, 0, true}, Case{"header sum", 10, 0xF5, false},
                          Case{"length", 8, 0x10, false}, Case{"payload sum", 12, 0x01, false},
                          Case{"data byte", 17, 0x01, false}, Case{"magic", 2, 0xB3, false}}) {
        SCOPED_TRACE(c.name);
        HidReport answer = EightZeroBytes();
        if (c.at < answer.size()) answer[c.at] = c.value;
        transport->replies = {answer};
        std::array<uint8_t, 8> out{};
        out.fill(0x77);
        EXPECT_EQ(pack.ChipRead(0x10000000, out.data(), 8), c.taken);
        // A refused answer leaves the destination as it was.
        EXPECT_EQ(out[1], c.taken ? 0x00 : 0x77);
    }
}

TEST_F(RsicvPackTest, AStorageReadCountsOnlyWhenTwoReadsAgree) {
    std::array<uint8_t, 4> out{};
    transport->Reply({0x11, 0x22, 0x33, 0x44});
    transport->Reply({0x11, 0x22, 0x33, 0x44});
    ASSERT_TRUE(pack.ReadFlash(0x0001CC00, out.data(), 4, 0));
    EXPECT_EQ(out, (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    ASSERT_EQ(transport->writes.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(Sent(k, 7), (std::vector<uint8_t>{0xF4, 0x00, 0x01, 0xCC, 0x00, 0x04, 0x00}));
    }
    transport->Reply({0x11, 0x22, 0x33, 0x44});
    transport->Reply({0x11, 0xDD, 0x33, 0x44});
    EXPECT_FALSE(pack.ReadFlash(0x0001CC00, out.data(), 4, 0));
}

TEST_F(RsicvPackTest, CrcAnswersAreCheckedByteForByte) {
    // 55 AA 12 A3 10 <status> ... CRC 0x1234 at 19..20, XOR of 2..20 at 21.
    auto answer = [](uint8_t length, uint8_t status) {
        HidReport a{};
        a[0] = 0x55;
        a[1] = 0xAA;
        a[2] = length;
        a[3] = 0xA3;
        a[4] = 0x10;
        a[5] = status;
        a[19] = 0x34;
        a[20] = 0x12;
        uint8_t x = 0;
        for (size_t i = 2; i <= 20; ++i) x ^= a[i];
        a[21] = x;
        return a;
    };
    struct Case {
        const char* name;
        HidReport reply;
        bool good;
    };
    HidReport badXor = answer(0x12, 0);
    badXor[21] ^= 1;
    const std::vector<Case> cases = {
        {"good", answer(0x12, 0), true},
        {"length byte 17", answer(0x11, 0), false},
        {"status 1", answer(0x12, 1), false},
        {"wrong XOR", badXor, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport->writes.clear();
        transport->replies = {c.reply};
        uint16_t crc = 0;
        EXPECT_EQ(pack.ChipCrc(2, 0x10000000, 0x400, crc), c.good);
        if (c.good) {
            EXPECT_EQ(crc, 0x1234);
        }
        // The 15-byte request: XOR of 0B 23 10 02 00 00 00 10 00 04 00 00 = 0x2E.
        ASSERT_EQ(transport->writes.size(), 1u);
        EXPECT_EQ(PieceCount(0), 15);
        EXPECT_EQ(Sent(0, 15), (std::vector<uint8_t>{0x55, 0xAA, 0x0B, 0x23, 0x10, 0x02, 0x00, 0x00,
                                                     0x00, 0x10, 0x00, 0x04, 0x00, 0x00, 0x2E}));
    }
}

TEST_F(RsicvPackTest, ConnectNeedsAGoodAnswerWithByteElevenThree) {
    // OnLine, IspControl 0 and 1, then per attempt OnLine, SetUartBaud, the frame.
    for (int i = 0; i < 5; ++i) transport->Reply({0x03});
    GoodAnswer(0x03);
    EXPECT_TRUE(pack.ChipConnect());
    const auto& w = transport->writes;
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(Sent(5, 12), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0xEE, 0x00, 0x00, 0x00,
                                                 0x00, 0x00, 0xD8, 0x03}));
    EXPECT_EQ(PieceCount(5), 12);

    // Good answers whose byte 11 is not 3 use up all twenty attempts; the result is the last
    // answer's.
    transport->writes.clear();
    transport->replies.clear();
    for (int i = 0; i < 3; ++i) transport->Reply({0x03});
    for (int attempt = 0; attempt < 20; ++attempt) {
        transport->Reply({0x03});  // OnLine
        transport->Reply({0x03});  // SetUartBaud
        GoodAnswer(0x02);
        for (int i = 0; i < 3; ++i) transport->Reply({0x03});  // OnLine, IspControl 0 and 1
    }
    EXPECT_TRUE(pack.ChipConnect());
    EXPECT_TRUE(transport->replies.empty());

    // Nobody answering: false.
    transport->replies.clear();
    EXPECT_FALSE(pack.ChipConnect());
}

TEST(RsicvPackSerial, ConnectPassesWithNobodyAnsweringAndTheQueryThenFails) {
    CPtyPair line;  // nothing serves the far end
    ASSERT_TRUE(line.Valid());
    auto transport = std::make_shared<FakeTransport>();
    CDeviceLink link(transport);
    CRsicvUsbPack pack(link);
    pack.SetWait([](uint32_t) {});
    pack.SetSerialMode(true);
    pack.SetComDevice(line.SlavePath());
    EXPECT_TRUE(pack.ChipConnect());
    EXPECT_FALSE(pack.ChipQuery());
    EXPECT_TRUE(transport->writes.empty());  // serial mode sends no report
    // And a port that cannot be opened fails the connect.
    pack.CloseCom();
    pack.SetComDevice("/nonexistent/tty");
    EXPECT_FALSE(pack.ChipConnect());
}

}  // namespace
}  // namespace qk::test
