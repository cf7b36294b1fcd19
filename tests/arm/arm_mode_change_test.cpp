// Burning-mode changes of the desktop program's core with loaded ARM work: the menu asks before
// a change that would load the chip description again over it, and a mode applied again after
// a project was opened keeps the project.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/strings.h"
#include "arm/arm_burner.h"
#include "fault_sweep.h"
#include "sim/arm_sim_handler.h"

namespace qk {
namespace {

using test::SweepBench;

constexpr const char* kQuestion =
    "Changing the burning mode loads the chip description again: the loaded project, code and "
    "chip settings are discarded. Continue?";

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 11 + 7);
    return data;
}

class ModeBench {
public:
    ModeBench() : bench(InstrumentKind::EMUL, "QK32F030") {}

    CArmBurner& Arm() { return *dynamic_cast<CArmBurner*>(bench.Core().burner()); }
    size_t Questions() {
        std::lock_guard lock(bench.Window().rec.mutex);
        size_t n = 0;
        for (const auto& m : bench.Window().rec.messages) n += m.text == kQuestion ? 1 : 0;
        return n;
    }
    void Answer(MsgAnswer answer) {
        std::lock_guard lock(bench.Window().rec.mutex);
        bench.Window().rec.messageAnswers.push_back(answer);
    }
    // The code file opened in ISP Mode with every region taken.
    void OpenCodeInIsp() {
        ASSERT_TRUE(bench.Core().ApplyBurnMode(kModeIsp));
        Arm().configured = true;
        {
            std::lock_guard lock(bench.Window().rec.mutex);
            bench.Window().rec.regionAnswers.push_back([](RegionPrompt&) { return true; });
        }
        const std::filesystem::path file = bench.Folder() / "fw.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(code.data()),
                   static_cast<std::streamsize>(code.size()));
        ASSERT_TRUE(bench.Open(file));
    }
    bool HoldsCode() {
        return Arm().CodeSize() == 0xC00 &&
               std::equal(code.begin(), code.end(), Arm().codeImage.begin());
    }

    const std::vector<uint8_t> code = Pattern(3000);
    SweepBench bench;
};

TEST(ArmModeChange, TheMenuAsksBeforeDiscardingLoadedWork) {
    ModeBench m;
    ASSERT_TRUE(m.bench.Ready());
    m.OpenCodeInIsp();
    EXPECT_EQ(m.Questions(), 0u) << "nothing was loaded when ISP Mode was chosen";

    m.Answer(MsgAnswer::Cancel);
    EXPECT_FALSE(m.bench.Core().ApplyBurnMode(kModeRnD));
    EXPECT_EQ(m.Questions(), 1u);
    EXPECT_EQ(m.Arm().burnMode, kModeIsp);
    EXPECT_TRUE(m.HoldsCode());

    // Production Mode loads nothing again: no question, the code stays.
    ASSERT_TRUE(m.bench.Core().ApplyBurnMode(kModeProduction));
    EXPECT_EQ(m.Questions(), 1u);
    EXPECT_TRUE(m.HoldsCode());

    m.Answer(MsgAnswer::Ok);
    ASSERT_TRUE(m.bench.Core().ApplyBurnMode(kModeRnD));
    EXPECT_EQ(m.Questions(), 2u);
    EXPECT_EQ(m.Arm().burnMode, kModeRnD);
    EXPECT_EQ(m.Arm().CodeSize(), 0u);
    EXPECT_TRUE(m.bench.Core().loadedFiles().empty());
}

// A project made in ISP Mode, opened (it enters Production Mode), then R&D Mode applied as the
// command line does after opening: the project stays and programs the chip.
TEST(ArmModeChange, AModeAppliedAfterOpeningAProjectKeepsIt) {
    ModeBench m;
    ASSERT_TRUE(m.bench.Ready());
    m.OpenCodeInIsp();
    const std::filesystem::path project = m.bench.Folder() / "isp.arx";
    ASSERT_TRUE(m.bench.Core().SaveFile(project.string()));
    ASSERT_TRUE(m.bench.Open(project));
    ASSERT_EQ(m.Arm().burnMode, kModeProduction);
    ASSERT_TRUE(m.bench.Core().ApplyBurnMode(kModeRnD, true));
    EXPECT_EQ(m.Questions(), 0u);
    EXPECT_EQ(m.Arm().burnMode, kModeRnD);
    ASSERT_TRUE(m.HoldsCode());
    const test::SweepRun run = m.bench.Run(op::kAutoProgram);
    ASSERT_EQ(run.result, ResultKind::Pass) << run.log;
    std::lock_guard lock(m.bench.Simulator().Mutex());
    const SimArmChip& chip = *ArmSimHandler(m.bench.Instrument())->Chip(0);
    EXPECT_TRUE(std::equal(m.code.begin(), m.code.end(), chip.flash.begin()));
    EXPECT_EQ(chip.flash[m.code.size()], 0xFF);
}

}  // namespace
}  // namespace qk
