#pragma once

// A simulated RISC-V chip in its boot loader, as the host reaches it over a UART. It takes the
// boot loader's frames (D4 C3 B2 A1 EE ... headers with their sums, and the 55 AA checksum
// request) and answers them as the chip would, checking every fixed byte, both sums, the length,
// the option bytes and the address range of each command:
//   0 connect   (no payload)                      must come first after a reset
//   1 write     option 6 = 0, option 7 = region (+4 on the block carrying the address); later
//               blocks continue where the last ended; 1..1024 data bytes
//   3 erase     address, block count: whole erase blocks of FLASH
//   4 run       address: runs nothing; a run at a RAM address holding a program starts the
//               checksum program, which answers the checksum request
//   5 read      options 10 00; address, word count, two bytes it ignores
//   6 query     the ten query bytes
// RAM, FLASH and OTP sit at their bases; FLASH bits only clear, OTP bytes are written once, and
// the chip identity (CP_ID) is in OTP from the factory. A bad frame is answered with a non-zero
// status; bytes that start no frame are dropped.

#include <cstdint>
#include <span>
#include <vector>

#include "sim/state_codec.h"

namespace qk {

struct SimRsicvModel {
    uint32_t ramBase = 0x20000000;
    uint32_t ramSize = 0x8000;
    uint32_t flashBase = 0x10000000;
    uint32_t flashSize = 0x20000;
    uint32_t otpBase = 0x1F800000;
    uint32_t otpSize = 0x4000;
    uint32_t cpIdAddress = 0x1F803F24;
    uint8_t cpId = 0x5A;
    uint32_t eraseBlock = 0x10000;
    // The CPU reads FLASH words through this key (0: the code is stored as sent).
    uint32_t decryptWord = 0;
};

// Answer statuses (answer byte 5).
namespace simrv {
inline constexpr uint8_t kOk = 0;
inline constexpr uint8_t kBadHeader = 1;
inline constexpr uint8_t kBadPayloadSum = 2;
inline constexpr uint8_t kBadLength = 3;
inline constexpr uint8_t kBadAddress = 4;
inline constexpr uint8_t kUnknownCommand = 5;
inline constexpr uint8_t kOtpWritten = 6;
inline constexpr uint8_t kNotConnected = 7;
inline constexpr uint8_t kBadOption = 8;
inline constexpr uint8_t kNotRunning = 9;
}  // namespace simrv

class CSimRsicvChip {
public:
    using Answers = std::vector<std::vector<uint8_t>>;

    explicit CSimRsicvChip(SimRsicvModel model = {});
    CSimRsicvChip(const CSimRsicvChip&) = delete;
    CSimRsicvChip& operator=(const CSimRsicvChip&) = delete;

    // The reset line pulsed: the boot loader starts afresh (RAM keeps its bytes).
    void Reset();
    // Bytes from the UART; the answers the chip sends back, one burst each.
    Answers Feed(std::span<const uint8_t> bytes);
    // One frame at the start of `bytes` (which starts with D4 or 55): the bytes it used, 0 when
    // it is not complete yet.
    size_t TakeFrame(std::span<const uint8_t> bytes, Answers& answers);
    // The bytes TakeFrame would use for the frame at the start of `bytes`, taking nothing (a chip
    // that does not hear the frame passes it by).
    static size_t FrameSize(std::span<const uint8_t> bytes);

    const SimRsicvModel& Model() const { return model_; }
    void SetCpId(uint8_t id);
    std::vector<uint8_t>& Ram() { return ram_; }
    std::vector<uint8_t>& Flash() { return flash_; }
    std::vector<uint8_t>& Otp() { return otp_; }
    // Bytes at an address of any region; false outside them.
    bool Peek(uint32_t address, uint8_t* out, uint32_t count) const;
    // The command codes taken, in order (the checksum request as 0x23).
    const std::vector<uint8_t>& Commands() const { return commands_; }
    void ClearCommands() { commands_.clear(); }
    bool Connected() const { return connected_; }

    // Faults on one of the chip's answers (sim_fault_plan.h). FailedAnswer: the same answer as
    // the chip sends it for a failed command (status kBadPayloadSum, no data, sums that hold).
    // CorruptAnswer inverts the first data byte (the checksum of the checksum answer), or the
    // status of an answer without data.
    std::vector<uint8_t> FailedAnswer(std::span<const uint8_t> answer) const;
    static void CorruptAnswer(std::span<uint8_t> answer);

    // FLASH and OTP for the simulator's state file; a record that is cut or whose arrays do
    // not fit the chip is refused by both CheckState and LoadState.
    std::vector<uint8_t> SaveState() const;
    bool CheckState(std::span<const uint8_t> state) const;
    bool LoadState(std::span<const uint8_t> state);

private:
    bool Decode(std::span<const uint8_t> state, StateArea& flash, StateArea& otp) const;

    struct Area {
        std::vector<uint8_t>* bytes;
        uint32_t base;
        uint8_t region;
    };
    // The region holding [address, address + count), or none.
    const Area* Find(uint32_t address, uint32_t count) const;
    std::vector<uint8_t> Answer(std::span<const uint8_t> request, uint8_t status,
                                std::span<const uint8_t> data = {}) const;
    uint8_t Execute(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                    std::vector<uint8_t>& data);
    uint8_t Write(std::span<const uint8_t> header, std::span<const uint8_t> payload);
    uint8_t Erase(std::span<const uint8_t> payload);
    uint8_t Read(std::span<const uint8_t> header, std::span<const uint8_t> payload,
                 std::vector<uint8_t>& data) const;
    std::vector<uint8_t> Checksum(std::span<const uint8_t> request);
    uint8_t CpuByte(const Area& area, uint32_t address) const;

    SimRsicvModel model_;
    std::vector<uint8_t> ram_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> otp_;
    std::vector<Area> areas_;
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> commands_;
    bool connected_ = false;
    bool running_ = false;
    bool writing_ = false;
    uint32_t writeNext_ = 0;
    uint8_t writeRegion_ = 0;
};

}  // namespace qk
