// The OTP/MTP packet objects, report by report. Expected bytes are written out as the
// instrument's command tables give them.
#include "otp/otp_usb_pack.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "burner/fake_transport.h"

namespace qk {
namespace {

using test::Head;

struct PackBench {
    PackBench() : transport(std::make_shared<test::FakeTransport>()), link(transport), pack(link) {
        transport->open = true;
    }
    std::shared_ptr<test::FakeTransport> transport;
    CDeviceLink link;
    COtpMtpUsbPack pack;
};

TEST(OtpUsbPack, WriteFlashGoesInPiecesOf32AndRefusesMoreThan65Bytes) {
    struct Case {
        uint32_t length;
        bool ok;
        std::vector<uint8_t> pieceLengths;
    };
    const Case cases[] = {{64, true, {32, 32}}, {65, true, {32, 32, 1}}, {66, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        PackBench b;
        for (int i = 0; i < 3; ++i) b.transport->Reply({0x01, 0x00});
        std::vector<uint8_t> data(c.length);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
        EXPECT_EQ(b.pack.WriteFlash(0x04FDE, data.data(), c.length, 0), c.ok);
        ASSERT_EQ(b.transport->writes.size(), c.pieceLengths.size());
        for (size_t p = 0; p < c.pieceLengths.size(); ++p) {
            const auto& w = b.transport->writes[p];
            const uint32_t address = 0x04FDE + 32 * static_cast<uint32_t>(p);
            EXPECT_EQ(Head(w, 6), (std::vector<uint8_t>{0x00, 0x12, static_cast<uint8_t>(address),
                                                        static_cast<uint8_t>(address >> 8), 0x00,
                                                        c.pieceLengths[p]}));
            EXPECT_EQ(w[6], static_cast<uint8_t>(0xA0 + 32 * p));
            EXPECT_EQ(w[6 + c.pieceLengths[p]], 0x00);  // nothing behind the piece
            EXPECT_EQ(b.transport->writeTimeouts[p], 1000u);
        }
        // Each piece waits for a two-byte status.
        EXPECT_EQ(b.transport->readTimeouts.size(), c.pieceLengths.size());
    }
}

TEST(OtpUsbPack, AStatusOtherThan01FailsAWriteThoughTheExchangeSucceeded) {
    PackBench b;
    b.transport->Reply({0x02, 0x00});
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(b.pack.WriteFlash(0x20, data, 4, 0));
    EXPECT_EQ(b.transport->writes.size(), 1u);

    PackBench param;
    param.transport->Reply({0x01});
    param.transport->Reply({0x00});
    std::vector<uint8_t> block(40, 0x5A);
    EXPECT_FALSE(param.pack.WriteParam(0x0060, block.data(), 40));
    ASSERT_EQ(param.transport->writes.size(), 2u);
    EXPECT_EQ(Head(param.transport->writes[1], 5),
              (std::vector<uint8_t>{0x00, 0x14, 0x80, 0x00, 0x08}));
}

TEST(OtpUsbPack, StatusReadsAreTriedFourTimesWithTwoSecondsEach) {
    PackBench b;  // no reply at all
    const uint8_t data[2] = {1, 2};
    EXPECT_FALSE(b.pack.WriteFlash(0, data, 2, 0));
    EXPECT_EQ(b.transport->readTimeouts, (std::vector<uint32_t>{2000, 2000, 2000, 2000}));
}

TEST(OtpUsbPack, ReadCodeWaitsLongerForTheFinalShortPiece) {
    PackBench b;
    b.transport->Reply({0x11});
    b.transport->Reply({0x22});
    std::vector<uint8_t> out(40, 0);
    ASSERT_TRUE(b.pack.ReadCode(0x0100, 0, out.data(), 40, 0));
    ASSERT_EQ(b.transport->writes.size(), 2u);
    EXPECT_EQ(Head(b.transport->writes[0], 6),
              (std::vector<uint8_t>{0x00, 0x16, 0x00, 0x01, 0x00, 0x20}));
    EXPECT_EQ(Head(b.transport->writes[1], 6),
              (std::vector<uint8_t>{0x00, 0x16, 0x20, 0x01, 0x00, 0x08}));
    EXPECT_EQ(b.transport->readTimeouts, (std::vector<uint32_t>{1000, 2000}));
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[32], 0x22);
}

TEST(OtpUsbPack, SendRawFillsReportBytes1To64AndRefusesMore) {
    PackBench b;
    std::vector<uint8_t> bytes(65);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(b.pack.SendRaw(bytes.data(), 64));
    ASSERT_EQ(b.transport->writes.size(), 1u);
    const auto& w = b.transport->writes[0];
    EXPECT_EQ(w[0], 0x00);
    for (size_t i = 1; i <= 64; ++i) EXPECT_EQ(w[i], i) << i;
    EXPECT_FALSE(b.pack.SendRaw(bytes.data(), 65));
    EXPECT_EQ(b.transport->writes.size(), 1u);
}

TEST(OtpUsbPack, GetStatusIsZeroWhenTheExchangeFailsOrTheTargetIsNotReady) {
    struct Case {
        std::vector<HidReport> replies;
        uint8_t expected;
    };
    HidReport ready{};
    ready[0] = 0x01;
    ready[1] = 0x01;
    HidReport refused{};
    refused[0] = 0x02;
    refused[1] = 0x01;
    const Case cases[] = {{{}, 0}, {{refused}, 0}, {{ready}, 1}};
    for (const Case& c : cases) {
        PackBench b;
        for (const HidReport& r : c.replies) b.transport->replies.push_back(r);
        EXPECT_EQ(b.pack.GetStatus(), c.expected);
        ASSERT_EQ(b.transport->writes.size(), 1u);
        EXPECT_EQ(Head(b.transport->writes[0], 4), (std::vector<uint8_t>{0x00, 0x04, 0x02, 0x00}));
    }
}

TEST(OtpUsbPack, PowerAndFeatureReports) {
    PackBench b;
    for (int i = 0; i < 4; ++i) b.transport->Reply({0x01});
    const std::array<uint8_t, 5> password{0x5A, 0xA5, 0x01, 0x02, 0x03};
    ASSERT_TRUE(b.pack.PowerOn(password));
    ASSERT_TRUE(b.pack.PowerOnEx(password, 0x91, 0x03));
    std::array<uint8_t, 32> feature{};
    feature.fill(0x77);
    ASSERT_TRUE(b.pack.SendFeature(feature));
    ASSERT_TRUE(b.pack.PowerOff());
    const auto& w = b.transport->writes;
    EXPECT_EQ(Head(w[0], 9),
              (std::vector<uint8_t>{0x00, 0x20, 0x5A, 0xA5, 0x01, 0x02, 0x03, 0x00, 0x00}));
    EXPECT_EQ(Head(w[1], 10),
              (std::vector<uint8_t>{0x00, 0x20, 0x5A, 0xA5, 0x01, 0x02, 0x03, 0x91, 0x03, 0x00}));
    EXPECT_EQ(Head(w[2], 3), (std::vector<uint8_t>{0x00, 0x01, 0x77}));
    EXPECT_EQ(w[2][33], 0x77);
    EXPECT_EQ(w[2][34], 0x00);
    EXPECT_EQ(Head(w[3], 3), (std::vector<uint8_t>{0x00, 0x21, 0x00}));
}

TEST(OtpUsbPack, MtpReadDataReadsWithoutStatusAndTheCallersWait) {
    PackBench b;
    b.transport->Reply({0xAB});
    std::array<uint8_t, 16> out{};
    ASSERT_TRUE(b.pack.ReadData(0x40, out.data(), 16, 1500));
    EXPECT_EQ(Head(b.transport->writes[0], 6),
              (std::vector<uint8_t>{0x00, 0x26, 0x40, 0x00, 0x00, 0x10}));
    EXPECT_EQ(b.transport->readTimeouts, (std::vector<uint32_t>{1500}));
    EXPECT_EQ(out[0], 0xAB);
}

}  // namespace
}  // namespace qk
