// The bench the simulator's state-file fuzz target loads into, and its seeds are saved from: one
// EMUL probe (the default bench's) with every family's handler. It is the smallest bench whose
// state reaches every kind of record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sim/sim_families.h"
#include "sim/simulator.h"

namespace qk::fuzz {

inline constexpr std::array<uint8_t, 12> kBenchUid = {0x51, 0x4B, 0x45, 0x4D, 0x00, 0x01,
                                                      0x20, 0x26, 0x12, 0x16, 0x00, 0x02};

inline std::shared_ptr<CSimulator> MakeStateBench() {
    auto simulator = std::make_shared<CSimulator>();
    simulator->AddHandlerInstaller(InstallFamilyHandlers);
    simulator->AddInstrument(InstrumentKind::EMUL, kBenchUid);
    return simulator;
}

}  // namespace qk::fuzz
