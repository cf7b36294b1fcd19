// A programmer core over a temporary program folder, the simulated instruments and a recording
// window; the burners are CTestBurner objects.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/programmer_core.h"
#include "app_test_util.h"
#include "recording_app_window.h"
#include "sim/sim_transport.h"
#include "sim/simulator.h"
#include "test_burner.h"

namespace qk {

inline const char* kTestSettings =
    "[SET]\nName=QK\nVersion=1.0\nInitMcyu=ZF101\nFmVer=WR V2.1.0\nEmulVer=EMUL V2.1.0\n";
inline const char* kTestCatalogue =
    "[SERIES]\nSERIES0=FLASH\nSERIES1=OTP\nSERIES2=ARM\nSERIES3=MTP\nSERIES4=RSICV\n"
    "[FLASH]\nSERIES0=ZF1\n[ZF1]\nMCU0=ZF101\nMCU1=ZF102\nMCU2=ZF109\n"
    "[OTP]\nSERIES0=ZO1\n[ZO1]\nMCU0=ZO101\n"
    "[ARM]\nSERIES0=QK32\n[QK32]\nMCU0=QK32F030\n"
    "[MTP]\nSERIES0=ZA1\n[ZA1]\nMCU0=ZA101\n"
    "[RSICV]\nSERIES0=QKV\n[QKV]\nMCU0=QKV103\n";

class CoreTest : public testing::Test {
protected:
    TempFolder dir;
    std::shared_ptr<CSimulator> sim = CSimulator::MakeDefault();
    RecordingAppWindow window;
    std::vector<uint32_t> waits;
    std::vector<uint8_t> made;
    CTestBurner* burner = nullptr;
    // What LoadProject of every burner made from now on answers.
    bool newBurnersLoad = true;
    // The production record of the cores made from now on (null: none).
    std::shared_ptr<CRecordWriter> recorder;
    std::unique_ptr<CProgrammerCore> core;

    // The program folder: settings, catalogue and description files of ZF101, ZF102, ZO101,
    // QK32F030, ZA101 and QKV103 (ZF109 is listed but has no description).
    void WriteProgramFolder(const std::string& settings = kTestSettings,
                            const std::string& catalogue = kTestCatalogue) {
        WriteText(dir / "DEV/setting.ini", settings);
        WriteText(dir / "DEV/Mcu.ini", catalogue);
        WriteText(dir / "DEV/FLASH/ZF101.dll", "x");
        WriteText(dir / "DEV/FLASH/ZF102.dll", "x");
        WriteText(dir / "DEV/OTP/CH_DEV/ZO101.dev", "x");
        WriteText(dir / "DEV/ARM/QK32F030.ini", "x");
        WriteText(dir / "DEV/MTP/CH_DEV/ZA101.dev", "x");
        WriteText(dir / "DEV/RSICV/QKV103.ini", "x");
    }

    // English texts and the EMUL probe unless the profile says otherwise.
    void MakeCore(const std::string& profile = "[Settings]\nLANGID=1033\nDevice=0\n") {
        if (!std::filesystem::exists(dir / "DEV")) WriteProgramFolder();
        if (!profile.empty()) WriteText(dir / "profile.ini", profile);
        CCoreOptions options;
        options.programFolder = dir.path();
        options.transport = std::make_shared<SimTransport>(sim);
        options.profileFile = dir / "profile.ini";
        options.wait = [this](uint32_t ms) { waits.push_back(ms); };
        options.recorder = recorder;
        options.makeBurner = [this](uint8_t family, const BurnerContext& context,
                                    std::string& message) -> std::unique_ptr<CBurner> {
            if (family > kFamilyRsicv) {
                message = "no burner";
                return nullptr;
            }
            auto b = std::make_unique<CTestBurner>(context, family);
            b->loadResult = newBurnersLoad;
            burner = b.get();
            made.push_back(family);
            return b;
        };
        core = std::make_unique<CProgrammerCore>(std::move(options), window);
    }

    void StartCore(const std::string& profile = "[Settings]\nLANGID=1033\nDevice=0\n") {
        MakeCore(profile);
        core->Start();
    }

    // Runs one operation to its end.
    bool Run(uint8_t code) {
        const bool started = core->StartOperation(code);
        core->WaitForOperation();
        return started;
    }

    std::vector<std::string> Log() {
        std::lock_guard lock(window.rec.mutex);
        return window.rec.logCalls;
    }
    bool Logged(const std::string& text) {
        for (const std::string& line : Log())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<ResultKind> Results() {
        std::lock_guard lock(window.rec.mutex);
        return window.rec.results;
    }
    bool Enabled(int id) { return window.IsControlEnabled(id); }
};

}  // namespace qk
