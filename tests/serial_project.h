// A FLASH project with its serial number on, made the way the settings dialog makes one: ZF101,
// 1 KiB of code, the SN counter from `first` up by `step`, written with the option area.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/families.h"
#include "app/programmer_core.h"
#include "app/recording_app_window.h"
#include "flash/flash_burner.h"
#include "sim/sim_families.h"
#include "sim/sim_transport.h"
#include "test_paths.h"

namespace qk::test {

// Writes `folder`/fw.bin and `folder`/`name`; returns the project's path. `snAddress` is where
// the counter lies in the chip's option area.
inline std::string MakeSerialProject(const std::filesystem::path& folder, const std::string& name,
                                     uint64_t first, uint16_t step, uint16_t& snAddress) {
    static const bool registered = [] {
        RegisterBuiltInFamilies();
        return true;
    }();
    (void)registered;
    std::string code(0x400, '\0');
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<char>(i * 7 + 1);
    std::ofstream(folder / "fw.bin", std::ios::binary) << code;

    auto simulator = CSimulator::MakeDefault();
    simulator->AddHandlerInstaller(InstallFamilyHandlers);
    CCoreOptions options;
    options.programFolder = BinDir();
    options.profileFile = folder / "project-maker.ini";
    options.langId = 1033;
    options.wait = [](uint32_t) {};
    options.transport = std::make_shared<SimTransport>(simulator);
    RecordingAppWindow window;
    window.rec.regionAnswers.push_back([](RegionPrompt&) { return true; });
    CProgrammerCore core(options, window);
    core.Start();
    core.SelectDeviceKind(1);
    core.SelectChip("ZF101");
    EXPECT_EQ(core.chipModel(), "ZF101");
    EXPECT_TRUE(core.OpenFile((folder / "fw.bin").string()));
    auto* flash = dynamic_cast<CFlashBurner*>(core.burner());
    if (flash == nullptr) {
        ADD_FAILURE() << "ZF101 has no FLASH burner";
        return {};
    }
    CProgramInfo& pi = flash->programInfo;
    for (size_t i = 0; i < 8; ++i) {
        pi.SetU8(pinfo::kSnValue + i, static_cast<uint8_t>(first >> (8 * i)));
    }
    pi.SetU16(pinfo::kSnStep, step);
    pi.SetU8(pinfo::kSnSize, 8);
    pi.SetBits(pinfo::kSerialFlags, pinfo::kSnEnable | pinfo::kSnIncMode, true);
    pi.SetBits(pinfo::kProgramVerifyFlags, pinfo::kOptionP, true);
    snAddress = pi.U16(pinfo::kSnAddress);
    const std::string project = (folder / name).string();
    EXPECT_TRUE(core.SaveFile(project));
    return project;
}

}  // namespace qk::test
