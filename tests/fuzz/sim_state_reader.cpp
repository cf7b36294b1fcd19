// Feeds arbitrary bytes to the simulator's state-file reader on a bench of one EMUL with every
// family. A refused file must say why and leave the bench as it was; a taken one must be taken
// again as its instruments save it, and the instruments must then answer the commands that work
// from what their storage holds (programming the OTP and MTP socket chip, the chip
// identification, the ARM offline program) without leaving their arrays.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

#include "sim/arm_sim_handler.h"
#include "sim/flash_sim_handler.h"
#include "sim/otp_sim_handler.h"
#include "sim/rsicv_sim_handler.h"
#include "tests/fuzz/sim_state_bench.h"

namespace {

constexpr uint8_t kMark = 0x5A;
constexpr const char* kMarkText = "QK FUZZ BENCH";

// The state bench with a mark in each area and target that no seed carries there: a file that is
// refused must leave every mark. Loading a full state rewrites the whole bench, so the marks show
// any part of a refused file that was taken.
class MarkedBench {
public:
    MarkedBench() : simulator_(qk::fuzz::MakeStateBench()), emul_(*simulator_->Instruments()[0]) {
        emul_.SetFirmwareText(kMarkText);
        emul_.Storage()[0] = kMark;
        emul_.Eeprom()[0] = kMark;
        emul_.BootFlash()[0] = kMark;
        qk::FlashSimHandler(emul_)->Chip().code[0] = kMark;
        qk::OtpSimHandler(emul_)->Chip().code[0] = kMark;
        qk::ArmSimHandler(emul_)->Chip(0)->flash[0] = kMark;
        qk::RsicvSimHandler(emul_)->Chip().Flash()[0] = kMark;
    }

    qk::CSimulator& Simulator() { return *simulator_; }

    bool Unchanged() {
        return simulator_->Instruments().size() == 1 && emul_.FirmwareText() == kMarkText &&
               emul_.Storage()[0] == kMark && emul_.Eeprom()[0] == kMark &&
               emul_.BootFlash()[0] == kMark &&
               qk::FlashSimHandler(emul_)->Chip().code[0] == kMark &&
               qk::OtpSimHandler(emul_)->Chip().code[0] == kMark &&
               qk::ArmSimHandler(emul_)->Chip(0)->flash[0] == kMark &&
               qk::RsicvSimHandler(emul_)->Chip().Flash()[0] == kMark;
    }

private:
    std::shared_ptr<qk::CSimulator> simulator_;
    qk::CSimInstrument& emul_;
};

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
    // Kept while inputs are refused; a taken input changes it, and the next starts afresh.
    static std::unique_ptr<MarkedBench> bench;
    if (!bench) bench = std::make_unique<MarkedBench>();
    std::string message;
    if (!bench->Simulator().LoadState({data, size}, message)) {
        if (message.empty() || !bench->Unchanged()) std::abort();
        return 0;
    }
    for (qk::CSimInstrument* instrument : bench->Simulator().Instruments()) {
        if (!instrument->CheckState(instrument->SaveState(), message)) std::abort();
        Drive(*instrument);
    }
    bench.reset();
    return 0;
}
