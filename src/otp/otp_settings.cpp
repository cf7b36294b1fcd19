/*
 * Turns the burner's OTP blocks into the four pages' edit state and back again, and supplies the
 * hex and decimal text conversions the OTP and MTP pages share. When the sheet is built, each page
 * loads its fields from the same OtpImages. Accept then sends control through the pages in a fixed
 * order. The advanced page checks its rolling addresses and stores the calibration bits. The burn
 * page writes HEAD flag bits, and the chip page edits a copy of the head option words that is
 * stored back. The restriction page validates everything before it writes anything. The
 * rolling-code block is rewritten last. ShowSettings builds the sheet over the burner itself and
 * repaints only after the window reports OK.
 */
#include "otp/otp_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "burner/burner.h"
#include "burner/hex_text.h"
#include "burner/log_buffer.h"
#include "otp/otp_burner.h"
#include "otp/otp_settings_text.h"
#include "otp/otp_texts.h"

namespace qk {
namespace {

// A calibration item gets a row only if its name equals one of these exactly.
constexpr const char* kCalibrationNames[] = {"IRC校准", "1.7M校准", "2.4M校准", "3.0M校准",
                                             "3.3M校准"};
// The IRC row can be edited only in Service Mode; in other modes it is shown but disabled.
constexpr const char* kIrcCalibration = "IRC校准";
// These are the code bytes WriteBack puts after every literal. Load decides the two flags from the
// first word's code byte alone.
constexpr uint8_t kMovlw = 4;
constexpr uint8_t kRetlw = 1;
// The download limit is stored in one byte, hence 255.
constexpr uint32_t kMaxDownloadLimit = 255;

// Example: byte 0x20 with bit 5 cleared gives 0x00; byte 0x00 with bit 4 set gives 0x10.
void SetBit(uint8_t& byte, size_t bit, bool on) {
    const auto mask = static_cast<uint8_t>(1u << bit);
    byte = static_cast<uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text helpers shared with the MTP pages.

bool OtpIsHexText(const std::string& text) {
    // An empty text counts as hex, so callers that need digits check for emptiness or length
    // themselves.
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string OtpHex(unsigned value, int digits) {
    char buffer[16];
    // Pads to at least the given number of digits and never cuts: OtpHex(0x1A, 4) is "001A", while
    // OtpHex(0x12345, 4) is "12345".
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

uint32_t OtpParseHex(const std::string& text) {
    uint32_t value = 0;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) break;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        // Once the value is above 0x0FFFFFFF, another digit would overflow 32 bits, so it pins at
        // 0xFFFFFFFF and stays there. For example "123456789" gives 0xFFFFFFFF, and "1G2" stops at
        // G and gives 1.
        value = value > 0x0FFFFFFFu ? 0xFFFFFFFFu : value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

bool OtpParseDecimal(const std::string& text, long long low, long long high, long long& value) {
    std::string t;
    for (char c : text) {
        if (c != ' ') t += c;
    }
    // An empty text, or one of blanks only, reads as 0 and is accepted only if the range contains
    // 0.
    if (t.empty()) {
        value = 0;
        return low <= 0 && 0 <= high;
    }
    const size_t digits = t[0] == '-' || t[0] == '+' ? 1 : 0;
    // This refuses a lone sign and more than 12 digits, which keeps std::stoll well inside its
    // range. For example " 2 5 " gives 25, and "-" is false.
    if (digits >= t.size() || t.size() - digits > 12) return false;
    if (!std::all_of(t.begin() + static_cast<std::ptrdiff_t>(digits), t.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return false;
    }
    value = std::stoll(t);
    return value >= low && value <= high;
}

// ---------------------------------------------------------------------------------------------
// Calibration rows.

std::array<OtpCalibrationRow, calib::kMaxItems> LoadCalibrationRows(const OtpImages& images,
                                                                    int32_t burnMode) {
    std::array<OtpCalibrationRow, calib::kMaxItems> rows{};
    // At most calib::kMaxItems rows are filled; rows left untouched keep shown false.
    const size_t count = std::min<size_t>(images.CalibCount(), calib::kMaxItems);
    for (size_t n = 0; n < count; ++n) {
        const CalibrateItem& item = images.CalibrateInfo[n];
        const bool known = std::any_of(std::begin(kCalibrationNames), std::end(kCalibrationNames),
                                       [&](const char* name) { return item.name == name; });
        // A disabled or unknown item keeps its row hidden, so StoreCalibrationRows leaves that
        // item's bits as they were.
        if (!item.enable || !known) continue;
        OtpCalibrationRow& row = rows[n];
        row.name = item.name;
        row.shown = true;
        row.enabled = item.name != kIrcCalibration || burnMode == kModeService;
        // Row n is bit n of both CaliBrate bytes. For example, an enable byte of 0x05 checks rows
        // 0 and 2.
        row.checked = (images.CaliBrate[calib::kEnable] >> n & 1) != 0;
        row.threeVolt = (images.CaliBrate[calib::kVoltage] >> n & 1) != 0;
    }
    return rows;
}

void StoreCalibrationRows(const std::array<OtpCalibrationRow, calib::kMaxItems>& rows,
                          OtpImages& images) {
    for (size_t n = 0; n < rows.size(); ++n) {
        if (!rows[n].shown) continue;
        SetBit(images.CaliBrate[calib::kEnable], n, rows[n].checked);
        SetBit(images.CaliBrate[calib::kVoltage], n, rows[n].threeVolt);
    }
}

// ---------------------------------------------------------------------------------------------
// Advanced page.

void COtpSeniorPage::Load(const OtpImages& images, int32_t burnMode) {
    // The layout as read here: byte 0 holds words-1 in its low 3 bits. Then come `words` pairs of
    // literal and code byte from byte 1, then `words` 16-bit addresses from byte 1+2*words, then
    // the span byte at 4*words+1. With 3 words, literals are at 1, 3 and 5, addresses at 7 to 12,
    // and the span at 13.
    const auto& block = images.RolCode;
    enable = (images.Flags() & head::kFlagRolling) != 0;
    const size_t words = (block[0] & 7u) + 1;
    length = static_cast<int>(words);
    span = OtpHex(block[4 * words + 1], 2);
    // If the first code byte is neither value, both boxes start clear.
    retlw = block[2] == kRetlw;
    movlw = block[2] == kMovlw;
    for (size_t i = 0; i < kWords; ++i) {
        if (i < static_cast<size_t>(length)) {
            addresses[i] = OtpHex(otple::Get16(&block[1 + 2 * words + 2 * i]), 4);
            literals[i] = OtpHex(block[1 + 2 * i], 2);
        } else {
            // Fields beyond the stored length start empty.
            addresses[i].clear();
            literals[i].clear();
        }
    }
    calibration = LoadCalibrationRows(images, burnMode);
}

// Only pairs of enabled fields are compared, and only on the low 16 bits that WriteBack stores, so
// "1001A" and "1A" collide. The message names the zero-based field numbers and is always formatted
// from the Chinese text. Calibration bits are stored only after every pair passes.
bool COtpSeniorPage::Accept(OtpImages& images, std::string& message) const {
    for (size_t i = 0; i < kWords; ++i) {
        for (size_t j = i + 1; j < kWords; ++j) {
            if (!FieldEnabled(i) || !FieldEnabled(j)) continue;
            const uint32_t a = OtpParseHex(addresses[i]) & 0xFFFF;
            if (a != (OtpParseHex(addresses[j]) & 0xFFFF)) continue;
            message = CLogBuffer::FormatArgs(otext::kDuplicateAddress.chinese, static_cast<int>(i),
                                             static_cast<int>(j), a);
            return false;
        }
    }
    StoreCalibrationRows(calibration, images);
    return true;
}

// Enable is HEAD flag bit 5. The length is clamped to 1-8. Bit 7 of byte 0 is kept, bits 3-6 are
// cleared, and the low bits take words-1.
void COtpSeniorPage::WriteBack(OtpImages& images) const {
    auto& block = images.RolCode;
    SetBit(images.HEAD[head::kFlags], 5, enable);
    const auto words = static_cast<size_t>(std::clamp(length, 1, static_cast<int>(kWords)));
    block[0] = static_cast<uint8_t>((block[0] & 0x80) | (words - 1));
    block[4 * words + 1] = static_cast<uint8_t>(OtpParseHex(span));
    // kRetlw is written when retlw is set; otherwise kMovlw is written, even if movlw is clear
    // too.
    const uint8_t code = retlw ? kRetlw : kMovlw;
    for (size_t i = 0; i < words; ++i) {
        block[1 + 2 * i] = static_cast<uint8_t>(OtpParseHex(literals[i]));
        block[2 + 2 * i] = code;
        otple::Put16(&block[1 + 2 * words + 2 * i],
                     static_cast<uint16_t>(OtpParseHex(addresses[i])));
    }
}

// ---------------------------------------------------------------------------------------------
// Burn page.

void COtpBurnPage::Load(const OtpImages& images, const OtpSheetFacts& facts) {
    const uint8_t flags = images.Flags();
    blank = (flags & head::kFlagBlank) != 0;
    program = (flags & head::kFlagProgram) != 0;
    calibration = (flags & head::kFlagCalibrate) != 0;
    autoOffline = (flags & head::kFlagAutoOffline) != 0;
    // The auto-offline box is hidden for an EMUL device kind, but Store still writes its bit.
    autoOfflineShown = !facts.Emul();
}

void COtpBurnPage::Store(OtpImages& images) const {
    uint8_t& flags = images.HEAD[head::kFlags];
    SetBit(flags, 2, blank);
    SetBit(flags, 1, program);
    SetBit(flags, 0, calibration);
    SetBit(flags, 4, autoOffline);
}

// ---------------------------------------------------------------------------------------------
// Restriction page.

void COtpLimitPage::Load(const OtpImages& images) {
    // Each password byte becomes two hex digits; bytes 12 AB 00 00 show as "12AB0000".
    password.clear();
    for (uint8_t b : images.filePassword) password += OtpHex(b, 2);
    burnLimit = std::to_string(images.ProgramLimit());
    downloadLimit = std::to_string(images.downloadLimit);
    // The row count is at least 100 and at most 255: 3 bound UIDs give 100 rows, and 150 give 150.
    uidRows.assign(std::max(kUidRows, std::min(images.WR_ID.size(), kMaxUids)), std::string());
    for (size_t u = 0; u < uidRows.size() && u < images.WR_ID.size(); ++u) {
        std::string row;
        for (uint8_t b : images.WR_ID[u]) row += OtpHex(b, 2) + " ";
        uidRows[u] = row;
    }
}

bool COtpLimitPage::Store(OtpImages& images, uint32_t now, uint16_t langId,
                          const OtpConfirm& confirm, std::string& message) const {
    // The checks run in this order: password, download limit, burn limit, UID rows, then the
    // question. Nothing is written to images until all of them pass.
    if (!password.empty() && (password.size() != 8 || !OtpIsHexText(password))) {
        message = Pick(otext::kFilePasswordFormat, langId);
        return false;
    }
    long long downloads = 0;
    long long burns = 0;
    if (!OtpParseDecimal(downloadLimit, 0, kMaxDownloadLimit, downloads)) {
        message = Pick(otext::kDownloadRange, langId);
        return false;
    }
    if (!OtpParseDecimal(burnLimit, 0, 0xFFFFFFFFll, burns)) {
        message = Pick(otext::kBurnLimitRange, langId);
        return false;
    }
    std::vector<std::array<uint8_t, kUidSize>> uids;
    for (const std::string& row : uidRows) {
        std::string text;
        for (char c : row) {
            if (c != ' ') text += c;
        }
        if (text.empty()) continue;
        // A nonempty row must be exactly 2*kUidSize hex digits once blanks are gone. The 256th
        // nonempty row is refused.
        if (text.size() != 2 * kUidSize || !OtpIsHexText(text) || uids.size() >= kMaxUids) {
            message = Pick(otext::kUidFormat, langId);
            return false;
        }
        const std::vector<uint8_t> bytes = HexPairsToBytes(text, kUidSize);
        std::array<uint8_t, kUidSize> uid{};
        std::copy(bytes.begin(), bytes.end(), uid.begin());
        uids.push_back(uid);
    }
    const std::vector<uint8_t> pass = HexPairsToBytes(password, images.filePassword.size());
    // A password of all zero bytes counts as none. Bound UIDs then need the user's confirmation,
    // and a missing callback counts as declining.
    const bool noPassword = std::all_of(pass.begin(), pass.end(), [](uint8_t b) { return b == 0; });
    if (!uids.empty() && noPassword) {
        if (!confirm || !confirm(Pick(otext::kUnprotectedUid, langId), Pick(txt::kTip, langId))) {
            message.clear();
            return false;
        }
    }
    std::copy(pass.begin(), pass.end(), images.filePassword.begin());
    images.downloadLimit = static_cast<uint8_t>(downloads);
    otple::Put32(&images.HEAD[head::kProgramLimit], static_cast<uint32_t>(burns));
    // A zero burn limit leaves the earlier stamp in place.
    if (burns != 0) images.stamp = now;
    // Empty rows are dropped, so the stored UIDs close up in row order.
    images.WR_ID = std::move(uids);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The sheet.

std::vector<std::string> OtpTabCaptions(uint16_t langId) {
    std::vector<std::string> captions;
    for (const TextPair& tab : otext::kTabs) captions.push_back(Pick(tab, langId));
    return captions;
}

// By default, now truncates the current time to 32 bits. Each page loads from images here, so the
// sheet shows the blocks as they were at construction.
COtpSettingsSheet::COtpSettingsSheet(OtpImages& images_, const OtpSheetFacts& facts_,
                                     CCustomIniFile& ini)
    : images(images_),
      facts(facts_),
      now([] { return static_cast<uint32_t>(std::time(nullptr)); }) {
    advanced.Load(images, facts.burnMode);
    burn.Load(images, facts);
    chip.Load(ini, kOptionBase, HeadOptionWords(images), images.OpenShort);
    limit.Load(images);
}

uint8_t COtpSettingsSheet::Family() const { return kFamilyOtp; }

std::string COtpSettingsSheet::Caption() const { return Pick(otext::kOtpCaption, facts.langId); }

std::vector<std::string> COtpSettingsSheet::TabCaptions() const {
    return OtpTabCaptions(facts.langId);
}

bool COtpSettingsSheet::Accept(const OtpConfirm& confirm, std::string& message) {
    message.clear();
    if (!advanced.Accept(images, message)) return false;
    burn.Store(images);
    // The chip page edits a copy of the head option words, which is written back before the
    // restriction page runs.
    OtpWords words = HeadOptionWords(images);
    chip.Store(words, images.OpenShort);
    StoreHeadOptionWords(words, images);
    if (!limit.Store(images, now(), facts.langId, confirm, message)) return false;
    // The rolling-code block is written only after the restriction page has accepted. A refusal
    // there still leaves the earlier pages' writes in place.
    advanced.WriteBack(images);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The Settings button.

bool COtpBurner::ShowSettings() {
    // Without a main window there is nothing to show, and the call still reports success.
    if (hwndMain == nullptr) return true;
    OtpSheetFacts facts;
    facts.burnMode = burnMode;
    facts.deviceKind = deviceKind;
    facts.langId = langId;
    CIniFile ini;
    OpenDescription(ini);
    COtpSettingsSheet sheet(*this, facts, ini);
    if (hwndMain->ShowSettingsSheet(sheet)) RefreshDisplay();
    return true;
}

}  // namespace qk
