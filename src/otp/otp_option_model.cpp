/*
 * Builds an editable view of the option words from an INI description and writes the edits back.
 * Load reads rows (bit fields or sets of single bits, each with named choices), complement rules
 * and a package list, and marks which choice and which package the given words and OpenShort pins
 * already hold. Store then applies the selected choices, then the rules, then the chosen package's
 * pins, so it only acts on what Load filled in. Helper functions also turn a Service-Mode record
 * into bytes and back, and copy the option words between the images and a word array.
 */
#include "otp/otp_option_model.h"

#include <algorithm>
#include <cstdio>

#include "otp/otp_texts.h"

namespace qk {
namespace {

// Bounds on what a description may ask for; counts beyond them are not read.
constexpr int32_t kMaxItemsPerWord = 64;
constexpr int32_t kMaxChoices = 256;
// Sixteen bits is the width of one option word; Bit gives 0 for any position outside it, so such
// positions add nothing to a mask.
constexpr int32_t kMaxBits = 16;
constexpr int kMaxPackages = 256;

// The Chinese text of each pair is what the model stores and compares; OtpLabel turns it into the
// display language only when a sheet shows it.
constexpr const char* kUndefined = otext::kUndefinedRow.chinese;
constexpr const char* kResetTimeRow = otext::kResetTimeRow.chinese;
constexpr const char* kFilePackage = otext::kFilePackage.chinese;

// snprintf truncates a key longer than 47 characters instead of writing past the buffer.
std::string Key(const char* format, int a) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

std::string Key(const char* format, int a, int b) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// Example: Bit(3) is 0x0008, while Bit(16) and Bit(-1) are 0, so a missing BitN key (read with
// default -1) contributes no bit.
uint16_t Bit(int32_t n) { return n >= 0 && n < 16 ? static_cast<uint16_t>(1u << n) : 0; }

std::vector<OtpChoice> ReadChoices(CCustomIniFile& ini, const std::string& section) {
    // A negative ItemCount gives no choices and one above 256 is cut to 256; missing names read as
    // empty and missing values as 0, and each value is truncated to 16 bits.
    const int32_t count = std::clamp(ini.GetInt(section, "ItemCount", 0), 0, kMaxChoices);
    std::vector<OtpChoice> choices;
    for (int32_t c = 0; c < count; ++c) {
        choices.push_back({ini.GetString(section, Key("Item%d_Name", c), ""),
                           static_cast<uint16_t>(ini.GetInt(section, Key("Item%d_Val", c), 0))});
    }
    return choices;
}

}  // namespace

// Known texts are matched by their Chinese form and returned in langId's language. A name that
// ends in the calibration suffix and is longer than it keeps its prefix and gets the translated
// suffix. Any other name comes back unchanged.
std::string OtpLabel(const std::string& name, uint16_t langId) {
    for (const TextPair* known :
         {&otext::kUndefinedRow, &otext::kResetTimeRow, &otext::kFilePackage}) {
        if (name == known->chinese) return Pick(*known, langId);
    }
    const std::string suffix = otext::kCalibrationSuffix.chinese;
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
        return name.substr(0, name.size() - suffix.size()) +
               Pick(otext::kCalibrationSuffix, langId);
    }
    return name;
}

void OtpOptionModel::Load(CCustomIniFile& ini, uint16_t optionBase, const OtpWords& words,
                          const std::array<uint8_t, kOpenShortSize>& openShort) {
    // All earlier state is dropped first, so a reload never mixes two descriptions.
    rows.clear();
    rules.clear();
    packages.clear();
    package = -1;
    unknownPackage = false;

    // The declared word count is clamped to the number of option word slots.
    const int32_t count = std::clamp(ini.GetInt("OTPOption", "OptionWords", 0), 0,
                                     static_cast<int32_t>(head::kOptionWords));
    for (int32_t i = 0; i < count; ++i) {
        // A missing OptAddr defaults to the base, which is word 0; an address outside base ..
        // base+15 skips the entry with all its items.
        const int32_t address = ini.GetInt("OTPOption", Key("OptAddr%d", i), optionBase);
        if (address < optionBase ||
            address >= optionBase + static_cast<int32_t>(head::kOptionWords)) {
            continue;
        }
        // Example: base 0x8000 and address 0x8003 give word 3.
        const auto word = static_cast<size_t>(address - optionBase);
        const int32_t items =
            std::clamp(ini.GetInt("OTPOption", Key("OptItems%d", i), 0), 0, kMaxItemsPerWord);
        for (int32_t j = 0; j < items; ++j) {
            const std::string section = Key("OTPOption%d_Item%d", i, j);
            const int32_t type = ini.GetInt(section, "ItemType", 0);
            // Type 2 items become complement rules, not rows; missing reverse bounds default to
            // bits 8-11.
            if (type == 2) {
                OtpReverseRule rule;
                rule.word = word;
                rule.bitEnd = ini.GetInt(section, "BitEnd", 0);
                rule.reverseStart = ini.GetInt(section, "Item0_ReverseBitStart", 8);
                rule.reverseEnd = ini.GetInt(section, "Item0_ReverseBitEnd", 11);
                const int32_t source = ini.GetInt(section, "Item0_Val", 0);
                // A rule naming no option word has nothing to complement.
                if (source < 0 || source >= static_cast<int32_t>(head::kOptionWords)) continue;
                rule.source = static_cast<size_t>(source);
                rules.push_back(rule);
                continue;
            }
            // Items of any type other than 0, 1 or 2 are ignored.
            if (type != 0 && type != 1) continue;
            OtpOptionRow row;
            row.label = ini.GetString(section, "Name", "");
            if (row.label.empty()) row.label = kUndefined;
            row.word = word;
            if (type == 0) {
                const int32_t first = ini.GetInt(section, "BitStart", 0);
                const int32_t last = ini.GetInt(section, "BitEnd", 0);
                // The field runs from BitStart to BitEnd, clipped to bits 0-15. BitStart 4 and
                // BitEnd 6 give mask 0x0070, and BitEnd below BitStart gives an empty mask.
                for (int32_t b = std::max(first, 0); b <= std::min(last, kMaxBits - 1); ++b) {
                    row.mask |= Bit(b);
                }
            } else {
                // Up to 16 single bit positions are listed as Bit0, Bit1 and so on; a missing or
                // out-of-range position adds nothing.
                const int32_t bits = std::clamp(ini.GetInt(section, "BitCount", 0), 0, kMaxBits);
                for (int32_t b = 0; b < bits; ++b)
                    row.mask |= Bit(ini.GetInt(section, Key("Bit%d", b), -1));
            }
            row.choices = ReadChoices(ini, section);
            // The first choice whose value equals the word masked to the row's bits is selected.
            // When none matches, selected stays -1 and Store leaves these bits alone.
            const uint16_t current = words[word] & row.mask;
            for (size_t c = 0; c < row.choices.size(); ++c) {
                if (row.choices[c].value == current) {
                    row.selected = static_cast<int>(c);
                    break;
                }
            }
            // The reset-time row can be edited only if it is a bit field, its bits are currently 0
            // and some choice has value 0; every other row keeps enabled true.
            if (row.label == kResetTimeRow) {
                const bool zeroChoice =
                    std::any_of(row.choices.begin(), row.choices.end(),
                                [](const OtpChoice& c) { return c.value == 0; });
                row.enabled = type == 0 && current == 0 && zeroChoice;
            }
            rows.push_back(std::move(row));
        }
    }

    // Packages are read until the first missing name, at most 256 of them, each with eight pin
    // bytes that default to 0.
    for (int p = 0; p < kMaxPackages; ++p) {
        const std::string name = ini.GetString("Package", Key("Item%d_Name", p), "");
        if (name.empty()) break;
        OtpPackage entry;
        entry.name = name;
        for (int m = 0; m < 8; ++m) {
            entry.pins[static_cast<size_t>(m)] =
                static_cast<uint8_t>(ini.GetInt("Package", Key("Item%d_Val%d", p, m), 0));
        }
        packages.push_back(entry);
    }
    // The file's own pins are OpenShort bytes 2-9. The first package with identical pins is
    // selected, and Load returns there.
    std::array<uint8_t, 8> own{};
    std::copy_n(openShort.begin() + 2, own.size(), own.begin());
    for (size_t p = 0; p < packages.size(); ++p) {
        if (packages[p].pins == own) {
            package = static_cast<int>(p);
            return;
        }
    }
    // When no package matches, an entry named by kFilePackage with the file's pins is appended and
    // selected, so Store writes the same pins back.
    unknownPackage = true;
    packages.push_back({kFilePackage, own});
    package = static_cast<int>(packages.size() - 1);
}

void OtpOptionModel::Store(OtpWords& words, std::array<uint8_t, kOpenShortSize>& openShort) const {
    for (const OtpOptionRow& row : rows) {
        // Only rows whose selection is a valid choice index are written.
        if (row.selected < 0 || row.selected >= static_cast<int>(row.choices.size())) continue;
        const uint16_t value = row.choices[static_cast<size_t>(row.selected)].value;
        // Only the mask bits are replaced. Example: word 0x1234, mask 0x00F0 and value 0x0050 give
        // 0x1254.
        words[row.word] = static_cast<uint16_t>((words[row.word] & ~row.mask) | (value & row.mask));
    }
    // Rules run after the rows, so they read the rows' new values and override any row bits they
    // target. For each i from reverseStart to reverseEnd, bit bitEnd + (i - reverseStart) of word
    // is set when bit i of source is clear, and cleared when it is set. With bitEnd 0 and the
    // default 8-11, source bits 8-11 land inverted in bits 0-3.
    for (const OtpReverseRule& rule : rules) {
        for (int i = rule.reverseStart; i <= rule.reverseEnd; ++i) {
            const uint16_t from = Bit(i);
            const uint16_t to = Bit(rule.bitEnd + i - rule.reverseStart);
            // A step whose source or target position lies outside 0-15 is skipped.
            if (from == 0 || to == 0) continue;
            const bool set = (words[rule.source] & from) == 0;
            words[rule.word] =
                static_cast<uint16_t>(set ? (words[rule.word] | to) : (words[rule.word] & ~to));
        }
    }
    // Pins are written only for a valid package index, into the same OpenShort bytes 2-9 that Load
    // read.
    if (package >= 0 && package < static_cast<int>(packages.size())) {
        const auto& pins = packages[static_cast<size_t>(package)].pins;
        std::copy(pins.begin(), pins.end(), openShort.begin() + 2);
    }
}

std::vector<uint8_t> EncodeOtpServiceRecord(const OtpServiceRecord& record) {
    // Sized once for the path too: GCC 12 at -O3 takes an insert at the end of the fixed part
    // for a write past it (-Warray-bounds).
    const size_t fixed = 2 * head::kOptionWords + 2 + kOpenShortSize;
    // The path follows the fixed part with no terminator or length field; the decoder takes
    // everything past the fixed part as the path.
    std::vector<uint8_t> bytes(fixed + record.descriptionPath.size());
    for (size_t k = 0; k < head::kOptionWords; ++k) otple::Put16(&bytes[2 * k], record.options[k]);
    otple::Put16(&bytes[2 * head::kOptionWords], record.blank);
    std::copy(record.openShort.begin(), record.openShort.end(),
              bytes.begin() + 2 * head::kOptionWords + 2);
    std::copy(record.descriptionPath.begin(), record.descriptionPath.end(), bytes.begin() + fixed);
    return bytes;
}

bool DecodeOtpServiceRecord(std::span<const uint8_t> bytes, OtpServiceRecord& record) {
    const size_t fixed = 2 * head::kOptionWords + 2 + kOpenShortSize;
    // On false the record is left untouched; any bytes after the fixed part, including none,
    // become the path.
    if (bytes.size() < fixed) return false;
    for (size_t k = 0; k < head::kOptionWords; ++k) record.options[k] = otple::Get16(&bytes[2 * k]);
    record.blank = otple::Get16(&bytes[2 * head::kOptionWords]);
    std::copy_n(bytes.begin() + 2 * head::kOptionWords + 2, kOpenShortSize,
                record.openShort.begin());
    record.descriptionPath.assign(bytes.begin() + static_cast<std::ptrdiff_t>(fixed), bytes.end());
    return true;
}

OtpWords HeadOptionWords(const OtpImages& images) {
    OtpWords words{};
    for (size_t k = 0; k < words.size(); ++k) words[k] = images.Option(k);
    return words;
}

OtpWords TableOptionWords(const OtpImages& images) {
    OtpWords words{};
    // The configuration table holds the option words from its start, two bytes per word.
    for (size_t k = 0; k < words.size(); ++k) words[k] = otple::Get16(&images.configTable[2 * k]);
    return words;
}

void StoreHeadOptionWords(const OtpWords& words, OtpImages& images) {
    for (size_t k = 0; k < words.size(); ++k) images.SetOption(k, words[k]);
}

void StoreTableOptionWords(const OtpWords& words, OtpImages& images) {
    for (size_t k = 0; k < words.size(); ++k) otple::Put16(&images.configTable[2 * k], words[k]);
}

}  // namespace qk
