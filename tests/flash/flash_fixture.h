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
#include "test_paths.h"

namespace qk::test {

class MemoryProfile : public IProfileStore {
public:
    int32_t GetInt(const std::string& section, const std::string& key, int32_t def) const override {
        auto it = values.find(section + "/" + key);
        return it == values.end() ? def : std::stoi(it->second);
    }
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) const override {
        auto it = values.find(section + "/" + key);
        return it == values.end() ? def : it->second;
    }
    bool SetInt(const std::string& section, const std::string& key, int32_t value) override {
        values[section + "/" + key] = std::to_string(value);
        return true;
    }
    bool SetString(const std::string& section, const std::string& key,
                   const std::string& value) override {
        values[section + "/" + key] = value;
        return true;
    }
    std::map<std::string, std::string> values;
};

// Forwards to the simulated bus and keeps every report written.
class RecordingTransport : public IHidTransport {
public:
    explicit RecordingTransport(std::shared_ptr<IHidTransport> inner) : inner_(std::move(inner)) {}
    std::vector<std::string> Enumerate(uint16_t vendorId, uint16_t productId) override {
        return inner_->Enumerate(vendorId, productId);
    }
    bool Open(const std::string& path) override { return inner_->Open(path); }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool Write(const HidOutReport& report, uint32_t timeoutMs) override {
        writes.push_back(report);
        if (inner_->Write(report, timeoutMs)) return true;
        timedOutMs += timeoutMs;
        return false;
    }
    bool Read(HidReport& report, uint32_t timeoutMs) override {
        if (inner_->Read(report, timeoutMs)) return true;
        timedOutMs += timeoutMs;
        return false;
    }

    // The recorded requests of one command code.
    std::vector<HidOutReport> Of(uint8_t command) const {
        std::vector<HidOutReport> out;
        for (const auto& w : writes) {
            if (w[1] == command) out.push_back(w);
        }
        return out;
    }

    std::vector<HidOutReport> writes;
    // What the instrument's silence cost: the time-out of every transfer that got nothing, as a
    // real transport spends it (the simulated one gives up at once).
    uint64_t timedOutMs = 0;

private:
    std::shared_ptr<IHidTransport> inner_;
};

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
