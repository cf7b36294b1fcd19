// Firmware update on the simulated instruments: how the boot loader is recognised, how much of
// the application area is erased, and that the 0xFF fill behind a short image is verified.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "burner/test_burner.h"
#include "burner/usb_package.h"

namespace qk::test {
namespace {

constexpr uint16_t kEnglish = 1033;
constexpr uint16_t kChinese = 2052;
constexpr int32_t kEmulIndex = 0;
constexpr int32_t kWrIndex = 1;

const char* const kOldHardware =
    "The software does not support current hardware devices, please use QK-Programmer "
    "V1.0.5.4 or earlier to do so";
const char* const kOldHardwareChinese =
    "软件不支持当前硬件设备,请使用QK-Programmer V1.0.5.4或更早版本进行此操作";
const char* const kNotInUpdateState =
    "Currently, the lower computer is not in the firmware update state, Please follow the old "
    "version operation method to enter firmware update mode, and refer to the help documentation "
    "for the operation procedure";

class FirmwareUpdateEdge : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("qk-fw-edge-" + std::to_string(::getpid()) + "-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void WriteImage(const std::string& name, const std::vector<uint8_t>& image) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }

    std::filesystem::path folder;
};

// Which boot loader the update accepts, from the application (GetIapVersion) or from the boot
// loader itself (GetBootVersion); a refused one leaves the instrument as it was.
TEST_F(FirmwareUpdateEdge, BootLoaderRecognition) {
    struct Case {
        const char* what;
        int32_t deviceIndex;
        InstrumentMode mode;
        const char* bootText;
        uint16_t langId;
        const char* message;  // the last log line; null when the update goes through
    };
    const Case cases[] = {
        {"old EMUL boot loader named by the application", kEmulIndex, InstrumentMode::Application,
         "EMUL_IAP V1.0", kEnglish, kOldHardware},
        {"old EMUL boot loader answering itself, not taken as any EMUL one", kEmulIndex,
         InstrumentMode::BootLoader, "EMUL_IAP V1.0", kEnglish, kOldHardware},
        {"old WR boot loader answering itself, in Chinese", kWrIndex, InstrumentMode::BootLoader,
         "WR_IAP V1.0", kChinese, kOldHardwareChinese},
        {"unknown WR boot loader version", kWrIndex, InstrumentMode::BootLoader, "WR_IAP V2.3",
         kEnglish, "Unrecognized firmware"},
        {"application naming an unknown boot loader", kWrIndex, InstrumentMode::Application,
         "WR_IAP V3.0", kEnglish, kNotInUpdateState},
        {"WR boot loader answering itself", kWrIndex, InstrumentMode::BootLoader, "WR_IAP V2.0",
         kEnglish, nullptr},
    };
    WriteImage("WR.bin", std::vector<uint8_t>(64, 0x11));
    WriteImage("EMUL.bin", std::vector<uint8_t>(64, 0x22));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimBench bench;
        CSimInstrument& instrument = c.deviceIndex == kWrIndex ? bench.wr : bench.emul;
        instrument.SetBootText(c.bootText);
        instrument.SetMode(c.mode);
        std::fill(instrument.BootFlash().begin(), instrument.BootFlash().end(), 0x5A);
        TestBurner burner(bench.Context(c.deviceIndex, c.langId));

        const bool updated = burner.UpdateFirmware(folder.string());
        if (c.message == nullptr) {
            EXPECT_TRUE(updated);
            EXPECT_EQ(instrument.BootFlash()[0], 0x11);
            EXPECT_EQ(instrument.Mode(), InstrumentMode::Application);
            continue;
        }
        EXPECT_FALSE(updated);
        ASSERT_FALSE(bench.window.logCalls.empty());
        EXPECT_EQ(bench.window.logCalls.back(), c.message);
        EXPECT_EQ(instrument.BootFlash()[0], 0x5A) << "nothing erased";
        EXPECT_EQ(instrument.Mode(), c.mode);
        EXPECT_EQ(bench.waitedMs, 0u) << "no switch to the boot loader";
    }
}

// The erase covers the kind's whole capacity in 1 KiB pages, however short the image, and stops
// there; the progress range is 110 % of the image, truncated, and the bar stays below it.
TEST_F(FirmwareUpdateEdge, EraseCoversTheCapacityOfTheKind) {
    struct Case {
        const char* file;
        int32_t deviceIndex;
        uint32_t capacity;
    };
    const Case cases[] = {{"WR.bin", kWrIndex, 0x2D000}, {"EMUL.bin", kEmulIndex, 0x3B000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SimBench bench;
        CSimInstrument& instrument = c.deviceIndex == kWrIndex ? bench.wr : bench.emul;
        std::vector<uint8_t>& flash = instrument.BootFlash();
        std::fill(flash.begin(), flash.end(), 0x00);
        WriteImage(c.file, std::vector<uint8_t>(33, 0x77));
        TestBurner burner(bench.Context(c.deviceIndex, kEnglish));
        ASSERT_TRUE(burner.UpdateFirmware(folder.string()));

        EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 33,
                                [](uint8_t byte) { return byte == 0x77; }));
        EXPECT_TRUE(std::all_of(flash.begin() + 33, flash.begin() + c.capacity,
                                [](uint8_t byte) { return byte == 0xFF; }));
        EXPECT_TRUE(std::all_of(flash.begin() + c.capacity, flash.end(), [](uint8_t byte) {
            return byte == 0x00;
        })) << "nothing erased behind the capacity";
        EXPECT_EQ(bench.window.progressRanges, std::vector<int>{36});
        EXPECT_EQ(bench.window.progressPositions, (std::vector<int>{0, 32}));
    }
}

// The last chunk carries the 0xFF fill behind the file, and that fill is read back like the
// data: an area that was not erased keeps zeros where the fill should be, and only the fill
// differs because the image itself is all zeros.
TEST_F(FirmwareUpdateEdge, FillOfTheLastChunkIsVerified) {
    SimBench bench;
    WriteImage("WR.bin", std::vector<uint8_t>(40, 0x00));
    std::fill(bench.wr.BootFlash().begin(), bench.wr.BootFlash().end(), 0x00);
    bench.wr.SetMode(InstrumentMode::BootLoader);
    bench.wr.Faults().silent = true;
    bench.wr.Faults().appliesTo = [](const HidOutReport& report) {
        return report[1] == kBootErase;
    };
    TestBurner burner(bench.Context(kWrIndex, kEnglish));

    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(), "Verify error");
    EXPECT_EQ(bench.window.progressPositions, std::vector<int>{0})
        << "the first chunk matched, the second (8 bytes + fill) did not";
    EXPECT_EQ(bench.wr.Mode(), InstrumentMode::BootLoader);
}

// An instrument that leaves the bus while the image is written stops the update with the read-
// back message; nothing is started.
TEST_F(FirmwareUpdateEdge, UnplugDuringTheWriteStops) {
    SimBench bench;
    WriteImage("WR.bin", std::vector<uint8_t>(4096, 0x3C));
    bench.wr.SetMode(InstrumentMode::BootLoader);
    // The two version questions, BootCmd0 and the 180 erase pages pass; the instrument leaves
    // after five chunks (a write and a read each).
    bench.wr.Faults().unplugAfterReports = 2 + 1 + 180 + 10;
    TestBurner burner(bench.Context(kWrIndex, kEnglish));

    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(), "Verify error");
    EXPECT_FALSE(bench.wr.Plugged());
    EXPECT_EQ(bench.wr.Mode(), InstrumentMode::BootLoader);
}

}  // namespace
}  // namespace qk::test
