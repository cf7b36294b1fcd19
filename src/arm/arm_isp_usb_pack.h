// The ISP channel straight on a serial port of the PC (a USB-serial adapter wired to the chip's
// boot-loader UART): no instrument takes part. The boot loader wants 8 data bits, even parity
// and one stop bit; a port that cannot do parity (a pseudo-terminal) runs 8N1.
#pragma once

#include <cstdint>
#include <string>

#include "arm/arm_isp_channel.h"
#include "burner/cn_comm.h"

namespace qk {

class CArmIspUsbPack : public CArmIspProtocol {
public:
    CArmIspUsbPack(std::string device, uint32_t baud);

    // Opens the port (the burner is not needed).
    bool Open(CBurner* burner) override;
    bool Handshake() override;
    bool Close() override;
    // True when the port is open already or opening it succeeds.
    bool OpenPort(const std::string& device, uint32_t baud);

    CnComm& Port() { return port_; }

protected:
    bool Send(std::span<const uint8_t> bytes) override;
    bool Receive(std::span<uint8_t> out, uint32_t timeoutMs) override;

private:
    std::string device_;
    uint32_t baud_;
    CnComm port_;
};

}  // namespace qk
