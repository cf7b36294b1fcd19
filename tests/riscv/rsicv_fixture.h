#pragma once

// A RISC-V burner on a simulated bench: an EMUL probe whose UART relay leads to a simulated
// RISC-V chip, the recording main window and an in-memory profile. Every report is recorded.

#include <memory>
#include <string>
#include <vector>

#include "burner/device_link.h"
#include "flash/flash_fixture.h"
#include "riscv/rsicv_burner.h"
#include "sim/recording_main_window.h"
#include "sim/rsicv_sim_handler.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_paths.h"

namespace qk::test {

inline std::string RsicvDescriptionRoot() { return std::string(qk::test::BinDir()) + "/DEV"; }

struct RsicvBench {
    explicit RsicvBench(const std::string& chip = "QKV105",
                        InstrumentKind kind = InstrumentKind::EMUL) {
        simulator = CSimulator::MakeDefault();
        simulator->AddHandlerInstaller(AttachRsicvSimHandler);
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
        burner = std::make_unique<CRsicvBurner>(context);
        burner->chipName = chip;
        burner->SetDescriptionRoot(RsicvDescriptionRoot());
        burner->ResetConfig(true);
        burner->SetDevicePath(instrument->Path());
    }

    // What the device worker does before an operation: open, "Choice", "OnLine".
    bool Attach() {
        return burner->CheckConnection([this] {
            return burner->Connect() && burner->SelectFamily(kFamilyRsicv);
        }) && burner->GoOnline();
    }
    CSimRsicvHandler& Handler() { return *RsicvSimHandler(*instrument); }
    CSimRsicvChip& Chip() { return Handler().Chip(); }

    // A code pattern over `bytes` bytes as a loaded file would leave it.
    void LoadPattern(uint32_t bytes, uint8_t seed = 1) {
        for (uint32_t i = 0; i < bytes; ++i) {
            burner->codeImage[i] = static_cast<uint8_t>(i * 13 + seed);
        }
        PutLe32(burner->chipRecord, rrec::kCodeSize32, (bytes + 31) / 32 * 32);
        PutLe32(burner->chipRecord, rrec::kCodeSize1k, (bytes + 1023) / 1024 * 1024);
        burner->ComputeChecksums(false);
    }
    // Chip bytes at an address.
    std::vector<uint8_t> ChipBytes(uint32_t address, uint32_t count) {
        std::vector<uint8_t> out(count);
        if (!Chip().Peek(address, out.data(), count)) out.clear();
        return out;
    }
    std::vector<uint8_t> Code(uint32_t count) const {
        return std::vector<uint8_t>(burner->codeImage.begin(), burner->codeImage.begin() + count);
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
    std::unique_ptr<CRsicvBurner> burner;
};

}  // namespace qk::test
