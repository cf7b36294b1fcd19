/*
 * Implements the HID transport with hidapi. Enumerate turns each attached device's record into an
 * instrument path, and Open resolves such a path back to the native path before opening it. Impl
 * holds the one open device handle and whether hid_init succeeded. When hid_init failed, Enumerate
 * returns nothing and Open fails.
 */
#include <hidapi/hidapi.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "burner/hid_device_record.h"
#include "burner/hid_transport.h"

namespace qk {

namespace {

int ClampTimeout(uint32_t timeoutMs) {
    // hid_read_timeout takes an int and blocks on a negative value. Clamping keeps large values,
    // such as 0xFFFFFFFF, at INT_MAX instead of letting them wrap negative.
    return static_cast<int>(std::min<uint32_t>(timeoutMs, INT_MAX));
}

std::wstring Wide(const wchar_t* text) { return text != nullptr ? std::wstring(text) : L""; }

// Every attached device with these ids (0 matches any), as records.
std::vector<HidDeviceRecord> Attached(uint16_t vendorId, uint16_t productId) {
    std::vector<HidDeviceRecord> records;
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (hid_device_info* info = list; info != nullptr; info = info->next) {
        // A device with no path could not be reopened, so it is skipped.
        if (info->path == nullptr) continue;
        HidDeviceRecord record;
        record.nativePath = info->path;
        record.vendorId = info->vendor_id;
        record.productId = info->product_id;
        record.serialNumber = Wide(info->serial_number);
        record.productString = Wide(info->product_string);
        records.push_back(std::move(record));
    }
    // The list is freed only after every string has been copied into the records.
    hid_free_enumeration(list);
    return records;
}

}  // namespace

struct HidapiTransport::Impl {
    hid_device* device = nullptr;
    bool initialised = false;
};

HidapiTransport::HidapiTransport() : impl_(std::make_unique<Impl>()) {
    impl_->initialised = hid_init() == 0;
}

HidapiTransport::~HidapiTransport() {
    Close();
    if (impl_->initialised) {
        // hid_exit runs only to match a successful hid_init.
        hid_exit();
    }
}

std::vector<std::string> HidapiTransport::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<std::string> paths;
    if (!impl_->initialised) {
        return paths;
    }
    for (const HidDeviceRecord& record : Attached(vendorId, productId)) {
        paths.push_back(InstrumentPath(record));
    }
    // hidapi lists devices in no fixed order; a sorted list keeps the instrument list steady.
    std::sort(paths.begin(), paths.end());
    // After sorting, identical paths lie next to each other, so each one is listed once.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

bool HidapiTransport::Open(const std::string& path) {
    // The old device is closed first, so a failed open leaves no device open.
    Close();
    if (!impl_->initialised || path.empty()) {
        return false;
    }
    // All attached devices are searched (0, 0), because a boot-loader path has to be found again
    // by its digest.
    const std::string native = NativePathFor(path, Attached(0, 0));
    if (native.empty()) {
        return false;
    }
    impl_->device = hid_open_path(native.c_str());
    return impl_->device != nullptr;
}

void HidapiTransport::Close() {
    if (impl_->device != nullptr) {
        hid_close(impl_->device);
        impl_->device = nullptr;
    }
}

bool HidapiTransport::IsOpen() const { return impl_->device != nullptr; }

bool HidapiTransport::Write(const HidOutReport& report, uint32_t /*timeoutMs*/) {
    // hidraw writes to the interrupt endpoint complete or fail at once; there is no queue to
    // wait on, so the time-out has nothing to bound here.
    if (impl_->device == nullptr) {
        return false;
    }
    // The write counts only when all 65 bytes, including report id 0, were taken.
    return hid_write(impl_->device, report.data(), report.size()) ==
           static_cast<int>(report.size());
}

bool HidapiTransport::Read(HidReport& report, uint32_t timeoutMs) {
    if (impl_->device == nullptr) {
        return false;
    }
    // Zeroing first means a short or missing report leaves 0s in the bytes that were not received.
    report.fill(0);
    const int got =
        hid_read_timeout(impl_->device, report.data(), report.size(), ClampTimeout(timeoutMs));
    // hid_read_timeout returns 0 on time-out and -1 on error, and both map to false.
    return got > 0;
}

}  // namespace qk
