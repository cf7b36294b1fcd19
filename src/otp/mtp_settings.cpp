/*
 * Loads the MTP settings pages from the chip image and the chip facts into editable fields, and
 * writes the edits back. The sheet's constructor loads all four pages at once. Its Accept runs
 * them in a fixed order (advanced, burn, chip, restriction) and stops at the first refusal;
 * whatever the earlier pages wrote stays written. After all pages pass, the checked
 * configuration-table words are copied into the option words. ShowSettings builds the sheet over
 * the burner itself, which serves as both the image and the chip facts.
 */
#include "otp/mtp_settings.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "burner/burner.h"
#include "burner/hex_text.h"
#include "burner/log_buffer.h"
#include "otp/mtp_burner.h"
#include "otp/otp_settings_text.h"
#include "otp/otp_texts.h"

namespace qk {
namespace {

// The step is stored as a 16-bit magnitude with its sign in a separate byte, so ±65535 is the
// whole range.
constexpr long long kStepLimit = 65535;
// Serial bytes sit at rolling-code bytes 1 to 8, just before the step at byte 9.
constexpr size_t kMaxSerialBytes = 8;
// Applies only to 4-digit passwords.
constexpr uint32_t kPasswordLimit = 0x1FFF;
// The rolling serial number takes this many code words from the start address, and they must be
// zero.
constexpr size_t kSerialWords = 4;
constexpr size_t kCopiedRows = 2;
// HEAD byte 38 (the low byte of option word 11) follows byte 22 of the configuration table.
constexpr size_t kHeadTableByte = 38;
constexpr size_t kTableByte = 22;
constexpr const char* kRunAfterKey = "emulatorRunAfterProgram";

void SetBit(uint8_t& byte, size_t bit, bool on) {
    const auto mask = static_cast<uint8_t>(1u << bit);
    byte = static_cast<uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

// The text as `digits` digits, padded with leading zeros.
std::string Padded(const std::string& text, size_t digits) {
    // Longer text is cut, not refused: "ABCDE" with 4 digits gives "ABCD", and "1F" gives "001F".
    return text.size() >= digits ? text.substr(0, digits)
                                 : std::string(digits - text.size(), '0') + text;
}

// The option word index of a chip address, or the table size when it is outside the area.
size_t OptionIndex(const OtpChipParams& chip, uint32_t address) {
    // Returns kOptionWords, one past the last valid index, for an address outside the option area,
    // so callers test `< head::kOptionWords` before indexing.
    const uint16_t base = chip.OptionBase();
    return address >= base && address < base + head::kOptionWords ? address - base
                                                                  : head::kOptionWords;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Advanced page.

void CMtpSeniorPage::Load(const OtpImages& images, const OtpChipParams& chip, int32_t burnMode) {
    // Rolling-code block layout as used here: byte 0 is the serial length, bytes 1–8 the serial,
    // 9–10 the step magnitude, 12 the step sign, 14–15 the start address with the high byte first.
    const auto& block = images.RolCode;
    enable = (images.Flags() & head::kFlagRolling) != 0;
    // The length byte is clamped so the serial never reads into the step bytes.
    serialBytes = std::min<size_t>(block[0], kMaxSerialBytes);
    serial.clear();
    for (size_t i = 0; i < serialBytes; ++i) serial += OtpHex(block[1 + i], 2);
    const uint16_t magnitude = otple::Get16(&block[9]);
    // The minus sign needs a non-zero magnitude: sign byte 1 with magnitude 5 gives "-5", but with
    // magnitude 0 it gives "0".
    step = (block[12] != 0 && magnitude != 0 ? "-" : "") + std::to_string(magnitude);
    startAddress = OtpHex(images.SerialStart(), 4);
    calibration = LoadCalibrationRows(images, burnMode);
    voltageShown = chip.initVddVisible;
    voltage = images.mtpParam[mparam::kInitVdd] != 0 ? 1 : 0;
}

bool CMtpSeniorPage::Accept(OtpImages& images, OtpChipParams& chip, std::string& message) {
    auto& block = images.RolCode;
    SetBit(images.HEAD[head::kFlags], 5, enable);
    long long value = 0;
    // Step text that cannot be parsed, or lies outside ±65535, refuses here.
    if (!OtpParseDecimal(step, -kStepLimit, kStepLimit, value)) {
        message = otext::kStepRange.chinese;
        return false;
    }
    // A zero step is allowed only while the rolling code is off.
    if (enable && value == 0) {
        message = otext::kStepZero.chinese;
        return false;
    }
    // -300 is stored as magnitude 300 in bytes 9–10 and sign byte 1.
    otple::Put16(&block[9], static_cast<uint16_t>(value < 0 ? -value : value));
    block[12] = value < 0 ? 1 : 0;
    // Byte 0, the length, is not rewritten; the length loaded with the page stays.
    const std::vector<uint8_t> bytes = HexPairsToBytes(serial, serialBytes);
    std::copy(bytes.begin(), bytes.end(), block.begin() + 1);
    // The cast keeps only the low 16 bits, so "12345" becomes 0x2345. The address goes into both
    // the parameter block and rolling-code bytes 14–15, high byte first.
    const auto start = static_cast<uint16_t>(OtpParseHex(startAddress));
    images.mtpParam[mparam::kSerialStart] = static_cast<uint8_t>(start >> 8);
    images.mtpParam[mparam::kSerialStart + 1] = static_cast<uint8_t>(start);
    block[14] = static_cast<uint8_t>(start >> 8);
    block[15] = static_cast<uint8_t>(start);

    // The check runs only when all four words lie inside the code; a start address too near the
    // end skips it. Narrower chips test only the low byte of each word.
    if (enable && static_cast<size_t>(start) + kSerialWords <= images.CodeWords()) {
        const uint16_t tested = chip.BitWidth < 16 ? 0x00FF : 0xFFFF;
        bool clear = true;
        for (size_t w = 0; w < kSerialWords; ++w)
            clear = clear && (images.Word(start + w) & tested) == 0;
        // The step, serial and start address are already written at this point. Only the Enable
        // state is undone, in both the page and HEAD.
        if (!clear) {
            enable = false;
            SetBit(images.HEAD[head::kFlags], 5, false);
            message = CLogBuffer::FormatArgs(otext::kSerialPlace.chinese, start, start + 1,
                                             start + 2, start + 3);
            return false;
        }
    }
    // Calibration and voltage are stored only after the serial check has passed.
    StoreCalibrationRows(calibration, images);
    if (voltageShown) {
        images.mtpParam[mparam::kInitVdd] = static_cast<uint8_t>(voltage);
        chip.initVddValue = static_cast<uint8_t>(voltage);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Burn page.

std::vector<std::string> CMtpBurnPage::WireChoices(uint16_t langId) {
    return {Pick(otext::kTwoWire, langId), Pick(otext::kOneWire, langId)};
}

std::vector<std::string> CMtpBurnPage::BaudChoices() { return {"9600", "19200", "38400"}; }

void CMtpBurnPage::Load(const OtpImages& images, const OtpChipParams& chip,
                        const OtpSheetFacts& facts, const IProfileStore* profile) {
    // The wire byte packs the wire index in its low nibble and the baud index in its high nibble.
    // For example, 0x21 gives one-wire at 38400.
    steps.Load(images, facts);
    runShown = facts.Emul();
    runAfterDownload = profile != nullptr && profile->GetInt("Settings", kRunAfterKey, 0) != 0;
    const bool controls = chip.SingleLine != 0 || chip.DualBaudrate != 0;
    const uint8_t wire = images.mtpParam[mparam::kWire];
    wireShown = controls && chip.SingleLine != 0;
    const int wireNibble = wire & 0x0F;
    // A low nibble above 4 falls back to 0. A nibble from 2 to 4 passes this step but is past the
    // two choices, so the next line turns it into -1 (no selection).
    wireIndex = wireNibble > 4 ? 0 : wireNibble;
    if (wireIndex >= static_cast<int>(WireChoices(facts.langId).size())) wireIndex = -1;
    baudShown = controls && chip.HandBaudrate != 0;
    // A byte of 0x30 or above would give baud index 3 or more, past the three rates, so it falls
    // back to 0.
    baudIndex = wire >= 0x30 ? 0 : wire >> 4;
    sendShown = controls && (chip.HandBaudrate != 0 || chip.DualBaudrate != 0);
    // DualBaudrate needs three bytes (six digits) per direction; otherwise the send value is a
    // single byte.
    sendDigits = chip.DualBaudrate != 0 ? 6 : 2;
    const bool external = chip.DualBaudrate != 0 && images.HasExternFlash();
    receiveShown = controls && external;
    // External flash holds send in bytes 0–2 and receive in bytes 4–6.
    if (external) {
        const auto& ext = images.externFlash;
        sendText = OtpHex(ext[0], 2) + OtpHex(ext[1], 2) + OtpHex(ext[2], 2);
        receiveText = OtpHex(ext[4], 2) + OtpHex(ext[5], 2) + OtpHex(ext[6], 2);
    } else {
        sendText = OtpHex(images.mtpParam[mparam::kSend], 2);
        receiveText.clear();
    }
}

void CMtpBurnPage::Store(OtpImages& images, const OtpChipParams& chip,
                         IProfileStore* profile) const {
    steps.Store(images);
    if (chip.SingleLine != 0) {
        // Without HandBaudrate the baud nibble is forced to 0, and an index of -1 is stored as 0.
        // Baud 1 with wire 1 writes 0x11.
        const int baud = chip.HandBaudrate != 0 ? std::max(baudIndex, 0) : 0;
        images.mtpParam[mparam::kWire] = static_cast<uint8_t>(baud * 16 + std::max(wireIndex, 0));
    }
    const bool controls = chip.SingleLine != 0 || chip.DualBaudrate != 0;
    // This reduces to HandBaudrate or DualBaudrate, since HandBaudrate alone also needs SingleLine
    // or DualBaudrate for `controls`.
    if (controls && (chip.HandBaudrate != 0 || chip.DualBaudrate != 0)) {
        if (chip.DualBaudrate != 0) {
            const struct {
                const std::string& text;
                size_t at;
            } fields[] = {{sendText, 0}, {receiveText, 4}};
            for (const auto& f : fields) {
                const std::vector<uint8_t> bytes = HexPairsToBytes(f.text, 3);
                std::copy(bytes.begin(), bytes.end(), images.externFlash.begin() + f.at);
                // Bytes 3 and 7 are zeroed after each three-byte field.
                images.externFlash[f.at + 3] = 0;
            }
        } else {
            // A single send byte is clamped, so "1FF" stores 0xFF.
            images.mtpParam[mparam::kSend] =
                static_cast<uint8_t>(std::min<uint32_t>(OtpParseHex(sendText), 0xFF));
        }
    }
    // The box exists on the emulator probe only; elsewhere the profile value stays as it was.
    if (runShown && profile != nullptr)
        profile->SetInt("Settings", kRunAfterKey, runAfterDownload ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Chip page.

void CMtpChipPage::Load(CCustomIniFile& ini, const OtpImages& images, const OtpChipParams& chip,
                        int32_t burnMode) {
    // The option items edit a copy of the option words taken from the configuration table, not the
    // option words themselves.
    options.Load(ini, chip.OptionBase(), TableOptionWords(images), images.OpenShort);
    passwordShown = chip.scArr != 0 && chip.scLength != 0;
    rangeNoteShown = chip.scLength == 4;
    digits = chip.scLength == 8 ? 8 : 4;
    displayEnabled = burnMode != kModeProduction;
    const auto& p = images.mtpParam;
    // The old password is shown high byte first, while the parameter block stores it low byte
    // first.
    oldPassword = OtpHex(p[mparam::kOldPassword + 1], 2) + OtpHex(p[mparam::kOldPassword], 2);
    const size_t first = OptionIndex(chip, chip.scArr);
    // The new password shows the option word at scArr, or 0000 when that address lies outside the
    // option area.
    newPassword = OtpHex(first < head::kOptionWords ? images.Option(first) : 0, 4);
    if (digits == 8) {
        oldPassword +=
            OtpHex(p[mparam::kOldPassword2 + 1], 2) + OtpHex(p[mparam::kOldPassword2], 2);
        const size_t second = OptionIndex(chip, chip.scArr2);
        newPassword += OtpHex(second < head::kOptionWords ? images.Option(second) : 0, 4);
    }
}

bool CMtpChipPage::Accept(OtpImages& images, const OtpChipParams& chip,
                          std::string& message) const {
    // Option items are stored before the password checks, so a password refusal keeps the option
    // changes.
    OtpWords words = TableOptionWords(images);
    options.Store(words, images.OpenShort);
    StoreTableOptionWords(words, images);
    if (!passwordShown) return true;
    if (!OtpIsHexText(oldPassword) || !OtpIsHexText(newPassword)) {
        message = otext::kHexFormat.chinese;
        return false;
    }
    const auto size = static_cast<size_t>(digits);
    const std::string oldText = Padded(oldPassword, size);
    // With 8 digits, "12345" becomes "00012345": "0001" goes to the first password place and
    // scArr, "2345" to the second place and scArr2.
    const std::string newText = Padded(newPassword, size);
    if (digits == 4) {
        // The new password is checked before the old one, so when both are too large the message
        // names the new one.
        if (OtpParseHex(newText) > kPasswordLimit) {
            message = otext::kNewPasswordRange.chinese;
            return false;
        }
        if (OtpParseHex(oldText) > kPasswordLimit) {
            message = otext::kOldPasswordRange.chinese;
            return false;
        }
    }
    const size_t places[] = {mparam::kOldPassword, mparam::kOldPassword2};
    const uint32_t addresses[] = {chip.scArr, chip.scArr2};
    // One pass for 4 digits, two for 8. The old word is always written; the new word is skipped
    // when its address lies outside the option area.
    for (size_t half = 0; half < size / 4; ++half) {
        const auto oldWord = static_cast<uint16_t>(OtpParseHex(oldText.substr(4 * half, 4)));
        otple::Put16(&images.mtpParam[places[half]], oldWord);
        const auto newWord = static_cast<uint16_t>(OtpParseHex(newText.substr(4 * half, 4)));
        const size_t k = OptionIndex(chip, addresses[half]);
        if (k >= head::kOptionWords) continue;
        images.SetOption(k, newWord);
        // The configuration table holds word k at bytes 2k and 2k+1, where the sheet's row copy
        // reads it back.
        otple::Put16(&images.configTable[2 * k], newWord);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The sheet.

CMtpSettingsSheet::CMtpSettingsSheet(OtpImages& images_, OtpChipParams& chip_,
                                     const OtpSheetFacts& facts_, CCustomIniFile& ini,
                                     IProfileStore* profile_)
    : images(images_), chip(chip_), facts(facts_), profile(profile_), now([] {
          // `now` is read only by the restriction page's Store; by default it is the current time
          // in seconds, cut to 32 bits.
          return static_cast<uint32_t>(std::time(nullptr));
      }) {
    // All pages load at construction, so they show the images as they were when the sheet was
    // built.
    advanced.Load(images, chip, facts.burnMode);
    burn.Load(images, chip, facts, profile);
    chipPage.Load(ini, images, chip, facts.burnMode);
    limit.Load(images);
}

uint8_t CMtpSettingsSheet::Family() const { return kFamilyMtp; }

std::string CMtpSettingsSheet::Caption() const { return Pick(otext::kMtpCaption, facts.langId); }

std::vector<std::string> CMtpSettingsSheet::TabCaptions() const {
    return OtpTabCaptions(facts.langId);
}

bool CMtpSettingsSheet::Accept(const OtpConfirm& confirm, std::string& message) {
    message.clear();
    if (!advanced.Accept(images, chip, message)) return false;
    // The burn page cannot refuse, so it stores without a check.
    burn.Store(images, chip, profile);
    if (!chipPage.Accept(images, chip, message)) return false;
    if (!limit.Store(images, now(), facts.langId, confirm, message)) return false;
    // Bit j of rowBitmaps[r] marks table word r*kMtpTableWords+j; each marked word overwrites the
    // option word with the same index.
    for (size_t r = 0; r < kCopiedRows; ++r) {
        for (size_t j = 0; j < kMtpTableWords; ++j) {
            if ((images.rowBitmaps[r] >> j & 1) == 0) continue;
            const size_t k = r * kMtpTableWords + j;
            images.SetOption(k, otple::Get16(&images.configTable[2 * k]));
        }
    }
    // This runs on every accepted sheet, after the row copy.
    images.HEAD[kHeadTableByte] = images.configTable[kTableByte];
    return true;
}

// ---------------------------------------------------------------------------------------------
// The Settings button.

bool CMtpBurner::ShowSettings() {
    // Without a main window nothing is shown, and the call still reports success.
    if (hwndMain == nullptr) return true;
    OtpSheetFacts facts;
    facts.burnMode = burnMode;
    facts.deviceKind = deviceKind;
    facts.langId = langId;
    CIniFile ini;
    OpenDescription(ini);
    // The burner is passed twice: once as the chip image and once as the chip facts.
    CMtpSettingsSheet sheet(*this, *this, facts, ini, profile_);
    // The display is refreshed only when ShowSettingsSheet returns true.
    if (hwndMain->ShowSettingsSheet(sheet)) RefreshDisplay();
    return true;
}

}  // namespace qk
