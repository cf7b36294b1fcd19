#pragma once

// The FLASH family inside a simulated instrument: a simulated 8051-class flash chip and the
// answers of the WR high-level commands (0x20-0x2F, working from the project the download left in
// the instrument's storage, once its parameter block carries its own checksum) and of the EMUL
// low-level commands (indirect access through the flash controller registers 0x94/0x95, page
// operations, instructions, supply and target control).
//
// The chip's areas, as the controller registers select them: register 0x95 = 0xA5 opens the
// option window (0x000-0x0FF option bytes, 0x100-0x107 the chip identification), 0x5A the DATA
// (EEPROM) area, anything else the CODE array. Registers 0x94/0x95 = 0x0D/0xD2 put the controller
// in erase mode, in which a one-byte indirect write of 0x88 erases the 128-byte page at that
// address. Erased bytes read 0x00; CODE programmed without an erase keeps the bits it had.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "sim/sim_instrument.h"
#include "sim/simulator.h"

namespace qk {

inline constexpr size_t kSimFlashCodeSize = 0x10000;
inline constexpr size_t kSimFlashOptionSize = 256;
inline constexpr size_t kSimFlashDataSize = 128;
inline constexpr size_t kSimFlashPage = 128;

// What the simulated chip accepts on the wire: its identity, the slowest safe timings and the
// sector geometry of its areas. The defaults are those of the sample chips.
struct SimFlashModel {
    // A connect naming another nonzero JTAG identity is refused (zero names none).
    std::array<uint8_t, 4> jtagId{0x5A, 0x46, 0x10, 0x01};
    // The fastest clock setting (smallest tck) and the shortest power-on reset the chip takes.
    uint8_t minTck = 3;
    uint8_t minPorTime = 0xF4;
    uint16_t codeSectorSize = 1024;
    uint8_t codeSectorsPerBlock = 8;
    uint16_t optionSectorSize = 128;
    uint8_t optionSectors = 2;
};

// The simulated target chip.
struct SimFlashChip {
    SimFlashModel model;
    std::vector<uint8_t> code = std::vector<uint8_t>(kSimFlashCodeSize, 0);
    std::array<uint8_t, kSimFlashOptionSize> option{};
    std::array<uint8_t, kSimFlashDataSize> data{};
    std::array<uint8_t, 8> chipId{0x5A, 0x46, 0x10, 0x01, 0x00, 0x00, 0x00, 0x01};
    // A chip password refuses a connect whose password bytes differ.
    bool passwordSet = false;
    std::array<uint8_t, 8> password{};
    // A read-protected chip answers code reads with zeros.
    bool readProtected = false;
    // No chip on the target socket: connects fail with detail byte 0.
    bool present = true;
    // The chip reports its ISP enable in bit 0 of the value of the two-instruction RunInstruct.
    bool ispEnabled = false;
};

class CSimFlashHandler : public ISimFamilyHandler {
public:
    bool HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                      std::deque<HidReport>& replies) override;
    std::vector<uint8_t> SaveState() const override;
    bool CheckState(std::span<const uint8_t> state) const override;
    bool LoadState(std::span<const uint8_t> state) override;
    void FaultAnswer(const HidOutReport& request, SimAnswerFault fault,
                     std::deque<HidReport>& replies) override;

    SimFlashChip& Chip() { return chip_; }
    // The next `count` supply checks (0x71) fail.
    void FailPowerChecks(int count) { failPowerChecks_ = count; }
    // The last target-control byte (0x70) the host sent; 0 before any.
    uint8_t LastTargetControl() const { return lastTargetControl_; }
    bool Connected() const { return connected_; }
    // Whether the instrument accepts a request's fields, lengths and order; a refused request
    // is answered with a failure status in the command's reply form.
    bool Accepts(CSimInstrument& instrument, const HidOutReport& request) const;

private:
    enum class Area { Code, Option, Data };

    // Reads a state record over a copy of the chip (its model is not saved); false when the
    // record is cut or an array does not fit the chip.
    static bool Decode(std::span<const uint8_t> state, SimFlashChip& chip);

    static Area AreaOf(uint8_t reg95);
    // Reads or writes one byte of an area; addresses outside it read 0 and ignore writes.
    uint8_t Peek(Area area, uint32_t address) const;
    void Poke(Area area, uint32_t address, uint8_t value);
    // Programming the CODE array can only set bits of an erased (0x00) byte; the option and
    // DATA areas take the byte as written.
    void Program(Area area, uint32_t address, uint8_t value);
    void ErasePage(Area area, uint32_t address);
    bool PasswordMatches(const uint8_t* bytes) const;
    void Connect();

    bool Storage(CSimInstrument& instrument, const HidOutReport& request,
                 std::deque<HidReport>& replies);
    bool HighLevel(CSimInstrument& instrument, const HidOutReport& request,
                   std::deque<HidReport>& replies);
    bool LowLevel(const HidOutReport& request, std::deque<HidReport>& replies);
    uint8_t EraseArea(const HidOutReport& request);
    uint8_t BlankCheckArea(const HidOutReport& request) const;
    bool ProgramOrVerify(CSimInstrument& instrument, const HidOutReport& request, bool verify);
    bool ProgramSnId(CSimInstrument& instrument, const HidOutReport& request);
    // Fields the WR checks against the project stored in it (program/verify maps, SN/ID); false
    // too when the storage holds no whole project.
    bool MatchesStoredProject(CSimInstrument& instrument, const HidOutReport& request) const;
    static void Refuse(uint8_t command, std::deque<HidReport>& replies);

    SimFlashChip chip_;
    bool connected_ = false;
    std::array<uint8_t, 256> registers_{};
    uint16_t pointer_ = 0;
    uint8_t pointerMode_ = 0;
    int failPowerChecks_ = 0;
    uint8_t lastTargetControl_ = 0;
    // WR: online mode (0x21 until 0x20) and the step command that waits for its 0x2F.
    bool onlineMode_ = false;
    uint8_t openStep_ = 0;
};

// Gives every instrument of the bench, present and future, a FLASH handler for family code 0.
void InstallFlashSimHandler(CSimulator& simulator);
// The FLASH handler of one instrument (null when it has none).
CSimFlashHandler* FlashSimHandler(CSimInstrument& instrument);

}  // namespace qk
