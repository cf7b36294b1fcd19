#include <hidapi/hidapi.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cwctype>

#include "burner/hid_transport.h"

namespace qk {

namespace {

int ClampTimeout(uint32_t timeoutMs) {
    return static_cast<int>(std::min<uint32_t>(timeoutMs, INT_MAX));
}

// The instrument list names an instrument from its path, and the hidraw node names on Linux
// ("/dev/hidraw3") are too short and too changeable for that. The path handed out is therefore
// "vid_XXXX&pid_XXXX&sn_<serial>|<native path>": stable for one instrument, distinct between
// instruments, and at least 32 characters long on every platform.
constexpr char kNativeSeparator = '|';

std::string InstrumentPath(const hid_device_info& info) {
    char head[40];
    std::snprintf(head, sizeof head, "vid_%04x&pid_%04x&sn_", info.vendor_id, info.product_id);
    std::string path = head;
    for (const wchar_t* c = info.serial_number; c != nullptr && *c != 0; ++c) {
        if (std::iswalnum(static_cast<wint_t>(*c)) && *c < 0x80) {
            path += static_cast<char>(*c);
        }
    }
    path += kNativeSeparator;
    path += info.path;
    return path;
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
        hid_exit();
    }
}

std::vector<std::string> HidapiTransport::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<std::string> paths;
    if (!impl_->initialised) {
        return paths;
    }
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (hid_device_info* info = list; info != nullptr; info = info->next) {
        if (info->path != nullptr) {
            paths.push_back(InstrumentPath(*info));
        }
    }
    hid_free_enumeration(list);
    // hidapi lists devices in no fixed order; a sorted list keeps the instrument list steady.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

bool HidapiTransport::Open(const std::string& path) {
    Close();
    const size_t separator = path.find(kNativeSeparator);
    if (!impl_->initialised || separator == std::string::npos || separator + 1 == path.size()) {
        return false;
    }
    impl_->device = hid_open_path(path.c_str() + separator + 1);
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
    return hid_write(impl_->device, report.data(), report.size()) ==
           static_cast<int>(report.size());
}

bool HidapiTransport::Read(HidReport& report, uint32_t timeoutMs) {
    if (impl_->device == nullptr) {
        return false;
    }
    report.fill(0);
    const int got =
        hid_read_timeout(impl_->device, report.data(), report.size(), ClampTimeout(timeoutMs));
    return got > 0;
}

}  // namespace qk
