/*
 * Moves the RISC-V settings between the packed chip record and the text and check-box fields of
 * the sheet's pages. Each page's Load decodes record bytes into fields. Each Store parses every
 * text field first and writes into the record only when all of them parse, so a refused Store
 * leaves the record as it was. Accept runs the pages against a copy of the record and commits it,
 * with the burn-file list, only after the last page agreed, noting whether the list differs. The
 * local helpers parse hexadecimal and decimal fields and build the language-picked refusal
 * messages.
 */
#include "riscv/rsicv_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "burner/burner_texts.h"
#include "burner/hex_text.h"
#include "riscv/rsicv_texts.h"

namespace qk {
namespace {

constexpr TextPair kCaption{"RISC-V chip burn settings", "RISC-V 芯片烧录设置"};
constexpr TextPair kHexField{"%s: enter 1 to 8 hexadecimal digits.",
                             "%s：请输入 1 到 8 位十六进制数。"};
constexpr TextPair kBlockRange{"%s enter an integer between 0 and 65535.",
                               "%s请输入一个介于 0 和 65535 之间的整数。"};
constexpr TextPair kStartAddressName{"Startup address", "启动地址"};

constexpr size_t kHexDigits = 8;
constexpr unsigned long kMaxBlocks = 0xFFFF;
// Five digits admit up to 99999, and the range test then cuts that to 65535: "65536" passes the
// digit test and is still refused, and "000012" is refused for its length although its value is
// 12.
constexpr size_t kMaxBlockDigits = 5;

// snprintf cuts the text at 255 characters and always ends it with a terminator, so an over-long
// field name shortens the message instead of running past the buffer.
std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// 1 to 8 hexadecimal digits, blanks around them allowed.
bool ParseHexField(const std::string& text, uint32_t& value) {
    const std::string t = TrimBlanks(text);
    if (t.empty() || t.size() > kHexDigits) return false;
    if (!std::all_of(t.begin(), t.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        return false;
    }
    // Eight hexadecimal digits are at most ffffffff, so every accepted field fits a uint32_t and
    // std::stoul stays in range.
    value = static_cast<uint32_t>(std::stoul(t, nullptr, 16));
    return true;
}

bool ParseBlockCount(const std::string& text, uint16_t& value) {
    const std::string t = TrimBlanks(text);
    if (t.empty() || t.size() > kMaxBlockDigits || !std::all_of(t.begin(), t.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return false;
    }
    const unsigned long blocks = std::stoul(t);
    if (blocks > kMaxBlocks) return false;
    value = static_cast<uint16_t>(blocks);
    return true;
}

std::string HexFieldMessage(const std::string& field, uint16_t langId) {
    return Format(Pick(kHexField, langId), field.c_str());
}

// Always eight lower-case digits, zero-padded: 0x1A2B becomes "00001a2b", which ParseHexField
// reads back unchanged.
std::string HexText(uint32_t value) { return Format("%08x", value); }

// Changes one flag bit and keeps the rest of the byte: with the byte 0x03 and bit 0x04, on gives
// 0x07 and off gives 0x03.
void SetBit(ArmRecord& record, size_t at, uint8_t bit, bool on) {
    record[at] =
        on ? static_cast<uint8_t>(record[at] | bit) : static_cast<uint8_t>(record[at] & ~bit);
}

}  // namespace

std::vector<std::string> RsicvBootLoaderChoices(uint16_t langId) {
    // Index i of the list is the record's boot choice i, so this order must match the stored
    // codes; only the first entry is translated.
    return {Pick(rvtext::kNoBootLoader, langId), "FLASH", "OTP"};
}

std::string RsicvRegionBaseText(int region, const RsicvSheetFacts& facts) {
    // Any region outside 0..2, such as the -1 of an unchecked radio, gives an empty text; a file
    // added that way is later refused by the program page's Store, since an empty start does not
    // parse.
    if (region < 0 || region >= CRsicvProgramPage::kRegions) return std::string();
    return HexText(facts.regionBases[static_cast<size_t>(region)]);
}

// ---------------------------------------------------------------------------------------------
// Basic page.

void CRsicvBasicPage::Load(const ArmRecord& record, const ArmSheetFacts& facts) {
    CArmBasicPage::Load(record, facts);
    // Replaces whatever communication choices the ARM load put there with the single one RISC-V
    // offers.
    commItems = {"UART"};
    startAddress = HexText(Le32(record, rrec::kStartAddress));
}

bool CRsicvBasicPage::Store(ArmRecord& record, uint16_t langId, std::string& message) const {
    uint32_t start = 0;
    // The start address is checked before the ARM part is stored, so a refusal leaves the record
    // untouched.
    if (!ParseHexField(startAddress, start)) {
        message = HexFieldMessage(Pick(kStartAddressName, langId), langId);
        return false;
    }
    CArmBasicPage::Store(record);
    PutLe32(record, rrec::kStartAddress, start);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Program page.

void CRsicvProgramPage::Load(const ArmRecord& record, const std::vector<RsicvBurnFile>& burnFiles,
                             uint16_t langId) {
    const uint8_t steps = record[rrec::kSteps];
    erase = (steps & rrec::kStepErase) != 0;
    program = (steps & rrec::kStepProgram) != 0;
    verify = (steps & rrec::kStepVerify) != 0;
    option = (steps & rrec::kStepOption) != 0;
    writeTemp = (steps & rrec::kStepTemp) != 0;
    test24g = (steps & rrec::kStep24g) != 0;
    const uint8_t code = record[rrec::kRegion];
    // A stored code of 3 or more leaves no radio checked, and Store then keeps that code in the
    // record instead of overwriting it; the boot choice below is handled the same way.
    region = code < kRegions ? code : -1;
    encrypt = record[rrec::kEncrypt] != 0;
    encryptWord = HexText(Le32(record, rrec::kEncryptWord));
    programAddress = HexText(Le32(record, rrec::kProgramAddress));
    eraseAddress = HexText(Le32(record, rrec::kEraseAddress));
    eraseCount = std::to_string(Le16(record, rrec::kEraseCount));
    bootItems = RsicvBootLoaderChoices(langId);
    const uint8_t boot = record[rrec::kBootChoice];
    bootLoader = boot < bootItems.size() ? boot : -1;
    files = burnFiles;
}

void CRsicvProgramPage::AddFile(const std::string& path, const RsicvSheetFacts& facts) {
    // The new row's start follows the region checked now; changing the region later does not alter
    // rows already added.
    files.push_back({path, RsicvRegionBaseText(region, facts)});
}

bool CRsicvProgramPage::Store(ArmRecord& record, uint16_t langId, std::string& message) const {
    uint32_t word = 0, programAt = 0, eraseAt = 0;
    uint16_t blocks = 0;
    // Fields are checked in this order: encryption word, program address, erase address, erase
    // count, then each file's start; the first bad one gives the message and nothing is written.
    if (!ParseHexField(encryptWord, word)) {
        message = HexFieldMessage(Pick(rvtext::kEncryptName, langId), langId);
        return false;
    }
    if (!ParseHexField(programAddress, programAt)) {
        message = HexFieldMessage(Pick(rvtext::kProgramAddressName, langId), langId);
        return false;
    }
    if (!ParseHexField(eraseAddress, eraseAt)) {
        message = HexFieldMessage(Pick(rvtext::kEraseAddressName, langId), langId);
        return false;
    }
    if (!ParseBlockCount(eraseCount, blocks)) {
        // The count's name leads the range text, giving for example "Erase blocks: enter an
        // integer between 0 and 65535."
        message = Format(Pick(kBlockRange, langId), Pick(rvtext::kEraseCountName, langId));
        return false;
    }
    for (const RsicvBurnFile& file : files) {
        uint32_t start = 0;
        if (!ParseHexField(file.start, start)) {
            message = HexFieldMessage(
                std::string(Pick(rvtext::kFileStartName, langId)) + " " + file.path, langId);
            return false;
        }
    }

    // Only the six step bits are touched; any other bits of the steps byte keep their stored
    // values.
    SetBit(record, rrec::kSteps, rrec::kStepErase, erase);
    SetBit(record, rrec::kSteps, rrec::kStepProgram, program);
    SetBit(record, rrec::kSteps, rrec::kStepVerify, verify);
    SetBit(record, rrec::kSteps, rrec::kStepOption, option);
    SetBit(record, rrec::kSteps, rrec::kStepTemp, writeTemp);
    SetBit(record, rrec::kSteps, rrec::kStep24g, test24g);
    if (region >= 0 && region < kRegions) record[rrec::kRegion] = static_cast<uint8_t>(region);
    record[rrec::kEncrypt] = encrypt ? 1 : 0;
    PutLe32(record, rrec::kEncryptWord, word);
    PutLe32(record, rrec::kProgramAddress, programAt);
    PutLe32(record, rrec::kEraseAddress, eraseAt);
    PutLe16(record, rrec::kEraseCount, blocks);
    if (bootLoader >= 0 && bootLoader < static_cast<int>(bootItems.size())) {
        record[rrec::kBootChoice] = static_cast<uint8_t>(bootLoader);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The sheet.

CRsicvSettingsSheet::CRsicvSettingsSheet(ArmRecord& record, std::vector<RsicvBurnFile>& burnFiles,
                                         const RsicvSheetFacts& facts_)
    : facts(facts_), record_(record), burnFiles_(burnFiles) {
    basic.Load(record, facts.arm);
    advanced.Load(record);
    program.Load(record, burnFiles, facts.arm.langId);
    limit.Load(record);
}

std::string CRsicvSettingsSheet::Caption() const { return Pick(kCaption, facts.arm.langId); }

std::vector<std::string> CRsicvSettingsSheet::TabCaptions() const {
    return ArmSheetTabCaptions(facts.arm.langId);
}

bool CRsicvSettingsSheet::Accept(std::string& message) {
    message.clear();
    const uint16_t lang = facts.arm.langId;
    // The pages store into this copy, so a later page's refusal discards what earlier pages wrote.
    ArmRecord record = record_;
    if (!advanced.Store(record, lang, message)) return false;
    if (!program.Store(record, lang, message)) return false;
    if (!limit.Store(record, lang, message)) return false;
    if (!basic.Store(record, lang, message)) return false;
    // The size test comes first because std::equal with three iterators reads as many elements of
    // burnFiles_ as program.files holds; equal sizes with the same path and start at each position
    // count as unchanged.
    const bool changed = program.files.size() != burnFiles_.size() ||
                         !std::equal(program.files.begin(), program.files.end(), burnFiles_.begin(),
                                     [](const RsicvBurnFile& a, const RsicvBurnFile& b) {
                                         return a.path == b.path && a.start == b.start;
                                     });
    record_ = record;
    burnFiles_ = program.files;
    // Set only by an accepted OK; a refused one keeps the earlier value.
    filesChanged_ = changed;
    return true;
}

}  // namespace qk
