/*
 * Lists the system's serial ports through libserialport and keeps those whose description, USB
 * product or USB manufacturer contains one of kKnownSerialTexts, turning each into a Port list
 * entry. AddSerialPorts chains the two steps; IsSerialDevicePath separately checks a typed path
 * with stat alone.
 */
#include "burner/serial_ports.h"

#include <libserialport.h>
#include <sys/stat.h>

namespace qk {
namespace {

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

bool HoldsKnownText(const std::string& text) {
    // A plain substring test, so "WR" matches any text containing those two letters.
    for (std::string_view known : kKnownSerialTexts)
        if (text.find(known) != std::string::npos) return true;
    return false;
}

}  // namespace

std::vector<SerialPortInfo> EnumerateSerialPorts() {
    std::vector<SerialPortInfo> found;
    sp_port** list = nullptr;
    // If listing fails, no ports are returned rather than an error.
    if (sp_list_ports(&list) != SP_OK) return found;
    for (sp_port** port = list; *port != nullptr; ++port) {
        SerialPortInfo info;
        info.path = Text(sp_get_port_name(*port));
        info.description = Text(sp_get_port_description(*port));
        // USB strings are asked for only on USB ports; others keep them empty.
        if (sp_get_port_transport(*port) == SP_TRANSPORT_USB) {
            info.usbProduct = Text(sp_get_port_usb_product(*port));
            info.usbManufacturer = Text(sp_get_port_usb_manufacturer(*port));
        }
        found.push_back(std::move(info));
    }
    sp_free_port_list(list);
    return found;
}

std::vector<PortEntry> KnownSerialPorts(const std::vector<SerialPortInfo>& ports) {
    std::vector<PortEntry> entries;
    for (const SerialPortInfo& port : ports) {
        if (port.path.empty()) continue;
        if (!HoldsKnownText(port.description) && !HoldsKnownText(port.usbProduct) &&
            !HoldsKnownText(port.usbManufacturer)) {
            continue;
        }
        // An empty description falls back to the USB product name; the entry reads e.g.
        // "USB-SERIAL CH340 (/dev/ttyUSB0)".
        const std::string& description =
            port.description.empty() ? port.usbProduct : port.description;
        entries.push_back({description + " (" + port.path + ")", port.path});
    }
    return entries;
}

void AddSerialPorts(std::vector<PortEntry>& entries) {
    for (PortEntry& entry : KnownSerialPorts(EnumerateSerialPorts()))
        entries.push_back(std::move(entry));
}

bool IsSerialDevicePath(const std::string& path) {
    // Only looked at, never opened: opening a real port may pulse its modem lines, and some
    // adapters reset the chip with them.
    struct stat info {};
    // Requires an absolute path naming a character device.
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &info) == 0 &&
           S_ISCHR(info.st_mode);
}

}  // namespace qk
