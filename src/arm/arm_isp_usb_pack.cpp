#include "arm/arm_isp_usb_pack.h"

#include <chrono>
#include <utility>

namespace qk {

CArmIspUsbPack::CArmIspUsbPack(std::string device, uint32_t baud)
    : device_(std::move(device)), baud_(baud) {}

bool CArmIspUsbPack::Open(CBurner*) { return OpenPort(device_, baud_); }

bool CArmIspUsbPack::OpenPort(const std::string& device, uint32_t baud) {
    if (port_.IsOpen()) return true;
    return !device.empty() && port_.Open(device, baud, CnComm::Parity::Even);
}

bool CArmIspUsbPack::Handshake() { return port_.IsOpen() && Synchronise(); }

bool CArmIspUsbPack::Close() {
    port_.Close();
    return true;
}

bool CArmIspUsbPack::Send(std::span<const uint8_t> bytes) {
    const auto count = static_cast<uint32_t>(bytes.size());
    return port_.Write(bytes.data(), count) == count;
}

bool CArmIspUsbPack::Receive(std::span<uint8_t> out, uint32_t timeoutMs) {
    // One port read ends after a short silence; an answer may take longer (an erase), so reads
    // go on until the answer is complete or its time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < out.size() && port_.IsOpen()) {
        got += port_.Read(out.data() + got, static_cast<uint32_t>(out.size() - got));
        if (got < out.size() && std::chrono::steady_clock::now() >= deadline) break;
    }
    return got == out.size();
}

}  // namespace qk
