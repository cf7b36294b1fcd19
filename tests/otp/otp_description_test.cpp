// Loading OTP and MTP chip descriptions and chip-interface files.
#include "otp/otp_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "burner/fake_transport.h"
#include "flash/temp_folder.h"
#include "otp/otp_fixture.h"

namespace qk {
namespace {

// A description folder of its own with one chip written into it.
struct DescriptionBench {
    // DescriptionBench writes the text where OtpDescriptionPath places this chip's description,
    // builds an MTP or OTP burner over a fake transport with language 1033, and runs a full
    // LoadDevice on the folder.
    DescriptionBench(const std::string& chip, const std::string& text, bool mtp = false) {
        const std::filesystem::path file = OtpDescriptionPath(folder.File(""), mtp, chip);
        // The description path lies in subfolders of the temporary folder, so they are created
        // first.
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // LoadDevice reads it.
        std::ofstream(file) << text;
        BurnerContext context;
        context.window = &window;
        context.link = std::make_shared<CDeviceLink>(std::make_shared<test::FakeTransport>());
        context.langId = 1033;
        if (mtp) {
            burner = std::make_unique<CMtpBurner>(context);
        } else {
            burner = std::make_unique<COtpBurner>(context);
        }
        burner->chipName = chip;
        burner->LoadDevice(folder.File(""), true);
    }
    test::TempFolder folder;
    RecordingMainWindow window;
    std::unique_ptr<COtpBurner> burner;
};

TEST(OtpDescription, WordWidthGivesTheBlankWord) {
    struct Case {
        const char* rom;
        uint16_t blank;
    };
    // With no BitWidth key the blank word is 0x3FFF, as for 14 bits; 16 bits give 0xFFFF and 12
    // bits give 0x0FFF.
    const Case cases[] = {{"[ROM]\nSize=0x400\n", 0x3FFF},
                          {"[ROM]\nBitWidth=16\nSize=0x400\n", 0xFFFF},
                          {"[ROM]\nBitWidth=12\n", 0x0FFF}};
    for (const Case& c : cases) {
        DescriptionBench b("ZT1", c.rom);
        EXPECT_EQ(b.burner->Blank(), c.blank) << c.rom;
        // Every option word a description does not set holds the blank word.
        EXPECT_EQ(b.burner->Option(5), c.blank);
    }
}

TEST(OtpDescription, FullLoadFillsHeadFromTheDescription) {
    DescriptionBench b("QKAB12CD34",
                       "[General]\nChipID=0x61\nChipID_Addr=0x200B\n"
                       "[ROM]\nSize=0x400\n"
                       "[OTPOption]\nOptionWords=3\nOptAddr0=0x2000\nOptInitVal0=0x1234\n"
                       "OptAddr1=0x2003\nOptAddr2=0x200D\nOptInitVal2=0x3FCF\n");
    const COtpBurner& o = *b.burner;
    EXPECT_EQ(o.Flags(), 0xC3);
    EXPECT_EQ(o.FileVersion(), 0x10);
    EXPECT_EQ(o.CodeWords(), 0x400);
    // The leading QK is dropped from the chip name in the head field.
    EXPECT_EQ(o.ChipNameField(), "AB12CD34");
    // optionUsed holds exactly the bits of the listed addresses: 0x2000, 0x2003, 0x200D.
    EXPECT_EQ(o.HEAD[48], 0x09);
    EXPECT_EQ(o.HEAD[49], 0x20);
    EXPECT_EQ(o.Option(0), 0x1234);
    // 0x2003 has no OptInitVal, so it holds the blank word.
    EXPECT_EQ(o.Option(3), 0x3FFF);
    EXPECT_EQ(o.Option(13), 0x3FCF);
    // ChipID2 and its address repeat ChipID when the description leaves them out.
    EXPECT_EQ(o.HEAD[61], 0x61);
    EXPECT_EQ(o.HEAD[58], 0x61);
    // The ChipID address 0x200B is stored low byte first in HEAD bytes 59 and 60, and its low byte
    // is repeated in byte 62.
    EXPECT_EQ(o.HEAD[59], 0x0B);
    EXPECT_EQ(o.HEAD[60], 0x20);
    EXPECT_EQ(o.HEAD[62], 0x0B);
    // Rolling-code defaults: one RETLW word at address 0, step 1.
    EXPECT_EQ(o.RolCode[2], 1);
    EXPECT_EQ(o.RolCode[5], 1);
}

TEST(OtpDescription, ChipNamesLoseQkAndZcAndKeepEightBytes) {
    // A leading QK or ZC is removed and the rest is cut to eight bytes; other names are only cut
    // to length.
    EXPECT_EQ(OtpHeadChipName("QKAB12CD34"), "AB12CD34");
    EXPECT_EQ(OtpHeadChipName("ZC103"), "103");
    EXPECT_EQ(OtpHeadChipName("ABCDEFGHIJ"), "ABCDEFGH");
    EXPECT_EQ(OtpHeadChipName("ZO101"), "ZO101");
}

TEST(OtpDescription, CalibrationItemsAndTheFirstIsAlwaysEnabled) {
    DescriptionBench b("ZT2",
                       "[OTPOption]\nOptionWords=1\nOptAddr0=0x2000\nOptItems0=3\n"
                       "[OTPOption0_Item0]\nItemType=3\nName=IRC校准\nCalibreType=1\n"
                       "CalibreVoltage=1\nCalibreEnable=0\nRul=16000000\nMin=0x10\nMax=0xF0\n"
                       "[OTPOption0_Item1]\nItemType=0\nName=Oscillator\n"
                       "[OTPOption0_Item2]\nItemType=3\nCalibreType=2\nCalibreEnable=0\n");
    const COtpBurner& o = *b.burner;
    // Only items of ItemType 3 count as calibration items, so Item1 (type 0) is skipped and two
    // remain.
    ASSERT_EQ(o.CalibCount(), 2u);
    EXPECT_EQ(o.CaliBrate[1], 0x01);  // the first enabled although its key says 0
    EXPECT_EQ(o.CaliBrate[2], 0x01);  // type 1: low bit of item 0
    EXPECT_EQ(o.CaliBrate[3], 0x01);  // item 0 at the second supply voltage
    EXPECT_EQ(o.HEAD[54], 0x02);      // type 2: high bit of item 1
    EXPECT_EQ(o.CalibrateInfo[0].name, "IRC校准");
    // A calibration item without a Name key is shown as "NA".
    EXPECT_EQ(o.CalibrateInfo[1].name, "NA");
    EXPECT_EQ(
        (std::vector<uint8_t>(o.CalibrateInfo[0].bytes.begin(), o.CalibrateInfo[0].bytes.end())),
        (std::vector<uint8_t>{0x00, 0x24, 0xF4, 0x00, 0x10, 0x00, 0xF0, 0x00, 0, 0, 0, 0}));
}

TEST(OtpDescription, OversizedDescriptionsAreClampedAndToldOnce) {
    std::string text =
        "[ROM]\nSize=0x9000\n"
        "[OTPOption]\nOptionWords=20\nOptAddr0=0x2010\nOptInitVal0=0x0001\n";
    std::string items;
    // Items 1 to 19 add 19 option words at 0x2000, each with one calibration item, so the
    // description lists 20 option words and 19 calibration items.
    for (int i = 1; i < 20; ++i) {
        text += "OptAddr" + std::to_string(i) + "=0x2000\nOptItems" + std::to_string(i) + "=1\n";
        items += "[OTPOption" + std::to_string(i) + "_Item0]\nItemType=3\n";
    }
    text += items;
    DescriptionBench b("ZT3", text);
    const COtpBurner& o = *b.burner;
    // The counts are clamped to 16 option words and 8 calibration items, and Size 0x9000 is
    // clamped to 0x8000 words.
    EXPECT_EQ(o.optionCount, 16u);
    EXPECT_EQ(o.CalibCount(), 8u);
    EXPECT_EQ(o.CodeWords(), 0x8000);  // all the 64 KB code image holds
    EXPECT_EQ(o.HEAD[48], 0x01);       // only the in-range address
    EXPECT_EQ(o.HEAD[49], 0x00);
    const std::string log = b.window.LogTextNow();
    for (const char* message : {"more than 16 option words", "outside the option area",
                                "more than 8 calibration items", "more program words"}) {
        // Each warning must appear exactly once: the second search, starting just past the first
        // hit, has to find nothing.
        const size_t first = log.find(message);
        EXPECT_NE(first, std::string::npos) << message;
        EXPECT_EQ(log.find(message, first + 1), std::string::npos) << message;
    }
}

TEST(OtpDescription, ChipInterfaceFileMustHold2048Bytes) {
    struct Case {
        size_t size;
        bool ok;
    };
    // A chip-interface file is accepted when it holds at least 2048 bytes; 2047 bytes are refused
    // and 2049 bytes are taken.
    for (const Case c : {Case{2047, false}, Case{2048, true}, Case{2049, true}}) {
        DescriptionBench b("ZT4", "[ROM]\nSize=0x400\n");
        const std::filesystem::path file = OtpCifPath(b.folder.File(""), false, "ZT4");
        std::filesystem::create_directories(file.parent_path());
        std::vector<uint8_t> bytes(c.size);
        // Bytes are filled with i * 3, so byte 2047 shows that the last byte was read from the
        // file.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3);
        test::WriteBytes(file.string(), bytes);
        EXPECT_EQ(b.burner->LoadCif(), c.ok) << c.size;
        if (c.ok) {
            EXPECT_EQ(b.burner->cifImage[2047], static_cast<uint8_t>(2047 * 3));
        }
    }
    DescriptionBench missing("ZT5", "");
    // With no interface file written, LoadCif returns false.
    EXPECT_FALSE(missing.burner->LoadCif());
}

TEST(OtpDescription, LightReloadOfAMissingFileLeavesTheChipAsItWas) {
    DescriptionBench b("ZT6", "[ROM]\nBitWidth=16\nSize=0x400\n[General]\nChipID=0x42\n");
    // The description file is removed after the full load, so the reload finds nothing to read.
    std::filesystem::remove(b.burner->descriptionPath);
    EXPECT_FALSE(b.burner->ReloadDescription());
    EXPECT_TRUE(b.window.LogContains("The configuration file does not exist"));
    // The failed reload keeps the width and the chip ID from the first load.
    EXPECT_EQ(b.burner->BitWidth, 16);
    EXPECT_EQ(b.burner->HEAD[61], 0x42);
}

TEST(OtpDescription, MtpKeysPasswordWordsAndTheConfigurationTable) {
    DescriptionBench b("ZM1",
                       "[ROM]\nBitWidth=14\nDeviation=2\nSize=0x800\n"
                       "[SC]\narr=0x2005\narr2=0x2006\nlength=8\n"
                       "[EEPROM]\nsize=256\n[General]\nExternFlash=1\n"
                       "[CheckConfiguration]\noptionConfiguration1=0x81\n"
                       "[OTPOption]\nOptionWords=2\nOptAddr0=0x2000\nOptInitVal0=0x0123\n"
                       "OptAddr1=0x2001\n",
                       true);
    const COtpBurner& o = *b.burner;
    // This MTP description gives a program blank word of 0x0FFF while its option blank word stays
    // 0x3FFF.
    EXPECT_EQ(o.ProgramBlank(), 0x0FFF);
    EXPECT_EQ(o.Blank(), 0x3FFF);
    EXPECT_EQ(o.Option(5), 0);  // password words start cleared
    EXPECT_EQ(o.Option(6), 0);
    // 0x63 sets bits 0, 1, 5 and 6: option words 0x2000 and 0x2001 and the password words 0x2005
    // and 0x2006.
    EXPECT_EQ(o.HEAD[48], 0x63);  // 0x2000, 0x2001 and both password words
    // Table word 0 holds option 0 (0x0123) low byte first.
    EXPECT_EQ(o.configTable[0], 0x23);
    EXPECT_EQ(o.configTable[1], 0x01);
    EXPECT_EQ(o.configTable[2], 0xFF);  // the MTP blank program word
    EXPECT_EQ(o.configTable[3], 0x0F);
    // optionConfiguration1 gives the bitmap of table row 1.
    EXPECT_EQ(o.rowBitmaps[1], 0x81);
    EXPECT_TRUE(o.HasConfigTable());
    EXPECT_TRUE(o.HasExternFlash());
    // The EEPROM size is stored high byte first: 0x00, 0x01 is 0x0100, which is 256.
    EXPECT_EQ(o.mtpParam[0], 0x00);
    EXPECT_EQ(o.mtpParam[1], 0x01);  // 256 EEPROM bytes
}

}  // namespace
}  // namespace qk
