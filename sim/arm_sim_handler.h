#pragma once

// The ARM family inside a simulated instrument: a simulated Cortex-M target behind the device
// link's target calls. The algorithm code (the chip's "Serial", first value of the algorithm
// set-up) picks the chip model, as it picks the flash algorithm in a real instrument; each model
// has its own flash array, option area and, where it has one, external QSPI flash.
//
// The target is strict about order and form: the supply (ConfigureVdd) and the algorithm set-up
// come before InitMCU, a set-up is refused while chip access is open and is used up by
// UnInitMCU, and erase, write and read need open access. The access kind of the set-up decides
// the area a call may touch: 0 the flash array, 1 the option area (and the option register
// window at 0x4002201C), 2 the external flash (offsets from 0; its JEDEC identity reads at
// 0x2000F000). Sector erases must start on a sector, external erases on a 128 KB block; code is
// written in 1 KB blocks that start on a 1 KB boundary, the pieces of a block in order. Flash
// behaves as flash: erased bytes read 0xFF and a write only clears bits; so does the option
// area, which on a chip with paired options takes only value/complement pairs.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "sim/sim_instrument.h"
#include "sim/simulator.h"

namespace qk {

inline constexpr uint32_t kSimArmOptionRegister = 0x4002201C;
inline constexpr uint32_t kSimArmJedecAddress = 0x2000F000;
inline constexpr uint32_t kSimArmExternBlock = 0x20000;

// The project storage of a WR holds its external flash: 4 MB (density code 0x16).
inline constexpr uint8_t kSimArmDensity = 0x16;
inline constexpr size_t kSimArmWrStorage = size_t{1} << kSimArmDensity;

// The memory map of one simulated chip model.
struct SimArmModel {
    uint32_t flashBase = 0x08000000;
    uint32_t flashSize = 0x10000;
    uint32_t sectorSize = 0x400;
    uint32_t optionAddress = 0x1FFFF800;
    uint32_t optionSize = 16;
    uint32_t externSize = 0;              // 0: no external flash
    // The option area holds value/complement pairs: a write covers whole pairs, each value
    // followed by its complement.
    bool pairedOptions = false;
    std::array<uint8_t, 3> jedec{};       // capacity code, memory type, manufacturer
};

struct SimArmChip {
    SimArmModel model;
    std::vector<uint8_t> flash;
    std::vector<uint8_t> option;
    // Grows as the external flash is written; bytes past its end read 0xFF (erased).
    std::vector<uint8_t> externFlash;
};

// One target call as the simulated target saw it (tests read the order of erases and writes).
struct SimArmCall {
    uint8_t op = 0;
    uint8_t accessKind = 0;
    uint32_t address = 0;
    uint8_t mode = 0;
    uint32_t length = 0;
};

class CSimArmHandler : public ISimFamilyHandler {
public:
    CSimArmHandler();

    bool HandleReport(CSimInstrument& instrument, const HidOutReport& request,
                      std::deque<HidReport>& replies) override;
    std::vector<uint8_t> SaveState() const override;
    bool CheckState(std::span<const uint8_t> state) const override;
    bool LoadState(std::span<const uint8_t> state) override;
    void FaultAnswer(const HidOutReport& request, SimAnswerFault fault,
                     std::deque<HidReport>& replies) override;

    // The model behind an algorithm code; replaces the chip of that code with an erased one.
    void SetModel(uint8_t serial, const SimArmModel& model);
    // The chip of an algorithm code (null when the code names no model).
    SimArmChip* Chip(uint8_t serial);
    bool AccessOpen() const { return open_; }
    const std::vector<SimArmCall>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // The supply byte of the last ConfigureVdd (-1 before any).
    int Supply() const { return supply_; }
    // The density code "GatFlash" answers (byte 2 of the reply).
    void SetDensity(uint8_t density) { density_ = density; }
    // The instrument programs a chip on its own from what the download stored: the chip model
    // of the stored record's algorithm code is erased, then the stored code (the layout's code
    // size, at its code start) and, with the option step, the first option-size bytes of the
    // stored option image are written. False, with the chip untouched, when the storage holds no
    // usable project: one of the checksums the download stored (option image, chip record,
    // layout, each code page) does not match what the storage holds.
    bool ProgramOffline(CSimInstrument& instrument);

private:
    // Reads a state record; false when it is cut or a chip's arrays do not fit its model.
    bool Decode(std::span<const uint8_t> state, std::map<uint8_t, SimArmChip>& chips) const;
    bool Link(CSimInstrument& instrument, const HidOutReport& request, HidReport& reply);
    bool Erase(SimArmChip& chip, uint32_t address, uint8_t mode);
    bool WriteCode(SimArmChip& chip, uint32_t address, const uint8_t* data, uint32_t length);
    bool WriteOption(SimArmChip& chip, uint32_t address, const uint8_t* data, uint32_t length);
    bool Read(SimArmChip& chip, uint64_t address, uint8_t* out, uint32_t length) const;
    std::array<uint8_t, 64> OptionRegisters(const SimArmChip& chip) const;

    std::map<uint8_t, SimArmModel> models_;
    std::map<uint8_t, SimArmChip> chips_;
    int supply_ = -1;
    bool configured_ = false;
    uint8_t serial_ = 0;
    uint8_t kind_ = 0;
    bool open_ = false;
    // The 1 KB code block being written and the address its next piece must have.
    bool inBlock_ = false;
    uint32_t blockStart_ = 0;
    uint32_t blockNext_ = 0;
    std::vector<SimArmCall> calls_;
    uint8_t density_ = kSimArmDensity;
};

// Gives one instrument an ARM handler for family code 2 (a WR's storage grows to its external
// flash size).
void AttachArmSimHandler(CSimInstrument& instrument);
// Gives every instrument of the bench, present and future, an ARM handler for family code 2.
void InstallArmSimHandler(CSimulator& simulator);
// The ARM handler of one instrument (null when it has none).
CSimArmHandler* ArmSimHandler(CSimInstrument& instrument);

}  // namespace qk
