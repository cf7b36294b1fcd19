#pragma once

// An OTP or MTP burner on a simulated bench (one WR, one EMUL, each with the OTP/MTP handler and
// its socket chip), the recording main window and an in-memory profile. Descriptions come from
// the built DEV folder; reports the burner writes are recorded.

#include <memory>
#include <string>

#include "flash/flash_fixture.h"
#include "otp/mtp_burner.h"
#include "otp/otp_burner.h"
#include "sim/otp_sim_handler.h"
#include "test_paths.h"

namespace qk::test {

inline std::string BuiltDevFolder() { return std::string(qk::test::BinDir()) + "/DEV"; }

inline std::unique_ptr<COtpBurner> MakeOtpBurner(const BurnerContext& context,
                                                 const std::string& chip) {
    std::unique_ptr<COtpBurner> burner;
    if (chip.rfind("ZA", 0) == 0) {
        burner = std::make_unique<CMtpBurner>(context);
    } else {
        burner = std::make_unique<COtpBurner>(context);
    }
    burner->chipName = chip;
    burner->LoadDevice(BuiltDevFolder(), true);
    burner->ResetConfig(true);
    return burner;
}

struct OtpBench {
    explicit OtpBench(InstrumentKind kind, const std::string& chip = "ZO101") {
        UseBuiltProgramFolder();
        simulator = CSimulator::MakeDefault();
        InstallOtpSimHandler(*simulator);
        for (CSimInstrument* i : simulator->Instruments()) {
            if (i->Kind() == kind) instrument = i;
        }
        transport = std::make_shared<RecordingTransport>(std::make_shared<SimTransport>(simulator));
        BurnerContext context;
        context.link = std::make_shared<CDeviceLink>(transport);
        context.window = &window;
        context.profile = &profile;
        context.langId = 1033;
        context.deviceIndex = kind == InstrumentKind::WR ? 1 : 0;
        context.wait = [this](uint32_t ms) { waitedMs += ms; };
        burner = MakeOtpBurner(context, chip);
        burner->SetDevicePath(instrument->Path());
    }

    // Opens the instrument and selects the family, as the connect check does.
    bool Attach() { return burner->Connect() && burner->SelectFamily(burner->ChoiceCode()); }
    CSimOtpHandler& Handler() { return *OtpSimHandler(*instrument); }
    SimOtpChip& Chip() { return Handler().Chip(); }
    CMtpBurner& Mtp() { return dynamic_cast<CMtpBurner&>(*burner); }

    // Fills the first `words` program words with a pattern of the chip's width.
    void LoadPattern(size_t words, uint16_t seed = 1) {
        const uint16_t mask = burner->ProgramBlank();
        for (size_t n = 0; n < words; ++n) {
            burner->SetWord(n, static_cast<uint16_t>((n * 37 + seed) & mask));
        }
    }

    // The time the operations waited, counted rather than measured: the burner's pauses and the
    // time-outs of transfers that got nothing.
    uint64_t CountedWaitMs() const { return waitedMs + transport->timedOutMs; }

    std::shared_ptr<CSimulator> simulator;
    CSimInstrument* instrument = nullptr;
    std::shared_ptr<RecordingTransport> transport;
    RecordingMainWindow window;
    MemoryProfile profile;
    uint64_t waitedMs = 0;
    std::unique_ptr<COtpBurner> burner;
};

}  // namespace qk::test
