#pragma once

// An OTP or MTP burner on a simulated bench (one WR, one EMUL, each with the OTP/MTP handler and
// its socket chip), the recording main window and an in-memory profile. Descriptions come from
// the built DEV folder; reports the burner writes are recorded.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "flash/flash_fixture.h"
#include "flash/temp_folder.h"
#include "otp/mtp_burner.h"
#include "otp/otp_burner.h"
#include "otp/otp_description.h"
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

// Holds the instrument's answers back: after the request that starts programming (0x42) and its
// "started" status, the next `heldReads` reads time out while the result report stays queued, as
// when the chip takes long to program.
class SlowResultTransport : public IHidTransport {
public:
    explicit SlowResultTransport(std::shared_ptr<IHidTransport> inner) : inner_(std::move(inner)) {}
    std::vector<std::string> Enumerate(uint16_t vendorId, uint16_t productId) override {
        return inner_->Enumerate(vendorId, productId);
    }
    bool Open(const std::string& path) override { return inner_->Open(path); }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool Write(const HidOutReport& report, uint32_t timeoutMs) override {
        if (report[1] == 0x42) {
            startPending_ = true;
            held_ = 0;
        }
        return inner_->Write(report, timeoutMs);
    }
    bool Read(HidReport& report, uint32_t timeoutMs) override {
        if (startPending_) {
            startPending_ = false;
            held_ = heldReads;
            return inner_->Read(report, timeoutMs);
        }
        if (held_ > 0) {
            --held_;
            return false;
        }
        return inner_->Read(report, timeoutMs);
    }

    int heldReads = 0;

private:
    std::shared_ptr<IHidTransport> inner_;
    bool startPending_ = false;
    int held_ = 0;
};

struct OtpBench {
    explicit OtpBench(InstrumentKind kind, const std::string& chip = "ZO101") {
        UseBuiltProgramFolder();
        simulator = CSimulator::MakeDefault();
        InstallOtpSimHandler(*simulator);
        for (CSimInstrument* i : simulator->Instruments()) {
            if (i->Kind() == kind) instrument = i;
        }
        slow = std::make_shared<SlowResultTransport>(std::make_shared<SimTransport>(simulator));
        transport = std::make_shared<RecordingTransport>(slow);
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

    // Describes, in a description folder of the test's own, a chip like `base` (its description
    // and chip-interface file) with `words` program words, and selects it.
    void UseResizedChip(const TempFolder& folder, const std::string& base, size_t words) {
        namespace fs = std::filesystem;
        const fs::path built = BuiltDevFolder();
        const fs::path own = folder.File("DEV");
        const bool mtp = burner->IsMtp();
        const std::string family = mtp ? "MTP" : "OTP";
        fs::create_directories(own / family / "CH_DEV");
        fs::create_directories(own / family / "CIF");
        fs::copy_file(built / "setting.ini", own / "setting.ini",
                      fs::copy_options::overwrite_existing);
        const std::string chip = base + "X";
        fs::copy_file(OtpCifPath(built, mtp, base), OtpCifPath(own, mtp, chip),
                      fs::copy_options::overwrite_existing);
        std::ifstream in(OtpDescriptionPath(built, mtp, base));
        std::ofstream out(OtpDescriptionPath(own, mtp, chip));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Size=", 0) == 0) line = "Size=" + std::to_string(words);
            out << line << "\n";
        }
        out.close();
        burner->chipName = chip;
        burner->LoadDevice(own.string(), true);
        burner->ResetConfig(true);
    }

    std::shared_ptr<CSimulator> simulator;
    CSimInstrument* instrument = nullptr;
    std::shared_ptr<SlowResultTransport> slow;
    std::shared_ptr<RecordingTransport> transport;
    RecordingMainWindow window;
    MemoryProfile profile;
    uint64_t waitedMs = 0;
    std::unique_ptr<COtpBurner> burner;
};

}  // namespace qk::test
