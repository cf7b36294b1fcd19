// The OTP code buffer: code files in and out, the code editor, the code view, the information
// text with its checksum list, and the program range.

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "burner/log_buffer.h"
#include "formats/atomic_file.h"
#include "formats/hex_file.h"
#include "otp/otp_burner.h"
#include "otp/otp_checksums.h"
#include "otp/otp_texts.h"

namespace qk {
namespace {

// Read buffer of 0x20000 bytes. LoadCode copies only kOtpCodeBytes of it into CODE.
constexpr size_t kFileImage = 0x20000;
// In the OTP info text, calibration items with other names are skipped, and these names are passed
// through OtpLabel.
constexpr const char* kKnownCalibrations[] = {"IRC校准", "1.7M校准", "2.4M校准", "3.0M校准",
                                              "3.3M校准"};

// The format attribute lets the compiler check the arguments against the format string.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = CLogBuffer::Format(format, args);
    va_end(args);
    return text;
}

// The HEX text of the rows of eight words that hold anything but `blank`.
std::string HexText(const std::vector<uint8_t>& image, size_t words, uint16_t blank) {
    // The output opens with an extended-address record for segment 0 and closes with an
    // end-of-file record.
    std::string text = ":020000040000FA\n";
    // words / 8 rounds down, so trailing words after the last full row of eight are not written.
    for (size_t r = 0; r < words / 8; ++r) {
        const uint8_t* row = &image[r * 16];
        bool used = false;
        for (size_t w = 0; w < 8; ++w) used = used || otple::Get16(row + 2 * w) != blank;
        // Rows that are entirely blank are omitted, so a reader must pre-fill blanks, as LoadCode
        // does.
        if (!used) continue;
        const auto address = static_cast<uint16_t>(r * 16);
        // The record checksum is the two's complement of the low byte of length + address bytes +
        // type 0 + data; a sum of 0x3A5 gives 0x100-0xA5 = 0x5B.
        unsigned sum = 0x10 + (address >> 8) + (address & 0xFF);
        text += Printf(":10%04X00", address);
        for (size_t i = 0; i < 16; ++i) {
            text += Printf("%02X", row[i]);
            sum += row[i];
        }
        text += Printf("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    }
    text += ":00000001FF\n";
    return text;
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::string error;
    return WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size),
                               error);
}

}  // namespace

bool ReadOtpCodeFile(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    std::unique_ptr<CPFile> file = MakeCodeFile(path);
    if (!file) {
        error = path;
        return false;
    }
    // The reader may fill at most the smaller of the image size and 0x20000 bytes.
    file->capacity = static_cast<uint32_t>(std::min(image.size(), kFileImage));
    file->Read(image.data(), path, false, 0);
    auto* hex = dynamic_cast<CHexFile*>(file.get());
    // A HEX file whose data overflowed that capacity fails, with the path as the error.
    if (hex != nullptr && hex->overflow != 0) {
        error = path;
        return false;
    }
    error = file->LastError();
    return error.empty();
}

LoadResult COtpBurner::LoadCode(const std::string& path) {
    // Words the file does not cover keep the blank value written below.
    std::vector<uint8_t> image(kFileImage, 0);
    const uint16_t blank = Blank();
    for (size_t n = 0; n < CodeWords(); ++n) otple::Put16(&image[2 * n], blank);
    std::string error;
    if (!ReadOtpCodeFile(path, image, error)) {
        if (!error.empty()) LogText(true, error);
        return LoadResult::Failed;
    }
    for (size_t n = 0; n < CodeWords(); ++n) {
        // Erased forms read from the file are mapped to this chip's blank value.
        otple::Put16(&image[2 * n], ErasedFormToBlank(otple::Get16(&image[2 * n]), blank));
    }
    std::copy_n(image.begin(), kOtpCodeBytes, CODE.begin());
    // A blank of 0x3FFF means 14-bit words. Any larger word cannot fit, so the code is reset to
    // blank and the load fails after logging.
    if (blank == 0x3FFF) {
        for (size_t n = 0; n < CodeWords(); ++n) {
            if (Word(n) <= 0x3FFF) continue;
            LogText(false, "CLEAR");
            LogText(true, Pick(otext::kFourteenBit, langId));
            std::fill(CODE.begin(), CODE.end(), 0xFF);
            for (size_t k = 0; k < CodeWords(); ++k) SetWord(k, blank);
            return LoadResult::Failed;
        }
    }
    return LoadResult::Loaded;
}

bool COtpBurner::SaveCode(const std::string& path, int32_t) {
    // MTP writes the editable code, while OTP writes the read-back image.
    const std::vector<uint8_t>& image = isMtp ? CODE : readBack;
    const std::string text = HexText(image, CodeWords(), ProgramBlank());
    return WriteBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool COtpBurner::ExportBin(const std::string& path) {
    const std::vector<uint8_t>& image = isMtp ? CODE : readBack;
    return WriteBytes(path, image.data(), CodeBytes());
}

void COtpBurner::EditCode(int dataWidth) {
    if (hwndMain == nullptr) return;
    std::vector<uint8_t> data(CODE.begin(), CODE.begin() + CodeBytes());
    if (!hwndMain->EditData(data, dataWidth)) return;
    // The copy is truncated to the code size if the editor returned more bytes.
    std::copy_n(data.begin(), std::min<size_t>(data.size(), CodeBytes()), CODE.begin());
    // Keeping readBack equal to CODE makes OTP save and export write the edited code.
    readBack = CODE;
    RefreshDisplay();
}

std::string COtpBurner::CodeDump(const uint8_t* code, size_t words, bool compact,
                                 uint32_t firstAddress) {
    std::string text;
    // (words+7)/8 lines: 20 words give 3 lines, the last holding four words. The compact form puts
    // a space after the address and two after each word; otherwise each word is right-aligned in
    // six columns.
    for (size_t line = 0; line < (words + 7) / 8; ++line) {
        text +=
            Printf(compact ? "0x%04X " : "0x%04X", static_cast<unsigned>(firstAddress + line * 8));
        for (size_t w = line * 8; w < std::min(words, line * 8 + 8); ++w) {
            const uint16_t word = otple::Get16(code + 2 * w);
            text += compact ? Printf("%.4X  ", word) : Printf("%6.4X", word);
        }
        text += "\r\n";
    }
    return text;
}

void COtpBurner::ShowCode() {
    if (hwndMain == nullptr) return;
    // The header labels columns 0 to 7, matching the eight words per line of CodeDump.
    hwndMain->SetMemoryHeader(
        Printf("0x%04X%5.2X%6.2X%6.2X%6.2X%6.2X%6.2X%6.2X%6.2X", 0, 0, 1, 2, 3, 4, 5, 6, 7));
    hwndMain->SetMemoryText(CodeDump(CODE.data(), CodeWords(), isMtp));
}

void COtpBurner::ComputeProgramRange() {
    const unsigned m = (HEAD[head::kOption + 26] >> 4) & 3u;
    uint16_t start = 0;
    uint32_t length = 0x200;
    // Mode 0 gives start 0x200 and length 0x200, and mode 2 gives start 0 and length 0x200. Modes
    // 1 and 3 give start 0 with the full code length if rolling, else usedWords rounded up to 512;
    // 700 becomes 1024.
    if (m == 0) {
        start = 0x200;
    } else if (m != 2) {
        if ((Flags() & head::kFlagRolling) != 0) {
            length = CodeWords();
        } else {
            length = (usedWords + 511u) / 512u * 512u;
        }
    }
    otple::Put16(&HEAD[head::kProgramStart], start);
    otple::Put16(&HEAD[head::kProgramLength], static_cast<uint16_t>(length));
    // The warning fires only when the chosen length cannot hold the used code.
    if (length < usedWords && hwndMain != nullptr) {
        hwndMain->MessageBox(Printf(Pick(otext::kCodeOverflow, langId), usedWords), "",
                             MsgButtons::Ok, MsgIcon::Warning);
    }
}

std::string COtpBurner::BuildInfoText() {
    const uint16_t blank = ProgramBlank();
    usedWords = 0;
    for (size_t n = 0; n < CodeWords(); ++n) {
        // usedWords ends as one past the last non-blank word: a last non-blank word at 0x1FF gives
        // 0x200, and an all-blank code gives 0.
        if (Word(n) != blank) usedWords = static_cast<uint16_t>(n + 1);
    }
    const uint16_t crc = CodeCrc();
    const bool rolling = (Flags() & head::kFlagRolling) != 0;
    const uint16_t base = isMtp ? OptionBase() : kOptionBase;
    // The code CRC is stored into the option word at crcCode, and that address is recorded, before
    // Identity() and MtpCheckSum run, so both see the stored values.
    if (isMtp && crcCode >= base && crcCode < base + head::kOptionWords) {
        SetOption(crcCode - base, crc);
        otple::Put16(&mtpParam[mparam::kCrcAddress], static_cast<uint16_t>(crcCode));
    }
    const uint16_t identity = Identity();
    const uint16_t checksum = isMtp ? MtpCheckSum(*this, identity) : OtpCheckSum(*this, identity);
    uint16_t shownCrc = crc;
    // With a table and rolling code, the text shows the serial-aware CRC, while the info list
    // keeps the plain one.
    if (isMtp && HasConfigTable() && rolling) {
        shownCrc = SerialAwareCrc(CODE.data(), CodeBytes(), SerialStart(), BitWidth <= 14);
    }
    std::string text = Printf("Width: %d ", BitWidth);
    text += Printf("Capacity: %dK\r\n", CodeWords() / 1024);
    text += Printf("Code size: 0x%04X\r\n", usedWords);
    text += Printf("Code CRC: 0x%04X\r\n", shownCrc);
    text += Printf("Chip signature: 0x%04X\r\n", identity);
    text += Printf("File CRC: 0x%04X\r\n", checksum);
    if (hwndMain != nullptr) {
        hwndMain->ClearInfoList();
        hwndMain->AddInfoRow("CODE CRC", Printf("0x%04X", crc));
        hwndMain->AddInfoRow("MCU CRC", Printf("0x%04X", identity));
        hwndMain->AddInfoRow("QK CRC", Printf("0x%04X", checksum));
        hwndMain->AddInfoRow("FLASH SIZE", Printf("0x%04x", CodeWords()));
    }
    for (size_t k = 0; k < head::kOptionWords; ++k) {
        // Only option words marked in OptionUsed are listed.
        if ((OptionUsed() & (1u << k)) == 0) continue;
        text += Printf("OPTION[0x%04X]: 0x%04X\r\n", static_cast<unsigned>(base + k), Option(k));
    }
    for (size_t i = 0; i < std::min(CalibCount(), calib::kMaxItems); ++i) {
        const CalibrateItem& item = CalibrateInfo[i];
        if (!item.enable) continue;
        std::string name = item.name;
        if (!isMtp) {
            if (std::find(std::begin(kKnownCalibrations), std::end(kKnownCalibrations), name) ==
                std::end(kKnownCalibrations)) {
                continue;
            }
            name = OtpLabel(name, langId);
        }
        // A set voltage bit for item i shows 3 V; otherwise 5 V is shown.
        const bool low = (CaliBrate[calib::kVoltage] & (1u << i)) != 0;
        text += name + Printf(":   %dV\r\n", low ? 3 : 5);
    }
    if (rolling && !isMtp) {
        // k runs from 1 to 8: k data words start at byte 1, and k address words follow right after
        // them.
        const size_t k = (RolCode[0] & 7u) + 1;
        for (size_t i = 0; i < k; ++i) {
            const uint16_t data = otple::Get16(&RolCode[1 + 2 * i]);
            const uint16_t address = otple::Get16(&RolCode[1 + 2 * k + 2 * i]);
            text += Printf("Rolling code %zu Address: 0x%04X.\r\n", i, address);
            text += Printf("Rolling code %zu Data: 0x%04X.\r\n", i, data);
        }
        // Needs usedWords from the count above for its overflow warning.
        ComputeProgramRange();
    }
    if (rolling && isMtp) {
        text += Printf(Pick(otext::kRollingStep, langId), otple::Get16(&RolCode[9]));
        text += Printf(Pick(otext::kRollingInitial, langId), RolCode[1]);
        // The initial value prints byte 1 and then bytes 2-4, or bytes 2-8 above 14 bits.
        for (size_t i = 2; i <= (BitWidth > 14 ? 8u : 4u); ++i) text += Printf("%02X", RolCode[i]);
        text += Printf(Pick(otext::kRollingAddress, langId), mtpParam[mparam::kSerialStart],
                       mtpParam[mparam::kSerialStart + 1]);
    }
    if (ProgramLimit() != 0) {
        if (isMtp) {
            // For MTP the limit is logged rather than added to the info text.
            Logf(Pick(otext::kProgramLimitLog, langId), ProgramLimit());
        } else {
            text += Printf("Program limit: 0x%04X.\r\n", ProgramLimit());
        }
    }
    infoText = text;
    return text;
}

}  // namespace qk
