#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qk {

// The text of one INI file, parsed with the rules of the Windows private-profile functions and
// edited line by line so that a write keeps everything it does not touch:
// - section and key names compare without regard to ASCII case; the first section and the first
//   key of a name win;
// - names and values are trimmed of blanks; a value in matching single or double quotes loses
//   the quotes;
// - "key=" holds the empty value, a line "key" without "=" names a key that holds no value;
// - lines starting with ";" are comments;
// - CRLF and LF files are both read; writes use the file's own line ending (LF for a new file),
//   and a UTF-8 byte-order mark is kept.
// Bytes beyond ASCII are opaque, so GBK and UTF-8 files both work. An edit costs in proportion to
// the section it touches, not to the whole file.
class IniDocument {
public:
    static IniDocument Parse(std::string_view text);
    std::string Serialize() const;

    // The value of a key, or nullptr when the key is missing or holds no value. A key asked for
    // with trailing blanks ("SIZE ") is a name of its own: it matches only a line that spells
    // the key with the same blanks before its "=" ("SIZE =…"), never the plain "SIZE=".
    const std::string* Find(std::string_view section, std::string_view key) const;
    // Section names in file order, and key names of the first section of that name, without
    // empty names.
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Sets a value, creating the section (at the end) and the key (after the section's last key)
    // when missing.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes the first key of that name. False when there was none.
    bool RemoveKey(std::string_view section, std::string_view key);
    // Removes every section of that name with all its lines. False when there was none.
    bool RemoveSection(std::string_view section);
    // Removes the keys of every section of that name; headers, comments and blank lines stay.
    bool ClearSection(std::string_view section);

private:
    struct Entry {
        std::string key;
        std::string value;
        bool hasValue = false;
        size_t line = 0;  // index into the section's own lines
    };
    // A section keeps its own lines (its header first), so an edit touches that section only.
    struct Section {
        std::string name;
        bool hasHeader = false;  // false for the part before the first header
        std::vector<std::string> lines;
        std::vector<Entry> entries;
        std::unordered_map<std::string, size_t> firstKey;
        // Keys written with blanks before their "=" ("SIZE =1"), under that spelling.
        std::unordered_map<std::string, size_t> firstSpacedKey;
    };

    static void IndexSection(Section& section);
    void IndexSections();
    Section* FindSection(std::string_view section);
    const Section* FindSection(std::string_view section) const;

    std::string eol_ = "\n";
    bool bom_ = false;
    bool finalEol_ = true;
    std::vector<Section> sections_;  // sections_[0] is the part before the first header
    std::unordered_map<std::string, size_t> firstSection_;
};

}  // namespace qk
