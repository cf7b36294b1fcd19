// The firmware update of both instrument kinds under every fault of the simulator's plan: it
// ends FAIL with a reason, or PASS with the image in the application area and the instrument
// restarted with the image's version. No fault leaves the new version running a broken image.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fault_sweep.h"

namespace qk::test {
namespace {

// Where the boot loader keeps the application: from 0x08005000, the first byte of the
// simulator's boot flash, over the capacity of each kind.
struct FirmwareCase {
    InstrumentKind kind;
    const char* image;
    size_t capacity;
};

constexpr FirmwareCase kFirmwareCases[] = {
    {InstrumentKind::WR, "WR.bin", 0x2D000},
    {InstrumentKind::EMUL, "EMUL.bin", 0x3B000},
};

constexpr const char* kOldVersion = "QK V1.0.0";
constexpr uint8_t kOldImageByte = 0x3C;

std::vector<uint8_t> ReadImage(const std::string& name) {
    std::ifstream in(std::filesystem::path(BinDir()) / "Firmware" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The version text an image names after "QKFW:", up to its zero byte.
std::string ImageVersion(const std::vector<uint8_t>& image) {
    const std::string text(image.begin(), image.end());
    const size_t marker = text.find("QKFW:");
    if (marker == std::string::npos) return {};
    const size_t start = marker + 5;
    return text.substr(start, text.find('\0', start) - start);
}

bool HoldsImage(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& image,
                size_t capacity) {
    return flash.size() >= capacity && std::equal(image.begin(), image.end(), flash.begin()) &&
           std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(image.size()),
                       flash.begin() + static_cast<std::ptrdiff_t>(capacity),
                       [](uint8_t b) { return b == 0xFF; });
}

bool StartUpdate(CProgrammerCore& core) { return core.StartFirmwareUpdate(); }

TEST(FirmwareUpdateSweep, EveryFaultEndsInFailOrTheNewImageRunning) {
    for (const FirmwareCase& fw : kFirmwareCases) {
        SweepBench bench(fw.kind, "ZF101");
        ASSERT_TRUE(bench.Ready());
        const std::vector<uint8_t> image = ReadImage(fw.image);
        ASSERT_FALSE(image.empty()) << fw.image;
        const std::string version = ImageVersion(image);
        ASSERT_FALSE(version.empty()) << fw.image << " names its version";
        {
            // The instrument runs an older application than the file's.
            std::lock_guard lock(bench.Simulator().Mutex());
            bench.Instrument().SetFirmwareText(kOldVersion);
            std::fill(bench.Instrument().BootFlash().begin(), bench.Instrument().BootFlash().end(),
                      kOldImageByte);
        }
        bench.Baseline();
        const uint64_t reports = bench.CountReports(StartUpdate);
        ASSERT_GT(reports, image.size() / 32 * 2) << "every chunk is written and read back";

        for (SimFaultKind kind : kSweepFaultKinds) {
            for (uint64_t n : SweepPoints(reports)) {
                const std::string where = bench.Instrument().KindText() + " update, " +
                                          SweepKindName(kind) + " at report " + std::to_string(n) +
                                          " of " + std::to_string(reports);
                SCOPED_TRACE(where);
                const SweepRun run = bench.RunWithFault(StartUpdate, {kind, n, 0});
                EXPECT_GE(run.reports, n) << "the fault fired in this run";
                std::lock_guard lock(bench.Simulator().Mutex());
                CSimInstrument& instrument = bench.Instrument();
                const bool holds = HoldsImage(instrument.BootFlash(), image, fw.capacity);
                if (run.result == ResultKind::Pass) {
                    EXPECT_TRUE(holds) << "PASS, but the application area is not the image";
                    EXPECT_EQ(instrument.Mode(), InstrumentMode::Application);
                    EXPECT_EQ(instrument.FirmwareText(), version) << run.log;
                    EXPECT_LE(run.waitedMs, kSweepWaitBoundMs);
                } else {
                    ExpectFailedWithReason(run, where);
                }
                if (instrument.FirmwareText() == version) {
                    EXPECT_TRUE(holds) << "the new version runs a broken image";
                }
            }
        }
    }
}

}  // namespace
}  // namespace qk::test
