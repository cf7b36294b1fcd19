/*
 * Builds typed INI values on the string and list primitives of a concrete class. Integers, bytes,
 * booleans, floating values and dates are read through GetString and written through WriteString,
 * so parsing and formatting live here and storage lives in the subclass. A path change or a new
 * description first detaches any text held in memory. An enciphered description is deciphered with
 * the current description key, the local key copy is wiped afterwards, and a failure is reported
 * through the object's sink, else the process-wide one.
 */
#include "formats/custom_ini_file.h"

#include <sodium.h>

#include <charconv>
#include <cstdio>
#include <system_error>

#include "formats/description_cipher.h"
#include "formats/program_folder.h"

namespace qk {
namespace {

// Folds only ASCII letters, so names containing other bytes must match exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The Windows profile integer read: leading blanks, an optional sign, then "0x" and hex digits
// or decimal digits up to the first other character, wrapping at 32 bits.
int32_t ProfileInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // negative records the sign, and i++ moves past the sign character in either case.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    // The i + 1 < size test makes sure a character follows the '0' before it is read. "0" alone
    // falls to the decimal branch and gives 0.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        for (i += 2; i < text.size(); ++i) {
            const char c = text[i];
            uint32_t digit = 0;
            if (IsDigit(c)) {
                digit = static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<uint32_t>(c - 'A' + 10);
            } else {
                break;
            }
            // Unsigned arithmetic wraps instead of overflowing, so "0x1FFFFFFFF" keeps its low 32
            // bits.
            value = value * 16 + digit;
        }
    } else {
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        }
    }
    // The value is negated in unsigned form and then reinterpreted. "-0x10" gives 0xFFFFFFF0, read
    // as -16, and "4294967295" reads as -1.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Reads an unsigned decimal field of 1-4 digits at `pos`.
bool Field(const std::string& s, size_t& pos, int& value) {
    const size_t start = pos;
    value = 0;
    // At most four digits are taken. In "12345-01-01" the year stops at 1234, and the following
    // '5' then fails the '-' check.
    while (pos < s.size() && IsDigit(s[pos]) && pos - start < 4) {
        value = value * 10 + (s[pos++] - '0');
    }
    return pos > start;
}

bool Expect(const std::string& s, size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

bool ParseTime(const std::string& s, size_t& pos, IniDateTime& t) {
    return Field(s, pos, t.hour) && Expect(s, pos, ':') && Field(s, pos, t.minute) &&
           Expect(s, pos, ':') && Field(s, pos, t.second) && t.hour <= 23 && t.minute <= 59 &&
           t.second <= 59;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table is indexed by month - 1, so callers must pass a month from 1 to 12. Example: 1900
    // is divisible by 100 but not by 400, so its February has 28 days.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

bool ParseDateTime(const std::string& s, IniDateTime& t) {
    size_t pos = 0;
    IniDateTime v;
    if (!(Field(s, pos, v.year) && Expect(s, pos, '-') && Field(s, pos, v.month) &&
          Expect(s, pos, '-') && Field(s, pos, v.day))) {
        return false;
    }
    // The tests run left to right and stop at the first failure, so DaysInMonth only sees a month
    // already checked to be 1..12. "2024-02-30" fails here because February 2024 has 29 days.
    if (v.year < 100 || v.month < 1 || v.month > 12 || v.day < 1 ||
        v.day > DaysInMonth(v.year, v.month)) {
        return false;
    }
    // Without a time the fields keep their zero defaults, so "2024-05-01" gives midnight. One or
    // more spaces may separate the date from the time.
    if (pos < s.size()) {
        while (pos < s.size() && s[pos] == ' ') ++pos;
        if (!ParseTime(s, pos, v)) return false;
    }
    // Any text left after the date or time, such as a trailing blank, rejects the whole value.
    if (pos != s.size()) return false;
    t = v;
    return true;
}

// A missing file is created empty, as the profile functions expect; failing to create it (a
// missing folder) is not an error, the file then simply reads as empty.
void CreateIfMissing(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return;
    // Append mode creates the file without truncating one that may have appeared after the exists
    // check.
    if (std::FILE* f = std::fopen(path.c_str(), "ab")) std::fclose(f);
}

std::string Format(const char* format, int a, int b, int c) {
    char text[48];
    // snprintf cuts the text at the 48-byte buffer instead of writing past it.
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

CCustomIniFile::~CCustomIniFile() = default;

bool CCustomIniFile::DeleteFile() {
    if (path_.empty()) return false;
    std::error_code ec;
    // Returns false for an empty path, or when the path is not a regular file.
    if (!std::filesystem::is_regular_file(path_, ec)) return false;
    const bool removed = std::filesystem::remove(path_, ec);
    // Flush after the removal, so later reads do not come from a cached copy of the deleted file.
    Flush();
    return removed;
}

int32_t CCustomIniFile::GetInt(const std::string& section, const std::string& key, int32_t def) {
    const std::string text = GetString(section, key, "");
    return text.empty() ? def : ProfileInt(text);
}

bool CCustomIniFile::WriteInt(const std::string& section, const std::string& key, int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

int32_t CCustomIniFile::GetDigit(const std::string& section, const std::string& key, int32_t def) {
    const std::string text = GetString(section, key, "");
    if (text.empty()) return def;
    // Example: "COM3" gives 3 and "3x" gives 0.
    return IsDigit(text.back()) ? text.back() - '0' : 0;
}

bool CCustomIniFile::WriteUInt(const std::string& section, const std::string& key, uint32_t value) {
    return WriteInt(section, key, static_cast<int32_t>(value));
}

uint8_t CCustomIniFile::GetByte(const std::string& section, const std::string& key, uint8_t def) {
    // Values outside 0..255 are cut to their low byte, so "300" gives 44.
    return static_cast<uint8_t>(GetInt(section, key, def));
}

bool CCustomIniFile::WriteByte(const std::string& section, const std::string& key, uint8_t value) {
    return WriteInt(section, key, value);
}

bool CCustomIniFile::GetBool(const std::string& section, const std::string& key, bool def) {
    return GetInt(section, key, def ? 1 : 0) != 0;
}

bool CCustomIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteInt(section, key, value ? 1 : 0);
}

float CCustomIniFile::GetFloat(const std::string& section, const std::string& key, float def) {
    return static_cast<float>(GetDouble(section, key, def));
}

bool CCustomIniFile::WriteFloat(const std::string& section, const std::string& key, float value) {
    return WriteDouble(section, key, value);
}

double CCustomIniFile::GetDouble(const std::string& section, const std::string& key, double def) {
    const std::string text = GetString(section, key, "");
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts no leading '+', so it is skipped here; leading blanks are still refused
    // and give def. A missing key gives "", which from_chars rejects, so def comes back. "1.5abc"
    // gives 1.5, because only the parsed prefix is used.
    if (first != last && *first == '+') ++first;
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end != first ? value : def;
}

bool CCustomIniFile::WriteDouble(const std::string& section, const std::string& key, double value) {
    // Six decimals like "%f", but independent of the process locale's decimal mark.
    char text[400];
    // 400 characters hold the longest fixed form of a finite double with six decimals. When the
    // conversion fails, nothing is written and false is returned.
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    if (ec != std::errc()) return false;
    return WriteString(section, key, std::string(text, end));
}

IniDateTime CCustomIniFile::GetDateTime(const std::string& section, const std::string& key,
                                        const IniDateTime& def) {
    IniDateTime value;
    return ParseDateTime(GetString(section, key, ""), value) ? value : def;
}

bool CCustomIniFile::WriteDateTime(const std::string& section, const std::string& key,
                                   const IniDateTime& value) {
    return WriteString(section, key,
                       Format("%04d-%02d-%02d", value.year, value.month, value.day) + " " +
                           Format("%02d:%02d:%02d", value.hour, value.minute, value.second));
}

IniDateTime CCustomIniFile::GetDate(const std::string& section, const std::string& key,
                                    const IniDateTime& def) {
    // GetDate uses the same parser, so a stored date that carries a time is accepted and its time
    // is kept.
    return GetDateTime(section, key, def);
}

bool CCustomIniFile::WriteDate(const std::string& section, const std::string& key,
                               const IniDateTime& value) {
    return WriteString(section, key, Format("%04d-%02d-%02d", value.year, value.month, value.day));
}

IniDateTime CCustomIniFile::GetTime(const std::string& section, const std::string& key,
                                    const IniDateTime& def) {
    const std::string text = GetString(section, key, "");
    size_t pos = 0;
    IniDateTime value;
    // The whole value must be the time. The date fields of the result stay 0.
    return ParseTime(text, pos, value) && pos == text.size() ? value : def;
}

bool CCustomIniFile::WriteTime(const std::string& section, const std::string& key,
                               const IniDateTime& value) {
    return WriteString(section, key,
                       Format("%02d:%02d:%02d", value.hour, value.minute, value.second));
}

bool CCustomIniFile::SectionExists(const std::string& section) {
    for (const auto& name : GetSectionNames()) {
        if (EqualNoCase(name, section)) return true;
    }
    return false;
}

bool CCustomIniFile::KeyExists(const std::string& section, const std::string& key) {
    for (const auto& name : GetKeyNames(section)) {
        if (EqualNoCase(name, key)) return true;
    }
    return false;
}

// Does nothing at this level.
void CCustomIniFile::HoldReads(bool /*hold*/) {}

void CCustomIniFile::SetPath(const std::string& path) {
    if (path.empty()) return;
    // Text attached for an earlier enciphered description is detached before the path changes.
    DetachText();
    path_ = ResolveProgramPath(path);
    CreateIfMissing(path_);
    Flush();
}

bool CCustomIniFile::OpenDescription(const std::string& path) {
    DetachText();
    // The choice depends on ".dev" appearing anywhere in the path as given, before the path is
    // resolved.
    enciphered_ = path.find(".dev") != std::string::npos ? 1 : 0;
    path_ = ResolveProgramPath(path);
    workPath_.clear();
    sourcePath_.clear();
    if (path.empty()) {
        path_.clear();
        return false;
    }
    if (!enciphered_) {
        CreateIfMissing(path_);
        Flush();
        return true;
    }
    // The sealed file sits beside the description under the ".dll" name; only the last ".dev"
    // is the extension, so folder names containing ".dev" stay as they are.
    std::string source = path_.string();
    source.replace(source.rfind(".dev"), 4, ".dll");
    sourcePath_ = source;

    DescriptionKey key{};
    std::string error;
    std::string text;
    // The key is the process-wide one when set, else the configured one. When no key is found,
    // DecipherToMemory is not called.
    const bool ok =
        CurrentDescriptionKey(key, error) && DecipherToMemory(sourcePath_, key, text, error);
    // The local copy of the key is wiped on both outcomes.
    sodium_memzero(key.data(), key.size());
    if (!ok) {
        // With the path cleared and no text attached, the object reads as empty.
        path_.clear();
        Report("Chip description " + sourcePath_.filename().string() + " cannot be read: " + error);
        return false;
    }
    AttachText(std::move(text));
    return true;
}

bool CCustomIniFile::OpenDescription(const char* path) {
    // A null pointer counts as an empty path and returns false.
    return OpenDescription(std::string(path ? path : ""));
}

void CCustomIniFile::DeleteDecipheredFile() {
    DetachText();
    // A plain INI file keeps its path. Only an enciphered description loses it, because its
    // content was the detached text.
    if (enciphered_) path_.clear();
}

void CCustomIniFile::Report(const std::string& message) const {
    // The message goes to this object's sink, else the process-wide sink, else standard error.
    ReportDescriptionMessage(sink_, message);
}

}  // namespace qk
