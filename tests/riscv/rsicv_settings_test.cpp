// The RISC-V settings sheet without its window: what each page shows of the chip record, which
// record bytes an edit changes (and no others), the refusals that leave the record and the
// burn-file list as they were, the start address a new burn file gets, and the burner's Settings
// button rebuilding the code image from the list.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "flash/temp_folder.h"
#include "riscv/rsicv_settings.h"
#include "rsicv_fixture.h"

namespace qk::test {
namespace {

// Language ids that Facts puts in facts.arm.langId; the tests below show 1033 giving English
// captions and messages and 2052 Chinese ones.
constexpr uint16_t kEnglish = 1033;
constexpr uint16_t kChinese = 2052;

// A record with every field of the pages set to a value that shows its byte order.
ArmRecord SampleRecord() {
    // Multi-byte fields are little-endian, so the pages show them reversed. Byte 71 is a bit set:
    // the single edits below show erase is 0x01, program 0x04, verify 0x08, option 0x20, write
    // TEMP 0x40 and the 2.4 GHz test 0x80, so 0x4D is 0x40|0x08|0x04|0x01.
    ArmRecord r{};
    r[71] = 0x4D;  // erase, program, verify, write TEMP
    r[23] = 2;     // OTP
    r[31] = 1;     // encryption on
    // Bytes 78 56 34 12 read back as the word 0x12345678, shown as "12345678".
    r[91] = 0x78, r[92] = 0x56, r[93] = 0x34, r[94] = 0x12;
    // 0x1F800000 is shown in lower case as "1f800000"; bytes 77 to 80 below likewise give
    // "10001000".
    r[83] = 0x00, r[84] = 0x00, r[85] = 0x80, r[86] = 0x1F;
    r[77] = 0x00, r[78] = 0x10, r[79] = 0x00, r[80] = 0x10;
    r[81] = 0x34, r[82] = 0x12;  // 4660 blocks
    r[120] = 2;                  // OTP boot loader
    // Start-up address 0x20000100, which the basic page shows as "20000100".
    r[95] = 0x00, r[96] = 0x01, r[97] = 0x00, r[98] = 0x20;
    r[30] = 1;  // 5.0 V
    return r;
}

RsicvSheetFacts Facts(uint16_t langId = kEnglish) {
    RsicvSheetFacts facts;
    facts.arm.langId = langId;
    return facts;
}

TEST(RsicvSettingsSheet, PagesShowTheRecord) {
    ArmRecord record = SampleRecord();
    std::vector<RsicvBurnFile> files = {{"/x/a.bin", "1f800100"}};
    CRsicvSettingsSheet sheet(record, files, Facts());
    EXPECT_EQ(sheet.Caption(), "RISC-V chip burn settings");
    EXPECT_EQ(sheet.TabCaptions(),
              (std::vector<std::string>{"Basic Setting", "Advanced Setting", "Burn Setting",
                                        "Chip Setting", "Burn Restriction"}));
    // The communication list holds UART alone.
    EXPECT_EQ(sheet.basic.commItems, std::vector<std::string>{"UART"});
    EXPECT_EQ(sheet.basic.supplyIndex, 1);
    EXPECT_EQ(sheet.basic.startAddress, "20000100");
    const CRsicvProgramPage& p = sheet.program;
    EXPECT_TRUE(p.erase && p.program && p.verify && p.writeTemp);
    // Bits 0x20 and 0x80 are clear in 0x4D, so option and the 2.4 GHz test are off.
    EXPECT_FALSE(p.option || p.test24g);
    EXPECT_EQ(p.region, 2);
    EXPECT_TRUE(p.encrypt);
    EXPECT_EQ(p.encryptWord, "12345678");
    EXPECT_EQ(p.programAddress, "1f800000");
    EXPECT_EQ(p.eraseAddress, "10001000");
    // The erase count is shown in decimal: 0x1234 is 4660.
    EXPECT_EQ(p.eraseCount, "4660");
    EXPECT_EQ(p.bootItems, (std::vector<std::string>{"None", "FLASH", "OTP"}));
    EXPECT_EQ(p.bootLoader, 2);
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].start, "1f800100");

    // An all-zero record is enough here, since only the captions are checked.
    ArmRecord other{};
    CRsicvSettingsSheet chinese(other, files, Facts(kChinese));
    EXPECT_EQ(chinese.Caption(), "RISC-V 芯片烧录设置");
    EXPECT_EQ(chinese.TabCaptions()[2], "烧录设置");
}

// Each case starts from a fresh copy of SampleRecord, makes one edit and must be accepted. Then
// all 128 bytes are checked: those in the case's map must hold the new value and every other byte
// must equal the sample. For example "A5c3" is taken in mixed case as 0x0000A5C3 and stored as C3
// A5 00 00. The blanks around " 1fffffff " are dropped. "65535" fills bytes 81 and 82 with FF.
TEST(RsicvSettingsSheet, EachEditChangesItsOwnBytesOnly) {
    struct Case {
        const char* name;
        std::function<void(CRsicvSettingsSheet&)> edit;
        std::map<size_t, uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"erase off", [](auto& s) { s.program.erase = false; }, {{71, 0x4C}}},
        {"program off", [](auto& s) { s.program.program = false; }, {{71, 0x49}}},
        {"verify off", [](auto& s) { s.program.verify = false; }, {{71, 0x45}}},
        {"option on", [](auto& s) { s.program.option = true; }, {{71, 0x6D}}},
        {"write TEMP off", [](auto& s) { s.program.writeTemp = false; }, {{71, 0x0D}}},
        {"2.4 GHz test on", [](auto& s) { s.program.test24g = true; }, {{71, 0xCD}}},
        {"region RAM", [](auto& s) { s.program.region = 0; }, {{23, 0}}},
        {"region FLASH", [](auto& s) { s.program.region = 1; }, {{23, 1}}},
        {"encryption off", [](auto& s) { s.program.encrypt = false; }, {{31, 0}}},
        {"encryption word",
         [](auto& s) { s.program.encryptWord = "A5c3"; },
         {{91, 0xC3}, {92, 0xA5}, {93, 0}, {94, 0}}},
        {"program address",
         [](auto& s) { s.program.programAddress = "10000400"; },
         {{83, 0x00}, {84, 0x04}, {85, 0x00}, {86, 0x10}}},
        {"erase address with blanks",
         [](auto& s) { s.program.eraseAddress = " 1fffffff "; },
         {{77, 0xFF}, {78, 0xFF}, {79, 0xFF}, {80, 0x1F}}},
        {"most erase blocks",
         [](auto& s) { s.program.eraseCount = "65535"; },
         {{81, 0xFF}, {82, 0xFF}}},
        {"no erase blocks", [](auto& s) { s.program.eraseCount = "0"; }, {{81, 0}, {82, 0}}},
        {"no boot loader", [](auto& s) { s.program.bootLoader = 0; }, {{120, 0}}},
        {"FLASH boot loader", [](auto& s) { s.program.bootLoader = 1; }, {{120, 1}}},
        {"start-up address",
         [](auto& s) { s.basic.startAddress = "1f803f80"; },
         {{95, 0x80}, {96, 0x3F}, {97, 0x80}, {98, 0x1F}}},
        {"supply 3.3 V", [](auto& s) { s.basic.supplyIndex = 0; }, {{30, 0}}},
        {"burn files take no record byte",
         [](auto& s) { s.program.AddFile("/x/b.bin", s.facts); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArmRecord before = SampleRecord();
        ArmRecord record = before;
        std::vector<RsicvBurnFile> files;
        CRsicvSettingsSheet sheet(record, files, Facts());
        c.edit(sheet);
        std::string message;
        ASSERT_TRUE(sheet.Accept(message)) << message;
        // A byte missing from the map must keep its sample value, so an edit that changed a
        // neighbouring field would fail here.
        for (size_t i = 0; i < record.size(); ++i) {
            const auto it = c.bytes.find(i);
            EXPECT_EQ(int(record[i]), int(it != c.bytes.end() ? it->second : before[i]))
                << "byte " << i;
        }
    }
}

// Codes outside the offered lists show as index -1, and accepting writes them back unchanged: byte
// 23 keeps 99 and byte 120 keeps 7.
TEST(RsicvSettingsSheet, CodesTheSheetDoesNotOfferAreKept) {
    ArmRecord record = SampleRecord();
    record[23] = 99;
    record[120] = 7;
    std::vector<RsicvBurnFile> files;
    CRsicvSettingsSheet sheet(record, files, Facts());
    EXPECT_EQ(sheet.program.region, -1);
    EXPECT_EQ(sheet.program.bootLoader, -1);
    // A new burn file has no region base to start from.
    sheet.program.AddFile("/x/a.bin", sheet.facts);
    EXPECT_EQ(sheet.program.files[0].start, "");
    // With a start given, Accept succeeds while region and boot loader are still -1.
    sheet.program.files[0].start = "20000000";
    std::string message;
    ASSERT_TRUE(sheet.Accept(message)) << message;
    EXPECT_EQ(record[23], 99);
    EXPECT_EQ(record[120], 7);
}

// Each case breaks one field. Accept must then fail with that field's exact message and leave both
// the record and the caller's file list as they were.
TEST(RsicvSettingsSheet, RefusalsNameTheFieldAndStoreNothing) {
    struct Case {
        std::function<void(CRsicvSettingsSheet&)> edit;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[](auto& s) { s.basic.startAddress = ""; },
         "Startup address: enter 1 to 8 hexadecimal digits."},
        {[](auto& s) { s.basic.startAddress = "100000000"; },
         "Startup address: enter 1 to 8 hexadecimal digits."},
        {[](auto& s) { s.basic.startAddress = "0x1000"; },
         "Startup address: enter 1 to 8 hexadecimal digits."},
        {[](auto& s) { s.program.encryptWord = "12G4"; },
         "Encrypted BIN: enter 1 to 8 hexadecimal digits."},
        {[](auto& s) { s.program.programAddress = ""; },
         "Program address: enter 1 to 8 hexadecimal digits."},
        {[](auto& s) { s.program.eraseAddress = "-1"; },
         "Erase address: enter 1 to 8 hexadecimal digits."},
        {[](auto& s) { s.program.eraseCount = "65536"; },
         "Erase blocks: enter an integer between 0 and 65535."},
        {[](auto& s) { s.program.eraseCount = "1.5"; },
         "Erase blocks: enter an integer between 0 and 65535."},
        {[](auto& s) { s.program.eraseCount = ""; },
         "Erase blocks: enter an integer between 0 and 65535."},
        {[](auto& s) { s.program.files[0].start = "2000000g"; },
         "Start address /x/a.bin: enter 1 to 8 hexadecimal digits."},
        {[](auto& s) { s.advanced.rollText = "000000000000001"; }, "roll code is not equal 16!"},
        {[](auto& s) { s.limit.uidRows[0] = "0102030405060708090A0B0"; },
         "The format of U_ID is not correct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ArmRecord record = SampleRecord();
        // The listed file gives files[0] for the case that breaks a file's start address.
        const std::vector<RsicvBurnFile> listed = {{"/x/a.bin", "1f800000"}};
        std::vector<RsicvBurnFile> files = listed;
        CRsicvSettingsSheet sheet(record, files, Facts());
        // Edits on other pages that would be stored if the sheet accepted.
        sheet.program.region = 0;
        sheet.program.AddFile("/x/b.bin", sheet.facts);
        sheet.basic.supplyIndex = 0;
        c.edit(sheet);
        std::string message;
        EXPECT_FALSE(sheet.Accept(message));
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(record == SampleRecord());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].path, "/x/a.bin");
    }

    // The refusal names whichever field is wrong now. 70000 is above 65535. Once the count is
    // fixed, "z" fails as a start-up address, and both messages are in Chinese.
    ArmRecord record = SampleRecord();
    std::vector<RsicvBurnFile> files;
    CRsicvSettingsSheet chinese(record, files, Facts(kChinese));
    chinese.program.eraseCount = "70000";
    std::string message;
    EXPECT_FALSE(chinese.Accept(message));
    EXPECT_EQ(message, "擦除块数:请输入一个介于 0 和 65535 之间的整数。");
    chinese.program.eraseCount = "1";
    chinese.basic.startAddress = "z";
    EXPECT_FALSE(chinese.Accept(message));
    EXPECT_EQ(message, "启动地址：请输入 1 到 8 位十六进制数。");
}

// AddFile starts the new file at facts.regionBases[region], written as eight lower-case hex
// digits. Indexes 0, 1 and 2 are RAM, FLASH and OTP, as in the edit cases above. The last case has
// a moved FLASH base, 0x10010000, and shows the base comes from facts and is not fixed.
TEST(RsicvSettingsSheet, ANewBurnFileStartsAtTheCheckedRegionsBase) {
    struct Case {
        int region;
        std::array<uint32_t, 3> bases;
        const char* start;
    };
    const std::array<uint32_t, 3> standard{0x20000000, 0x10000000, 0x1F800000};
    const std::vector<Case> cases = {
        {0, standard, "20000000"},
        {1, standard, "10000000"},
        {2, standard, "1f800000"},
        // The base the chip's description gives, which the rebuild places files against.
        {1, {0x20000000, 0x10010000, 0x1F800000}, "10010000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        ArmRecord record{};
        std::vector<RsicvBurnFile> files = {{"/x/first.bin", "10000000"}};
        RsicvSheetFacts facts = Facts();
        facts.regionBases = c.bases;
        CRsicvSettingsSheet sheet(record, files, facts);
        sheet.program.region = c.region;
        sheet.program.AddFile("/x/new.bin", sheet.facts);
        ASSERT_EQ(sheet.program.files.size(), 2u);
        EXPECT_EQ(sheet.program.files[1].path, "/x/new.bin");
        EXPECT_EQ(sheet.program.files[1].start, c.start);
        // Accept copies the sheet's list back to the caller, so files grows from one entry to two
        // and FilesChanged reports it.
        std::string message;
        ASSERT_TRUE(sheet.Accept(message)) << message;
        EXPECT_TRUE(sheet.FilesChanged());
        EXPECT_EQ(files.size(), 2u);
    }
    // Clearing a list that held a file is also a change: after Accept, the caller's list is empty.
    ArmRecord record{};
    std::vector<RsicvBurnFile> files = {{"/x/first.bin", "10000000"}};
    CRsicvSettingsSheet sheet(record, files, Facts());
    sheet.program.ClearFiles();
    std::string message;
    ASSERT_TRUE(sheet.Accept(message));
    EXPECT_TRUE(sheet.FilesChanged());
    EXPECT_TRUE(files.empty());
}

// ---------------------------------------------------------------------------------------------
// The burner's Settings button.

// Scripts the next Settings answer: `edit` works the sheet, which is then accepted.
void AnswerSettings(RsicvBench& bench, std::function<void(CRsicvSettingsSheet&)> edit) {
    // The edit is copied into the answer, so it outlives this call. A sheet of another kind
    // answers false. Otherwise the answer is Accept's result, so a refused sheet answers false
    // too.
    bench.window.settingsAnswers.push_back([edit](ISettingsSheet& s) {
        auto* sheet = dynamic_cast<CRsicvSettingsSheet*>(&s);
        if (sheet == nullptr) return false;
        edit(*sheet);
        std::string message;
        return sheet->Accept(message);
    });
}

// Bytes i*5+seed, wrapping at 256; seed 3 gives 3, 8, 13, ...
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 5 + seed);
    return bytes;
}

// The file asks to start at 0x10000200. Since the new file's start defaults to "10000000", it
// lands at offset 0x200 in the code image. The byte just before, 0x1FF, stays 0xFF. The word at
// 131 becomes 0x2A0, which is 0x200 + 0x90, the end of the placed bytes.
TEST(RsicvShowSettings, AnAddedBurnFileIsPlacedInTheCodeImage) {
    TempFolder folder;
    WriteBytes(folder.File("fw.bin"), Pattern(0x90, 3));
    RsicvBench bench("QKV105");
    CRsicvBurner& b = *bench.burner;
    AnswerSettings(bench, [&folder](CRsicvSettingsSheet& s) {
        s.program.AddFile(folder.File("fw.bin"), s.facts);
        EXPECT_EQ(s.program.files[0].start, "10000000");
        s.program.files[0].start = "10000200";
    });
    ASSERT_TRUE(b.ShowSettings());
    ASSERT_EQ(b.burnFiles.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(b.codeImage.begin() + 0x200, b.codeImage.begin() + 0x290),
              Pattern(0x90, 3));
    EXPECT_EQ(b.codeImage[0x1FF], 0xFF);
    EXPECT_EQ(Le32(b.chipRecord, 131), 0x2A0u);
    EXPECT_EQ(Le32(b.chipRecord, 87), 0x400u);
}

TEST(RsicvShowSettings, AnUntouchedEmptyListKeepsTheLoadedCode) {
    RsicvBench bench("QKV105");
    CRsicvBurner& b = *bench.burner;
    // 0x300 bytes loaded directly, with no burn file listed, so the list stays empty through the
    // edit.
    bench.LoadPattern(0x300);
    const std::vector<uint8_t> code = bench.Code(0x300);
    // Record bytes 39 and 40 are read before the edit to compare against afterwards.
    const uint16_t crcBefore = Le16(b.chipRecord, 39);
    AnswerSettings(bench, [](CRsicvSettingsSheet& s) {
        s.program.eraseCount = "4";
        s.program.bootLoader = 1;
    });
    ASSERT_TRUE(b.ShowSettings());
    EXPECT_EQ(bench.Code(0x300), code);
    // The boot loader of the new choice was loaded: bootloader_0x1F803F80.bin, 128 bytes.
    EXPECT_EQ(Le32(b.chipRecord, 121), 128u);
    // The code length at 131 stays 0x300, and eraseCount "4" lands in bytes 81 and 82.
    EXPECT_EQ(Le32(b.chipRecord, 131), 0x300u);
    EXPECT_EQ(Le16(b.chipRecord, 81), 4);
    // The changed record got its checksum again.
    EXPECT_NE(Le16(b.chipRecord, 39), crcBefore);

    // Emptying a list that held a file empties the code image.
    b.burnFiles = {{"/none/a.bin", "10000000"}};
    AnswerSettings(bench, [](CRsicvSettingsSheet& s) { s.program.ClearFiles(); });
    ASSERT_TRUE(b.ShowSettings());
    // With no file listed, the image reads 0xFF from its start and the length at 131 drops to 0.
    EXPECT_EQ(b.codeImage[0], 0xFF);
    EXPECT_EQ(Le32(b.chipRecord, 131), 0u);
}

// The answer edits the sheet and returns false without calling Accept. Those edits must reach
// neither the record, the burn list nor the code image.
TEST(RsicvShowSettings, CancelChangesNothing) {
    RsicvBench bench("QKV105");
    CRsicvBurner& b = *bench.burner;
    bench.LoadPattern(0x100);
    b.burnFiles = {{"/none/a.bin", "10000000"}};
    const ArmRecord record = b.chipRecord;
    bench.window.settingsAnswers.push_back([](ISettingsSheet& s) {
        auto& sheet = dynamic_cast<CRsicvSettingsSheet&>(s);
        sheet.program.region = 0;
        sheet.program.ClearFiles();
        return false;
    });
    EXPECT_FALSE(b.ShowSettings());
    EXPECT_TRUE(b.chipRecord == record);
    EXPECT_EQ(b.burnFiles.size(), 1u);
    // The first byte of the loaded pattern is still in the image.
    EXPECT_EQ(b.codeImage[0], 1);
}

}  // namespace
}  // namespace qk::test
