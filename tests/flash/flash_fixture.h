#pragma once

// A FLASH burner on a simulated bench: one WR and one EMUL instrument with simulated FLASH chips,
// the recording main window and an in-memory profile. Reports the burner writes are recorded.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "burner/device_link.h"
#include "flash/flash_burner.h"
#include "formats/description_cipher.h"
#include "formats/program_folder.h"
#include "sim/flash_sim_handler.h"
#include "sim/recording_main_window.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_doubles.h"
#include "test_paths.h"

namespace qk::test {

// The program folder of the built tree and its sample description key, as the program sets
// them up at start.
inline void UseBuiltProgramFolder() {
    SetProgramFolder(qk::test::BinDir());
    std::string error;
    LoadDescriptionKey(std::string(qk::test::BinDir()) + "/DEV", "", error);
}

struct FlashBench {
    explicit FlashBench(InstrumentKind kind, const std::string& chip = "ZF101",
                        int32_t burnMode = kModeRnD) {
        UseBuiltProgramFolder();
        simulator = CSimulator::MakeDefault();
        InstallFlashSimHandler(*simulator);
        for (CSimInstrument* i : simulator->Instruments()) {
            if (i->Kind() == kind) instrument = i;
        }
        transport = std::make_shared<RecordingTransport>(std::make_shared<SimTransport>(simulator));
        MakeBurner(chip, burnMode);
    }

    // A new burner for the same bench and profile, as after a restart of the program.
    void Restart() {
        const std::string chip = burner->chipName;
        MakeBurner(chip, burner->burnMode);
    }

    // Opens the instrument and selects the FLASH family, as the connect check does.
    bool Attach() { return burner->Connect() && burner->SelectFamily(kFamilyFlash); }
    CSimFlashHandler& Handler() { return *FlashSimHandler(*instrument); }
    SimFlashChip& Chip() { return Handler().Chip(); }

    // Fills the code image with a pattern over `bytes` bytes and refreshes the maps and checksums.
    void LoadPattern(uint32_t bytes, uint8_t seed = 1) {
        for (uint32_t i = 0; i < bytes; ++i) {
            burner->codeImage[i] = static_cast<uint8_t>((i * 7 + seed) | 1);
        }
        burner->RebuildProgramMap();
        burner->RefreshDisplay();
    }

    // The value logged behind `label` ("CODE   CRC: 0x"), or -1.
    long LoggedHex(const std::string& label) const {
        const std::string log = window.LogTextNow();
        const size_t at = log.rfind(label);
        if (at == std::string::npos) return -1;
        return std::stol(log.substr(at + label.size(), 4), nullptr, 16);
    }

    void MakeBurner(const std::string& chip, int32_t burnMode) {
        BurnerContext context;
        context.link = std::make_shared<CDeviceLink>(transport);
        context.window = &window;
        context.profile = &profile;
        context.langId = 1033;
        context.deviceIndex = instrument->Kind() == InstrumentKind::WR ? 1 : 0;
        context.wait = [this](uint32_t ms) { waitedMs += ms; };
        burner = std::make_unique<CFlashBurner>(context);
        burner->chipName = chip;
        burner->burnMode = burnMode;
        burner->ResetConfig(true);
        burner->SetDevicePath(instrument->Path());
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
    std::unique_ptr<CFlashBurner> burner;
};

}  // namespace qk::test
