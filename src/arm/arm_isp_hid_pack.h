// The ISP channel through the instrument: it prepares the instrument's UART to the chip and
// then relays boot-loader bytes inside HID reports. Out: report bytes 1..63 carry up to 63
// boot-loader bytes and byte 64 their count. In: each answer of the boot loader is one 64-byte
// report starting with it; the data of a read come as consecutive 64-byte reports.
#pragma once

#include <cstdint>
#include <memory>

#include "arm/arm_isp_channel.h"
#include "burner/usb_package.h"

namespace qk {

class CArmIspHidPack : public CArmIspProtocol {
public:
    // Report byte offsets of the relay and of the two preparation packets.
    static constexpr size_t kRelayBytes = 63;
    static constexpr size_t kRelayCount = 63;  // payload index of report byte 64
    static constexpr uint8_t kIspControl = 0x70;
    static constexpr uint8_t kBaudEven = 0x31;
    static constexpr uint8_t kBaudPlain = 0x32;
    static constexpr uint32_t kRelayWriteMs = 1000;
    static constexpr uint32_t kBaudWriteMs = 500;
    static constexpr uint32_t kStatusMs = 1000;
    static constexpr uint32_t kSettleMs = 100;

    // Connects the burner's instrument and selects the ARM family. False without a burner or
    // when the instrument does not answer.
    bool Open(CBurner* burner) override;
    // IspControl(0), IspControl(1) and SetUartBaud(115200, 1), each confirmed; a pause for the
    // chip to start; then the synchronisation.
    bool Handshake() override;
    bool Close() override;

    // Instrument packets: report bytes 1..3 = 00 70 n; and 00, 0x31 (flag 1) or 0x32, the baud
    // rate little-endian. Each is confirmed by ReadStatus.
    bool IspControl(uint8_t n);
    bool SetUartBaud(uint32_t baud, uint8_t flag);
    // A report within 1000 ms whose first byte is 3.
    bool ReadStatus();

protected:
    bool Send(std::span<const uint8_t> bytes) override;
    bool Receive(std::span<uint8_t> out, uint32_t timeoutMs) override;

private:
    CBurner* burner_ = nullptr;
    std::unique_ptr<CUsbPackage> pack_;
};

}  // namespace qk
