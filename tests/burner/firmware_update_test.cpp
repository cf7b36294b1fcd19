/*
 * Drives CBurner's firmware update end to end against the simulated WR and EMUL instruments and
 * checks what it leaves behind: boot flash contents, instrument mode, total wait, and the log and
 * progress calls on the recording window. Each test writes an image file into a folder of its own,
 * builds a TestBurner on a SimBench context and calls UpdateFirmware with that folder. WR.bin goes
 * with device index 1 and EMUL.bin with index 0. Faults set on a simulated instrument make single
 * steps fail, so each refusal message and the mode the update stops in can be checked.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "burner/test_burner.h"

namespace qk::test {
namespace {

// Language id handed to every context; all expected log texts in these tests are the English ones.
constexpr uint16_t kEnglish = 1033;

class FirmwareUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep folders apart when tests or test binaries run at the
        // same time; TearDown removes the folder with everything written into it.
        folder = std::filesystem::temp_directory_path() /
                 ("qk-fw-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::vector<uint8_t> WriteImage(const std::string& name, size_t size) {
        std::vector<uint8_t> image(size);
        // Byte i is (7*i+3) mod 256, e.g. 3, 10, 17 and then 6 at i=37, so the image matches
        // neither the 0x00 or 0x12 fills nor the 0xFF padding.
        for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));
        return image;
    }

    // Matches whole log lines exactly, not substrings.
    bool LogHas(const std::string& text) {
        const auto& calls = bench.window.logCalls;
        return std::find(calls.begin(), calls.end(), text) != calls.end();
    }

    std::filesystem::path folder;
    SimBench bench;
};

TEST_F(FirmwareUpdate, RunningInstrumentIsSwitchedUpdatedAndRestarted) {
    const std::vector<uint8_t> image = WriteImage("WR.bin", 1000);  // not a multiple of 32
    // Zeroing the flash first makes the 0xFF checks below prove that the update erased and padded
    // it, rather than finding it already blank.
    std::fill(bench.wr.BootFlash().begin(), bench.wr.BootFlash().end(), 0x00);
    TestBurner burner(bench.Context(1, kEnglish));
    ASSERT_TRUE(burner.UpdateFirmware(folder.string()));

    const std::vector<uint8_t>& flash = bench.wr.BootFlash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // Bytes from 1000 up to 0x2D000, the largest WR image ImageSizeLimitsPerKind accepts, must all
    // read 0xFF.
    EXPECT_TRUE(std::all_of(flash.begin() + 1000, flash.begin() + 0x2D000, [](uint8_t b) {
        return b == 0xFF;
    })) << "the padding is 0xFF and the whole capacity was erased";
    EXPECT_EQ(bench.wr.Mode(), InstrumentMode::Application) << "BootRun restarts the application";
    // Only the switch from application to boot loader waits here; the next test, which starts in
    // the boot loader, waits nothing.
    EXPECT_EQ(bench.waitedMs, 2000u);
    EXPECT_TRUE(LogHas("Start updating the firmware, the current BOOTLOADER version:WR_IAP V2.0"));
    EXPECT_EQ(bench.window.logCalls.back(), "Wait for the device to reset");
    ASSERT_EQ(bench.window.progressRanges.size(), 1u);
    EXPECT_EQ(bench.window.progressRanges[0], 1100);
    EXPECT_EQ(bench.window.progressPositions.back(), 992) << "short of the range until reset";
}

TEST_F(FirmwareUpdate, InstrumentAlreadyInItsBootLoaderNeedsNoSwitch) {
    WriteImage("EMUL.bin", 64);
    // Starting in the boot loader skips the switch, so no wait is counted, and the update still
    // ends with the application running.
    bench.emul.SetMode(InstrumentMode::BootLoader);
    bench.emul.SetBootText("EMUL_IAP V2.3");
    TestBurner burner(bench.Context(0, kEnglish));
    ASSERT_TRUE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.waitedMs, 0u);
    EXPECT_EQ(bench.emul.Mode(), InstrumentMode::Application);
}

TEST_F(FirmwareUpdate, OldBootLoaderIsRefusedBeforeAnythingIsErased) {
    WriteImage("WR.bin", 64);
    bench.wr.SetBootText("WR_IAP V1.0");
    // The 0x12 fill shows whether anything was erased or written before the refusal; the mode
    // check shows that no switch took place.
    std::fill(bench.wr.BootFlash().begin(), bench.wr.BootFlash().end(), 0x12);
    TestBurner burner(bench.Context(1, kEnglish));
    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(),
              "The software does not support current hardware devices, please use QK-Programmer "
              "V1.0.5.4 or earlier to do so");
    EXPECT_EQ(bench.wr.BootFlash()[0], 0x12);
    EXPECT_EQ(bench.wr.Mode(), InstrumentMode::Application);
}

TEST_F(FirmwareUpdate, FirmwareThatCarriesNoBootLoaderIsNamed) {
    struct Case {
        const char* firmware;
        const char* message;
    };
    const Case cases[] = {
        {"WR V2.1.0",
         "Currently, the lower computer is not in the firmware update state, Please follow the "
         "old version operation method to enter firmware update mode, and refer to the help "
         "documentation for the operation procedure"},
        {"PROBE 1", "Unrecognized firmware"},
    };
    // The same bench is reused for every case with a fresh burner; with the boot text empty, the
    // firmware text alone decides which refusal message is logged.
    for (const Case& c : cases) {
        bench.wr.SetBootText("");
        bench.wr.SetFirmwareText(c.firmware);
        TestBurner burner(bench.Context(1, kEnglish));
        EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
        EXPECT_EQ(bench.window.logCalls.back(), c.message);
    }
}

TEST_F(FirmwareUpdate, ImageSizeLimitsPerKind) {
    struct Case {
        const char* file;
        int32_t deviceIndex;
        size_t size;
        bool accepted;
    };
    const Case cases[] = {
        {"EMUL.bin", 0, 0x3B000, true},
        {"EMUL.bin", 0, 0x3B001, false},
        {"WR.bin", 1, 0x2D000, true},
        {"WR.bin", 1, 0x2D001, false},
    };
    // Each size sits exactly on, or one byte past, the limit for its kind; files from earlier
    // cases stay in the folder, so each case relies on the burner picking the file for its device
    // index.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.size));
        WriteImage(c.file, c.size);
        TestBurner burner(bench.Context(c.deviceIndex, kEnglish));
        EXPECT_EQ(burner.UpdateFirmware(folder.string()), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(bench.window.logCalls.back(), "The firmware size exceeds the upper limit");
        }
    }
}

TEST_F(FirmwareUpdate, MissingOrEmptyImageIsRefusedBeforeTheSwitch) {
    TestBurner burner(bench.Context(1, kEnglish));
    // No file has been written yet, so the expected text shows the path the burner builds for
    // device index 1.
    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(),
              "Firmware file not found: " + (folder / "WR.bin").string());
    WriteImage("WR.bin", 0);
    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(), "The firmware file is empty");
    // The instrument is still in application mode, so both refusals came before any switch to the
    // boot loader.
    EXPECT_EQ(bench.wr.Mode(), InstrumentMode::Application);
}

TEST_F(FirmwareUpdate, ReadBackDifferenceStopsInTheBootLoader) {
    WriteImage("WR.bin", 256);
    bench.wr.SetMode(InstrumentMode::BootLoader);
    // Corrupted read-back makes verification fail, and the instrument is left in the boot loader
    // instead of the application being restarted.
    bench.wr.Faults().corruptReads = true;
    TestBurner burner(bench.Context(1, kEnglish));
    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(), "Verify error");
    EXPECT_EQ(bench.wr.Mode(), InstrumentMode::BootLoader);
}

TEST_F(FirmwareUpdate, RefusedUpdateCommandAndBootLoaderThatNeverAnswers) {
    WriteImage("WR.bin", 64);
    bench.wr.Faults().wrongStatus = true;
    // Only a report whose bytes 1 to 6 spell Update, after the report id in byte 0, gets a wrong
    // status.
    bench.wr.Faults().appliesTo = [](const HidOutReport& report) {
        return std::memcmp(report.data() + 1, "Update", 6) == 0;
    };
    TestBurner burner(bench.Context(1, kEnglish));
    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(), "update command failed");

    // Back in application mode, the next call switches again; only reports with command byte 0x05,
    // the GetBootVersion request, go unanswered.
    bench.wr.SetMode(InstrumentMode::Application);
    bench.wr.Faults().wrongStatus = false;
    bench.wr.Faults().silent = true;
    bench.wr.Faults().appliesTo = [](const HidOutReport& report) { return report[1] == 0x05; };
    EXPECT_FALSE(burner.UpdateFirmware(folder.string()));
    EXPECT_EQ(bench.window.logCalls.back(), "Failed to enter bootloader update");
    // The expected total is the 2000 ms switch wait plus ten waits of 500 ms while the boot loader
    // never answers.
    EXPECT_EQ(bench.waitedMs, 2000u + 10u * 500u);
}

}  // namespace
}  // namespace qk::test
