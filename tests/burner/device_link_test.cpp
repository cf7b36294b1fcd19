#include "burner/device_link.h"

#include <gtest/gtest.h>

#include <numeric>

#include "burner/test_burner.h"
#include "fake_transport.h"

namespace qk::test {
namespace {

TEST(DeviceLinkOpen, OpensOnlyAnInstrumentOfTheAskedKind) {
    auto transport = std::make_shared<FakeTransport>();
    transport->paths = {"first-path-xxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                        "second-path-xxxxxxxxxxxxxxxxxxx"};
    CDeviceLink link(transport);

    EXPECT_TRUE(link.Open(kVendorWr, kProductId, "", 1000));
    EXPECT_EQ(transport->opened, transport->paths[0]) << "no path opens the first instrument";
    EXPECT_TRUE(link.Open(kVendorWr, kProductId, transport->paths[1], 1000));
    EXPECT_EQ(transport->opened, transport->paths[1]);

    transport->opened.clear();
    EXPECT_FALSE(link.Open(kVendorWr, kProductId, "/dev/some-other-device", 1000));
    EXPECT_FALSE(link.Open(kVendorEmul, kProductId, transport->paths[0], 1000))
        << "a WR path is not opened as an EMUL";
    EXPECT_TRUE(transport->opened.empty());
}

TEST(DeviceLinkPorts, ListEndsWithAnEmptyString) {
    auto transport = std::make_shared<FakeTransport>();
    transport->paths = {"a", "b"};
    CDeviceLink link(transport);
    std::array<std::string, 20> paths;
    paths.fill("stale");
    link.GetPortInfo(kVendorWr, kProductId, paths);
    EXPECT_EQ(paths[0], "a");
    EXPECT_EQ(paths[1], "b");
    for (size_t i = 2; i < paths.size(); ++i) EXPECT_EQ(paths[i], "");

    transport->paths.assign(25, "p");
    link.GetPortInfo(kVendorWr, kProductId, paths);
    EXPECT_EQ(paths[19], "p") << "at most 20 instruments";
}

TEST(DeviceLinkRaw, ReportsPassThroughUnchanged) {
    auto transport = std::make_shared<FakeTransport>();
    CDeviceLink link(transport);
    HidOutReport report;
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
    EXPECT_EQ(buffer[2], 0xEE) << "only the asked-for bytes are copied";
    std::vector<uint8_t> big(100);
    transport->Reply({0x03});
    EXPECT_FALSE(link.HidRead(big.data(), 65, 1000)) << "a reply has 64 bytes";
}

TEST(DeviceLinkRequests, HighLevelCallsUseTheLinkCommandFormat) {
    auto transport = std::make_shared<FakeTransport>();
    CDeviceLink link(transport);
    transport->Reply({0x03, 0x05});
    EXPECT_TRUE(link.EraseMcu(0x08000000, 1));
    EXPECT_EQ(Head(transport->writes.at(0), 9),
              (std::vector<uint8_t>{0, 0xD0, 0x05, 0x00, 0x00, 0x00, 0x08, 0x01, 0}));

    transport->Reply({0x03, 0x04});
    EXPECT_FALSE(link.InitMCU()) << "a reply for another operation is not success";
    transport->Reply({0xEE, 0x03});
    EXPECT_FALSE(link.InitMCU());

    transport->writes.clear();
    std::vector<uint8_t> code(100);
    std::iota(code.begin(), code.end(), uint8_t{0});
    transport->Reply({0x03, 0x09});
    transport->Reply({0x03, 0x09});
    EXPECT_TRUE(link.WriteCode(0x1000, code.data(), 100, 10000));
    ASSERT_EQ(transport->writes.size(), 2u);
    EXPECT_EQ(Head(transport->writes[1], 10),
              (std::vector<uint8_t>{0, 0xD0, 0x09, 0x38, 0x10, 0, 0, 44, 56, 57}))
        << "second piece: address + 56, 44 bytes";
    EXPECT_EQ(transport->readTimeouts.back(), 10000u);

    transport->writes.clear();
    transport->Reply({0x03, 0x0A, 0xAA, 0xBB});
    uint8_t two[2];
    EXPECT_TRUE(link.ReadCode(0x20000000, 0x1, two, 2, 2000));
    EXPECT_EQ(Head(transport->writes[0], 13),
              (std::vector<uint8_t>{0, 0xD0, 0x0A, 0, 0, 0, 0x20, 1, 0, 0, 0, 2, 0}));
    EXPECT_EQ(two[0], 0xAA);
    EXPECT_EQ(two[1], 0xBB);

    EXPECT_FALSE(link.ConfigureVdd(std::vector<uint8_t>(kLinkMaxParam + 1)))
        << "a block larger than the request holds is refused";
}

TEST(DeviceLinkStorage, SimulatedInstrumentKeepsWhatIsWritten) {
    SimBench bench;
    CDeviceLink& link = *bench.link;
    ASSERT_TRUE(link.Open(kVendorWr, kProductId, "", 1000));
    std::vector<uint8_t> data(300);
    std::iota(data.begin(), data.end(), uint8_t{7});
    ASSERT_TRUE(link.WriteFlash(0x1CC00, data.data(), 300, 2000));
    std::vector<uint8_t> back(300);
    ASSERT_TRUE(link.ReadFlash(0x1CC00, back.data(), 300, 2000));
    EXPECT_EQ(back, data);
    EXPECT_EQ(bench.wr.Storage()[0x1CC00 + 299], data[299]);

    ASSERT_TRUE(link.EraseFlash(0, 0));
    ASSERT_TRUE(link.ReadFlash(0x1CC00, back.data(), 300, 2000));
    EXPECT_EQ(back, std::vector<uint8_t>(300, 0xFF));

    const uint32_t end = static_cast<uint32_t>(bench.wr.Storage().size());
    EXPECT_FALSE(link.WriteFlash(end - 10, data.data(), 20, 2000)) << "past the storage";
    EXPECT_FALSE(link.InitMCU()) << "no family handles the target";
}

}  // namespace
}  // namespace qk::test
