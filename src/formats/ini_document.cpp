#include "formats/ini_document.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace qk {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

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

}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument doc;
    if (text.substr(0, kBom.size()) == kBom) {
        doc.bom_ = true;
        text.remove_prefix(kBom.size());
    }
    const size_t firstLf = text.find('\n');
    if (firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r') {
        doc.eol_ = "\r\n";
    }
    doc.finalEol_ = text.empty() || text.back() == '\n';
    size_t pos = 0;
    while (pos < text.size()) {
        const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
        const size_t end =
            hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
        size_t lineEnd = end;
        if (lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
        doc.lines_.emplace_back(text.substr(pos, lineEnd - pos));
        pos = end + 1;
    }
    doc.Index();
    return doc;
}

std::string IniDocument::Serialize() const {
    std::string out;
    size_t total = bom_ ? kBom.size() : 0;
    for (const auto& line : lines_) total += line.size() + eol_.size();
    out.reserve(total);
    if (bom_) out.append(kBom);
    for (size_t i = 0; i < lines_.size(); ++i) {
        out.append(lines_[i]);
        if (i + 1 < lines_.size() || finalEol_) out.append(eol_);
    }
    return out;
}

void IniDocument::Index() {
    sections_.clear();
    firstSection_.clear();
    sections_.emplace_back();
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view line = Trim(lines_[i]);
        std::string_view name;
        if (HeaderName(line, name)) {
            sections_.back().endLine = i;
            Section next;
            next.name = std::string(name);
            next.headerLine = i;
            sections_.push_back(std::move(next));
            firstSection_.emplace(Lower(name), sections_.size() - 1);
            continue;
        }
        if (line.empty() || line.front() == ';') continue;
        Entry entry;
        entry.line = i;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            entry.key = std::string(line);
        } else {
            entry.key = std::string(Trim(line.substr(0, eq)));
            const std::string_view spelled = line.substr(0, eq);
            if (spelled.size() != entry.key.size()) {
                sections_.back().firstSpacedKey.emplace(Lower(spelled),
                                                        sections_.back().entries.size());
            }
            entry.value = std::string(Unquote(Trim(line.substr(eq + 1))));
            entry.hasValue = true;
        }
        Section& section = sections_.back();
        section.firstKey.emplace(Lower(entry.key), section.entries.size());
        section.entries.push_back(std::move(entry));
    }
    sections_.back().endLine = lines_.size();
}

const IniDocument::Section* IniDocument::FindSection(std::string_view section) const {
    const auto it = firstSection_.find(Lower(section));
    return it == firstSection_.end() ? nullptr : &sections_[it->second];
}

const std::string* IniDocument::Find(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    const bool spaced = !key.empty() && (key.back() == ' ' || key.back() == '\t');
    const auto& keys = spaced ? s->firstSpacedKey : s->firstKey;
    const auto it = keys.find(Lower(key));
    if (it == keys.end()) return nullptr;
    const Entry& entry = s->entries[it->second];
    return entry.hasValue ? &entry.value : nullptr;
}

std::vector<std::string> IniDocument::SectionNames() const {
    std::vector<std::string> names;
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
    const Section* s = FindSection(section);
    if (!s) {
        if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
        lines_.push_back(Line({"[", section, "]"}));
        lines_.push_back(Line({key, "=", value}));
        finalEol_ = true;
        Index();
        return;
    }
    const auto it = s->firstKey.find(Lower(key));
    if (it != s->firstKey.end()) {
        const Entry& entry = s->entries[it->second];
        lines_[entry.line] = Line({entry.key, "=", value});
        Index();
        return;
    }
    const size_t at = s->entries.empty() ? s->headerLine + 1 : s->entries.back().line + 1;
    if (at == lines_.size()) finalEol_ = true;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line({key, "=", value}));
    Index();
}

void IniDocument::RemoveLines(size_t first, size_t last) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first),
                 lines_.begin() + static_cast<std::ptrdiff_t>(last));
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    const Section* s = FindSection(section);
    if (!s) return false;
    const auto it = s->firstKey.find(Lower(key));
    if (it == s->firstKey.end()) return false;
    const size_t line = s->entries[it->second].line;
    RemoveLines(line, line + 1);
    Index();
    return true;
}

bool IniDocument::RemoveSection(std::string_view section) {
    const std::string wanted = Lower(section);
    bool removed = false;
    for (size_t i = sections_.size(); i-- > 1;) {
        if (Lower(sections_[i].name) == wanted) {
            RemoveLines(sections_[i].headerLine, sections_[i].endLine);
            removed = true;
        }
    }
    if (removed) Index();
    return removed;
}

bool IniDocument::ClearSection(std::string_view section) {
    const std::string wanted = Lower(section);
    std::vector<size_t> doomed;
    bool found = false;
    for (size_t i = 1; i < sections_.size(); ++i) {
        if (Lower(sections_[i].name) != wanted) continue;
        found = true;
        for (const auto& entry : sections_[i].entries) doomed.push_back(entry.line);
    }
    std::sort(doomed.begin(), doomed.end());
    for (size_t k = doomed.size(); k-- > 0;) RemoveLines(doomed[k], doomed[k] + 1);
    if (!doomed.empty()) Index();
    return found;
}

}  // namespace qk
