// The RISC-V online operations against the simulated probe and chip: the automatic run with its
// steps, the chip identity check, encryption by region, the rolling code, the TEMP image, read,
// erase, program and verify.
#include <gtest/gtest.h>

#include <algorithm>

#include "flash/temp_folder.h"
#include "riscv/rsicv_texts.h"
#include "sim/pty_pair.h"
#include "rsicv_fixture.h"

namespace qk::test {
namespace {

// The chip addresses the tests read back: FLASH, OTP, and RAM, where the checksum program and the
// TEMP image are written.
constexpr uint32_t kFlash = 0x10000000;
constexpr uint32_t kOtp = 0x1F800000;
constexpr uint32_t kRam = 0x20000000;

// A QKV105 whose chip holds the decryption `key`, loaded with `codeBytes` of pattern and set to
// encrypt with that key.
void HoldTheKey(RsicvBench& bench, uint32_t key, size_t codeBytes) {
    // A fresh handler built from a model holding the key takes over both the family handler and
    // the UART relay. The simulated chip can then undo the key on the words it stores. It must be
    // installed before Attach so the run talks to it.
    SimRsicvModel model;
    model.decryptWord = key;
    auto handler = std::make_shared<CSimRsicvHandler>(model);
    bench.instrument->SetFamilyHandler(kFamilyRsicv, handler);
    bench.instrument->SetUartRelay(handler);
    bench.LoadPattern(codeBytes);
    bench.burner->chipRecord[rrec::kEncrypt] = 1;
    PutLe32(bench.burner->chipRecord, rrec::kEncryptWord, key);
}

// LoadPattern(3000) rounds the 32-byte code size up to (3000 + 31) / 32 * 32 = 3008 and the KB
// size up to 3072, which fixes the progress numbers checked below.
TEST(RsicvOnline, AutoProgramWritesEraseProgramVerifyOnFlash) {
    RsicvBench bench("QKV105");
    bench.LoadPattern(3000);
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    EXPECT_EQ(bench.ChipBytes(kFlash, 3000), bench.Code(3000));
    for (const char* step : {"Start Erase", "Erase Success", "Start Download", "Download Success",
                             "Start Verify", "Verify Success"}) {
        EXPECT_TRUE(bench.window.LogContains(step)) << step;
    }
    // The checksum program went to RAM and was run before the checksum was asked for.
    EXPECT_EQ(bench.ChipBytes(kRam, 16),
              std::vector<uint8_t>(bench.burner->testA.begin(), bench.burner->testA.begin() + 16));
    // 0x23 is the command byte of the checksum request frame, so the checksum query is the last
    // thing the run asked the chip.
    const auto& commands = bench.Chip().Commands();
    EXPECT_EQ(commands.back(), 0x23);
    // Program step progress: 2 whole KB + (3008 - 2048) / 32 pieces.
    EXPECT_EQ(bench.window.progressRanges.back(), 2 + 30);
    // The last position equals the range of 32, so the bar ends full.
    EXPECT_EQ(bench.window.progressPositions.back(), 32);
}

TEST(RsicvOnline, ACpIdMismatchStopsBeforeAnythingIsErasedOrWritten) {
    RsicvBench bench("QKV105");
    bench.LoadPattern(1024);
    // The chip reports a CP_ID the QKV105 record does not expect, so the identity check must
    // refuse before any erase or write command appears in the chip's command log.
    bench.Chip().SetCpId(0x11);
    ASSERT_TRUE(bench.Attach());
    EXPECT_FALSE(bench.burner->AutoProgram());
    EXPECT_TRUE(bench.window.LogContains("CP_ID Error!"));
    const auto& commands = bench.Chip().Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 3), 0);  // erase
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 1), 0);  // write
    EXPECT_FALSE(bench.window.LogContains("Start Erase"));
}

// The QKV103 is programmed at the OTP base and left plain; the QKV105 is programmed at the FLASH
// base and stored encrypted.
TEST(RsicvOnline, EncryptionAppliesToFlashOnly) {
    struct Case {
        const char* chip;
        uint32_t base;
        bool encrypted;
    };
    for (const Case& c : {Case{"QKV103", kOtp, false}, Case{"QKV105", kFlash, true}}) {
        SCOPED_TRACE(c.chip);
        RsicvBench bench(c.chip);
        bench.LoadPattern(64);
        bench.burner->chipRecord[rrec::kEncrypt] = 1;
        PutLe32(bench.burner->chipRecord, rrec::kEncryptWord, 0xA5C3F00F);
        ASSERT_TRUE(bench.Attach());
        if (c.encrypted) {
            // Without the key on the chip the checksum of the stored words differs.
            EXPECT_FALSE(bench.burner->AutoProgram());
            EXPECT_TRUE(bench.window.LogContains("Verify Fail"));
        } else {
            EXPECT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
        }
        std::vector<uint8_t> expected = bench.Code(64);
        if (c.encrypted) {
            // 0xA5C3F00F in little-endian byte order, XORed over each 4-byte word. For example,
            // pattern byte 0 is 0 * 13 + 1 = 1, so it is stored as 0x01 ^ 0x0F = 0x0E.
            const uint8_t key[4] = {0x0F, 0xF0, 0xC3, 0xA5};
            for (size_t i = 0; i < expected.size(); ++i) expected[i] ^= key[i % 4];
        }
        EXPECT_EQ(bench.ChipBytes(c.base, 64), expected);
    }
}

TEST(RsicvOnline, EncryptedFlashVerifiesWhenTheChipHoldsTheKey) {
    RsicvBench bench("QKV105");
    HoldTheKey(bench, 0xA5C3F00F, 2048);
    ASSERT_TRUE(bench.Attach());
    EXPECT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    // Verify compares what the chip stores with the encrypted code.
    EXPECT_TRUE(bench.burner->Verify());
    // With the flag cleared, Verify compares against the plain code, which no longer matches the
    // encrypted bytes on the chip.
    bench.burner->chipRecord[rrec::kEncrypt] = 0;
    EXPECT_FALSE(bench.burner->Verify());
}

TEST(RsicvOnline, TheBootLoaderAndTheRollingCodeGoToOtpAndTheValueAdvances) {
    RsicvBench bench("QKV105");
    auto& record = bench.burner->chipRecord;
    // Choosing the FLASH boot loader and rebuilding loads its file from the description root into
    // bootLoader and sets the boot size in the record.
    record[rrec::kBootChoice] = rrec::kBootFlash;
    ASSERT_TRUE(bench.burner->RebuildFromBurnFiles());
    ASSERT_EQ(Le32(record, rrec::kBootSize), 128u);  // bootloader_0x1F803F80.bin, 128 bytes
    bench.LoadPattern(512);
    record[rrec::kRollFlags] = rrec::kRollOn;
    // The record holds 0x11, 0x22 … 0x88, which reads little-endian as 0x8877665544332211.
    for (size_t i = 0; i < 8; ++i) record[rrec::kRollValue + i] = static_cast<uint8_t>(0x11 * (i + 1));
    PutLe16(record, rrec::kRollStep, 0x0102);
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    EXPECT_EQ(bench.ChipBytes(0x1F803F80, 128),
              std::vector<uint8_t>(bench.burner->bootLoader.begin(),
                                   bench.burner->bootLoader.begin() + 128));
    // The eight bytes go out highest first: record bytes 68 down to 61.
    EXPECT_EQ(bench.ChipBytes(0x1F803F10, 8),
              (std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    // 0x8877665544332211 + 0x0102.
    EXPECT_EQ(record[rrec::kRollValue], 0x13);
    // Low bytes: 0x11 + 0x02 = 0x13 and 0x22 + 0x01 = 0x23, with no carry, so the record now holds
    // the next value.
    EXPECT_EQ(record[rrec::kRollValue + 1], 0x23);
    // OTP takes each byte once: the same chip refuses a second run.
    EXPECT_FALSE(bench.burner->AutoProgram());
}

// With the down flag set, 0x0101 minus a step of 2 gives 0x00FF. The low byte becomes 0xFF and the
// high byte 0x00, as checked at the end.
TEST(RsicvOnline, ARollingStepMarkedDownCountsDown) {
    RsicvBench bench("QKV103");
    auto& record = bench.burner->chipRecord;
    bench.LoadPattern(64);
    record[53] = 0x04 | 0x08;  // rolling code on, step down
    record[61] = 0x01;
    record[62] = 0x01;         // 0x0101
    record[69] = 0x02;         // step 2
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    EXPECT_EQ(record[61], 0xFF);
    EXPECT_EQ(record[62], 0x00);
}

TEST(RsicvOnline, TheTempStepSendsTheTempImageWithItsOwnLength) {
    RsicvBench bench("QKV105");
    bench.LoadPattern(256);
    // A pattern unlike the checksum program's, so the RAM bytes show which image landed where.
    for (size_t i = 0; i < 1024; ++i) bench.burner->testB[i] = static_cast<uint8_t>(0xC0 ^ i);
    PutLe32(bench.burner->chipRecord, rrec::kTestBSize, 1024);
    // Only with the TEMP step added does the run send the TEMP image.
    bench.burner->chipRecord[rrec::kSteps] |= rrec::kStepTemp;
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    EXPECT_TRUE(bench.window.LogContains("Write TEMP Success"));
    EXPECT_EQ(bench.ChipBytes(kRam, 1024),
              std::vector<uint8_t>(bench.burner->testB.begin(), bench.burner->testB.begin() + 1024));
    // Past the TEMP image RAM still holds the rest of the checksum program (2 KB sent).
    EXPECT_EQ(bench.ChipBytes(kRam + 1024, 16),
              std::vector<uint8_t>(bench.burner->testA.begin() + 1024,
                                   bench.burner->testA.begin() + 1040));
}

TEST(RsicvOnline, ReadBringsBackTheChipAndRefusesMoreThanTheReadBuffer) {
    RsicvBench bench("QKV105");
    bench.LoadPattern(1500);
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->AutoProgram());
    bench.window.SetControlText(ctl::kDisplayAddress, "0x10000000");
    // 0x5dc is 1500, the exact length programmed.
    bench.window.SetControlText(ctl::kDisplaySize, "0x5dc");
    std::vector<uint8_t> buffer(1 << 20, 0);
    ASSERT_TRUE(bench.burner->Read(0, buffer, 0)) << bench.window.LogTextNow();
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 1500), bench.Code(1500));
    EXPECT_EQ(bench.burner->lastReadSize, 1500u);
    // The read size is kept in the profile under SET/RsicvReadSize for the next session.
    EXPECT_EQ(bench.profile.GetInt("SET", "RsicvReadSize", 0), 1500);
    EXPECT_EQ(bench.window.memoryText.rfind("0x10000000 ", 0), 0u);

    // 0x100001 is one byte more than the 1 MB buffer, the smallest size that must be refused.
    bench.window.SetControlText(ctl::kDisplaySize, "0x100001");
    EXPECT_FALSE(bench.burner->Read(0, buffer, 0));
    EXPECT_TRUE(bench.window.LogContains("exceeds the 1 MB read buffer"));
}

// The read boxes open on the region programmed: a Read as they stand covers the 16 KB OTP of a
// chip without FLASH instead of running past its end, and shows the rows at their addresses.
TEST(RsicvOnline, TheReadBoxesOpenOnTheProgrammedRegion) {
    // A QKV103 has no FLASH, so its boxes start at the OTP base with the 16 KB OTP size.
    RsicvBench bench("QKV103");
    bench.burner->SetupMainWindow();
    EXPECT_EQ(bench.window.controlTexts[ctl::kDisplayAddress], "0x1F800000");
    EXPECT_EQ(bench.window.controlTexts[ctl::kDisplaySize], "0x4000");
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->Read(0, {}, 0)) << bench.window.LogTextNow();
    EXPECT_EQ(bench.burner->lastReadSize, 0x4000u);
    EXPECT_EQ(bench.window.memoryText.rfind("0x1F800000 FF FF", 0), 0u);
    // The last row starts at 0x1F800000 + 0x4000 - 16 = 0x1F803FF0, so every OTP byte is shown in
    // 16-byte rows, each led by its address.
    EXPECT_NE(bench.window.memoryText.find("\r\n0x1F803FF0 "), std::string::npos);
}

TEST(RsicvOnline, EraseProgramAndVerifyEachConnectFirst) {
    RsicvBench bench("QKV105");
    bench.LoadPattern(2048, 7);
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->Program());
    EXPECT_EQ(bench.ChipBytes(kFlash, 2048), bench.Code(2048));
    EXPECT_TRUE(bench.burner->Verify());
    ASSERT_TRUE(bench.burner->Erase());
    EXPECT_EQ(bench.ChipBytes(kFlash, 2048), std::vector<uint8_t>(2048, 0xFF));
    // After the erase the chip holds 0xFF, so a verify against the loaded code must fail.
    EXPECT_FALSE(bench.burner->Verify());
}

TEST(RsicvOnline, AnEncryptedChipVerifiesWhenTheCodeEndsInsideAKilobyte) {
    // The automatic run writes 3008 bytes; the rest of the third KB stays erased on the chip.
    RsicvBench bench("QKV105");
    HoldTheKey(bench, 0x12345678, 3000);
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    // The 1 KB size is 3072, but only 3008 bytes were written; the 64 bytes after them stay 0xFF,
    // and Verify must still pass over that erased tail.
    EXPECT_EQ(bench.ChipBytes(kFlash + 3008, 64), std::vector<uint8_t>(64, 0xFF));
    EXPECT_TRUE(bench.burner->Verify()) << bench.window.LogTextNow();
}

TEST(RsicvOnline, VerifyAndProgramWithNoCodeAreRefused) {
    RsicvBench bench("QKV105");
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->Erase());
    // Clearing the log after the setup erase leaves only commands that the refused verify and
    // program might send.
    bench.Chip().ClearCommands();
    for (const char* name : {"verify", "program"}) {
        SCOPED_TRACE(name);
        bench.window.log.Clear();
        const bool done =
            std::string(name) == "verify" ? bench.burner->Verify() : bench.burner->Program();
        EXPECT_FALSE(done);
        EXPECT_TRUE(bench.window.LogContains("No code is loaded")) << bench.window.LogTextNow();
    }
    // Both refusals happen before any command reaches the chip.
    EXPECT_TRUE(bench.Chip().Commands().empty());
}

TEST(RsicvOnline, AVerifyThatFindsADifferenceSaysSo) {
    RsicvBench bench("QKV105");
    bench.LoadPattern(1500);
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->Program());
    ASSERT_TRUE(bench.burner->Erase());
    EXPECT_FALSE(bench.burner->Verify());
    EXPECT_TRUE(bench.window.LogContains("Verify Fail")) << bench.window.LogTextNow();
}

TEST(RsicvOnline, ABootLoaderChosenButNotLoadedIsNeitherProgrammedNorDownloaded) {
    struct Case {
        const char* name;
        bool loadFlashFirst;
        uint8_t choice;
    };
    for (const Case& c :
         {Case{"never loaded", false, rrec::kBootFlash},
          Case{"FLASH loaded, OTP chosen, its file missing", true, rrec::kBootOtp}}) {
        SCOPED_TRACE(c.name);
        RsicvBench bench("QKV105");
        TempFolder empty;
        // The second case first loads a real FLASH boot loader. It then points the description
        // root at an empty folder, so rebuilding for OTP finds no file.
        if (c.loadFlashFirst) {
            bench.burner->chipRecord[rrec::kBootChoice] = rrec::kBootFlash;
            ASSERT_TRUE(bench.burner->RebuildFromBurnFiles());
            bench.burner->SetDescriptionRoot(empty.File(""));
        }
        bench.burner->chipRecord[rrec::kBootChoice] = c.choice;
        if (c.loadFlashFirst) bench.burner->RebuildFromBurnFiles();
        bench.LoadPattern(1024);
        // A copy of the OTP taken before the run, to prove the refused run wrote none of it.
        const std::vector<uint8_t> otp = bench.Chip().Otp();
        ASSERT_TRUE(bench.Attach());
        EXPECT_FALSE(bench.burner->AutoProgram());
        EXPECT_TRUE(bench.window.LogContains("The chosen boot loader is not loaded"))
            << bench.window.LogTextNow();
        EXPECT_TRUE(bench.Chip().Commands().empty()) << "the chip was reached";
        EXPECT_EQ(bench.Chip().Otp(), otp);
        const std::vector<uint8_t> storage = bench.instrument->Storage();
        // A download with the same missing boot loader is refused and leaves the probe's storage
        // byte for byte unchanged.
        EXPECT_FALSE(bench.burner->Download());
        EXPECT_EQ(bench.instrument->Storage(), storage);
    }
}

TEST(RsicvOnline, AProjectBringsItsBootLoaderAlong) {
    TempFolder folder;
    RsicvBench maker("QKV105");
    maker.burner->chipRecord[rrec::kBootChoice] = rrec::kBootFlash;
    ASSERT_TRUE(maker.burner->RebuildFromBurnFiles());
    maker.LoadPattern(1024);
    ASSERT_TRUE(maker.burner->SaveProject(folder.File("p.rvx")));

    // A fresh bench that never rebuilt from burn files, so the boot loader can only come from the
    // loaded project.
    RsicvBench bench("QKV105");
    ASSERT_TRUE(bench.burner->LoadProject(folder.File("p.rvx")));
    ASSERT_TRUE(bench.Attach());
    EXPECT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    EXPECT_EQ(bench.ChipBytes(0x1F803F80, 128),
              std::vector<uint8_t>(maker.burner->bootLoader.begin(),
                                   maker.burner->bootLoader.begin() + 128));
}

TEST(RsicvOnline, AVerifyWhoseReadFailsSaysSo) {
    RsicvBench bench("QKV105");
    bench.LoadPattern(1024);
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->Program());
    // The verify's connect (OnLine, baud, connect frame) goes through; its read is refused.
    bench.simulator->SetFaultPlan({{SimFaultKind::Status, 4, 0}});
    EXPECT_FALSE(bench.burner->Verify());
    EXPECT_TRUE(bench.window.LogContains("Failed to read the chip")) << bench.window.LogTextNow();
}

TEST(RsicvOnline, WithoutTheProbeNothingPassesAsConnected) {
    RsicvBench bench("QKV105");
    bench.LoadPattern(64);
    ASSERT_TRUE(bench.Attach());
    // The probe stops answering after a good attach. Neither the automatic run nor the test may
    // report success from state left over from that attach.
    bench.instrument->Faults().silent = true;
    EXPECT_FALSE(bench.burner->AutoProgram());
    EXPECT_TRUE(bench.window.LogContains("Failed to connect the chip's boot loader"));
    EXPECT_FALSE(bench.burner->RunTest());
    EXPECT_FALSE(bench.window.LogContains("Test End"));
    // Once the probe answers again, the same test passes, so the failure came from the silence
    // alone.
    bench.instrument->Faults().silent = false;
    EXPECT_TRUE(bench.burner->RunTest());
    EXPECT_TRUE(bench.window.LogContains("Test End"));
}

TEST(RsicvOnline, SerialModeIsTheProbeKindWithASerialPortSelected) {
    // A pseudo-terminal pair whose slave path stands in for a serial port; nothing needs to answer
    // on it.
    CPtyPair line;
    ASSERT_TRUE(line.Valid());
    struct Case {
        const char* name;
        int32_t deviceIndex;  // 0 EMUL, 1 WR
        bool serialPath;
        bool serial;
    };
    for (const Case& c : {Case{"EMUL with a serial port", 0, true, true},
                          Case{"WR with a serial port", 1, true, false},
                          Case{"EMUL with the probe", 0, false, false}}) {
        SCOPED_TRACE(c.name);
        RsicvBench bench("QKV105");
        bench.burner->SetDeviceIndex(c.deviceIndex);
        bench.burner->SetDevicePath(c.serialPath ? line.SlavePath() : bench.instrument->Path());
        bool asked = false;
        // The callback records whether CheckConnection went on to connect the instrument.
        bench.burner->CheckConnection([&asked] {
            asked = true;
            return true;
        });
        EXPECT_EQ(bench.burner->SerialMode(), c.serial);
        // In serial mode no instrument is connected or asked for its firmware.
        EXPECT_EQ(asked, !c.serial);
        // In serial mode the packet object is given the slave path as its COM device; otherwise
        // its COM device is empty.
        EXPECT_EQ(bench.burner->RsicvPack().ComDevice(), c.serial ? line.SlavePath() : "");
    }
}

}  // namespace
}  // namespace qk::test
