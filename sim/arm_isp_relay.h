// The instrument's UART relay to an ARM chip's boot loader. With the ARM family chosen, the
// instrument takes two preparation packets and then passes boot-loader bytes both ways:
//   IspControl  report bytes 1..3 = 00 70 n: n = 0 holds the chip in reset and ends the relay,
//               n = 1 starts the chip in its boot loader and opens the relay;
//   SetUartBaud report bytes 1..6 = 00 31|32 <baud, little-endian>: the UART to the chip, 0x31
//               with even parity (what the boot loader needs), 0x32 without;
// both answered with status 3 in byte 0. A relay report carries up to 63 boot-loader bytes in
// bytes 1..63 and their count in byte 64; every burst the chip sends back comes in 64-byte
// reports of its own (an ACK alone, the Get Version answer, the data of a read).
#pragma once

#include <cstdint>
#include <deque>

#include "sim/arm_boot_loader.h"
#include "sim/sim_instrument.h"

namespace qk {

class CSimIspRelay : public ISimFamilyHandler {
public:
    explicit CSimIspRelay(SimBootLoaderModel model = {});

    bool HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                      std::deque<HidReport>& replies) override;
    void FaultAnswer(const HidOutReport& request, SimAnswerFault fault,
                     std::deque<HidReport>& replies) override;
    // The chip's flash as far as it was written (up to its last byte that is not 0xFF); a
    // record longer than the chip's flash is refused. A restored relay is closed and the chip
    // waits in its boot loader.
    std::vector<uint8_t> SaveState() const override;
    bool CheckState(std::span<const uint8_t> state) const override;
    bool LoadState(std::span<const uint8_t> state) override;

    CSimArmBootLoader& Chip() { return chip_; }
    bool Relaying() const { return relaying_; }
    uint32_t Baud() const { return baud_; }

private:
    bool HandleControl(const HidOutReport& request, std::deque<HidReport>& replies);
    void Relay(const HidOutReport& request, std::deque<HidReport>& replies);

    CSimArmBootLoader chip_;
    bool relaying_ = false;
    uint32_t baud_ = 0;
    bool evenParity_ = false;
};

}  // namespace qk
