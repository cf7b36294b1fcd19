// Feeds arbitrary bytes to the simulator's state-file reader on a bench of one EMUL with every
// family. A refused file must say why and leave the bench exactly as it was; a taken one must be
// taken again as its instruments save it, and the instruments must then answer the commands that
// work from what their storage holds (programming the OTP and MTP socket chip, the chip
// identification, the ARM offline program) without leaving their arrays.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/arm_sim_handler.h"
#include "tests/fuzz/sim_state_bench.h"

namespace {

std::vector<std::vector<uint8_t>> Snapshot(qk::CSimulator& simulator) {
    std::vector<std::vector<uint8_t>> states;
    for (qk::CSimInstrument* instrument : simulator.Instruments()) {
        states.push_back(instrument->SaveState());
    }
    return states;
}

void Send(qk::CSimInstrument& instrument, std::initializer_list<uint8_t> bytes) {
    qk::HidOutReport request{};
    std::copy(bytes.begin(), bytes.end(), request.begin() + 1);
    instrument.Receive(request);
    qk::HidReport reply{};
    while (instrument.TakeReply(reply)) {
    }
}

void Drive(qk::CSimInstrument& instrument) {
    // "Choice" of OTP (1) and of MTP (3), then CMD_PROGRAM and CMD_GET_CHIPID.
    for (uint8_t family : {uint8_t{1}, uint8_t{3}}) {
        Send(instrument, {'C', 'h', 'o', 'i', 'c', 'e', family});
        Send(instrument, {0x42});
        Send(instrument, {0xEE});
    }
    if (qk::CSimArmHandler* arm = qk::ArmSimHandler(instrument)) arm->ProgramOffline(instrument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::vector<uint8_t>> pristine = Snapshot(*qk::fuzz::MakeStateBench());
    auto simulator = qk::fuzz::MakeStateBench();
    std::string message;
    if (!simulator->LoadState({data, size}, message)) {
        if (message.empty() || Snapshot(*simulator) != pristine) std::abort();
        return 0;
    }
    for (qk::CSimInstrument* instrument : simulator->Instruments()) {
        if (!instrument->CheckState(instrument->SaveState(), message)) std::abort();
        Drive(*instrument);
    }
    return 0;
}
