#pragma once

// The RISC-V family inside a simulated probe: the instrument's own packets and its UART relay
// to a RISC-V chip's boot loader (CSimRsicvChip). With family 4 chosen it takes, ahead of the
// shared commands:
//   IspControl   report bytes 1..2 = 70 n: n = 0 holds the chip in reset, n = 1 releases it
//   SetUartBaud  report bytes 1..5 = 31|32 <baud, little-endian>: the UART to the chip; the
//                boot loader hears the host only after a 0x31 set-up
//   "2STOP"      ends the UART set-up until the next SetUartBaud
//   storage      FE erase (the whole storage); F6 write and F4 read (address high byte first
//                in bytes 2..5, count in byte 6, data from byte 7), a write only clearing bits
//                as flash does; E4 the configuration block; E8 the end of a download
// each answered with status 3 in byte 0 (a malformed one with the failure status). A report
// whose byte 64 holds 1..63 is a relay piece: its first bytes go to the chip, and every answer
// of the chip comes back in 64-byte reports of its own.

#include <array>
#include <deque>
#include <memory>

#include "sim/rsicv_boot_loader.h"
#include "sim/sim_instrument.h"

namespace qk {

class CSimRsicvHandler : public ISimFamilyHandler {
public:
    explicit CSimRsicvHandler(SimRsicvModel model = {});

    bool HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                      std::deque<HidReport>& replies) override;
    std::vector<uint8_t> SaveState() const override;
    bool CheckState(std::span<const uint8_t> state) const override;
    bool LoadState(std::span<const uint8_t> state) override;
    void FaultAnswer(const HidOutReport& request, SimAnswerFault fault,
                     std::deque<HidReport>& replies) override;

    CSimRsicvChip& Chip() { return chip_; }
    const std::array<uint8_t, 1024>& ConfigBlock() const { return config_; }
    uint32_t Baud() const { return baud_; }
    bool HeldInReset() const { return held_; }
    bool DownloadFinished() const { return finished_; }

private:
    // Reads a state record: the chip's own record (not yet checked) and the configuration block.
    static bool Decode(std::span<const uint8_t> state, std::span<const uint8_t>& chip,
                       std::array<uint8_t, 1024>& config);
    bool Packet(CSimInstrument& instrument, const HidOutReport& request,
                std::deque<HidReport>& replies);

    CSimRsicvChip chip_;
    std::array<uint8_t, 1024> config_{};
    uint32_t baud_ = 0;
    bool uartFlag_ = false;
    bool held_ = false;
    bool finished_ = false;
};

// Gives one probe the RISC-V handler: family 4 and the UART relay.
void AttachRsicvSimHandler(CSimInstrument& instrument);
// The RISC-V handler of one instrument (null when it has none).
CSimRsicvHandler* RsicvSimHandler(CSimInstrument& instrument);

}  // namespace qk
