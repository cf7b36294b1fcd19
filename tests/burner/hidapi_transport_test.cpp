#include <gtest/gtest.h>

#include "app/port.h"
#include "burner/device_link.h"
#include "burner/hid_device_record.h"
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

// Records as hidapi reports them on Linux (hidraw nodes) and Windows (long interface paths): the
// path built from each must name the instrument the way the instrument list expects.
TEST(InstrumentPathFromRecord, BootLoadersGetShortPathsApplicationsLongOnes) {
    const std::string windowsPath =
        "\\\\?\\hid#vid_0d29&pid_0204#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    struct Case {
        const char* name;
        HidDeviceRecord record;
        const char* kind;
        bool bootLoader;
    };
    const Case cases[] = {
        {"WR application on hidraw",
         {"/dev/hidraw3", kVendorWr, kProductId, L"514B5752000120261216000A", L"QK Programmer"},
         "WR",
         false},
        {"WR boot loader on hidraw",
         {"/dev/hidraw4", kVendorWr, kProductId, L"", L"WR_IAP"},
         "WR",
         true},
        {"EMUL boot loader on a long Windows path",
         {windowsPath, kVendorEmul, kProductId, L"", L"EMUL_IAP V2.0"},
         "EMUL",
         true},
        {"boot loader named in lower case",
         {"/dev/hidraw9", kVendorWr, kProductId, L"12", L"qk bootloader"},
         "WR",
         true},
        {"EMUL application on a long Windows path",
         {windowsPath, kVendorEmul, kProductId, L"0001", L"QK Debugger"},
         "EMUL",
         false},
        {"application without serial on a tiny node",
         {"/d", kVendorWr, kProductId, L"", L"QK Programmer"},
         "WR",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsBootLoaderRecord(c.record), c.bootLoader);
        const std::string path = InstrumentPath(c.record);
        EXPECT_EQ(path.size() < 32, c.bootLoader) << path;
        const std::string name = InstrumentName(path, c.kind, "QK");
        EXPECT_EQ(name == "Bootloader Update", c.bootLoader) << name;
        // Opening the path reaches the same device node.
        EXPECT_EQ(NativePathFor(path, {c.record}), c.record.nativePath);
    }
}

TEST(InstrumentPathFromRecord, ApplicationPathKeepsIdsSerialAndNode) {
    const HidDeviceRecord record{"/dev/hidraw3", kVendorWr, kProductId, L"51-4B:57 52\u00e9",
                                 L"QK Programmer"};
    EXPECT_EQ(InstrumentPath(record), "vid_0d28&pid_0204&sn_514B5752|/dev/hidraw3");
}

TEST(InstrumentPathFromRecord, BootLoaderPathsAreDistinctAndFoundAgain) {
    const HidDeviceRecord first{"/dev/hidraw4", kVendorWr, kProductId, L"", L"WR_IAP"};
    const HidDeviceRecord second{"/dev/hidraw5", kVendorWr, kProductId, L"", L"WR_IAP"};
    const HidDeviceRecord application{"/dev/hidraw6", kVendorWr, kProductId, L"77",
                                      L"QK Programmer"};
    const std::string a = InstrumentPath(first);
    const std::string b = InstrumentPath(second);
    EXPECT_EQ(a.rfind("iap:0d28:", 0), 0u) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(a, InstrumentPath(first));  // the same node keeps its path
    const std::vector<HidDeviceRecord> attached = {application, second, first};
    EXPECT_EQ(NativePathFor(a, attached), "/dev/hidraw4");
    EXPECT_EQ(NativePathFor(b, attached), "/dev/hidraw5");
    // A boot loader that left the bus, and paths of no known form, open nothing.
    EXPECT_EQ(NativePathFor(a, {application, second}), "");
    EXPECT_EQ(NativePathFor("iap:0d28:00000000", attached), "");
    EXPECT_EQ(NativePathFor("/dev/hidraw4", attached), "");
}

}  // namespace
}  // namespace qk
