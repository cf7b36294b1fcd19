// The OTP/MTP code buffer: code files in and out, the information text and the code views.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "flash/temp_folder.h"
#include "otp/otp_fixture.h"

namespace qk {
namespace {

// Binary mode keeps the CR LF pairs exactly as written, so the texts compare byte for byte.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, before the burner
    // opens the file.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(OtpCodeBuffer, InformationTextOfTheSampleChip) {
    struct Case {
        uint16_t langId;
        const char* irc;
        const char* other;
    };
    const Case cases[] = {{1033, "IRC calibration:   3V\r\n", "1.7M calibration:   5V\r\n"},
                          {2052, "IRC校准:   3V\r\n", "1.7M校准:   5V\r\n"}};
    for (const Case& c : cases) {
        test::OtpBench b(InstrumentKind::EMUL);
        b.burner->langId = c.langId;
        const std::string text = b.burner->BuildInfoText();
        // rfind with position 0 only matches at the start, so this checks that the text opens with
        // the width, capacity and code-size lines.
        EXPECT_EQ(text.rfind("Width: 14 Capacity: 1K\r\nCode size: 0x0000\r\n", 0), 0u) << text;
        EXPECT_NE(text.find(c.irc), std::string::npos) << text;
        EXPECT_NE(text.find(c.other), std::string::npos) << text;
        EXPECT_NE(text.find("OPTION[0x2000]: 0x3FF0\r\n"), std::string::npos);
        EXPECT_NE(text.find("OPTION[0x200D]: 0x3FCF\r\n"), std::string::npos);
    }
    test::OtpBench b(InstrumentKind::EMUL);
    // RefreshDisplay fills the window's four information rows, the memory header and the memory
    // text.
    b.burner->RefreshDisplay();
    ASSERT_EQ(b.window.infoRows.size(), 4u);
    EXPECT_EQ(b.window.infoRows[0].first, "CODE CRC");
    EXPECT_EQ(b.window.infoRows[3], (std::pair<std::string, std::string>{"FLASH SIZE", "0x0400"}));
    EXPECT_EQ(b.window.memoryHeader, "0x0000   00    01    02    03    04    05    06    07");
    // One memory row is 56 characters: the 6-character address, 8 words of 6 characters each (48)
    // and CR LF (2).
    EXPECT_EQ(b.window.memoryText.substr(0, 56),
              "0x0000  3FFF  3FFF  3FFF  3FFF  3FFF  3FFF  3FFF  3FFF\r\n");
}

TEST(OtpCodeBuffer, SavedHexHoldsOnlyRowsThatAreNotBlank) {
    test::TempFolder folder;
    test::OtpBench b(InstrumentKind::EMUL);
    // Copying CODE, in which every word is blank, makes the read-back look like a blank chip.
    b.burner->readBack = b.burner->CODE;  // a blank chip read back
    const std::string blank = folder.File("blank.hex");
    ASSERT_TRUE(b.burner->SaveCode(blank, 0));
    // A blank chip saves only the extended-address record and the end record.
    EXPECT_EQ(ReadText(blank), ":020000040000FA\n:00000001FF\n");

    // Byte 18 is the low byte of word 9, which becomes 0x3F34; words 8 to 15 form row 1, so the
    // file gains a single data record at byte address 0x0010.
    b.burner->readBack[2 * 9] = 0x34;  // word 9 = 0x3F34: row 1 only
    const std::string one = folder.File("one.hex");
    ASSERT_TRUE(b.burner->SaveCode(one, 0));
    EXPECT_EQ(ReadText(one),
              ":020000040000FA\n"
              ":10001000FF3F343FFF3FFF3FFF3FFF3FFF3FFF3FBB\n"
              ":00000001FF\n");
}

TEST(OtpCodeBuffer, FourteenBitChipsRefuseSixteenBitWords) {
    test::TempFolder folder;
    test::OtpBench b(InstrumentKind::EMUL);
    const std::string path = folder.File("wide.hex");
    // Words 0 = 0x1234 and 1 = 0x4000.
    WriteText(path, ":040000003412004076\n:00000001FF\n");
    // 0x4000 does not fit in 14 bits, so the whole load fails and every word keeps its blank
    // value.
    EXPECT_EQ(b.burner->LoadCode(path), LoadResult::Failed);
    EXPECT_TRUE(b.window.LogContains("14-bit chips can't load 16-bit program code!"));
    EXPECT_EQ(b.burner->Word(0), 0x3FFF);
    EXPECT_EQ(b.burner->Word(1), 0x3FFF);

    // 0x2000 fits in 14 bits, so this file loads; word 2, which the file does not cover, stays
    // blank.
    WriteText(path, ":040000003412002096\n:00000001FF\n");
    ASSERT_EQ(b.burner->LoadCode(path), LoadResult::Loaded);
    EXPECT_EQ(b.burner->Word(0), 0x1234);
    EXPECT_EQ(b.burner->Word(1), 0x2000);
    EXPECT_EQ(b.burner->Word(2), 0x3FFF);
}

// A 16-bit chip keeps every word of the file (0x3FFF is a program word there); a 14-bit chip
// takes the 16-bit erased word 0xFFFF as its blank word 0x3FFF.
TEST(OtpCodeBuffer, FileWordsThatLookErasedAreKeptWhereTheyAreData) {
    const struct {
        const char* chip;
        const char* record;
        std::vector<uint16_t> words;
    } cases[] = {
        {"ZO201", ":0A0000003412FF3FCDABFF3FFFFFBE", {0x1234, 0x3FFF, 0xABCD, 0x3FFF, 0xFFFF}},
        {"ZO101", ":080000003412FF3FCD0BFFFF9E", {0x1234, 0x3FFF, 0x0BCD, 0x3FFF}},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const std::string path = folder.File("words.hex");
        WriteText(path, std::string(c.record) + "\n:00000001FF\n");
        test::OtpBench b(InstrumentKind::EMUL, c.chip);
        ASSERT_EQ(b.burner->LoadCode(path), LoadResult::Loaded) << c.chip << b.window.LogTextNow();
        for (size_t n = 0; n < c.words.size(); ++n) {
            EXPECT_EQ(b.burner->Word(n), c.words[n]) << c.chip << " word " << n;
        }
    }
}

TEST(OtpCodeBuffer, BinExportReportsAFileItCannotCreate) {
    test::TempFolder folder;
    test::OtpBench b(InstrumentKind::EMUL);
    ASSERT_TRUE(b.burner->ExportBin(folder.File("code.bin")));
    // A 1K-word chip exports two bytes per word: 0x400 words make 0x800 bytes.
    EXPECT_EQ(std::filesystem::file_size(folder.File("code.bin")), 0x800u);
    // The folder "missing" does not exist, so the file cannot be created and the export returns
    // false.
    EXPECT_FALSE(b.burner->ExportBin(folder.File("missing/code.bin")));
}

TEST(OtpCodeBuffer, MtpFilesGoToCodeOrEepromByTheAnswer) {
    test::TempFolder folder;
    const std::string path = folder.File("data.hex");
    WriteText(path, ":040000001122334452\n:00000001FF\n");
    struct Case {
        std::optional<int> answer;
        bool ok;
        uint8_t eeprom0;
        uint16_t word0;
    };
    // Answer 1 sends the bytes to EEPROM and leaves word 0 cleared; answer 0 loads them as code,
    // low byte first, so word 0 is 0x2211; with no answer the load fails and nothing changes.
    const Case cases[] = {{1, true, 0x11, 0x0000}, {0, true, 0x00, 0x2211}, {std::nullopt, false, 0, 0}};
    for (const Case& c : cases) {
        test::OtpBench b(InstrumentKind::EMUL, "ZA201");
        if (c.answer) b.window.dataTypeAnswers.push_back(*c.answer);
        // Each load also asks a region question, which is answered yes.
        b.window.regionAnswers.push_back([](RegionPrompt&) { return true; });
        EXPECT_EQ(b.burner->LoadCode(path) == LoadResult::Loaded, c.ok);
        EXPECT_EQ(b.burner->eeprom[0], c.eeprom0);
        EXPECT_EQ(b.burner->Word(0), c.word0);
    }
    // A chip without EEPROM is not asked.
    test::OtpBench b(InstrumentKind::EMUL, "ZA102");
    b.window.regionAnswers.push_back([](RegionPrompt&) { return true; });
    ASSERT_EQ(b.burner->LoadCode(path), LoadResult::Loaded);
    EXPECT_EQ(b.window.unansweredPrompts, 0);
    EXPECT_EQ(b.burner->Word(1), 0x4433);
}

}  // namespace
}  // namespace qk
