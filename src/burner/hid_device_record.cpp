#include "burner/hid_device_record.h"

#include <cstdio>
#include <cwctype>
#include <string_view>

namespace qk {
namespace {

constexpr char kNativeSeparator = '|';
constexpr std::string_view kBootPrefix = "iap:";

std::wstring Upper(const std::wstring& text) {
    std::wstring upper;
    upper.reserve(text.size());
    for (wchar_t c : text) upper += static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return upper;
}

// FNV-1a over the native path: a short name that stays the same for one device node.
uint32_t Digest(const std::string& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

bool IsBootLoaderRecord(const HidDeviceRecord& record) {
    const std::wstring product = Upper(record.productString);
    return product.find(L"IAP") != std::wstring::npos ||
           product.find(L"BOOT") != std::wstring::npos;
}

std::string InstrumentPath(const HidDeviceRecord& record) {
    char head[40];
    if (IsBootLoaderRecord(record)) {
        std::snprintf(head, sizeof head, "%.*s%04x:%08x", static_cast<int>(kBootPrefix.size()),
                      kBootPrefix.data(), record.vendorId, Digest(record.nativePath));
        return head;
    }
    std::snprintf(head, sizeof head, "vid_%04x&pid_%04x&sn_", record.vendorId, record.productId);
    std::string path = head;
    // Only letters and digits of the serial number: the path stays plain text.
    for (wchar_t c : record.serialNumber) {
        if (c < 0x80 && std::iswalnum(static_cast<wint_t>(c))) path += static_cast<char>(c);
    }
    // A tiny native path must not make an application look like a boot loader.
    const size_t tail = 1 + record.nativePath.size();
    if (path.size() + tail < kBootLoaderPathLength) {
        path.append(kBootLoaderPathLength - tail - path.size(), '_');
    }
    path += kNativeSeparator;
    path += record.nativePath;
    return path;
}

std::string NativePathFor(const std::string& instrumentPath,
                          const std::vector<HidDeviceRecord>& attached) {
    if (instrumentPath.starts_with(kBootPrefix)) {
        for (const HidDeviceRecord& record : attached) {
            if (!record.nativePath.empty() && InstrumentPath(record) == instrumentPath) {
                return record.nativePath;
            }
        }
        return {};
    }
    const size_t separator = instrumentPath.find(kNativeSeparator);
    if (separator == std::string::npos) return {};
    return instrumentPath.substr(separator + 1);
}

}  // namespace qk
