/*
 * Drives a CFlashBurner against simulated WR and EMUL instruments through FlashBench, then checks
 * the simulated chip, the instrument's storage, the reports the transport recorded and the lines
 * the window logged. Each test attaches a fresh bench, loads a code pattern, sets the project's
 * mode flags and runs one or more operations. For WR, CheckStoredProject comes before AutoProgram,
 * because the WR programs from the project held in its storage. Read-back checks compare the
 * logged checksums with values taken from the project itself. The second namespace block runs
 * sample chip models through the fast EMUL path, the supply check during verify, ISP mode and WR
 * reads that skip the option save.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "flash/flash_checksums.h"
#include "flash_fixture.h"
#include "formats/crc16.h"

namespace qk {
namespace {

using test::FlashBench;

// Covers only the first romSize() bytes of codeImage, the code area the description declares, so
// in ISP mode (romSize 0x3000) the bytes above 0x3000 play no part.
uint16_t ProjectCodeCrc(const CFlashBurner& b) {
    return Crc16Xmodem(b.codeImage.data(), b.programInfo.romSize());
}

// Program, then read back: the read's checksums equal the project's.
void ExpectReadBackMatches(FlashBench& bench) {
    // Each checksum is compared as the hex value logged after its label. The CODE value must match
    // a CRC computed from the project, so any wrong byte read back changes it.
    ASSERT_TRUE(bench.burner->Read(0, {}, 0)) << bench.burner->errorText;
    EXPECT_EQ(bench.LoggedHex("CODE   CRC: 0x"), ProjectCodeCrc(*bench.burner));
    // The MCU value is not computed here: it must equal the chip CRC already stored in the project
    // description.
    EXPECT_EQ(bench.LoggedHex("MCU    CRC: 0x"), bench.burner->programInfo.U16(pinfo::kChipCrc));
    // Each title on a line of its own: the rows keep the header's columns.
    EXPECT_EQ(bench.window.memoryText.rfind("CODE:\r\n000000:", 0), 0u);
}

// A 0x2C00-byte pattern is loaded, yet the whole 0x4000 code area must match codeImage, so the
// image bytes past the pattern reach the chip too.
TEST(FlashOnline, EmulProgramThenReadBackGivesTheProjectChecksums) {
    FlashBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    bench.LoadPattern(0x2C00);
    // 0x0F sets all four step bits: 0x01 erase, 0x02 blank check, 0x04 program and 0x08 verify, as
    // the sequence test below shows.
    bench.burner->programInfo.SetU8(pinfo::kModeFlags, 0x0F);
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    EXPECT_TRUE(std::equal(bench.burner->codeImage.begin(),
                           bench.burner->codeImage.begin() + 0x4000, bench.Chip().code.begin()));
    // One option byte is checked to show that the option page was programmed along with the code.
    EXPECT_EQ(bench.Chip().option[0x30], 0x5A);
    ExpectReadBackMatches(bench);
}

TEST(FlashOnline, WrDownloadsTheProjectWhenItsChecksumDiffersThenPrograms) {
    FlashBench bench(InstrumentKind::WR);
    ASSERT_TRUE(bench.Attach());
    bench.LoadPattern(0x3000, 5);
    bench.burner->programInfo.SetU8(pinfo::kModeFlags, 0x0F);
    bench.burner->RefreshDisplay();

    // The first check finds the stored project different, downloads it and leaves the parameter
    // block at 0x18000 in storage equal to programInfo.bytes.
    ASSERT_TRUE(bench.burner->CheckStoredProject()) << bench.burner->errorText;
    EXPECT_TRUE(bench.window.LogContains("Download finished"));
    const auto& storage = bench.instrument->Storage();
    EXPECT_TRUE(std::equal(bench.burner->programInfo.bytes.begin(),
                           bench.burner->programInfo.bytes.end(), storage.begin() + 0x18000));
    // The same project again: nothing is downloaded.
    const size_t storageWrites = bench.transport->Of(fcmd::kStorageWrite).size();
    // With nothing changed, the stored checksum matches and the storage-write count stays the
    // same: no second download.
    ASSERT_TRUE(bench.burner->CheckStoredProject());
    EXPECT_EQ(bench.transport->Of(fcmd::kStorageWrite).size(), storageWrites);

    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    EXPECT_TRUE(std::equal(bench.burner->codeImage.begin(),
                           bench.burner->codeImage.begin() + 0x4000, bench.Chip().code.begin()));
    ExpectReadBackMatches(bench);
}

// Each flag bit on its own must run exactly its step and log its Start and Success lines; 0x00
// runs no step but still connects.
TEST(FlashOnline, AutomaticSequenceRunsTheStepsItsFlagsSelect) {
    struct Case {
        uint8_t flags;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {0x00, {}},
        {0x01, {"Start Erase ...", "Erase Success"}},
        {0x02, {"Start Blank ...", "Blank Success"}},
        {0x04, {"Start Program ...", "Program Success"}},
        {0x08, {"Start Verify ...", "Verify Success"}},
        {0x0F,
         {"Start Erase ...", "Erase Success", "Start Blank ...", "Blank Success",
          "Start Program ...", "Program Success", "Start Verify ...", "Verify Success"}},
    };
    for (InstrumentKind kind : {InstrumentKind::EMUL, InstrumentKind::WR}) {
        for (const Case& c : cases) {
            FlashBench bench(kind);
            ASSERT_TRUE(bench.Attach());
            bench.LoadPattern(0x800);
            if (kind == InstrumentKind::WR) {
                // A WR needs the project in its storage before AutoProgram can work.
                ASSERT_TRUE(bench.burner->CheckStoredProject());
            }
            // The chip already holds the project, so a verify on its own passes; a blank check
            // on its own must find an erased chip.
            if (c.flags != 0x02) {
                // For every case but the blank check, the chip is made to hold the project, so a
                // lone verify passes. The blank check alone needs the chip left as the bench made
                // it, all zero as other tests show after an erase.
                std::copy_n(bench.burner->codeImage.begin(), 0x4000, bench.Chip().code.begin());
                bench.Chip().option = bench.burner->optionImage;
            }
            bench.burner->programInfo.SetU8(pinfo::kModeFlags, c.flags);
            // Earlier lines from Attach and CheckStoredProject are dropped, so only this
            // sequence's steps are counted.
            bench.window.logCalls.clear();
            ASSERT_TRUE(bench.burner->AutoProgram())
                << int(kind) << " " << int(c.flags) << bench.window.LogTextNow();
            std::vector<std::string> steps;
            for (const auto& line : bench.window.logCalls) {
                // Keeps lines that start with "Start " or contain "Success", the step markers in
                // the expected lists.
                if (line.find("Start ") == 0 || line.find(" Success") != std::string::npos ||
                    line.find("Success") != std::string::npos) {
                    steps.push_back(line);
                }
            }
            EXPECT_EQ(steps, c.logged) << int(kind) << " " << int(c.flags);
            // Even with flags 0x00 the chip connect report of that instrument kind must have been
            // sent.
            EXPECT_EQ(
                bench.transport
                    ->Of(kind == InstrumentKind::WR ? fcmd::kConnectChipWr : fcmd::kConnectChipEmul)
                    .empty(),
                false);
        }
    }
}

// An absent chip gives the general text that names the password, reset and model; a present chip
// with a password gives the text that names the model.
TEST(FlashOnline, WrConnectFailureTextsFollowTheDetailByte) {
    struct Case {
        bool present;
        bool password;
        std::string text;
    };
    const Case cases[] = {
        {false, false,
         "Failed to connect the chip! Please check the password,external reset and chip model."},
        {true, true, "Failed to connect chip ZF101!"},
    };
    for (const Case& c : cases) {
        FlashBench bench(InstrumentKind::WR);
        ASSERT_TRUE(bench.Attach());
        bench.Chip().present = c.present;
        bench.Chip().passwordSet = c.password;
        bench.Chip().password = {1, 2, 3, 4, 0, 0, 0, 0};
        // Erase is used only to force a connect; it must fail and log the same text it sets as
        // errorText.
        EXPECT_FALSE(bench.burner->Erase());
        EXPECT_EQ(bench.burner->errorText, c.text);
        EXPECT_TRUE(bench.window.LogContains(c.text));
        // The chip's password in the project opens it.
        if (c.password) {
            // Copying the chip's eight password bytes into the project's password field is enough
            // for EnterOnline to connect.
            std::copy_n(bench.Chip().password.begin(), 8,
                        &bench.burner->programInfo.bytes[pinfo::kChipPassword]);
            EXPECT_TRUE(bench.burner->EnterOnline()) << bench.burner->errorText;
        }
    }
}

TEST(FlashOnline, EmulConnectFailureAndTheChineseText) {
    FlashBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    // With langId 2052 the connect failure text is the Chinese one, as the expected string shows.
    bench.burner->langId = 2052;
    bench.Chip().present = false;
    EXPECT_FALSE(bench.burner->AutoProgram());
    EXPECT_EQ(bench.burner->errorText,
              "芯片连接失败！请检查密码是否正确、外部复位是否有效、芯片型号是否匹配。");
}

TEST(FlashOnline, DataAreaChipProgramsAndVerifiesItsEeprom) {
    for (InstrumentKind kind : {InstrumentKind::EMUL, InstrumentKind::WR}) {
        // ZF105 has a DATA area, which the two asserts below confirm before the EEPROM is used.
        FlashBench bench(kind, "ZF105");
        ASSERT_TRUE(bench.Attach());
        ASSERT_TRUE(bench.burner->hasData);
        ASSERT_TRUE(bench.burner->programInfo.HasDataWork());
        for (size_t i = 0; i < 128; ++i) bench.burner->dataImage[i] = static_cast<uint8_t>(i + 3);
        bench.LoadPattern(0x1000);
        // 0xEE differs from every dataImage byte i + 3 in the first 128 bytes, so a skipped EEPROM
        // write would show.
        bench.Chip().data.fill(0xEE);
        if (kind == InstrumentKind::WR) {
            ASSERT_TRUE(bench.burner->CheckStoredProject());
        }
        bench.burner->programInfo.SetU8(pinfo::kModeFlags, 0x0F);
        ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
        EXPECT_EQ(bench.Chip().data, bench.burner->dataImage) << int(kind);
        ExpectReadBackMatches(bench);

        // A DATA byte that changes behind the project's back fails the verify.
        bench.Chip().data[77] ^= 0xFF;
        EXPECT_FALSE(bench.burner->Verify()) << int(kind);
        if (kind == InstrumentKind::EMUL) {
            EXPECT_EQ(bench.burner->errorText,
                      "EEPROM verify failed, address 0x004D, written 0x50, read 0xAF");
        } else {
            EXPECT_EQ(bench.burner->errorText, "EEPROM verify fail!");
        }
    }
}

// Byte 7 of each counter is the most significant. The SN counts up by 1: seven 0xFF bytes roll to
// 0x00 and the carry lifts byte 7 from 0x00 to 0x01. The ID counts down by 2: byte 0 goes 0x01 to
// 0xFF with a borrow, bytes 1 to 6 go 0x00 to 0xFF, and byte 7 goes 0x01 to 0x00.
TEST(FlashOnline, SerialNumberAndIdCountAcrossAllEightBytes) {
    for (InstrumentKind kind : {InstrumentKind::EMUL, InstrumentKind::WR}) {
        FlashBench bench(kind);
        ASSERT_TRUE(bench.Attach());
        CFlashBurner& b = *bench.burner;
        // Serial number counts up from 00 FF FF ... (carry through seven bytes), the ID counts
        // down from 00 00 ... 01 (borrow through seven bytes).
        b.programInfo.SetBits(pinfo::kSerialFlags, pinfo::kSnEnable | pinfo::kSnIncMode, true);
        b.programInfo.SetBits(pinfo::kSerialFlags, pinfo::kIdEnable, true);
        b.programInfo.SetBits(pinfo::kSerialFlags, pinfo::kIdIncMode, false);
        b.programInfo.SetU16(pinfo::kSnStep, 1);
        b.programInfo.SetU16(pinfo::kIdStep, 2);
        b.snCounter = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        b.idCounter = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
        bench.LoadPattern(0x400);
        if (kind == InstrumentKind::WR) {
            ASSERT_TRUE(b.CheckStoredProject());
        }
        b.programInfo.SetU8(pinfo::kModeFlags, 0x0F);
        ASSERT_TRUE(b.AutoProgram()) << bench.window.LogTextNow();
        // The chip holds the values before the step.
        EXPECT_TRUE(std::equal(
            bench.Chip().option.begin(), bench.Chip().option.begin() + 8,
            std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}.begin()));
        // The ID sits after the eight SN bytes: option byte 8 holds its low byte before the step,
        // 0x01.
        EXPECT_EQ(bench.Chip().option[8], 0x01);
        EXPECT_EQ(b.snCounter, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 0x01}));
        EXPECT_EQ(b.idCounter,
                  (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
    }
}

TEST(FlashOnline, UnplugWhileProgrammingFailsWithALoggedReason) {
    for (InstrumentKind kind : {InstrumentKind::EMUL, InstrumentKind::WR}) {
        FlashBench bench(kind);
        ASSERT_TRUE(bench.Attach());
        bench.LoadPattern(0x4000);
        if (kind == InstrumentKind::WR) {
            ASSERT_TRUE(bench.burner->CheckStoredProject());
        }
        // The EMUL probe programs 32 bytes per report, the WR programmer a whole area per
        // report: both leave the bus inside the program step.
        const bool wr = kind == InstrumentKind::WR;
        // The EMUL runs only the program step, so the cut after 100 reports lands among its
        // 32-byte reports. The WR runs the full sequence and is cut after 12 reports, during its
        // program step.
        bench.burner->programInfo.SetU8(pinfo::kModeFlags, wr ? 0x0F : 0x04);
        bench.instrument->Faults().unplugAfterReports =
            static_cast<int>(bench.instrument->ReportCount()) + (wr ? 12 : 100);
        bench.window.logCalls.clear();
        EXPECT_FALSE(bench.burner->AutoProgram());
        EXPECT_FALSE(bench.burner->errorText.empty());
        EXPECT_TRUE(bench.window.LogContains(bench.burner->errorText)) << int(kind);
        // Each kind has its own failure text, and it must also be in the log.
        EXPECT_EQ(bench.burner->errorText, wr ? "CODE program fail!" : "Failed to write CODE!");
    }
}

// Clearing kCodeEraseMode selects sector erase, and DATA and OPTION erase are turned off. Sector
// map byte 0 = 0xFF selects sectors 0 to 7.
TEST(FlashOnline, EmulSectorEraseSendsEightPageErasesPerSector) {
    FlashBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    CProgramInfo& pi = bench.burner->programInfo;
    pi.SetBits(pinfo::kSerialFlags, pinfo::kCodeEraseMode, false);
    pi.SetBits(pinfo::kEraseBlankFlags, pinfo::kDataE | pinfo::kOptionE, false);
    std::fill_n(&pi.bytes[pinfo::kEbSectorMap], 8, 0);
    pi.bytes[pinfo::kEbSectorMap] = 0xFF;
    std::fill(bench.Chip().code.begin(), bench.Chip().code.end(), 0x77);
    ASSERT_TRUE(bench.burner->Erase()) << bench.burner->errorText;
    const auto ops = bench.transport->Of(fcmd::kFlashOpEmul);
    // 8 sectors × 8 pages = 64 page erases; page k starts at k * 0x80, so the last page ends at 64
    // * 0x80 = 0x2000.
    ASSERT_EQ(ops.size(), 64u);
    for (size_t k = 0; k < ops.size(); ++k) {
        EXPECT_EQ(ops[k][2], 0x0D);
        EXPECT_EQ(ops[k][4], 0xD2);
        EXPECT_EQ(ReadLe16(&ops[k][6]), k * 0x80);
    }
    // Byte 0x1FFF is the last one erased; 0x2000, the first byte of sector 8, keeps its 0x77.
    EXPECT_EQ(bench.Chip().code[0x1FFF], 0);
    EXPECT_EQ(bench.Chip().code[0x2000], 0x77);
}

TEST(FlashOnline, WholeAreaEraseSendsTheOneSectorMap) {
    FlashBench bench(InstrumentKind::WR);
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->CheckStoredProject());
    CProgramInfo& pi = bench.burner->programInfo;
    ASSERT_TRUE(pi.Has(pinfo::kSerialFlags, pinfo::kCodeEraseMode));
    // The project's sector map is changed, yet with whole-area erase the report must carry the
    // fixed map 1,0,...,0, so the map is not taken from the project.
    pi.bytes[pinfo::kEbSectorMap + 1] = 0x0F;
    ASSERT_TRUE(bench.burner->Erase()) << bench.burner->errorText;
    const auto erases = bench.transport->Of(fcmd::kEraseArea);
    ASSERT_GE(erases.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(erases[0].begin() + 2, erases[0].begin() + 10),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    // Byte 20 of the erase report names the area, here the code.
    EXPECT_EQ(erases[0][20], fcmd::kEraseCode);
    // The WR step is closed with 0x2F after its success.
    EXPECT_EQ(bench.transport->writes.back()[1], fcmd::kEndOperationWr);
}

TEST(FlashOnline, ExternalSupplyWaitsForPowerAndSendsNoResetTime) {
    FlashBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    // Power select 3 is the external supply; power-down time 9 is set so that its absence from the
    // connect report can be seen.
    bench.burner->programInfo.SetU8(pinfo::kPowerSelect, 3);
    bench.burner->programInfo.SetU8(pinfo::kPowerDownTime, 9);
    // 299 failed power checks followed by the 300th that passes still connects: 300 checks in all.
    bench.Handler().FailPowerChecks(299);
    ASSERT_TRUE(bench.burner->EnterOnline()) << bench.burner->errorText;
    EXPECT_EQ(bench.transport->Of(fcmd::kPowerCheck).size(), 300u);
    const auto connects = bench.transport->Of(fcmd::kConnectChipEmul);
    ASSERT_EQ(connects.size(), 1u);
    // Bytes 14 and 15 of the connect report stay zero with the external supply, whatever the
    // power-down time.
    EXPECT_EQ(connects[0][14], 0x00);
    EXPECT_EQ(connects[0][15], 0x00);

    // 300 failures use up every check, and EnterOnline fails with the logged power message.
    bench.Handler().FailPowerChecks(300);
    EXPECT_FALSE(bench.burner->EnterOnline());
    EXPECT_TRUE(bench.window.LogContains("Power on failed."));
}

TEST(FlashOnline, TargetIsReleasedWithTheResultOfTheOperation) {
    struct Case {
        bool result;
        bool automatic;
        int loadApp;
        uint8_t control;
    };
    // powerSelect 2: switch-on code 8, plus 2 after an automatic program with LoadAppAfterDownload.
    const Case cases[] = {
        {false, true, 1, 4}, {true, false, 1, 8}, {true, true, 0, 8}, {true, true, 1, 10}};
    for (const Case& c : cases) {
        FlashBench bench(InstrumentKind::EMUL);
        ASSERT_TRUE(bench.Attach());
        bench.profile.SetInt("Settings", "LoadAppAfterDownload", c.loadApp);
        // Operation 3 is any operation that is not the automatic program.
        bench.burner->SetOperation(c.automatic ? kOperationAutoProgram : 3);
        bench.burner->EndOperation(c.result, c.automatic);
        EXPECT_EQ(bench.Handler().LastTargetControl(), c.control);
        EXPECT_EQ(bench.transport->Of(fcmd::kRunAfterProgramEmul).size(), c.automatic ? 1u : 0u);
    }
}

TEST(FlashOnline, IapEwpWarningMustBeConfirmed) {
    for (MsgAnswer answer : {MsgAnswer::Cancel, MsgAnswer::Ok}) {
        FlashBench bench(InstrumentKind::EMUL, "ZF102");
        ASSERT_TRUE(bench.Attach());
        // The ZF102 option image has bit 0x10 of byte 0x88 set, which brings up the confirmation.
        // Mode flags 0 keep the sequence itself from doing anything.
        ASSERT_TRUE(bench.burner->optionImage[0x88] & 0x10);
        bench.burner->programInfo.SetU8(pinfo::kModeFlags, 0);
        bench.window.messageAnswers.push_back(answer);
        const size_t before = bench.transport->writes.size();
        EXPECT_EQ(bench.burner->AutoProgram(), answer == MsgAnswer::Ok);
        ASSERT_EQ(bench.window.messages.size(), 1u);
        EXPECT_EQ(bench.window.messages[0].caption, "Tip");
        EXPECT_EQ(bench.window.messages[0].text,
                  "IAP_EWP is checked (it affects IAP erase and write).\r\nPlease confirm whether "
                  "to continue.");
        if (answer == MsgAnswer::Cancel) {
            // Cancel stops the operation before any report is sent.
            EXPECT_EQ(bench.transport->writes.size(), before);
        }
    }
}

TEST(FlashOnline, ReadOfAProtectedChipLeavesTheNotice) {
    FlashBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    ASSERT_TRUE(bench.burner->Read(0, {}, 0));
    EXPECT_FALSE(bench.burner->TakeReadProtectNotice());
    // Once this protection byte is set, the next read leaves a notice. Taking it returns true once
    // and then clears it.
    bench.Chip().option[0xA2] = 0xFF;  // series 0: a protection byte of the second 8 KiB
    ASSERT_TRUE(bench.burner->Read(0, {}, 0));
    EXPECT_TRUE(bench.burner->TakeReadProtectNotice());
    EXPECT_FALSE(bench.burner->TakeReadProtectNotice());
}

TEST(FlashOnline, WrReadSavesClearsAndRestoresTheOptionPage) {
    FlashBench bench(InstrumentKind::WR);
    ASSERT_TRUE(bench.Attach());
    bench.LoadPattern(0x4000, 9);
    std::copy_n(bench.burner->codeImage.begin(), 0x4000, bench.Chip().code.begin());
    // 0xC0 ^ i gives C0 C1 C2 ... for the first bytes, the row the display check looks for.
    for (size_t i = 0; i < 256; ++i) bench.Chip().option[i] = static_cast<uint8_t>(0xC0 ^ i);
    const auto options = bench.Chip().option;
    ASSERT_TRUE(bench.burner->Read(0, {}, 0)) << bench.burner->errorText;
    EXPECT_EQ(bench.Chip().option, options);
    // The saved page goes back to the chip in exactly four 32-byte block writes.
    EXPECT_EQ(bench.transport->Of(fcmd::kWriteBlock32).size(), 4u);
    EXPECT_EQ(bench.LoggedHex("CODE   CRC: 0x"), ProjectCodeCrc(*bench.burner));
    EXPECT_NE(bench.window.memoryText.find("\r\n\r\nOPTION:\r\n000000: C0 C1 C2"),
              std::string::npos);
}

TEST(FlashOnline, ChipInformationShowsSerialIdAndChipId) {
    FlashBench bench(InstrumentKind::EMUL);
    ASSERT_TRUE(bench.Attach());
    // Option bytes 0..7 are logged as the SN and bytes 8..15 as the ID. Bytes 0x10 and 0x11 are
    // overwritten next, and read little-endian they give the code CRC 0x1234.
    for (size_t i = 0; i < 16; ++i) bench.Chip().option[i] = static_cast<uint8_t>(0x10 + i);
    bench.Chip().option[0x10] = 0x34;
    bench.Chip().option[0x11] = 0x12;
    ASSERT_TRUE(bench.burner->OptionBytes(0, {}, 0)) << bench.burner->errorText;
    EXPECT_TRUE(bench.window.LogContains("SN_DATA[HEX]:1011121314151617"));
    EXPECT_TRUE(bench.window.LogContains("ID_DATA[HEX]:18191A1B1C1D1E1F"));
    EXPECT_TRUE(bench.window.LogContains("CHIP_ID[HEX]:5A46100100000001"));
    EXPECT_TRUE(bench.window.LogContains("CODE    CRC: 0x1234"));
}

TEST(FlashOnline, MenuTogglesCycleTheClearStates) {
    FlashBench bench(InstrumentKind::EMUL);
    CFlashBurner& b = *bench.burner;
    // Password clear and ISP clear exclude each other. A toggle sets its own state (1 or 2) or,
    // when that state is already set, returns to 0.
    EXPECT_EQ(b.GetClearState(), 0);
    b.ToggleClearPassword();
    EXPECT_EQ(b.GetClearState(), 1);
    b.ToggleClearIsp();
    EXPECT_EQ(b.GetClearState(), 2);
    b.ToggleClearPassword();
    EXPECT_EQ(b.GetClearState(), 1);
    b.ToggleClearPassword();
    EXPECT_EQ(b.GetClearState(), 0);
    b.ToggleClearIsp();
    b.ToggleClearIsp();
    EXPECT_EQ(b.GetClearState(), 0);
    b.ToggleIspFirmware();
    EXPECT_TRUE(b.programInfo.Has(pinfo::kModeFlags, pinfo::kIspFirmware));
}

TEST(FlashOnline, BurnModeChangesReloadAndKeepTheModeByte) {
    FlashBench bench(InstrumentKind::EMUL);
    CFlashBurner& b = *bench.burner;
    // Modes 4 and -2 are rejected.
    EXPECT_FALSE(b.SetBurnMode(4, 1));
    EXPECT_FALSE(b.SetBurnMode(-2, 1));
    ASSERT_TRUE(b.SetBurnMode(kModeIsp, 1));
    // ISP mode writes mode byte 2 and shrinks the code area to 0x3000, disables Program and Read
    // and saves the mode to the profile.
    EXPECT_EQ(b.programInfo.U8(pinfo::kMode), 2);
    EXPECT_EQ(b.programInfo.romSize(), 0x3000u);
    EXPECT_TRUE(bench.window.disabledControls.count(ctl::kProgram));
    EXPECT_TRUE(bench.window.disabledControls.count(ctl::kRead));
    EXPECT_EQ(bench.profile.GetInt("Settings", "Mode", 99), kModeIsp);
    ASSERT_TRUE(b.SetBurnMode(kModeRnD, 1));
    // Returning to RnD mode restores mode byte 0 and the 16 KiB code area.
    EXPECT_EQ(b.programInfo.U8(pinfo::kMode), 0);
    EXPECT_EQ(b.programInfo.romSize(), 0x4000u);
}

}  // namespace
}  // namespace qk

namespace qk {
namespace {

using test::FlashBench;

// Requests of one command that address a register pair (bytes 2 and 4 of 0x86/0x87).
bool OptionWindow(const HidOutReport& w) { return w[2] == 0x0E && w[4] == 0xA5; }

TEST(FlashSampleChips, EmulFastPathOnASeries3ChipWithItsCpuMode) {
    // ZF104: series 3 (program map from PVFlagValue, option area first), CPU mode 1, fast
    // download over SWD.
    FlashBench bench(InstrumentKind::EMUL, "ZF104");
    ASSERT_TRUE(bench.Attach());
    bench.LoadPattern(0x2000);
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    EXPECT_TRUE(std::equal(bench.burner->codeImage.begin(),
                           bench.burner->codeImage.begin() + 0x2000, bench.Chip().code.begin()));
    // ZF104's program map comes out as 0x00FF.
    EXPECT_EQ(bench.burner->programInfo.U16(pinfo::kPvSectorMap), 0x00FF);

    const auto& writes = bench.transport->writes;
    size_t firstPage = writes.size();
    size_t firstOption = writes.size();
    size_t pages = 0;
    bool cpuSetup = false;
    bool fastSetup = false;
    // One pass over every report counts the 0x8C page writes, finds the first option-window write
    // and looks for the two 0x98 setup instructions.
    for (size_t i = 0; i < writes.size(); ++i) {
        const auto& w = writes[i];
        if (w[1] == 0x8C) {
            ++pages;
            firstPage = std::min(firstPage, i);
        }
        if (w[1] == 0x87 && OptionWindow(w)) firstOption = std::min(firstOption, i);
        // No code piece goes the slow way.
        EXPECT_FALSE(w[1] == 0x87 && w[2] == 0 && w[4] == 0) << i;
        if (w[1] == 0x98 && w[2] == 4) {
            cpuSetup |= w[3] == 0x53 && w[4] == 0x8E && w[5] == 0x75;
            fastSetup |= w[3] == 0x51 && w[4] == 0x8E && w[5] == 0x75;
        }
    }
    // The 0x2000-byte pattern goes out as 8 × 32 page reports.
    EXPECT_EQ(pages, 8u * 32u);
    // Series 3 programs the option area first, so the first option-window write comes before the
    // first code page.
    EXPECT_LT(firstOption, firstPage);
    EXPECT_TRUE(cpuSetup);
    EXPECT_TRUE(fastSetup);
}

TEST(FlashSampleChips, Special602VerifyChecksTheSupplyAgainWithTheEepromClock) {
    FlashBench bench(InstrumentKind::EMUL, "ZF302");
    ASSERT_TRUE(bench.Attach());
    bench.LoadPattern(0x2000);
    ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
    std::vector<uint16_t> clocks;
    for (const auto& w : bench.transport->Of(fcmd::kPowerCheck)) {
        // Only power checks with byte 8 = 0x20 are kept; bytes 2 and 3 hold the clock, low byte
        // first.
        if (w[8] == 0x20) clocks.push_back(static_cast<uint16_t>(w[2] | (w[3] << 8)));
    }
    const CProgramInfo& pi = bench.burner->programInfo;
    // The first check uses clock 0. The verify checks again with Tck plus the SWD EEPROM clock.
    EXPECT_EQ(clocks,
              (std::vector<uint16_t>{
                  0, static_cast<uint16_t>(pi.U8(pinfo::kTck) + pi.U8(pinfo::kSwdEepromTck))}));
}

TEST(FlashSampleChips, IspModeProgramsTheCodeBelowTheIspArea) {
    for (InstrumentKind kind : {InstrumentKind::WR, InstrumentKind::EMUL}) {
        SCOPED_TRACE(int(kind));
        FlashBench bench(kind, "ZF101", kModeIsp);
        ASSERT_TRUE(bench.Attach());
        // ISP mode on ZF101 leaves 0x3000 bytes of code area out of the chip's 0x4000.
        ASSERT_EQ(bench.burner->programInfo.romSize(), 0x3000u);
        bench.LoadPattern(0x3000);
        if (kind == InstrumentKind::WR) {
            ASSERT_TRUE(bench.burner->CheckStoredProject());
        }
        ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
        EXPECT_TRUE(std::equal(bench.burner->codeImage.begin(),
                               bench.burner->codeImage.begin() + 0x3000,
                               bench.Chip().code.begin()));
        // Nothing is written from 0x3000 to 0x4000, the ISP area, which stays zero.
        EXPECT_TRUE(std::all_of(bench.Chip().code.begin() + 0x3000,
                                bench.Chip().code.begin() + 0x4000,
                                [](uint8_t b) { return b == 0; }));
    }
}

TEST(FlashSampleChips, WrReadWithoutTheOptionSave) {
    // A chip with RVCFG and a series-2 chip keep their option page: the read does not clear it.
    struct Case {
        const char* chip;
        bool rvcfg;
    };
    for (const Case& c : {Case{"ZF101", true}, Case{"ZF103", false}}) {
        SCOPED_TRACE(c.chip);
        FlashBench bench(InstrumentKind::WR, c.chip);
        ASSERT_TRUE(bench.Attach());
        // With RVCFG on ZF101, or on the series-2 ZF103 with RVCFG off, the WR read must neither
        // erase the option page nor lose its bytes.
        bench.burner->rvcfg = c.rvcfg;
        bench.LoadPattern(0x1000);
        bench.burner->optionImage[0x3E] = 0x12;
        bench.burner->RefreshDisplay();
        ASSERT_TRUE(bench.burner->CheckStoredProject());
        ASSERT_TRUE(bench.burner->AutoProgram()) << bench.window.LogTextNow();
        // Clearing the writes leaves only the reports of the read-back.
        bench.transport->writes.clear();
        ExpectReadBackMatches(bench);
        // No erase report of the read may name area 0x20.
        for (const auto& w : bench.transport->Of(fcmd::kEraseArea)) EXPECT_NE(w[20], 0x20);
        EXPECT_EQ(bench.Chip().option[0x3E], 0x12);
    }
}

}  // namespace
}  // namespace qk
