// The serial ports the Port list offers beside the instruments: the adapters and the
// instruments' own virtual ports that this product knows by their names.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "burner/burner.h"

namespace qk {

// What the system tells about one serial port.
struct SerialPortInfo {
    std::string path;             // "/dev/ttyUSB0"
    std::string description;      // the driver's or the USB product's description
    std::string usbProduct;       // empty for a port that is not on USB
    std::string usbManufacturer;  // empty for a port that is not on USB
};

// A port is listed when its description, USB product or USB maker string holds one of these.
inline constexpr std::array<std::string_view, 8> kKnownSerialTexts = {
    "WR",
    "TP Serial Port",
    "USB-SERIAL CH340",
    "USB Serial Port",
    "CKLink Serial Port",
    "STMicroelectronics Virtual COM Port",
    "Silicon Labs CP210x USB to UART Bridge",
    "USB 串行设备",
};

// The serial ports present now, as libserialport lists them.
std::vector<SerialPortInfo> EnumerateSerialPorts();

// The entries for the known ones among `ports`, in order: the name "<description> (<path>)",
// the path the device path.
std::vector<PortEntry> KnownSerialPorts(const std::vector<SerialPortInfo>& ports);

// Appends the known serial ports present now (what the ARM and RISC-V burners add to the list).
void AddSerialPorts(std::vector<PortEntry>& entries);

// True for the path of a character device (a serial port, a USB-serial adapter, a
// pseudo-terminal); instrument paths never are. A user may name any such path, listed or not.
bool IsSerialDevicePath(const std::string& path);

}  // namespace qk
