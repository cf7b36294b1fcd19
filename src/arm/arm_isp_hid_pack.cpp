/*
 * Drives the instrument as a relay to the chip's UART. Open connects and selects the ARM family.
 * Handshake sends preparation packets, each confirmed by a status report, then synchronises. Send
 * and Receive carry boot-loader bytes in outgoing and incoming HID reports. pack_ is created in
 * Open; the packet and relay members return false until it exists.
 */
#include "arm/arm_isp_hid_pack.h"

#include <algorithm>

#include "burner/burner.h"

namespace qk {

bool CArmIspHidPack::Open(CBurner* burner) {
    if (burner == nullptr) return false;
    burner_ = burner;
    // pack_ is made before Connect, so it exists even when connecting or family selection fails.
    pack_ = std::make_unique<CUsbPackage>(burner->Link());
    return burner->Connect() && burner->SelectFamily(kFamilyArm);
}

// Only reports whether Open got as far as making pack_.
bool CArmIspHidPack::Close() { return pack_ != nullptr; }

bool CArmIspHidPack::ReadStatus() {
    HidReport reply{};
    return pack_->ReceiveReport(reply, kStatusMs) && reply[0] == kStatusOk;
}

bool CArmIspHidPack::IspControl(uint8_t n) {
    if (!pack_) return false;
    HidReport payload{};
    payload[0] = 0x00;
    payload[1] = kIspControl;
    payload[2] = n;
    return pack_->SendReport(payload, kRelayWriteMs) && ReadStatus();
}

bool CArmIspHidPack::SetUartBaud(uint32_t baud, uint8_t flag) {
    if (!pack_) return false;
    HidReport payload{};
    payload[0] = 0x00;
    payload[1] = flag == 1 ? kBaudEven : kBaudPlain;
    // Little-endian in payload[2..5]: 115200 (0x0001C200) becomes 00 C2 01 00.
    for (size_t i = 0; i < 4; ++i) payload[2 + i] = static_cast<uint8_t>(baud >> (8 * i));
    return pack_->SendReport(payload, kBaudWriteMs) && ReadStatus();
}

bool CArmIspHidPack::Handshake() {
    if (!pack_ || !IspControl(0) || !IspControl(1) || !SetUartBaud(kIspBaud, 1)) return false;
    // Gives the chip time after the UART is set up, before the first 0x7F.
    burner_->Wait(kSettleMs);
    return Synchronise();
}

bool CArmIspHidPack::Send(std::span<const uint8_t> bytes) {
    if (!pack_) return false;
    // 200 bytes travel as reports of 63, 63, 63 and 11, each with its count in
    // payload[kRelayCount].
    for (size_t at = 0; at < bytes.size(); at += kRelayBytes) {
        const size_t count = std::min(kRelayBytes, bytes.size() - at);
        HidReport payload{};
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, payload.begin());
        payload[kRelayCount] = static_cast<uint8_t>(count);
        if (!pack_->SendReport(payload, kRelayWriteMs)) return false;
    }
    return true;
}

bool CArmIspHidPack::Receive(std::span<uint8_t> out, uint32_t timeoutMs) {
    if (!pack_) return false;
    // Each report fills up to kHidInSize bytes of out; the unused tail of the last report is
    // dropped.
    for (size_t at = 0; at < out.size(); at += kHidInSize) {
        HidReport report{};
        if (!pack_->ReceiveReport(report, timeoutMs)) return false;
        std::copy_n(report.begin(), std::min(kHidInSize, out.size() - at),
                    out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return true;
}

}  // namespace qk
