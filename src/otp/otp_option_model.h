#pragma once

// The option items of an OTP/MTP description as the Chip page and the option view show them: one
// row per item of types 0 and 1 with its choices, the derived (complement) rules of type 2, and
// the package list. The model reads the description again each time a page opens; it works over
// a copy of the 16 option words (the OTP option words, or the MTP configuration-table words).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/custom_ini_file.h"
#include "otp/otp_images.h"

namespace qk {

using OtpWords = std::array<uint16_t, head::kOptionWords>;

struct OtpChoice {
    std::string text;
    uint16_t value = 0;
};

// An item of type 0 (a bit field) or 1 (a set of single bits).
struct OtpOptionRow {
    std::string label;
    size_t word = 0;    // option word index: option address - option base
    uint16_t mask = 0;  // the row's bits in that word
    std::vector<OtpChoice> choices;
    int selected = -1;
    bool enabled = true;
};

// An item of type 2: bits BitEnd .. of `word` take the complement of bits
// reverseStart .. reverseEnd of word `source`.
struct OtpReverseRule {
    size_t word = 0;
    int bitEnd = 0;
    int reverseStart = 8;
    int reverseEnd = 11;
    size_t source = 0;
};

struct OtpPackage {
    std::string name;
    std::array<uint8_t, 8> pins{};
};

// A name the description or the model writes, as a sheet shows it: the Chinese names the program
// knows (the calibrations, the reset-time row, an unnamed row, the file's own package) in the
// language `langId`, any other name as the description writes it.
std::string OtpLabel(const std::string& name, uint16_t langId);

struct OtpOptionModel {
    std::vector<OtpOptionRow> rows;
    std::vector<OtpReverseRule> rules;
    // The packages of the description; when the file's pins match none of them, one more entry
    // "文件中的封装" with the file's own pins ends the list.
    std::vector<OtpPackage> packages;
    int package = -1;
    bool unknownPackage = false;

    // Rows, rules and packages from the description, each row selecting the choice that equals
    // its bits of `words`, the package list the entry whose pins equal OpenShort bytes 2-9.
    void Load(CCustomIniFile& ini, uint16_t optionBase, const OtpWords& words,
              const std::array<uint8_t, kOpenShortSize>& openShort);
    // The selected choices into `words`, then the derived rules, then the package pins.
    void Store(OtpWords& words, std::array<uint8_t, kOpenShortSize>& openShort) const;
};

// The option words a Service-Mode read hands to the option view, with the package pins, the
// erased word and the description the rows come from.
struct OtpServiceRecord {
    OtpWords options{};
    std::array<uint8_t, kOpenShortSize> openShort{};
    uint16_t blank = 0;
    std::string descriptionPath;
};

// The record as the window receives it: 16 words and the blank word (little-endian), the pins,
// then the path's bytes.
std::vector<uint8_t> EncodeOtpServiceRecord(const OtpServiceRecord& record);
// False when the bytes are shorter than the fixed part.
bool DecodeOtpServiceRecord(std::span<const uint8_t> bytes, OtpServiceRecord& record);

// The option words of HEAD and of the MTP configuration table as a word array.
OtpWords HeadOptionWords(const OtpImages& images);
OtpWords TableOptionWords(const OtpImages& images);
void StoreHeadOptionWords(const OtpWords& words, OtpImages& images);
void StoreTableOptionWords(const OtpWords& words, OtpImages& images);

}  // namespace qk
