#pragma once

// The OTP and MTP families inside a simulated instrument: the answers to the family's binary
// commands (instrument storage, parameter area, chip power, reads, programming, statistics) and
// the chip in the target socket.
//
// The socket chip: 16-bit program cells (word n at chip byte address 2n), an option window of 64
// words seen at word addresses 0x2000 and 0x4000, and a 2 KB EEPROM. OTP cells are one-time
// programmable: a cell starts with every bit set and programming can only clear bits, so other
// code on a programmed OTP chip fails verification. MTP cells take any value.
//
// CMD_PROGRAM programs the socket chip from the project the last download left in storage:
// it checks the algorithm block and the stored chip signature and file checksum (MTP: with the
// serial number off, as only then storage holds everything they cover), the chip burn limit that
// travels in HEAD (result 15 once reached), and counts every attempt for CMD_GET_OPER_NUM.
//
// Power-on is refused when the socket chip does not take the access bytes (OTP) or model byte
// (MTP) sent, the feature block when it is not the socket chip's, and programming with an
// algorithm the socket chip does not take finds no chip (result 1). The special MTP model
// (algorithm 5) addresses its EEPROM in 16-bit words.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_instrument.h"
#include "sim/simulator.h"

namespace qk {

inline constexpr size_t kSimOtpWords = 0x8000;
inline constexpr size_t kSimOtpOptionWords = 64;
inline constexpr size_t kSimOtpEeprom = 2048;
inline constexpr size_t kSimOtpParamArea = 0x100 + 0x20;

struct SimOtpChip {
    std::vector<uint16_t> code = std::vector<uint16_t>(kSimOtpWords, 0xFFFF);
    std::array<uint16_t, kSimOtpOptionWords> option = MakeBlankOptions();
    std::vector<uint8_t> eeprom = std::vector<uint8_t>(kSimOtpEeprom, 0xFF);
    // The factory identification byte; unset: a chip of the model the stored project names.
    std::optional<uint8_t> chipId;
    // The access bytes an OTP chip answers power-on with (PassWord0-4 of its model) and the MTP
    // model byte; unset: any.
    std::optional<std::array<uint8_t, 5>> password;
    std::optional<uint8_t> model;
    // The programming algorithm the chip takes (1 OTP, 6 special OTP, 3 MTP, 5 special MTP); with
    // another one the instrument finds no chip (result 1). Unset: any.
    std::optional<uint8_t> algorithm;
    // The first 32 bytes of the chip's interface file, the feature block the instrument must be
    // given before it can drive the chip; another block is refused. Unset: any.
    std::optional<std::array<uint8_t, 32>> feature;
    // How often this chip was programmed.
    uint32_t programs = 0;

    static std::array<uint16_t, kSimOtpOptionWords> MakeBlankOptions() {
        std::array<uint16_t, kSimOtpOptionWords> words{};
        words.fill(0xFFFF);
        return words;
    }
};

class CSimOtpHandler : public ISimFamilyHandler {
public:
    bool HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                      std::deque<HidReport>& replies) override;
    std::vector<uint8_t> SaveState() const override;
    bool CheckState(std::span<const uint8_t> state) const override;
    bool LoadState(std::span<const uint8_t> state) override;
    void FaultAnswer(const HidOutReport& request, SimAnswerFault fault,
                     std::deque<HidReport>& replies) override;

    SimOtpChip& Chip() { return chip_; }
    // Puts a fresh blank chip in the socket.
    void NewChip() { chip_ = SimOtpChip{}; }
    bool Powered() const { return powered_; }
    uint32_t TotalPrograms() const { return total_; }
    uint32_t PassedPrograms() const { return passed_; }
    // Chips programmed from the project now in storage.
    uint32_t ProjectPrograms() const { return projectPrograms_; }
    const std::array<uint8_t, kSimOtpParamArea>& ParamArea() const { return param_; }
    int SoftResets() const { return softResets_; }
    // The next `count` GetStatus requests answer "not ready".
    void NotReadyFor(int count) { notReady_ = count; }

private:
    // What the state file keeps of the socket chip and the instrument's counters.
    struct Saved {
        SimOtpChip chip;
        std::array<uint8_t, kSimOtpParamArea> param{};
        uint32_t total = 0;
        uint32_t passed = 0;
        uint32_t projectPrograms = 0;
        uint16_t projectKey = 0;
    };
    // Reads a state record; false when it is cut or an array does not fit the chip.
    static bool Decode(std::span<const uint8_t> state, Saved& saved);

    bool Mtp(const CSimInstrument& instrument) const;
    bool Storage(CSimInstrument& instrument, const HidOutReport& request,
                 std::deque<HidReport>& replies);
    bool Param(const HidOutReport& request, std::deque<HidReport>& replies);
    bool Target(CSimInstrument& instrument, const HidOutReport& request,
                std::deque<HidReport>& replies);
    bool Commands(CSimInstrument& instrument, const HidOutReport& request,
                  std::deque<HidReport>& replies);
    uint16_t ChipWord(uint32_t byteAddress) const;
    bool OptionWindow(uint32_t address, size_t& index) const;
    // Programs the socket chip from storage; returns the result code (0xFF: success).
    uint8_t ProgramOtp(CSimInstrument& instrument);
    uint8_t ProgramMtp(CSimInstrument& instrument);
    uint8_t CheckAlgorithm(bool mtp) const;
    // Whether the socket chip answers the algorithm in the parameter area.
    bool ChipTakesAlgorithm() const;
    // Whether the stored MTP project's signature and file checksum match its sections.
    static bool MtpProjectWhole(const std::vector<uint8_t>& s, uint16_t words);

    SimOtpChip chip_;
    std::array<uint8_t, kSimOtpParamArea> param_{};
    bool powered_ = false;
    int notReady_ = 0;
    uint32_t total_ = 0;
    uint32_t passed_ = 0;
    uint32_t projectPrograms_ = 0;
    // Identifies the project in storage; the burn-limit count starts again for another one.
    uint16_t projectKey_ = 0;
    int softResets_ = 0;
};

// Gives every instrument of the bench, present and future, an OTP/MTP handler.
void InstallOtpSimHandler(CSimulator& simulator);
// Gives one instrument the handler for the OTP and MTP "Choice" codes (1, 3, 5, 6).
void InstallOtpSimHandler(CSimInstrument& instrument);
// The OTP/MTP handler of one instrument (null when it has none).
CSimOtpHandler* OtpSimHandler(CSimInstrument& instrument);

}  // namespace qk
