#include <gtest/gtest.h>

#include "burner/device_link.h"
#include "burner/hid_transport.h"

namespace qk {
namespace {

// No instrument is attached here: the real transport must list nothing (or whatever is plugged)
// and fail cleanly on every call that needs a device.
TEST(HidapiTransport, WorksWithoutAnInstrument) {
    auto transport = std::make_shared<HidapiTransport>();
    for (uint16_t vendor : {kVendorWr, kVendorEmul}) {
        for (const std::string& path : transport->Enumerate(vendor, kProductId)) {
            EXPECT_FALSE(path.empty());
        }
    }
    EXPECT_FALSE(transport->Open(""));
    EXPECT_FALSE(transport->Open("/dev/qk-no-such-device"));
    EXPECT_FALSE(transport->Open("vid_0d28&pid_0204&sn_|/dev/qk-no-such-device"));
    EXPECT_FALSE(transport->Open("vid_0d28&pid_0204&sn_1234|"));
    EXPECT_FALSE(transport->IsOpen());
    HidOutReport out{};
    HidReport in{};
    EXPECT_FALSE(transport->Write(out, 10));
    EXPECT_FALSE(transport->Read(in, 10));

    CDeviceLink link(transport);
    EXPECT_FALSE(link.Open(kVendorWr, kProductId, "/dev/qk-no-such-device", 1000));
    EXPECT_FALSE(link.InitMCU());
}

}  // namespace
}  // namespace qk
