/*
 * Holds the checksum and display helpers for FLASH project images. Every CRC is a Crc16Xmodem,
 * often chained by seeding one call with the previous result. UpdateChecksums recomputes the CRC
 * fields of programInfo and the option image in a fixed order, ending with the parameter block's
 * own CRC. ChipCrcOf chains the code, a series-dependent option range and the data. The other
 * functions format info rows, CRC log lines, hex dumps and status texts. IcpReadProtected reads
 * per-series option bytes to decide whether the chip is read-protected.
 */
#include "flash/flash_checksums.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "flash/flash_texts.h"
#include "formats/crc16.h"

namespace qk {
namespace {

// At least four hexadecimal digits; a 32-bit value keeps all of its digits.
std::string Hex4(uint32_t v, bool lower = false) {
    char buffer[16];
    // For example, 0x1F gives "0x001F" and 0x12345 gives "0x12345".
    std::snprintf(buffer, sizeof buffer, lower ? "0x%04x" : "0x%04X", v);
    return buffer;
}

std::span<const uint8_t> CodeSpan(const FlashImages& images) {
    // The span is clamped so that a romSize larger than the image cannot reach past it.
    const size_t rom = std::min<size_t>(images.programInfo.romSize(), images.codeImage.size());
    return {images.codeImage.data(), rom};
}

bool ContainsAny(const std::string& name, std::initializer_list<const char*> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const char* p) { return name.find(p) != std::string::npos; });
}

// Option bytes that go into the chip CRC: 18 ... 255, or for series 3 the first 32 (64 with
// Special602).
std::pair<size_t, size_t> ChipCrcOptionRange(const FlashChipParams& chip) {
    if (chip.SERIES == 3) return {0, chip.Special602 ? 64 : 32};
    return {18, 256};
}

}  // namespace

uint16_t ChipCrcOf(const FlashChipParams& chip, std::span<const uint8_t> code,
                   std::span<const uint8_t> option, std::span<const uint8_t> data, bool readBack) {
    // The code CRC seeds a byte-by-byte pass over the option range, and that result seeds the data
    // CRC.
    uint16_t crc = Crc16Xmodem(code);
    const auto [first, end] = ChipCrcOptionRange(chip);
    for (size_t i = first; i < end; ++i) {
        // Positions beyond the given option bytes count as 0.
        uint8_t b = i < option.size() ? option[i] : 0;
        // On read-back, series 3 without Special602 counts bytes 4…27 as 0.
        if (readBack && chip.SERIES == 3 && !chip.Special602 && i >= 4 && i <= 27) b = 0;
        crc = Crc16Xmodem(&b, 1, crc);
    }
    return Crc16Xmodem(data, crc);
}

uint16_t CodeCrc(const FlashChipParams& chip, const FlashImages& images) {
    if (chip.SERIES == 3) return Crc16Xmodem(CodeSpan(images));
    // Other series take the code CRC that UpdateChecksums stored at option offset 0x10.
    return ReadLe16(&images.optionImage[0x10]);
}

void UpdateChecksums(const FlashChipParams& chip, const std::string& chipName, FlashImages& images,
                     uint32_t now) {
    CProgramInfo& info = images.programInfo;
    auto& option = images.optionImage;

    // For series 0, except the listed parts, a zero byte at 0x3E forces 0x3F to zero.
    if (chip.SERIES == 0 && !ContainsAny(chipName, {"ZB11", "ZB12", "ZE301", "ZE302", "ZE303"}) &&
        option[0x3E] == 0) {
        option[0x3F] = 0;
    }
    UpdateEepromInfoSum(info);
    // Offset 0x10 is zeroed before the option-sector CRCs, so any sector covering it sees 0; the
    // code CRC is written there only afterwards.
    if (chip.SERIES != 3) WriteLe16(&option[0x10], 0);

    // Option sector CRCs; a sector that would lie beyond the option image is left alone.
    const uint8_t bits = info.U8(pinfo::kPvDboFlag + 2);
    // Each set bit i of this byte selects an option sector group of count sectors. For example,
    // with size 256 and count 2, i=1 and j=0 start at 512.
    const size_t size = info.PvSectorSize(pinfo::kAreaOption);
    const size_t count = info.PvSectorNum(pinfo::kAreaOption);
    for (size_t i = 0; i < 8; ++i) {
        if (!(bits & (1u << i))) continue;
        for (size_t j = 0; j < count; ++j) {
            const size_t start = size * (i * count + j);
            if (start + size > option.size()) continue;
            info.SetU16(pinfo::kOptionSectorCrc + 2 * i, Crc16Xmodem(&option[start], size));
        }
    }

    const auto code = CodeSpan(images);
    // Series 3 writes back its stored word unchanged; the others store the CRC of the code span.
    const uint16_t codeCrc = chip.SERIES == 3 ? ReadLe16(&option[0x10]) : Crc16Xmodem(code);
    WriteLe16(&option[0x10], codeCrc);

    if (chip.SERIES == 3) {
        // Series 3 uses the last index of the span (0 when empty). Other series use the last
        // nonzero byte, and leave kCodeEnd untouched when every byte is zero.
        info.SetU32(pinfo::kCodeEnd, static_cast<uint32_t>(code.size()) - (code.empty() ? 0 : 1));
    } else {
        for (size_t i = code.size(); i-- > 0;) {
            if (code[i] != 0) {
                info.SetU32(pinfo::kCodeEnd, static_cast<uint32_t>(i));
                break;
            }
        }
    }

    std::span<const uint8_t> data;
    // Without data work the chip CRC covers only code and options, and kDataCrc is left as it was.
    if (info.HasDataWork()) {
        info.SetU16(pinfo::kDataCrc, Crc16Xmodem(images.dataImage));
        data = images.dataImage;
    }
    info.SetU16(pinfo::kChipCrc, ChipCrcOf(chip, code, option, data));

    // Sector CRCs cover whole 1 KiB blocks of the image, independent of romSize.
    for (size_t n = 0; n < pinfo::kSectorCrcCount; ++n) {
        info.SetU16(pinfo::kSectorCrc + 2 * n, Crc16Xmodem(&images.codeImage[n * 1024], 1024));
    }

    const uint16_t previous = info.U16(pinfo::kProgramInfoCrc);
    // The field's offset serves as the length, so the CRC covers every byte before it. This step
    // must come last because it covers all the fields set above.
    const uint16_t crc = Crc16Xmodem(info.bytes.data(), pinfo::kProgramInfoCrc);
    info.SetU16(pinfo::kProgramInfoCrc, crc);
    // The identity is restamped only when a download limit is set and the block actually changed.
    if (images.limitBlock[limit::kDownloadLimit] != 0 && crc != previous) {
        WriteLe32(&images.limitBlock[limit::kProjectIdentity], now);
    }
}

std::vector<std::string> CrcInfoLines(const FlashChipParams& chip, const FlashImages& images) {
    std::vector<std::string> lines;
    char buffer[64];
    // Series 3 parts without Special602 log no option CRCs.
    if (!(chip.SERIES == 3 && !chip.Special602)) {
        std::snprintf(buffer, sizeof buffer, "OPTION0 CRC: 0x%.4X\r\n",
                      Crc16Xmodem(&images.optionImage[0x30], 0x10));
        lines.emplace_back(buffer);
        std::snprintf(buffer, sizeof buffer, "OPTION1 CRC: 0x%.4X\r\n",
                      Crc16Xmodem(&images.optionImage[0x80], 0x80));
        lines.emplace_back(buffer);
    }
    if (images.programInfo.HasDataWork()) {
        std::snprintf(buffer, sizeof buffer, "EEPROM  CRC: 0x%.4X\r\n",
                      Crc16Xmodem(images.dataImage));
        lines.emplace_back(buffer);
    }
    return lines;
}

std::vector<std::pair<std::string, std::string>> InfoRows(const FlashChipParams& chip,
                                                          const FlashImages& images) {
    const CProgramInfo& info = images.programInfo;
    return {
        {"CODE CRC", Hex4(CodeCrc(chip, images))},
        {"MCU CRC", Hex4(info.U16(pinfo::kChipCrc))},
        {"QKF CRC", Hex4(info.U16(pinfo::kProgramInfoCrc))},
        {"FLASH SIZE", Hex4(info.romSize(), true)},
    };
}

std::string CommunicationModeText(uint8_t commType, uint16_t langId) {
    return Pick(commType == 1 ? ftext::kCommModeSwd : ftext::kCommModeJtag, langId);
}

std::string SupplyText(uint8_t powerSelect, uint16_t langId) {
    // Values 1…13 index kSupply[0…12]; any other value gives an empty text.
    if (powerSelect < 1 || powerSelect > 13) return {};
    return Pick(ftext::kSupply[powerSelect - 1], langId);
}

std::string HexView(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 3 + bytes.size() / 16 * 10 + 2);
    char buffer[16];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            // Each 16-byte row starts with its six-digit hex offset. For example, 20 bytes give
            // rows 000000 and 000010, the second holding 4 bytes, and the output ends with CRLF.
            std::snprintf(buffer, sizeof buffer, i == 0 ? "%.6zX:" : "\r\n%.6zX:", i);
            out += buffer;
        }
        std::snprintf(buffer, sizeof buffer, " %.2X", bytes[i]);
        out += buffer;
    }
    out += "\r\n";
    return out;
}

std::string HexSection(const char* title, std::span<const uint8_t> bytes) {
    return std::string(title) + ":\r\n" + HexView(bytes);
}

std::string HexViewHeader() {
    // The header's columns line up with the rows HexView produces.
    std::string out = "000000:";
    char buffer[8];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buffer, sizeof buffer, " %.2X", i);
        out += buffer;
    }
    return out;
}

bool IcpReadProtected(const FlashChipParams& chip, const std::string& chipName, uint32_t romSize,
                      std::span<const uint8_t> o) {
    auto at = [&](size_t i) -> uint8_t { return i < o.size() ? o[i] : 0; };
    const uint32_t n8 = romSize / 8192;
    const uint32_t n4 = romSize / 4096;
    // Each 4 KiB block has one bit: the first lowBits blocks use lowByte and up to 8 more use
    // highByte. For series 1 with 32768 bytes, blocks 0–3 read bits 0–3 of 0x89 and blocks 4–7
    // read bits 0–3 of 0x8D.
    auto anyBit = [&](size_t lowByte, unsigned lowBits, size_t highByte) {
        for (uint32_t i = 0; i < n4; ++i) {
            const bool set = i < lowBits ? (at(lowByte) >> i) & 1
                                         : i - lowBits < 8 && ((at(highByte) >> (i - lowBits)) & 1);
            if (set) return true;
        }
        return false;
    };
    switch (chip.SERIES) {
        case 0:
            // Series 0 checks one byte per 8 KiB, every second byte from 0xA0, and any nonzero
            // byte means protected.
            for (uint32_t i = 0; i < n8; ++i) {
                if (at(0xA0 + 2 * i) != 0) return true;
            }
            return false;
        case 1:
            return anyBit(0x89, 4, 0x8D);
        case 2:
            if (chipName.find("ZT201") != std::string::npos) return anyBit(0x88, 8, 0x89);
            // Other series 2 parts use the bits of 0x82, for at most 8 blocks.
            for (uint32_t i = 0; i < n4 && i < 8; ++i) {
                if ((at(0x82) >> i) & 1) return true;
            }
            return false;
        case 4:
            return anyBit(0x82, 8, 0x86);
        // Series not listed are never reported as protected.
        default:
            return false;
    }
}

}  // namespace qk
