// The "Program extern flash" command of the main window on the desktop program's core: the
// dialog is answered as the user would and only chooses the file, the write runs on the device
// worker after it closed, and its result is the operation's result.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/command_rules.h"
#include "arm/arm_burner.h"
#include "arm/arm_extern_dialog.h"
#include "fault_sweep.h"
#include "sim/arm_sim_handler.h"

namespace qk {
namespace {

using test::SweepBench;
using test::SweepRun;

// QK32H750: algorithm code 2, an 8 MB external flash.
constexpr const char* kChip = "QK32H750";
constexpr uint8_t kAlgorithm = 2;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + seed);
    return data;
}

class ExternCommand {
public:
    ExternCommand() : bench(InstrumentKind::EMUL, kChip) {}

    SimArmChip& Chip() { return *ArmSimHandler(bench.Instrument())->Chip(kAlgorithm); }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path file = bench.Folder() / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

    // The user chooses `path` in the dialog and presses Start, which closes it; the external
    // flash as it was when the dialog closed is kept in `whenClosed`.
    void ChooseAndStart(const std::string& path) {
        std::lock_guard lock(bench.Window().rec.mutex);
        bench.Window().rec.settingsAnswers.push_back([this, path](ISettingsSheet& sheet) {
            auto* dialog = dynamic_cast<CArmExternFlashSheet*>(&sheet);
            if (dialog == nullptr) return false;
            dialog->Dialog().LoadFile(path);
            whenClosed = Chip().externFlash;
            return dialog->Dialog().StartEnabled();
        });
    }
    // The user closes the dialog without writing.
    void Cancel() {
        std::lock_guard lock(bench.Window().rec.mutex);
        bench.Window().rec.settingsAnswers.push_back([](ISettingsSheet&) { return false; });
    }

    SweepRun Run() { return bench.Run(op::kExternFlash); }

    SweepBench bench;
    std::vector<uint8_t> whenClosed;
};

TEST(ArmExternCommand, TheResultIsTheWrites) {
    ExternCommand c;
    ASSERT_TRUE(c.bench.Ready());
    const std::vector<uint8_t> file = Pattern(0x900, 5);
    const std::string path = c.WriteFile("q.bin", file);

    c.ChooseAndStart(path);
    const SweepRun written = c.Run();
    EXPECT_EQ(written.result, ResultKind::Pass) << written.log;
    EXPECT_TRUE(c.whenClosed.empty()) << "written before the dialog closed";
    EXPECT_TRUE(std::equal(file.begin(), file.end(), c.Chip().externFlash.begin()));
    EXPECT_NE(written.log.find("Program success"), std::string::npos) << written.log;

    // The instrument's target has no external flash: the set-up is refused.
    {
        std::lock_guard lock(c.bench.Simulator().Mutex());
        ArmSimHandler(c.bench.Instrument())->SetModel(kAlgorithm, SimArmModel{});
    }
    c.ChooseAndStart(path);
    const SweepRun refused = c.Run();
    EXPECT_EQ(refused.result, ResultKind::Fail) << refused.log;
    EXPECT_NE(refused.log.find("Error:init mcu"), std::string::npos) << refused.log;

    c.Cancel();
    const SweepRun cancelled = c.Run();
    EXPECT_EQ(cancelled.result, ResultKind::Fail) << cancelled.log;
    EXPECT_NE(cancelled.log.find("The dialog was closed without Start: nothing was written to "
                                 "the external flash"),
              std::string::npos)
        << cancelled.log;
}

}  // namespace
}  // namespace qk
