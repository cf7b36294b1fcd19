/*
 * Connects CIniFile objects to INI files on disk through one process-wide cache of parsed
 * documents, guarded by a mutex and keyed by path text. Reads take a shared, immutable document:
 * the memory copy, a held snapshot, or the cache entry whose stamp still matches the file's stat
 * result; otherwise the file is parsed again. Edits copy the current document, apply the change
 * and write the whole text atomically. The new document is then stored under the stamp of the
 * written file, so later reads by any object skip parsing.
 */
#include "formats/ini_file.h"

#include <sodium.h>
#include <sys/stat.h>

#include <mutex>
#include <system_error>
#include <unordered_map>

#include "formats/atomic_file.h"
#include "formats/ini_document.h"

namespace qk {
namespace {

// GetString cuts longer values to this many bytes.
constexpr size_t kMaxValueLength = 65535;
// Configuration files are small; this only keeps a wrong path from filling memory.
constexpr uintmax_t kMaxIniFileSize = 64u << 20;
// Enough for the catalogue, the settings and every description of a session.
constexpr size_t kMaxCachedFiles = 512;

// What tells a cached file from a changed one: one stat call, as every key read checks it.
struct Stamp {
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    int64_t size = 0;
    uint64_t inode = 0;
    bool operator==(const Stamp&) const = default;
};

struct CachedFile {
    Stamp stamp;
    std::shared_ptr<const IniDocument> doc;
};

std::mutex gCacheMutex;
std::unordered_map<std::string, CachedFile> gCache;

// False when there is no regular file to stamp.
bool StampOf(const std::filesystem::path& path, Stamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp.mtimeSeconds = st.st_mtim.tv_sec;
    stamp.mtimeNanoseconds = st.st_mtim.tv_nsec;
    stamp.size = st.st_size;
    stamp.inode = st.st_ino;
    return true;
}

// The parsed file as it is on disk now: `doc` is null when there is no file. False when the
// file exists but cannot be read. Caller holds gCacheMutex.
bool LoadLocked(const std::filesystem::path& path, std::shared_ptr<const IniDocument>& doc) {
    const std::string name = path.string();
    doc.reset();
    Stamp stamp;
    // For a missing path or a non-regular file the entry is dropped; the result is true only when
    // nothing exists there and the existence check itself succeeded.
    if (!StampOf(path, stamp)) {
        gCache.erase(name);
        std::error_code ec;
        return !std::filesystem::exists(path, ec) && !ec;
    }
    if (const auto it = gCache.find(name); it != gCache.end() && it->second.stamp == stamp) {
        doc = it->second.doc;
        return true;
    }
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error, kMaxIniFileSize)) {
        gCache.erase(name);
        return false;
    }
    doc = std::make_shared<const IniDocument>(IniDocument::Parse(bytes));
    // When full, the whole cache is dropped rather than one entry; files are parsed again on their
    // next read.
    if (gCache.size() >= kMaxCachedFiles) gCache.clear();
    gCache[name] = CachedFile{stamp, doc};
    return true;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// A "]" would end the header early; a "=" would split the key, and a leading "[" or ";" would turn
// the line into a header or comment.
bool SafeSection(const std::string& section) {
    return !HasLineBreak(section) && section.find(']') == std::string::npos;
}

bool SafeKey(const std::string& key) {
    return !HasLineBreak(key) && key.find('=') == std::string::npos &&
           (key.empty() || (key.front() != '[' && key.front() != ';'));
}

}  // namespace

CIniFile::CIniFile(const std::string& path) {
    enciphered_ = 0;
    SetPath(path);
}

CIniFile::~CIniFile() { DetachText(); }

std::shared_ptr<const IniDocument> CIniFile::Document() {
    // Order matters: memory text first, then the held snapshot, then the file; the returned
    // pointer keeps the document alive after the lock is released, even if the cache replaces it.
    if (memory_) return memory_;
    if (held_) return held_;
    if (path_.empty()) return nullptr;
    std::lock_guard lock(gCacheMutex);
    std::shared_ptr<const IniDocument> doc;
    LoadLocked(path_, doc);
    return doc;
}

template <typename Edit>
bool CIniFile::Modify(Edit edit) {
    // Dropping the snapshot lets reads after an edit see the new text.
    held_.reset();
    if (memory_) {
        // Memory edits report true whatever the edit returns.
        edit(*memory_);
        return true;
    }
    if (path_.empty()) return false;
    std::lock_guard lock(gCacheMutex);
    std::shared_ptr<const IniDocument> current;
    // A file that exists but cannot be read is left alone rather than replaced.
    if (!LoadLocked(path_, current)) return false;
    // A missing file starts from an empty document, so the first write creates it.
    auto doc = std::make_shared<IniDocument>(current ? *current : IniDocument::Parse(""));
    // An edit that changed nothing (RemoveKey of a missing key) writes no file and still returns
    // true.
    if (!edit(*doc)) return true;
    std::string error;
    if (!WriteFileAtomically(path_, doc->Serialize(), error)) return false;
    Stamp stamp;
    // When the stat fails, the cache is left as it was and the next read compares stamps as usual.
    if (StampOf(path_, stamp)) gCache[path_.string()] = CachedFile{stamp, std::move(doc)};
    return true;
}

std::string CIniFile::GetString(const std::string& section, const std::string& key,
                                const std::string& def) {
    const auto doc = Document();
    const std::string* value = doc ? doc->Find(section, key) : nullptr;
    if (!value) return def;
    return value->size() > kMaxValueLength ? value->substr(0, kMaxValueLength) : *value;
}

bool CIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    // Refused before any lock or file access.
    if (!SafeSection(section) || !SafeKey(key) || HasLineBreak(value)) return false;
    return Modify([&](IniDocument& doc) {
        doc.Set(section, key, value);
        return true;
    });
}

bool CIniFile::DeleteKey(const std::string& section, const std::string& key) {
    return Modify([&](IniDocument& doc) { return doc.RemoveKey(section, key); });
}

bool CIniFile::DeleteSection(const std::string& section) {
    return Modify([&](IniDocument& doc) { return doc.RemoveSection(section); });
}

bool CIniFile::ClearSection(const std::string& section) {
    return Modify([&](IniDocument& doc) { return doc.ClearSection(section); });
}

std::vector<std::string> CIniFile::GetSectionNames() {
    const auto doc = Document();
    return doc ? doc->SectionNames() : std::vector<std::string>{};
}

std::vector<std::string> CIniFile::GetKeyNames(const std::string& section) {
    const auto doc = Document();
    return doc ? doc->KeyNames(section) : std::vector<std::string>{};
}

void CIniFile::GetKeyNames(const std::string& section, std::vector<std::string>& names) {
    names = GetKeyNames(section);
}

void CIniFile::Flush() {
    held_.reset();
    // Drops only this path's entry and the snapshot; the next read parses the file again.
    if (path_.empty()) return;
    std::lock_guard lock(gCacheMutex);
    gCache.erase(path_.string());
}

void CIniFile::OpenText(std::string text) { AttachText(std::move(text)); }

void CIniFile::AttachText(std::string text) {
    memory_ = std::make_shared<IniDocument>(IniDocument::Parse(text));
    // The text was moved in here, so this zeroes the only copy of the raw buffer; the parsed
    // document still holds the values.
    sodium_memzero(text.data(), text.size());
}

void CIniFile::DetachText() {
    memory_.reset();
    held_.reset();
}

void CIniFile::HoldReads(bool hold) {
    held_.reset();
    // Holding takes the current document once, so the following reads use that snapshot without a
    // stat each, until HoldReads(false) or an edit.
    if (hold) held_ = Document();
}

}  // namespace qk
