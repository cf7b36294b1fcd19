/*
 * Drives CFlashBurner::LoadCode and SaveCode through a FlashBench whose recording window answers
 * the region and data-type prompts from queued lambdas or values. Helpers build Intel HEX records
 * and byte patterns, so each test writes a file into a temporary folder, queues its answers, loads
 * it and then inspects codeImage, dataImage, programInfo, errorText and the log. When a test
 * queues no answer, the prompt is declined. A declined region choice makes LoadCode fail, and a
 * declined data-type choice returns Cancelled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "flash_fixture.h"
#include "temp_folder.h"

namespace qk {
namespace {

using test::FlashBench;
using test::TempFolder;

// One Intel HEX record with its checksum.
std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    // The record is the byte count, the big-endian address, the type, then the data.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                  static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                                  type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    // The checksum is the two's complement of the byte sum, so all record bytes add to zero modulo
    // 256. For example, type 1 with no data gives 00 00 00 01 and checksum 0xFF.
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line + "\n";
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // The | 0x80 keeps every byte non-zero, so loaded bytes can be told apart from the zero-filled
    // buffer.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 13 + seed) | 0x80);
    return bytes;
}

// Accepts the region chooser as offered.
void AcceptRegions(RecordingMainWindow& window) {
    // Queues one answer that returns true, leaving every row as offered.
    window.regionAnswers.push_back([](RegionPrompt&) { return true; });
}

// A FLASH burner whose chip has `rom` bytes of code.
void UseRomSize(CFlashBurner& burner, uint32_t rom) {
    // Sets the program-info ROM size and codeSize together, so both agree.
    burner.programInfo.SetU32(pinfo::kRomSize, rom);
    burner.codeSize = static_cast<int32_t>(rom);
}

TEST(FlashLoadCode, HexAbove64KiBFillsA128KiBChip) {
    TempFolder folder;
    FlashBench bench(InstrumentKind::WR);
    CFlashBurner& b = *bench.burner;
    UseRomSize(b, 0x20000);
    const std::vector<uint8_t> low = Pattern(16, 1);
    const std::vector<uint8_t> high = Pattern(16, 2);
    const std::string path = folder.File("big.hex");
    // The type 4 record sets the upper address to 0x0001, so the second data record lands at
    // 0x1FFF0, the top 16 bytes of a 128 KiB chip.
    test::WriteText(path, HexRecord(0, 0x0100, low) + HexRecord(4, 0, {0x00, 0x01}) +
                              HexRecord(0, 0xFFF0, high) + HexRecord(1, 0, {}));
    AcceptRegions(bench.window);

    ASSERT_EQ(b.LoadCode(path), LoadResult::Loaded) << b.errorText;
    EXPECT_TRUE(std::equal(low.begin(), low.end(), b.codeImage.begin() + 0x100));
    EXPECT_TRUE(std::equal(high.begin(), high.end(), b.codeImage.begin() + 0x1FFF0));
    // Every 1 KiB sector of the chip is offered (row 0 is the whole area).
    ASSERT_EQ(bench.window.regionPrompts.size(), 1u);
    // That makes 0x20000 / 0x400 = 128 sector rows plus the whole-area row.
    EXPECT_EQ(bench.window.regionPrompts[0].rows.size(), 128u + 1);
    EXPECT_EQ(bench.window.regionPrompts[0].caption, "Load CODE");
}

TEST(FlashLoadCode, SectorsLeftOutKeepTheirContentsAndTheProgramMapFollowsTheCode) {
    TempFolder folder;
    FlashBench bench(InstrumentKind::WR);
    CFlashBurner& b = *bench.burner;
    ASSERT_EQ(b.programInfo.romSize(), 0x4000u);
    // 0xEE marks old contents, so a left-out sector can be told apart from loaded zeros.
    std::fill_n(b.codeImage.begin(), 0x4000, 0xEE);
    std::vector<uint8_t> file(0x1000, 0);  // four sectors; sector 1 empty
    std::fill_n(file.begin(), 0x400, 0x11);
    std::fill(file.begin() + 0x800, file.end(), 0x33);
    const std::string path = folder.File("code.bin");
    test::WriteBytes(path, file);
    // Uncheck sector 2 (row 3).
    bench.window.regionAnswers.push_back([](RegionPrompt& prompt) {
        // Row 0 is the whole area, so row 3 is sector 2 (0x800 to 0xBFF).
        prompt.rows[3] = 0;
        return true;
    });

    ASSERT_EQ(b.LoadCode(path), LoadResult::Loaded) << b.errorText;
    EXPECT_EQ(b.codeImage[0x000], 0x11);
    EXPECT_EQ(b.codeImage[0x400], 0x00);  // loaded: the file's empty sector
    EXPECT_EQ(b.codeImage[0x800], 0xEE);  // left out
    EXPECT_EQ(b.codeImage[0xC00], 0x33);
    EXPECT_EQ(b.codeImage[0x1000], 0x00);  // beyond the file: zeros of the buffer
    // Sectors 0, 2 and 3 hold code now.
    EXPECT_EQ(b.programInfo.U8(pinfo::kPvSectorMap), 0x0D);
    EXPECT_EQ(b.programInfo.U8(pinfo::kPvSectorMap + 1), 0x00);
}

TEST(FlashLoadCode, CancelledRegionChoiceChangesNothing) {
    TempFolder folder;
    FlashBench bench(InstrumentKind::WR);
    CFlashBurner& b = *bench.burner;
    const std::string path = folder.File("code.bin");
    test::WriteBytes(path, Pattern(0x400, 3));
    // No answer is queued, so the region prompt is declined and the code image stays untouched.
    EXPECT_EQ(b.LoadCode(path), LoadResult::Failed);
    EXPECT_TRUE(
        std::all_of(b.codeImage.begin(), b.codeImage.end(), [](uint8_t v) { return v == 0; }));
}

TEST(FlashLoadCode, CodeLargerThanTheChipIsRefusedWithItsSize) {
    struct Case {
        const char* name;
        std::string content;  // empty: a BIN of `binSize` bytes
        size_t binSize;
        const char* message;
    };
    // The type 4 value 0x0002 places the 16 bytes at 0x20000, so the code ends at 0x20010.
    const std::string beyondBuffer =
        HexRecord(4, 0, {0x00, 0x02}) + HexRecord(0, 0x0000, Pattern(16, 4)) + HexRecord(1, 0, {});
    const std::vector<Case> cases = {
        {"one.bin", "", 0x4001, "Code size is 0x4001, exceed the rom size!"},
        {"huge.bin", "", 0x30000, "Code size is 0x30000, exceed the rom size!"},
        {"far.hex", beyondBuffer, 0, "Code size is 0x20010, exceed the rom size!"},
    };
    // Each oversized file must fail with its size both in errorText and in the log, leaving the
    // code image at zero. one.bin is a single byte past the 16 KiB ROM.
    for (const Case& c : cases) {
        TempFolder folder;
        FlashBench bench(InstrumentKind::WR);
        CFlashBurner& b = *bench.burner;
        const std::string path = folder.File(c.name);
        if (c.content.empty()) {
            test::WriteBytes(path, Pattern(c.binSize, 5));
        } else {
            test::WriteText(path, c.content);
        }
        AcceptRegions(bench.window);
        EXPECT_EQ(b.LoadCode(path), LoadResult::Failed) << c.name;
        EXPECT_EQ(b.errorText, c.message) << c.name;
        EXPECT_TRUE(bench.window.LogContains(c.message)) << c.name;
        EXPECT_EQ(b.codeImage[0], 0) << c.name;
    }
}

TEST(FlashLoadCode, ABinOfExactlyTheRomSizeLoads) {
    TempFolder folder;
    FlashBench bench(InstrumentKind::WR);
    CFlashBurner& b = *bench.burner;
    const std::vector<uint8_t> code = Pattern(0x4000, 6);
    const std::string path = folder.File("full.bin");
    test::WriteBytes(path, code);
    AcceptRegions(bench.window);
    // 0x4000 bytes fit exactly. The code end is the last index, 0x3FFF, because the pattern's last
    // byte is non-zero.
    ASSERT_EQ(b.LoadCode(path), LoadResult::Loaded) << b.errorText;
    EXPECT_TRUE(std::equal(code.begin(), code.end(), b.codeImage.begin()));
    EXPECT_EQ(b.programInfo.U32(pinfo::kCodeEnd), 0x3FFFu);
}

TEST(FlashLoadCode, BrokenOrUnknownFilesAreRefusedWithAMessage) {
    TempFolder folder;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"broken.hex", ":10000000FFFF\n"},
        {"checksum.hex", ":0100000055AB\n"},
        {"missing.bin", ""},
        {"notes.txt", "hello"},
    };
    // A truncated record, a wrong checksum, an absent file and an unknown extension must each fail
    // with a logged message, before any region prompt.
    for (const auto& [name, content] : cases) {
        FlashBench bench(InstrumentKind::WR);
        CFlashBurner& b = *bench.burner;
        const std::string path = folder.File(name);
        // missing.bin is never written, so the path does not exist.
        if (!content.empty()) test::WriteText(path, content);
        AcceptRegions(bench.window);
        EXPECT_EQ(b.LoadCode(path), LoadResult::Failed) << name;
        EXPECT_FALSE(b.errorText.empty()) << name;
        EXPECT_TRUE(bench.window.LogContains(b.errorText)) << name;
        EXPECT_TRUE(bench.window.regionPrompts.empty()) << name;
    }
}

TEST(FlashLoadCode, EepromChoiceLoadsTheDataImage) {
    TempFolder folder;
    FlashBench bench(InstrumentKind::WR, "ZF105");
    CFlashBurner& b = *bench.burner;
    // ZF105 has a data image, so LoadCode first asks for the data type. Answer 1 picks EEPROM, and
    // no region prompt follows.
    ASSERT_TRUE(b.hasData);
    const std::vector<uint8_t> data = Pattern(128, 7);
    const std::string path = folder.File("eeprom.bin");
    test::WriteBytes(path, data);
    bench.window.dataTypeAnswers.push_back(1);

    ASSERT_EQ(b.LoadCode(path), LoadResult::Loaded) << b.errorText;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), b.dataImage.begin()));
    EXPECT_EQ(b.codeImage[0], 0);
    EXPECT_TRUE(bench.window.regionPrompts.empty());
    // The first two pattern bytes are 7 | 0x80 = 0x87 and 20 | 0x80 = 0x94, which shows the data
    // reached the memory view.
    EXPECT_NE(bench.window.memoryText.find(" 87 94"), std::string::npos);
}

TEST(FlashLoadCode, EepromDataLargerThan128BytesIsRefused) {
    TempFolder folder;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"eeprom.bin", ""},
        {"eeprom.hex", HexRecord(0, 0x0078, Pattern(16, 8)) + HexRecord(1, 0, {})},
    };
    // Both exceed 128 bytes: a 129-byte BIN, and 16 HEX bytes at 0x78 that end at 136. The data
    // image must stay all zero.
    for (const auto& [name, content] : cases) {
        FlashBench bench(InstrumentKind::WR, "ZF105");
        CFlashBurner& b = *bench.burner;
        const std::string path = folder.File(name);
        if (content.empty()) {
            test::WriteBytes(path, Pattern(129, 8));
        } else {
            test::WriteText(path, content);
        }
        bench.window.dataTypeAnswers.push_back(1);
        EXPECT_EQ(b.LoadCode(path), LoadResult::Failed) << name;
        EXPECT_TRUE(bench.window.LogContains("The file is larger than the EEPROM")) << name;
        EXPECT_TRUE(std::all_of(b.dataImage.begin(), b.dataImage.end(), [](uint8_t v) {
            return v == 0;
        })) << name;
    }
}

TEST(FlashLoadCode, CodeChoiceOnADataChipAndACancelledChoice) {
    TempFolder folder;
    const std::string path = folder.File("code.bin");
    test::WriteBytes(path, Pattern(0x400, 9));
    {
        FlashBench bench(InstrumentKind::WR, "ZF105");
        // Answer 0 picks CODE on a data chip, so the file goes through the region prompt into the
        // code image.
        bench.window.dataTypeAnswers.push_back(0);
        AcceptRegions(bench.window);
        ASSERT_EQ(bench.burner->LoadCode(path), LoadResult::Loaded) << bench.burner->errorText;
        EXPECT_EQ(bench.burner->codeImage[0], Pattern(1, 9)[0]);
        EXPECT_EQ(bench.burner->dataImage[0], 0);
    }
    {
        FlashBench bench(InstrumentKind::WR, "ZF105");
        // With no data-type answer, LoadCode returns Cancelled before any region prompt.
        EXPECT_EQ(bench.burner->LoadCode(path), LoadResult::Cancelled);
        EXPECT_EQ(bench.burner->codeImage[0], 0);
        EXPECT_TRUE(bench.window.regionPrompts.empty());
    }
}

TEST(FlashSaveCode, HexAndBinRoundTripTheWholeRom) {
    TempFolder folder;
    // Writes a full 128 KiB image in each format and loads it back into a fresh bench. The bytes
    // must match from end to end.
    for (const char* name : {"saved.hex", "saved.bin"}) {
        FlashBench source(InstrumentKind::WR);
        UseRomSize(*source.burner, 0x20000);
        const std::vector<uint8_t> code = Pattern(0x20000, 10);
        std::copy(code.begin(), code.end(), source.burner->codeImage.begin());
        const std::string path = folder.File(name);
        ASSERT_TRUE(source.burner->SaveCode(path, 0)) << name;

        FlashBench target(InstrumentKind::WR);
        UseRomSize(*target.burner, 0x20000);
        AcceptRegions(target.window);
        ASSERT_EQ(target.burner->LoadCode(path), LoadResult::Loaded) << name << target.burner->errorText;
        EXPECT_TRUE(std::equal(code.begin(), code.end(), target.burner->codeImage.begin())) << name;
    }
}

TEST(FlashSaveCode, AFailedSaveReportsWhy) {
    TempFolder folder;
    FlashBench bench(InstrumentKind::WR);
    CFlashBurner& b = *bench.burner;
    // A path through missing folders must fail with its reason logged. A .txt name is refused as
    // well.
    EXPECT_FALSE(b.SaveCode(folder.File("no/such/folder/code.bin"), 0));
    EXPECT_TRUE(bench.window.LogContains(b.errorText));
    EXPECT_FALSE(b.SaveCode(folder.File("code.txt"), 0));
}

}  // namespace
}  // namespace qk
