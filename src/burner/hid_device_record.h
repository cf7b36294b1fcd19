// What the HID layer reports for one attached device, and the instrument path made from it.
// The instrument list names an instrument by its path: a path of fewer than 32 characters is an
// instrument in its boot loader ("Bootloader Update"), a longer one an instrument running its
// application. hidapi's own paths say nothing about the mode, so the transports build the path
// from the whole record instead: a long, stable path for an application, a short one for a boot
// loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qk {

// An instrument path shorter than this names an instrument in its boot loader.
inline constexpr size_t kBootLoaderPathLength = 32;

// The fields of hidapi's hid_device_info the instruments are told apart by.
struct HidDeviceRecord {
    std::string nativePath;  // the system's path, what hid_open_path takes
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring serialNumber;
    std::wstring productString;
};

// The boot loader enumerates under the same ids as the application; it names itself in its USB
// product string, which carries "IAP" (its version texts read "WR_IAP V2.0", "EMUL_IAP V2.0")
// or "Boot". Either, in any case, marks a boot loader.
bool IsBootLoaderRecord(const HidDeviceRecord& record);

// Application: "vid_XXXX&pid_XXXX&sn_<serial>|<native path>" - stable for one instrument,
// distinct between instruments and at least 32 characters long on every platform.
// Boot loader: "iap:XXXX:<8 hex digits>" with the vendor id and a digest of the native path -
// shorter than 32 characters on every platform and still distinct between instruments.
std::string InstrumentPath(const HidDeviceRecord& record);

// The native path behind an instrument path among the devices attached now; empty when none
// matches. An application path carries its native path; a boot-loader path is looked up.
std::string NativePathFor(const std::string& instrumentPath,
                          const std::vector<HidDeviceRecord>& attached);

}  // namespace qk
