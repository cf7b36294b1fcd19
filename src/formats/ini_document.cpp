/*
 * Splits INI text into sections that each own their raw lines, and builds per-section lookup maps
 * over those lines, so an edit can rewrite single lines and Serialize can join everything back
 * unchanged. Parse records the byte-order mark, the line ending of the first line and whether the
 * text ended with a newline. IndexSection and IndexSections rebuild the maps from the line text.
 * Each edit changes lines first and then re-indexes only the section it touched. When the new text
 * would read as a header, the whole document is serialized and parsed again, so the structure
 * matches what a later read would see.
 */
#include "formats/ini_document.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace qk {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Newline is not listed because lines are already split on it; a stray "\r" counts as a blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Only ASCII letters change; bytes above 0x7F stay as they are, so GBK or UTF-8 names compare byte
// for byte.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Joins pieces into one line; cheaper than a chain of operator+ and free of its temporaries.
std::string Line(std::initializer_list<std::string_view> pieces) {
    std::string line;
    for (std::string_view piece : pieces) line.append(piece);
    return line;
}

// Strips one matching pair only: a lone "\"" (size 1) stays, and "'a\"" keeps both ends because
// they differ.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// A section header is "[" ... "]" (the last "]" of the line); the name between is trimmed.
bool HeaderName(std::string_view line, std::string_view& name) {
    if (line.empty() || line.front() != '[') return false;
    const size_t close = line.rfind(']');
    if (close == std::string_view::npos) return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

bool IsHeaderLine(std::string_view line) {
    std::string_view name;
    return HeaderName(Trim(line), name);
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument doc;
    // The mark is recognized only at the very start and is stripped so it never becomes part of
    // the first line.
    if (text.substr(0, kBom.size()) == kBom) {
        doc.bom_ = true;
        text.remove_prefix(kBom.size());
    }
    // Only the first line decides the ending, so a file with mixed endings is written back with
    // this single one.
    const size_t firstLf = text.find('\n');
    if (firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r') {
        doc.eol_ = "\r\n";
    }
    // An empty text counts as newline-terminated, so a document built from "" ends its first added
    // line with LF.
    doc.finalEol_ = text.empty() || text.back() == '\n';
    // sections_[0] always exists, even when empty, to collect the lines before the first header.
    doc.sections_.emplace_back();
    size_t pos = 0;
    while (pos < text.size()) {
        const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
        const size_t end =
            hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
        size_t lineEnd = end;
        // Strips the "\r" of a CRLF pair, so stored lines never end in it.
        if (lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
        const std::string_view line = text.substr(pos, lineEnd - pos);
        std::string_view name;
        // The header line is stored as the new section's first line; this is why IndexSection
        // starts at index 1 for headed sections.
        if (HeaderName(Trim(line), name)) {
            Section next;
            next.name = std::string(name);
            next.hasHeader = true;
            doc.sections_.push_back(std::move(next));
        }
        doc.sections_.back().lines.emplace_back(line);
        // For "a\n", pos reaches the size after line "a", so no empty trailing line is added;
        // "a\nb" gives "a" and "b" with finalEol_ false.
        pos = end + 1;
    }
    doc.IndexSections();
    return doc;
}

std::string IniDocument::Serialize() const {
    // Sizes the output once; it counts one line ending per line, which can be one more than is
    // written.
    size_t total = bom_ ? kBom.size() : 0;
    size_t count = 0;
    for (const Section& section : sections_) {
        for (const auto& line : section.lines) total += line.size() + eol_.size();
        count += section.lines.size();
    }
    std::string out;
    out.reserve(total);
    if (bom_) out.append(kBom);
    size_t written = 0;
    for (const Section& section : sections_) {
        for (const auto& line : section.lines) {
            out.append(line);
            // Writes an ending between lines and after the last one only when finalEol_ is set:
            // lines "a" and "b" without it give "a\nb".
            if (++written < count || finalEol_) out.append(eol_);
        }
    }
    return out;
}

void IniDocument::IndexSection(Section& section) {
    section.entries.clear();
    section.firstKey.clear();
    section.firstSpacedKey.clear();
    for (size_t i = section.hasHeader ? 1 : 0; i < section.lines.size(); ++i) {
        const std::string_view line = Trim(section.lines[i]);
        // Only ";" marks a comment; any other non-blank line becomes an entry, with or without
        // "=".
        if (line.empty() || line.front() == ';') continue;
        Entry entry;
        entry.line = i;
        const size_t eq = line.find('=');
        // A line without "=" holds no value, so Find reports it as missing, yet it still claims
        // its name in firstKey.
        if (eq == std::string_view::npos) {
            entry.key = std::string(line);
        } else {
            entry.key = std::string(Trim(line.substr(0, eq)));
            // The line was trimmed in front, so spelled differs from the key only by trailing
            // blanks: "SIZE =1" is filed under "size " as well.
            const std::string_view spelled = line.substr(0, eq);
            if (spelled.size() != entry.key.size()) {
                section.firstSpacedKey.emplace(Lower(spelled), section.entries.size());
            }
            entry.value = std::string(Unquote(Trim(line.substr(eq + 1))));
            entry.hasValue = true;
        }
        // emplace never overwrites, so the first key of a name wins; later duplicates stay in
        // lines and entries but Find never reaches them.
        section.firstKey.emplace(Lower(entry.key), section.entries.size());
        section.entries.push_back(std::move(entry));
    }
}

void IniDocument::IndexSections() {
    firstSection_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) {
        IndexSection(sections_[i]);
        // The headless part is never indexed by name, so looking up "" finds only a literal "[]"
        // section.
        if (sections_[i].hasHeader) firstSection_.emplace(Lower(sections_[i].name), i);
    }
}

IniDocument::Section* IniDocument::FindSection(std::string_view section) {
    const auto it = firstSection_.find(Lower(section));
    return it == firstSection_.end() ? nullptr : &sections_[it->second];
}

const IniDocument::Section* IniDocument::FindSection(std::string_view section) const {
    const auto it = firstSection_.find(Lower(section));
    return it == firstSection_.end() ? nullptr : &sections_[it->second];
}

const std::string* IniDocument::Find(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    // A trailing blank or tab selects the spaced map: "SIZE " matches "SIZE =1" only, and plain
    // "SIZE" matches either spelling through its trimmed key.
    const bool spaced = !key.empty() && (key.back() == ' ' || key.back() == '\t');
    const auto& keys = spaced ? s->firstSpacedKey : s->firstKey;
    const auto it = keys.find(Lower(key));
    if (it == keys.end()) return nullptr;
    const Entry& entry = s->entries[it->second];
    return entry.hasValue ? &entry.value : nullptr;
}

std::vector<std::string> IniDocument::SectionNames() const {
    std::vector<std::string> names;
    // Starts at 1 to skip the headless part; duplicate names are listed once per section, while
    // "[]" sections are dropped by the empty check.
    for (size_t i = 1; i < sections_.size(); ++i) {
        if (!sections_[i].name.empty()) names.push_back(sections_[i].name);
    }
    return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    if (const Section* s = FindSection(section)) {
        for (const auto& entry : s->entries) {
            if (!entry.key.empty()) names.push_back(entry.key);
        }
    }
    return names;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    // Key and value are written exactly as given, with no trimming or quoting.
    std::string line = Line({key, "=", value});
    // A written line that reads as a section header starts a section of its own; the whole
    // text is read again then, as the next start of the program would read it.
    const bool splits = IsHeaderLine(line);
    Section* s = FindSection(section);
    if (!s) {
        // Walks back to the last section that has lines and adds a blank line unless it already
        // ends blank, so the new header stands apart.
        for (size_t i = sections_.size(); i-- > 0;) {
            if (sections_[i].lines.empty()) continue;
            if (!Trim(sections_[i].lines.back()).empty()) sections_[i].lines.emplace_back();
            break;
        }
        Section added;
        added.lines.push_back(Line({"[", section, "]"}));
        std::string_view name;
        // The name is read back from the written header rather than taken from `section`, so " x "
        // is filed under "x" just as a later parse would file it.
        added.hasHeader = HeaderName(Trim(added.lines.front()), name);
        added.name = std::string(name);
        added.lines.push_back(std::move(line));
        // The new section's last line becomes the file's last line, so the file then ends with a
        // newline.
        finalEol_ = true;
        if (splits || !added.hasHeader) {
            // The key line itself reads as a header, so after appending, the text is parsed again
            // to split it off as a section of its own.
            sections_.push_back(std::move(added));
            *this = Parse(Serialize());
            return;
        }
        IndexSection(added);
        // sections_.size() is the index that push_back gives the new section.
        firstSection_.emplace(Lower(added.name), sections_.size());
        sections_.push_back(std::move(added));
        return;
    }
    // Only the trimmed-key map is searched, so Set updates the first key of that name, whatever
    // blanks precede its "=".
    const auto it = s->firstKey.find(Lower(key));
    if (it != s->firstKey.end()) {
        const Entry& entry = s->entries[it->second];
        // Rebuilds the line from the stored key, keeping the key's original case but dropping
        // blanks around "=" and any old quotes: "Size = 1" becomes "Size=2".
        s->lines[entry.line] = Line({entry.key, "=", value});
        // A stored key "[a" (a valueless line) given value "]" becomes "[a=]", which parses as a
        // header.
        if (IsHeaderLine(s->lines[entry.line])) {
            *this = Parse(Serialize());
            return;
        }
        IndexSection(*s);
        return;
    }
    // The new key goes after the last entry, or right after the header when there is none, so
    // trailing comments stay below it: in "[s]", "a=1", "", "; c" it lands at 2.
    const size_t at = s->entries.empty() ? (s->hasHeader ? 1 : 0) : s->entries.back().line + 1;
    // When the new line becomes the file's last, finalEol_ is set so that this line ends with a
    // newline too.
    if (s == &sections_.back() && at == s->lines.size()) finalEol_ = true;
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    if (splits) {
        *this = Parse(Serialize());
        return;
    }
    IndexSection(*s);
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    Section* s = FindSection(section);
    if (!s) return false;
    const auto it = s->firstKey.find(Lower(key));
    if (it == s->firstKey.end()) return false;
    // firstKey holds trimmed keys, so removing "SIZE" also deletes a line written "SIZE =1".
    s->lines.erase(s->lines.begin() + static_cast<std::ptrdiff_t>(s->entries[it->second].line));
    IndexSection(*s);
    return true;
}

bool IniDocument::RemoveSection(std::string_view section) {
    const std::string wanted = Lower(section);
    const size_t before = sections_.size();
    // Starting at begin()+1 keeps the headless part safe, even when the name asked for is "".
    sections_.erase(std::remove_if(sections_.begin() + 1, sections_.end(),
                                   [&wanted](const Section& s) { return Lower(s.name) == wanted; }),
                    sections_.end());
    if (sections_.size() == before) return false;
    firstSection_.clear();
    // Indices shift after an erase, so the map is rebuilt from scratch; emplace again keeps the
    // first section of each name.
    for (size_t i = 1; i < sections_.size(); ++i) {
        firstSection_.emplace(Lower(sections_[i].name), i);
    }
    return true;
}

bool IniDocument::ClearSection(std::string_view section) {
    const std::string wanted = Lower(section);
    bool found = false;
    for (size_t i = 1; i < sections_.size(); ++i) {
        Section& s = sections_[i];
        if (Lower(s.name) != wanted) continue;
        found = true;
        // Erasing from the last entry backwards keeps the stored line indices of earlier entries
        // valid while lines shift; valueless keys are removed too.
        for (size_t k = s.entries.size(); k-- > 0;) {
            s.lines.erase(s.lines.begin() + static_cast<std::ptrdiff_t>(s.entries[k].line));
        }
        IndexSection(s);
    }
    return found;
}

}  // namespace qk
