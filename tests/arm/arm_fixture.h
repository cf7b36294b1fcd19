#pragma once

// An ARM burner on a simulated bench: one WR and one EMUL with simulated ARM targets, the
// recording main window and an in-memory profile. Every report the burner writes is recorded.

#include <memory>
#include <string>
#include <vector>

#include "arm/arm_burner.h"
#include "burner/device_link.h"
#include "flash/flash_fixture.h"
#include "sim/arm_sim_handler.h"
#include "sim/recording_main_window.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"

namespace qk::test {

inline std::string BuiltDescriptionRoot() { return std::string(qk::test::BinDir()) + "/DEV"; }

struct ArmBench {
    explicit ArmBench(InstrumentKind kind, const std::string& chip = "QK32F030",
                      const std::string& root = BuiltDescriptionRoot()) {
        simulator = CSimulator::MakeDefault();
        InstallArmSimHandler(*simulator);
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
        context.wait = [](uint32_t) {};
        burner = std::make_unique<CArmBurner>(context);
        burner->chipName = chip;
        burner->LoadDevice(root, true);
        burner->SetDevicePath(instrument->Path());
    }

    // What the device worker does before an operation: open, "Choice", "OnLine", the supply.
    bool Attach() {
        return burner->Connect() && burner->SelectFamily(kFamilyArm) && burner->GoOnline() &&
               burner->ConfigureSupply();
    }
    CSimArmHandler& Handler() { return *ArmSimHandler(*instrument); }
    SimArmChip& Chip() { return *Handler().Chip(burner->chipRecord[arec::kSerial]); }

    // A code pattern over `bytes` bytes as a loaded file would leave it.
    void LoadPattern(uint32_t bytes, uint8_t seed = 1) {
        for (uint32_t i = 0; i < bytes; ++i) {
            burner->codeImage[i] = static_cast<uint8_t>(i * 13 + seed);
        }
        burner->SetCodeSize((bytes + 1023) / 1024 * 1024);
    }

    // The recorded link requests of one operation.
    std::vector<HidOutReport> Link(LinkOp op) const {
        std::vector<HidOutReport> out;
        for (const auto& w : transport->writes) {
            if (w[1] == kLinkCommand && w[2] == static_cast<uint8_t>(op)) out.push_back(w);
        }
        return out;
    }

    std::shared_ptr<CSimulator> simulator;
    CSimInstrument* instrument = nullptr;
    std::shared_ptr<RecordingTransport> transport;
    RecordingMainWindow window;
    MemoryProfile profile;
    std::unique_ptr<CArmBurner> burner;
};

// The first `n` bytes of a report.
inline std::vector<uint8_t> Head(const HidOutReport& report, size_t n) {
    return std::vector<uint8_t>(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace qk::test
