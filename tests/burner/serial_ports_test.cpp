/*
 * Checks which serial ports KnownSerialPorts lists and how it names them, and which paths
 * IsSerialDevicePath accepts, using a pseudo-terminal pair as a real character device.
 */
#include "burner/serial_ports.h"

#include <gtest/gtest.h>

#include "sim/pty_pair.h"

namespace qk {
namespace {

TEST(SerialPorts, OnlyPortsWithAKnownNameAreListedAsDescriptionAndPath) {
    // The listed name is the second field followed by the path in parentheses, and the listing
    // keeps the input order.
    const std::vector<SerialPortInfo> present = {
        {"/dev/ttyUSB0", "CP2102 USB to UART Bridge Controller", "CP2102 USB to UART Bridge",
         "Silicon Labs"},
        {"/dev/ttyUSB1", "USB-SERIAL CH340", "USB-SERIAL CH340", "QinHeng"},
        {"/dev/ttyACM0", "STM32 port", "STMicroelectronics Virtual COM Port", "STMicro"},
        {"/dev/ttyACM1", "QK instrument", "QK Programmer", "WR Instruments"},
        {"/dev/ttyS0", "ttyS0", "", ""},
        {"/dev/ttyUSB2", "FT232R USB UART", "FT232R USB UART", "FTDI"},
        {"/dev/ttyACM2", "usb serial port", "", ""},  // the texts are matched as written
        {"", "USB Serial Port", "", ""},
    };
    const std::vector<PortEntry> listed = KnownSerialPorts(present);
    std::vector<std::string> names;
    for (const PortEntry& e : listed) names.push_back(e.name);
    // Only three entries remain; the lower-case text and the entry without a path are among those
    // left out.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "USB-SERIAL CH340 (/dev/ttyUSB1)",
                         "STM32 port (/dev/ttyACM0)",
                         "QK instrument (/dev/ttyACM1)",
                     }));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].path, "/dev/ttyUSB1");
    EXPECT_TRUE(KnownSerialPorts({}).empty());
}

TEST(SerialPorts, AnyCharacterDevicePathCountsAsASerialDevice) {
    CPtyPair pty;
    ASSERT_TRUE(pty.Valid());
    EXPECT_TRUE(IsSerialDevicePath(pty.SlavePath()));
    EXPECT_TRUE(IsSerialDevicePath("/dev/null"));
    // A simulator HID path, an instrument path, a missing file, a directory and the empty path are
    // all rejected, while character devices such as the pty slave and /dev/null pass.
    for (const std::string& path : {std::string("sim-hid:0d28:0204:0102030405060708090a0b0c"),
                                   std::string("vid_0d28&pid_0204&sn_1|/dev/hidraw0"),
                                   std::string("/nonexistent/ttyUSB0"), testing::TempDir(),
                                   std::string("")}) {
        EXPECT_FALSE(IsSerialDevicePath(path)) << path;
    }
}

}  // namespace
}  // namespace qk
