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
// data: flash whose bits hold 0 where the fill should be (a page that did not erase fully) is
// found, and only the fill differs because the image itself is all zeros.
TEST_F(FirmwareUpdateEdge, FillOfTheLastChunkIsVerified) {
    SimBench bench;
    WriteImage("WR.bin", std::vector<uint8_t>(40, 0x00));
    bench.wr.SetMode(InstrumentMode::BootLoader);
    std::vector<uint8_t>& flash = bench.wr.BootFlash();
    // Just before the second chunk (0x08005020) is read back, the fill behind the image's 40
    // bytes drops to 0; nothing is left unanswered.
    bench.wr.Faults().silent = true;
    bench.wr.Faults().appliesTo = [&flash](const HidOutReport& report) {
        if (report[1] == kBootRead && report[5] == 0x20) {
            std::fill(flash.begin() + 40, flash.begin() + 64, 0x00);
        }
        return false;
    };
    TestBurner burner(bench.Context(kWrIndex, kEnglish));

    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(), "Verify error");
    EXPECT_EQ(bench.window.progressPositions, std::vector<int>{0})
        << "the first chunk matched, the second (8 bytes + fill) did not";
    EXPECT_EQ(bench.wr.Mode(), InstrumentMode::BootLoader);
}

// An instrument that leaves the bus while the image is written stops the update with the line
// of the write that found it gone; nothing is started.
TEST_F(FirmwareUpdateEdge, UnplugDuringTheWriteStops) {
    SimBench bench;
    WriteImage("WR.bin", std::vector<uint8_t>(4096, 0x3C));
    bench.wr.SetMode(InstrumentMode::BootLoader);
    // The two version questions, BootCmd0 and the 180 erase pages pass; the instrument leaves
    // after five chunks (a write and a read each).
    bench.wr.Faults().unplugAfterReports = 2 + 1 + 180 + 10;
    TestBurner burner(bench.Context(kWrIndex, kEnglish));

    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(), "Failed to write the firmware at 0x080050A0");
    EXPECT_FALSE(bench.wr.Plugged());
    EXPECT_EQ(bench.wr.Mode(), InstrumentMode::BootLoader);
}

// Every boot-loader step counts: one that is refused or left unanswered ends the update with a
// line naming it, and the new image is not started. The image is all zeros, so an unanswered
// read-back (a zero-filled reply) would look like matching data.
TEST_F(FirmwareUpdateEdge, EveryBootLoaderStepCounts) {
    struct Case {
        const char* step;
        uint8_t command;
        uint32_t address;  // report bytes 2-5, big-endian
        bool silent;       // no answer at all; otherwise the answer carries a failure status
        const char* message;
    };
    // 64 bytes: two chunks at 0x08005000 and 0x08005020; the erase covers 180 pages.
    const Case cases[] = {
        {"start (0x00) unanswered", kBootCmd0, 0, true,
         "The bootloader did not accept the start of the update"},
        {"erase of the sixth page refused", kBootErase, 0x08006400, false,
         "Failed to erase the firmware page at 0x08006400"},
        {"write of the second chunk refused", kBootWrite, 0x08005020, false,
         "Failed to write the firmware at 0x08005020"},
        {"read-back of the second chunk unanswered", kBootRead, 0x08005020, true,
         "No answer when reading back the firmware at 0x08005020"},
        {"end (0x01) unanswered", kBootCmd1, 0, true,
         "The bootloader did not accept the end of the update"},
    };
    WriteImage("WR.bin", std::vector<uint8_t>(64, 0x00));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        SimBench bench;
        bench.wr.SetMode(InstrumentMode::BootLoader);
        bench.wr.Faults().silent = c.silent;
        bench.wr.Faults().wrongStatus = !c.silent;
        bench.wr.Faults().appliesTo = [c](const HidOutReport& report) {
            const uint32_t address = (uint32_t{report[2]} << 24) | (uint32_t{report[3]} << 16) |
                                     (uint32_t{report[4]} << 8) | report[5];
            return report[1] == c.command && address == c.address;
        };
        TestBurner burner(bench.Context(kWrIndex, kEnglish));
        EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
        ASSERT_FALSE(bench.window.logCalls.empty());
        EXPECT_EQ(bench.window.logCalls.back(), c.message);
        EXPECT_EQ(bench.wr.Mode(), InstrumentMode::BootLoader) << "the image is not started";
    }

    // The start of the new image (0x06, no answer expected) cannot be sent: the instrument
    // leaves the bus after the version question, 0x00, 180 erases, two chunks and 0x01.
    SimBench bench;
    bench.wr.SetMode(InstrumentMode::BootLoader);
    bench.wr.Faults().unplugAfterReports = 2 + 1 + 180 + 4 + 1;
    TestBurner burner(bench.Context(kWrIndex, kChinese));
    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(), "启动新固件失败");
    EXPECT_FALSE(bench.wr.Plugged());
}

}  // namespace
}  // namespace qk::test
