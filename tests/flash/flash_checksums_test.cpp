/*
 * Checks the FLASH checksum and display helpers on a small project held in memory. UpdateChecksums
 * recomputes the code, sector, option-sector, data, chip and program-info CRCs and the project
 * identity from the images. Each checksum test builds a Project, edits bytes of one image, calls
 * Update and compares the stored values with Crc16Xmodem over the expected ranges. The display
 * tests check hex dumps, information rows, the communication and supply texts, the CRC info lines
 * and ShowCode on a FlashBench. The last test runs IcpReadProtected over a table of option bytes
 * for several series.
 */
#include "flash/flash_checksums.h"

#include <gtest/gtest.h>

#include "flash_fixture.h"
#include "formats/crc16.h"

namespace qk {
namespace {

// Bundles the chip parameters, images and chip name that UpdateChecksums takes. The ROM size is
// fixed at 0x4000, so every test works on a 16 KiB code area of sixteen 1 KiB sectors.
struct Project {
    Project() { images.programInfo.SetU32(pinfo::kRomSize, 0x4000); }
    // now is the time value written as the project identity when it renews, as the identity test
    // shows. Tests that ignore it get 1000.
    void Update(uint32_t now = 1000) { UpdateChecksums(chip, name, images, now); }
    FlashChipParams chip;
    FlashImages images;
    std::string name = "ZF101";
};

// With every code byte zero, the XMODEM CRC is 0x0000, both in the option image and from CodeCrc.
// A code end set beforehand is not overwritten.
TEST(FlashChecksums, AllZeroCodeHasCrcZeroAndKeepsCodeEnd) {
    Project p;
    p.images.programInfo.SetU32(pinfo::kCodeEnd, 0x1234);
    p.Update();
    // The option image keeps the code CRC little-endian at offset 0x10.
    EXPECT_EQ(ReadLe16(&p.images.optionImage[0x10]), 0x0000);
    EXPECT_EQ(CodeCrc(p.chip, p.images), 0x0000);
    EXPECT_EQ(p.images.programInfo.U32(pinfo::kCodeEnd), 0x1234u);
}

TEST(FlashChecksums, LastByteGivesCodeEndAndTheLastSectorCrc) {
    Project p;
    // Only the very last ROM byte is non-zero, so the code end becomes 0x3FFF. Only sector 15
    // (bytes 0x3C00 to 0x3FFF, CRC slot at offset 30) gets a non-zero CRC.
    p.images.codeImage[0x3FFF] = 0x5A;
    p.Update();
    const CProgramInfo& pi = p.images.programInfo;
    EXPECT_EQ(pi.U32(pinfo::kCodeEnd), 0x3FFFu);
    // Sectors 0 to 14 hold only zeros, and their CRC is 0.
    for (size_t n = 0; n < 15; ++n) EXPECT_EQ(pi.U16(pinfo::kSectorCrc + 2 * n), 0) << n;
    EXPECT_EQ(pi.U16(pinfo::kSectorCrc + 30), Crc16Xmodem(&p.images.codeImage[0x3C00], 1024));
    // Guards against the last sector CRC matching only because it is zero.
    EXPECT_NE(pi.U16(pinfo::kSectorCrc + 30), 0);
    // The code CRC spans the whole ROM size of 0x4000 bytes, not just up to the code end.
    EXPECT_EQ(CodeCrc(p.chip, p.images), Crc16Xmodem(p.images.codeImage.data(), 0x4000));
}

TEST(FlashChecksums, ChipCrcCoversCodeOptionsFrom18AndData) {
    Project p;
    p.images.codeImage[5] = 1;
    p.images.optionImage[17] = 0x99;  // below 18: not part of the chip CRC
    p.images.optionImage[200] = 0x42;
    p.images.dataImage[3] = 7;
    p.Update();
    // This first value is taken without the DATA program flag, so the data byte set above does not
    // enter it yet.
    const uint16_t withoutData = p.images.programInfo.U16(pinfo::kChipCrc);
    p.images.optionImage[17] = 0x00;
    p.Update();
    // Clearing option byte 17 leaves the chip CRC unchanged, which shows that bytes below 18 are
    // outside it.
    EXPECT_EQ(p.images.programInfo.U16(pinfo::kChipCrc), withoutData);
    // DATA work brings the data CRC and the data into the chip CRC.
    p.images.programInfo.SetBits(pinfo::kProgramVerifyFlags, pinfo::kDataP, true);
    p.Update();
    EXPECT_EQ(p.images.programInfo.U16(pinfo::kDataCrc), Crc16Xmodem(p.images.dataImage));
    // The chip CRC chains three calls, each seeded with the previous result: the code (0x4000
    // bytes), option bytes 18 to 255 (238 bytes, 18 + 238 = 256), then the data image.
    uint16_t crc = Crc16Xmodem(p.images.codeImage.data(), 0x4000);
    crc = Crc16Xmodem(&p.images.optionImage[18], 238, crc);
    crc = Crc16Xmodem(p.images.dataImage, crc);
    EXPECT_EQ(p.images.programInfo.U16(pinfo::kChipCrc), crc);
}

TEST(FlashChecksums, ProjectIdentityRenewsOnlyWithALimitAndAChange) {
    Project p;
    p.Update(1000);
    // Without a download limit, the identity stays 0.
    EXPECT_EQ(ReadLe32(&p.images.limitBlock[limit::kProjectIdentity]), 0u);
    p.images.limitBlock[limit::kDownloadLimit] = 3;
    p.Update(2000);  // nothing changed since the last checksum
    EXPECT_EQ(ReadLe32(&p.images.limitBlock[limit::kProjectIdentity]), 0u);
    // With a limit set, changing a mode byte renews the identity to the current time, 3000.
    p.images.programInfo.SetU8(pinfo::kModeFlags, 0x05);
    p.Update(3000);
    EXPECT_EQ(ReadLe32(&p.images.limitBlock[limit::kProjectIdentity]), 3000u);
    // A later update with nothing changed keeps 3000.
    p.Update(4000);
    EXPECT_EQ(ReadLe32(&p.images.limitBlock[limit::kProjectIdentity]), 3000u);
    // The program-info CRC covers its first 0x1B2 bytes.
    EXPECT_EQ(p.images.programInfo.U16(pinfo::kProgramInfoCrc),
              Crc16Xmodem(p.images.programInfo.bytes.data(), 0x1B2));
}

TEST(FlashChecksums, OptionSectorCrcsStayInsideTheOptionImage) {
    Project p;
    CProgramInfo& pi = p.images.programInfo;
    pi.bytes[pinfo::kPvDboFlag + 2] = 0x83;  // bit 7 would start at 7 x 128: out of the image
    // Table entry 3 is given 128-byte sectors and a count of 1. Bits 0 and 1 of the flag byte then
    // give option sectors at 0 and 128. Bit 7 would begin at 896, past the 256-byte image, so its
    // slot at offset 14 keeps the 0xBEEF written below.
    pi.SetU16(pinfo::kPvSectorSize + 6, 128);
    pi.SetU8(pinfo::kPvSectorNum + 3, 1);
    // Byte 0x90 (144) lies in the second 128-byte sector, so that CRC is not trivially zero.
    p.images.optionImage[0x90] = 1;
    pi.SetU16(pinfo::kOptionSectorCrc + 14, 0xBEEF);
    p.Update();
    EXPECT_EQ(pi.U16(pinfo::kOptionSectorCrc), Crc16Xmodem(&p.images.optionImage[0], 128));
    EXPECT_EQ(pi.U16(pinfo::kOptionSectorCrc + 2), Crc16Xmodem(&p.images.optionImage[128], 128));
    EXPECT_EQ(pi.U16(pinfo::kOptionSectorCrc + 14), 0xBEEF);
}

TEST(FlashDisplay, HexViewLinesAndHeader) {
    std::vector<uint8_t> bytes(18);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
    // Lines hold 16 bytes each, with a six-digit hex offset, upper-case bytes and CRLF ends. The
    // 18 bytes give one full line and one two-byte line.
    EXPECT_EQ(HexView(bytes),
              "000000: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF\r\n000010: B0 B1\r\n");
    // HexSection puts the name and a colon on a line of its own before the dump.
    EXPECT_EQ(HexSection("OPTION", {bytes.data(), 2}), "OPTION:\r\n000000: A0 A1\r\n");
    // The header line has no trailing CRLF.
    EXPECT_EQ(HexViewHeader(), "000000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
}

TEST(FlashDisplay, InformationRowsAndStatusPanes) {
    Project p;
    p.images.codeImage[1] = 1;
    p.Update();
    const auto rows = InfoRows(p.chip, p.images);
    // Exactly four rows are expected, in a fixed order.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].first, "CODE CRC");
    char crc[8];
    // The code CRC row is printed as 0x followed by four upper-case hex digits.
    std::snprintf(crc, sizeof crc, "0x%04X", Crc16Xmodem(p.images.codeImage.data(), 0x4000));
    EXPECT_EQ(rows[0].second, crc);
    EXPECT_EQ(rows[1].first, "MCU CRC");
    EXPECT_EQ(rows[2].first, "QKF CRC");
    EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"FLASH SIZE", "0x4000"}));
    p.images.programInfo.SetU32(pinfo::kRomSize, 0x3C00);
    // The flash size is printed in lower-case hex, unlike the CRC rows, so 0x3C00 reads 0x3c00.
    EXPECT_EQ(InfoRows(p.chip, p.images)[3].second, "0x3c00");

    // The second argument picks the language: 1033 gives the English text and 2052 the Chinese
    // one.
    EXPECT_EQ(CommunicationModeText(1, 1033), "Communication mode: SWD");
    EXPECT_EQ(CommunicationModeText(0, 2052), "通讯方式:JTAG");
    EXPECT_EQ(SupplyText(1, 1033), "Power-on reset, WR/EMUL 3.3V supply");
    EXPECT_EQ(SupplyText(13, 2052), "外部低电平复位，EMUL 独立供电、目标板独立5.0V外部供电");
    // Supply codes 0 and 14 give an empty string.
    EXPECT_EQ(SupplyText(0, 1033), "");
    EXPECT_EQ(SupplyText(14, 1033), "");
}

TEST(FlashDisplay, CrcInfoLinesDependOnSeriesAndData) {
    Project p;
    p.images.optionImage[0x30] = 0x5A;
    // With the default series and no data flag there are two lines. The first is the OPTION0 CRC
    // over the 16 option bytes from 0x30.
    auto lines = CrcInfoLines(p.chip, p.images);
    ASSERT_EQ(lines.size(), 2u);
    char expected[40];
    std::snprintf(expected, sizeof expected, "OPTION0 CRC: 0x%.4X\r\n",
                  Crc16Xmodem(&p.images.optionImage[0x30], 16));
    EXPECT_EQ(lines[0], expected);
    // Setting the DATA blank flag and series 3 leaves a single EEPROM line. The zero data image
    // gives 0x0000, and the double space lines the label up with "OPTION0 CRC".
    p.images.programInfo.SetBits(pinfo::kEraseBlankFlags, pinfo::kDataB, true);
    p.chip.SERIES = 3;
    lines = CrcInfoLines(p.chip, p.images);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "EEPROM  CRC: 0x0000\r\n");
}

TEST(FlashDisplay, ShowCodeLeavesASmallCodeAreaOut) {
    test::FlashBench bench(InstrumentKind::EMUL, "ZM501");
    CFlashBurner& b = *bench.burner;
    b.ShowCode();
    // The memory text starts with the code dump at offset 0.
    EXPECT_EQ(bench.window.memoryText.rfind("000000: 00", 0), 0u);
    // An empty line separates the code dump from the EEPROM section.
    EXPECT_NE(bench.window.memoryText.find("\r\n\r\nEEPROM:\r\n000000:"), std::string::npos);
    // With a 128-byte ROM the code dump is left out, so the text begins directly with the EEPROM
    // section.
    b.programInfo.SetU32(pinfo::kRomSize, 128);
    b.ShowCode();
    EXPECT_EQ(bench.window.memoryText.rfind("EEPROM:\r\n000000:", 0), 0u);
    EXPECT_EQ(bench.window.memoryHeader, HexViewHeader());
}

TEST(FlashReadProtection, OptionBytesOfEachSeries) {
    struct Case {
        int series;
        std::string name;
        uint32_t rom;
        size_t byte;
        uint8_t value;
        bool protectedRead;
    };
    const Case cases[] = {
        {0, "ZF101", 0x4000, 0xA2, 0x01, true},   // second 8 KiB unit
        {0, "ZF101", 0x2000, 0xA2, 0x01, false},  // beyond n8
        {1, "ZB12", 0x4000, 0x89, 0x08, true},    // unit 3
        {1, "ZB12", 0x8000, 0x8D, 0x08, true},    // unit 7 lives in 0x8D bit 3
        {1, "ZB12", 0x4000, 0x8D, 0x01, false},   // unit 4 is past n4
        {2, "ZT201", 0x10000, 0x89, 0x80, true},  // unit 15
        {2, "ZT202", 0x4000, 0x82, 0x08, true},  {2, "ZT202", 0x4000, 0x82, 0x10, false},
        {4, "ZF401", 0x10000, 0x86, 0x01, true}, {3, "ZF301", 0x1000, 0x82, 0xFF, false},
    };
    // Each case sets one byte in an otherwise zero 256-byte option image and checks the verdict
    // for that series, model and ROM size.
    for (const Case& c : cases) {
        FlashChipParams chip;
        chip.SERIES = c.series;
        std::array<uint8_t, 256> option{};
        option[c.byte] = c.value;
        EXPECT_EQ(IcpReadProtected(chip, c.name, c.rom, option), c.protectedRead)
            << c.series << " " << c.name << " " << std::hex << c.byte;
    }
}

}  // namespace
}  // namespace qk
